// Unit DataHandling: reset of a configuration record and access to the region the dialog edits.
#include "DataHandling.h"

#include "commonprocs.h"
#include "relRects.h"

// Resets whichever configuration record it is handed, and copies the edited region out of and back
// into gConfigWorkSpace.TheConfig, which must be set first. Regions travel by value, so a change
// to the copy counts only once it is put back.
void ResetConfig(PluginDataPtr theConfig, Boolean fullInit)
{
    Assert(theConfig, QM_PSTR("Nil theConfig in ResetConfig"));
    InitRelRect(&theConfig->StartRel);
    InitRelRect(&theConfig->EndRel);
    RGBColor black = SetRGBColor(0, 0, 0);
    RGBColor white = SetRGBColor(-1, -1, -1);
    for (int i = 0; i < kNumColors; i++)
        theConfig->Colors[i] = black;
    // Has to follow the loop, which blackens all six entries; index 1 is colour 2.
    theConfig->Colors[1] = white;
    theConfig->Sliders[0] = 17;
    for (int i = 1; i < kNumSliders; i++)
        theConfig->Sliders[i] = 0;
    theConfig->FrameStartColor = SetRGBColor(-1, 0, 0);
    theConfig->MediaType = 1;
    theConfig->KeepProps = false;
    theConfig->Method = 1;
    if (fullInit) {
        // The old references are overwritten unread, so a record with uninitialised pointers can
        // be passed.
        theConfig->TheOriginalImage = nullptr;
        theConfig->TheRendered = nullptr;
    }
}

RelRect GetCurrentRel(void)
{
    Assert(gConfigWorkSpace.TheConfig, QM_PSTR("Nil TheConfig in GetCurrentRel"));
    return gConfigWorkSpace.TheConfig->StartRel;
}

void PutCurrentRel(RelRect theRel)
{
    Assert(gConfigWorkSpace.TheConfig, QM_PSTR("Nil TheConfig in PutCurrentRel"));
    gConfigWorkSpace.TheConfig->StartRel = theRel;
}
