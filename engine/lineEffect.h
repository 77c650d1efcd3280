// Rendered image refresh: TheRendered made afresh from TheOriginalImage.
#ifndef QUILLMARROW_LINEEFFECT_H
#define QUILLMARROW_LINEEFFECT_H

#include "PluginDefines.h"

void RenderLineArt(PluginDataPtr TheConfig);

#endif
