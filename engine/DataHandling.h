// Unit DataHandling: the configuration's reset and the current region of the open dialog.
#ifndef QUILLMARROW_DATAHANDLING_H
#define QUILLMARROW_DATAHANDLING_H

#include "PluginDefines.h"

// The defaults; with fullInit the two image references become null (without being released), else they
// stay. FrameEndColor is never changed.
void ResetConfig(PluginDataPtr theConfig, Boolean fullInit);
// The region being edited in gConfigWorkSpace.TheConfig: StartRel, the only one in use.
RelRect GetCurrentRel(void);
void PutCurrentRel(RelRect theRel);

#endif
