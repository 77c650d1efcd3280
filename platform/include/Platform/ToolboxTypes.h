// Opaque references of the toolbox (windows, controls), declared apart so that records may hold them
// without pulling in the whole toolbox.
#ifndef PLATFORM_TOOLBOXTYPES_H
#define PLATFORM_TOOLBOXTYPES_H

typedef struct OpaqueWindowPtr *WindowRef;
typedef WindowRef WindowPtr;
typedef struct OpaqueControlRef *ControlRef;

#endif
