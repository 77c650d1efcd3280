// The plug-in's button in the host's filter pane.
#include "HYPluginGlue.h"

HYPluginResult CustomButtons(SInt16 which, HYPluginParams *params)
{
    // Until the configuration dialog exists the button does nothing and reports success.
    (void)which;
    (void)params;
    return kPluginOK;
}
