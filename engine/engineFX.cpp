// Unit engineFX: the engine's set-up, the configuration blocks and the per-frame entry.
#include "engineFX.h"

#include <Platform/CoreGraphics.h>
#include <Platform/Memory.h>

#include "DataHandling.h"
#include "callPixelFX.h"
#include "commonprocs.h"
#include "prefsloader.h"

#include <string.h>

void InitEngine(void)
{
}

void InitPluginData(PluginDataPtr theConfig)
{
    Assert(theConfig, QM_PSTR("Nil theConfig on InitPluginData"));
    ResetConfig(theConfig, true);
    // Nothing valid stored leaves the defaults, which are then stored. No other process's save may land
    // between the read and the write-back, or the write-back would undo it.
    (void)BeginPrefsUpdate();
    (void)ReadConfig(theConfig);
    (void)SaveConfig(theConfig);
    EndPrefsUpdate();
}

void InitMyPlugIn(Ptr theData)
{
    Assert(theData, QM_PSTR("Unable to allocate new data structure"));
    // Without the lock (another process kept it too long) the file is only read, never written.
    if (BeginPrefsUpdate())
        CreatePrefsFileIfMissing();
    InitPluginData((PluginDataPtr)theData);
    EndPrefsUpdate();
}

void pGetConfigSize(UInt32 *theSize)
{
    if (theSize != nullptr)
        *theSize = (UInt32)sizeof(PluginDataRec);
}

void pNewConfig(Ptr *theData)
{
    Ptr block = NewPtrClear((Size)sizeof(PluginDataRec));
    if (theData != nullptr)
        *theData = block;
    Assert(block, QM_PSTR("Unable to allocate new data structure in pNewConfig"));
}

void pDestroyConfig(Ptr aConfig)
{
    if (aConfig != nullptr)
        DisposePtr(aConfig);
}

void pCopyConfig(Ptr source, Ptr dest)
{
    if (source == nullptr || dest == nullptr)
        return;
    Size sourceSize = GetPtrSize(source);
    Size destSize = GetPtrSize(dest);
    if (sourceSize != destSize)
        Terminate(QM_PSTR("Non-Matching Blocks"), QM_PSTR("The Size of Source and Dest do not match"));
    // Equal sizes smaller than the record (or blocks the Memory Manager does not know, size 0) cannot hold
    // a configuration: copying one would write past its end.
    if (sourceSize < (Size)sizeof(PluginDataRec))
        Terminate(QM_PSTR("Non-Matching Blocks"),
                  QM_PSTR("The Size of Source and Dest is smaller than a configuration"));
    if (source == dest)
        return;
    PluginDataPtr from = (PluginDataPtr)source;
    PluginDataPtr to = (PluginDataPtr)dest;
    memcpy(to, from, sizeof(PluginDataRec));
    if (from->TheRendered != nullptr)
        to->TheRendered = CGImageCreateCopy(from->TheRendered);
    to->TheOriginalImage = nullptr;
}

void pUncopyConfig(Ptr theData)
{
    Assert(theData, QM_PSTR("Nil data in pUncopyConfig"));
    PluginDataPtr config = (PluginDataPtr)theData;
    if (config->TheRendered != nullptr) {
        CGImageRelease(config->TheRendered);
        // The block no longer holds the reference; a second call must not release it again.
        config->TheRendered = nullptr;
    }
}

SInt16 GetMediaFormat(Ptr theData)
{
    if (theData == nullptr)
        return 1;
    return ((PluginDataPtr)theData)->MediaType;
}

void DoEffect(Ptr myConfig, void *params, GWorldPtr theSource, GWorldPtr theTarget, SInt32 currentFrameIndex,
              SInt32 fadeInFrames, SInt32 fadeOutFrames, SInt32 totalFrames, double S1, double S2, double S3,
              SInt16 *opacity)
{
    // The fade is the host glue's; the thresholds come from the configuration's sliders.
    (void)params;
    (void)fadeInFrames;
    (void)fadeOutFrames;
    (void)S1;
    (void)S2;
    (void)S3;
    (void)opacity;
    Assert(myConfig, QM_PSTR("uninited theData in Plugin Effect master proc. need to call init before calling me"));
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    DoPixelEffect(theSource, theTarget, (PluginDataPtr)myConfig, currentFrameIndex, totalFrames);
    SetGWorld(savedPort, savedDevice);
}
