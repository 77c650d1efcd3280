// The dialog's entry point: fills the workspace, renders the first preview, registers the custom
// control classes for the time of the dialog and runs it.
#include "colorCTRL.h"
#include "clipCTRL.h"
#include "callPixelFX.h"
#include "commonprocs.h"
#include "configdlghandler.h"
#include "engineFX.h"
#include "pictCTRL.h"

// Publishes the record, the source clip and the frame range in gConfigWorkSpace, which the dialog
// and its controls read, so this has to be done before DoConfig runs. The off-screen world for the
// preview is created here and lives until DoConfig has returned. The result is DoConfig's own.
Boolean ConfigurePlugIn(Ptr theData, GWorldPtr theGW, HYPluginParams *params, SInt32 firstFrameIndex,
                        SInt32 numberOfFrames)
{
    gTheConfig = (PluginDataPtr)theData;
    gConfigWorkSpace.TheConfig = gTheConfig;
    gConfigWorkSpace.iMovieParams = params;
    gConfigWorkSpace.SourceClip = theGW;
    gConfigWorkSpace.CurrFrameIndex = 0;
    gConfigWorkSpace.MinFrameIndex = firstFrameIndex;
    // The last index counts from 0: 10 frames give 9, while 1, 0 or a negative count gives 0.
    gConfigWorkSpace.MaxFrameIndex = (numberOfFrames > 1 ? numberOfFrames : 1) - 1;
    gConfigWorkSpace.ActiveRel = 1;

    GWorldPtr theProcessed = AllocateRectGWorld(GetPortRect(theGW));
    Assert(theProcessed, QM_PSTR("Unable to allocate theProcessed in ConffigurePlug Init run"));
    gConfigWorkSpace.TheFXClip = theProcessed;
    Assert(theData, QM_PSTR("uninited theData in Configure master proc. need to call init before calling me"));

    CallPixelEffect(theGW, theProcessed);

    RegisterColorBox();
    RegisterClipCtrl();
    RegisterPictureControl();
    const Boolean saved = DoConfig(gTheConfig);
    UnregisterClipCtrl();
    UnregisterColorBox();
    UnregisterPictureControl();

    DisposeGWorld(gConfigWorkSpace.TheFXClip);
    // DrawFrameContents tests this pointer before copying from it, so it must not outlive the
    // world.
    gConfigWorkSpace.TheFXClip = nullptr;
    return saved;
}
