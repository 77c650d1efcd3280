// The dialog's commands and live controls: threshold sliders and their texts, the frame slider and the
// step buttons with the counter, colour boxes with the picker, method, reset, select all, keep, About, the
// manual, media changes, and OK and Cancel through the whole custom button.
#include "DialogHarness.h"

#include "CarbonMacros.h"
#include "DataHandling.h"
#include "HYPluginGlue.h"
#include "commonprocs.h"
#include "configdlghandler.h"
#include "lineEffect.h"
#include "sliderHandlers.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <dlfcn.h>

// Every call of the colour picker passes through here on its way to the platform's, so that a test sees the
// record the colour box filled in.
static NColorPickerInfo gPickerAsked;
// Counts over the whole program run; a test sets it to 0 before the step it wants to count.
static int gPickerCalls = 0;
// This definition in the test program takes precedence over the library's symbol of the same name,
// and RTLD_NEXT then finds the library's own, so the real picker still runs.
extern "C" OSErr NPickColor(NColorPickerInfo *theColorInfo)
{
    using Picker = OSErr (*)(NColorPickerInfo *);
    static const Picker platformPicker = (Picker)dlsym(RTLD_NEXT, "NPickColor");
    // Copied before the call is passed on, so the copy holds what was asked and not what the
    // picker writes back.
    if (theColorInfo) gPickerAsked = *theColorInfo;
    gPickerCalls++;
    return platformPicker ? platformPicker(theColorInfo) : (OSErr)paramErr;
}

namespace qmdialog {
namespace {

// The order is left, right, top, bottom, unlike a Rect. Only three sliders and the first colour
// are taken over, the same ones the dialog leaves visible for this filter.
qmtest::EffectConfig EffectOf(const PluginDataRec &c)
{
    qmtest::EffectConfig fx;
    fx.rel[0] = c.StartRel.Left;
    fx.rel[1] = c.StartRel.Right;
    fx.rel[2] = c.StartRel.Top;
    fx.rel[3] = c.StartRel.Bottom;
    for (int i = 0; i < 3; i++) fx.sliders[i] = c.Sliders[i];
    fx.color[0] = c.Colors[0].Red;
    fx.color[1] = c.Colors[0].Green;
    fx.color[2] = c.Colors[0].Blue;
    fx.method = c.Method;
    return fx;
}

// The preview holds the effect of the record on the source frame of that index.
::testing::AssertionResult PreviewShows(int32_t index, const PluginDataRec &c)
{
    // The index is the host's absolute frame number, not the slider's position. The source is
    // built at 720 x 480, so this suits the NTSC window only; the PAL test compares on its own
    // with 576 rows.
    return qmtest::SameImage(qmtest::ExpectedEffect(qmtest::SourceImage(index, 720, 480), EffectOf(c)),
                             qmtest::ReadWorld(gConfigWorkSpace.TheFXClip));
}

// Makes an opaque image of one colour, which the caller releases. The image does not depend on the
// pixel vector, which ends with this function.
CGImageRef NewImage(int width, int height)
{
    std::vector<uint32_t> pixels((size_t)width * height, 0xFF336699u);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef ctx =
        CGBitmapContextCreate(pixels.data(), width, height, 8, 0, space, kCGImageAlphaPremultipliedFirst);
    CGImageRef image = CGBitmapContextCreateImage(ctx);
    CGContextRelease(ctx);
    CGColorSpaceRelease(space);
    return image;
}

// ---- threshold sliders ----

struct SliderCase {
    // The slider's control ID, counted from 1; its value is kept in Sliders[slider - 1].
    SInt16 slider;
    int value;
};

class SliderTest : public DialogTest, public ::testing::WithParamInterface<SliderCase> {};

TEST_P(SliderTest, DraggingStoresTheValueShowsItsPercentageAndRendersAtOnce)
{
    const SliderCase c = GetParam();
    SetRegion(0.1, 0.9, 0.1, 0.9);
    // With an image to work from, opening the dialog leaves a rendered one in the record, whose
    // renewal can then be observed.
    Config()->TheOriginalImage = NewImage(16, 8);
    OpenDialog();
    ASSERT_TRUE(Config()->TheRendered);
    // The ID is kept rather than the reference, because a new image may be given the address of
    // one already released.
    const SInt32 renderedBefore = PlatformCGImageGetID(Config()->TheRendered);
    Run("track @Sldr:" + std::to_string(c.slider) + " " + std::to_string(c.value));
    EXPECT_EQ(Config()->Sliders[c.slider - 1], c.value);
    EXPECT_EQ(Text(window_, "Lgnd", c.slider), std::to_string(c.value) + "%");
    EXPECT_TRUE(PreviewShows(0, *Config()));
    // Only the first slider renews the rendered image.
    if (c.slider == 1) {
        EXPECT_NE(PlatformCGImageGetID(Config()->TheRendered), renderedBefore);
    } else {
        EXPECT_EQ(PlatformCGImageGetID(Config()->TheRendered), renderedBefore);
    }
    // The other sliders kept their values and texts.
    for (SInt16 n = 1; n <= 3; n++) {
        if (n != c.slider) {
            // Compared with the record instead of fixed numbers, so the check holds for whatever
            // values the dialog opened with.
            EXPECT_EQ(Text(window_, "Lgnd", n), std::to_string(Config()->Sliders[n - 1]) + "%");
        }
    }
    CloseDialog();
    // The record holds plain references and closing the dialog releases neither image, so both are
    // released here, after the window that used them is gone.
    CGImageRelease(Config()->TheOriginalImage);
    CGImageRelease(Config()->TheRendered);
}

// The ends 0 and 100 are included, where a wrong limit or rounding in the percentage text would
// show first.
INSTANTIATE_TEST_SUITE_P(Sliders, SliderTest,
                         ::testing::Values(SliderCase{1, 60}, SliderCase{1, 0}, SliderCase{1, 100}, SliderCase{2, 45},
                                           SliderCase{2, 100}, SliderCase{3, 30}, SliderCase{3, 1}),
                         [](const ::testing::TestParamInfo<SliderCase> &i) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names; the first case becomes Slider1To60.
                             return "Slider" + std::to_string(i.param.slider) + "To" + std::to_string(i.param.value);
                         });

TEST_F(DialogTest, OpeningShowsTheRecordAndHidesWhatTheFilterDoesNotUse)
{
    Config()->Sliders[0] = 0;
    Config()->Sliders[1] = 55;
    Config()->Sliders[2] = 100;
    // The filter does not use this slider, yet its legend is filled in too: the texts are set for
    // hidden controls as well.
    Config()->Sliders[3] = 7;
    // The box's value takes the high byte of each channel: 0x1234, 0xAB00 and 0x00FF give 0x12,
    // 0xAB and 0x00, hence 0x12AB00 below.
    Config()->Colors[0] = RGBColor{0x1234, 0xAB00, 0x00FF};
    Config()->Method = 2;
    Config()->MediaType = 1;
    OpenDialog();
    const char *texts[] = {"0%", "55%", "100%", "7%"};
    for (SInt16 n = 1; n <= 4; n++) EXPECT_EQ(Text(window_, "Lgnd", n), texts[n - 1]) << "slider " << n;
    EXPECT_EQ(GetControl32BitValue(Control(window_, "Sldr", 2)), 55);
    EXPECT_EQ(GetControl32BitValue(Control(window_, "Colr", 1)), 0x12AB00);
    EXPECT_EQ(GetControl32BitValue(Control(window_, "Meth", 1)), 2);
    EXPECT_EQ(GetControl32BitValue(Control(window_, "Medi", 1)), 1);
    EXPECT_EQ(GetControl32BitValue(Control(window_, "Keep", 1)), 0);
    // The counter shows the position and the last position, both from 0, so 150 frames read 0/149.
    EXPECT_EQ(Text(window_, "ClpM", 1), "0/149");
    for (SInt16 n = 1; n <= 6; n++) {
        EXPECT_EQ(IsControlVisible(Control(window_, "Sldr", n)), n <= 3) << "slider " << n;
        EXPECT_EQ(IsControlVisible(Control(window_, "Lgnd", n)), n <= 3) << "legend " << n;
        EXPECT_EQ(IsControlVisible(Control(window_, "Colr", n)), n == 1) << "colour box " << n;
        EXPECT_EQ(IsControlVisible(Control(window_, "CLgd", n)), n == 1) << "colour legend " << n;
    }
    for (SInt16 n = 4; n <= 6; n++) EXPECT_FALSE(IsControlVisible(Control(window_, "Labl", n))) << "label " << n;
    EXPECT_FALSE(IsControlVisible(Control(window_, "Rect", 1)));
    EXPECT_FALSE(IsControlVisible(Control(window_, "Rect", 2)));
    EXPECT_TRUE(PreviewShows(0, *Config()));
}

// ---- the frame slider and the step buttons ----

TEST_F(DialogTest, StepButtonsStopAtBothEndsAndTheCounterFollows)
{
    // The host's block starts at 10 and the dialog's first frame is 12 (the button's renderFrame 2).
    OpenDialog(12, 4, 10);
    // Four frames from 12 on give positions 0 to 3, which stand for the host's frames 12 to 15.
    EXPECT_EQ(Text(window_, "ClpM", 1), "0/3");
    EXPECT_EQ(GetControl32BitMaximum(gConfigWorkSpace.ClipSlider), 3);

    // The command counts as handled even though there is nothing before position 0 to step to.
    EXPECT_EQ(Command("Revi"), noErr);
    EXPECT_TRUE(host_->getFrames.empty()) << "a step back from frame 0 fetched a frame";
    EXPECT_EQ(Text(window_, "ClpM", 1), "0/3");

    for (int v = 1; v <= 3; v++) {
        Command("Adva");
        ASSERT_EQ(host_->getFrames.size(), (size_t)v);
        // Position 1 is frame 13 and position 3 is frame 15; neither the block's start at 10 nor
        // the position alone gives the right index.
        EXPECT_EQ(host_->getFrames.back().index, 12 + v) << "positions count from the dialog's first frame";
        EXPECT_EQ(host_->getFrames.back().width, 720);
        EXPECT_EQ(host_->getFrames.back().height, 480);
        EXPECT_EQ(Text(window_, "ClpM", 1), std::to_string(v) + "/3");
        EXPECT_EQ(GetControl32BitValue(gConfigWorkSpace.ClipSlider), v);
        EXPECT_EQ(gConfigWorkSpace.CurrFrameIndex, v);
    }
    EXPECT_TRUE(PreviewShows(15, *Config()));
    Command("Adva");
    EXPECT_EQ(host_->getFrames.size(), 3u) << "a step past the last frame fetched a frame";
    EXPECT_EQ(Text(window_, "ClpM", 1), "3/3");

    // This time through a click on the button, so the button's own command is covered as well as
    // the handler.
    Run("click @cmd:Revi");
    EXPECT_EQ(host_->getFrames.back().index, 14);
    EXPECT_EQ(Text(window_, "ClpM", 1), "2/3");
    EXPECT_TRUE(PreviewShows(14, *Config()));
    // Setting the slider from code never ran its action: one fetch per step.
    EXPECT_EQ(host_->getFrames.size(), 4u);
}

TEST_F(DialogTest, DraggingTheFrameSliderFetchesEachFrameAndShowsTheCounter)
{
    OpenDialog(20, 150, 20);
    Run("track @ClpS:1 149");
    EXPECT_EQ(Text(window_, "ClpM", 1), "149/149");
    EXPECT_EQ(gConfigWorkSpace.CurrFrameIndex, 149);
    ASSERT_FALSE(host_->getFrames.empty());
    EXPECT_EQ(host_->getFrames.back().index, 20 + 149);
    // Position 149 from first frame 20 is the host's frame 169.
    EXPECT_TRUE(PreviewShows(169, *Config()));
    Run("track @ClpS:1 0");
    EXPECT_EQ(Text(window_, "ClpM", 1), "0/149");
    EXPECT_EQ(host_->getFrames.back().index, 20);
    EXPECT_TRUE(PreviewShows(20, *Config()));
    // At position 0 the step back does nothing, so the last fetch is still the one the drag made
    // for frame 20.
    Run("click @cmd:Revi");
    EXPECT_EQ(host_->getFrames.back().index, 20);
    EXPECT_EQ(Text(window_, "ClpM", 1), "0/149");
}

TEST_F(DialogTest, AOneFrameClipGivesTheFrameSliderNoRoom)
{
    OpenDialog(0, 1);
    // The maximum is the frame count minus one, here 0, so both steps below start at an end and
    // must not ask the host for anything.
    EXPECT_EQ(GetControl32BitMinimum(gConfigWorkSpace.ClipSlider), 0);
    EXPECT_EQ(GetControl32BitMaximum(gConfigWorkSpace.ClipSlider), 0);
    EXPECT_EQ(Text(window_, "ClpM", 1), "0/0");
    Command("Adva");
    Command("Revi");
    EXPECT_TRUE(host_->getFrames.empty());
}

TEST_F(DialogTest, AReopenedWindowShowsTheFramePositionEvenBeyondTheWindowsOwnRange)
{
    // The range is set before the value: a value set first would be held to the nib's range.
    startPosition_ = 120000;
    // 150000 frames make 149999 the highest position, and 120000 lies well inside that range.
    OpenDialog(0, 150000);
    EXPECT_EQ(GetControl32BitValue(gConfigWorkSpace.ClipSlider), 120000);
    EXPECT_EQ(Text(window_, "ClpM", 1), "120000/149999");
}

TEST_F(DialogTest, AFailedFetchKeepsThePreviousFrame)
{
    OpenDialog(0, 10);
    // The host both reports an error and hands over no frame, as it would for a frame it cannot
    // render.
    host_->getFrameResult = kPluginFrameUnavailable;
    host_->getFrameGivesWorld = false;
    // Neither a step nor a drag counts a frame the host did not deliver as shown.
    Command("Adva");
    EXPECT_EQ(Text(window_, "ClpM", 1), "0/9");
    EXPECT_EQ(GetControl32BitValue(gConfigWorkSpace.ClipSlider), 0);
    // The drag moves the slider itself, so after the failed fetch its value has to be put back to
    // 0, or slider and counter would disagree.
    Run("track @ClpS:1 5");
    EXPECT_EQ(Text(window_, "ClpM", 1), "0/9");
    EXPECT_EQ(GetControl32BitValue(gConfigWorkSpace.ClipSlider), 0);
    EXPECT_EQ(gConfigWorkSpace.CurrFrameIndex, 0);
    EXPECT_TRUE(PreviewShows(0, *Config()));
    // Once the host delivers again, the frame is shown and counted.
    host_->getFrameResult = kPluginOK;
    host_->getFrameGivesWorld = true;
    Command("Adva");
    // The step goes from 0 to 1. Had the failed step or the drag been counted, it would read 2/9
    // or 6/9.
    EXPECT_EQ(Text(window_, "ClpM", 1), "1/9");
    EXPECT_TRUE(PreviewShows(1, *Config()));
}

TEST_F(DialogTest, TheFrameRangeEndsAtTheLastFrameOfTheHostsBlock)
{
    // Opened near the end of a block, the slider reaches the block's last frame and no further.
    const struct {
        // The last frame is start + count - 1, so {100, 50, 45} opens at 145 and ends at 149. A
        // count of 0 gives no block to go by, and the frame the dialog opened on, 7, is the only
        // one.
        int32_t start, count, renderFrame, last;
    } cases[] = {{0, 150, 140, 149}, {100, 50, 45, 149}, {0, 150, 149, 149}, {0, 0, 7, 7}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.renderFrame);
        gMostRecentStartFrame = c.start;
        gMostRecentFrameCount = c.count;
        const size_t before = host_->getFrames.size();
        // The drag asks for far more than the range holds and two steps follow it, so both ways of
        // passing the end are tried.
        PressButton("wait configNTSC\ntrack @ClpS:1 1000\nclick @cmd:Adva\nclick @cmd:Adva\nclick @cmd:not!",
                    c.renderFrame);
        // Guards the index below: without a single fetch, getFrames[before] would lie past the
        // end.
        ASSERT_GT(host_->getFrames.size(), before);
        // The button fetches its own frame before the window opens, so the first new entry is the
        // opening frame, 145 in the second case.
        EXPECT_EQ(host_->getFrames[before].index, c.start + c.renderFrame);
        for (size_t i = before; i < host_->getFrames.size(); i++) EXPECT_LE(host_->getFrames[i].index, c.last);
        EXPECT_EQ(host_->getFrames.back().index, c.last);
        // The slider's frames were disposed of by the plug-in (the button's own one is the host's).
        for (size_t i = before + 1; i < host_->getFrames.size(); i++)
            if (host_->getFrames[i].world) host_->Disown(host_->getFrames[i].world);
        hostOwnedFrames_ = host_->getFrames.size();
    }
}

// ---- colour boxes ----

TEST_F(DialogTest, APickedColourKeepsTheHighByteOfEachChannelAndIsRendered)
{
    SetRegion(0, 1, 0, 1);
    Config()->Sliders[0] = 100;  // every pixel is replaced
    OpenDialog();
    // 4779 is 0x12AB, 65535 is 0xFFFF and 1 is 0x0001. Their high bytes 0x12, 0xFF and 0x00 make
    // the value 0x12FF00, and the record gets them back shifted up, with the low bytes zero.
    Run("click @Colr:1\nwait colorpicker\ntrack @pRed:1 4779\ntrack @pGrn:1 65535\ntrack @pBlu:1 1\n"
        "click @cmd:ok__\nwait configNTSC");
    EXPECT_EQ(GetControl32BitValue(Control(window_, "Colr", 1)), 0x12FF00);
    EXPECT_EQ(Config()->Colors[0].Red, 0x1200);
    EXPECT_EQ(Config()->Colors[0].Green, 0xFF00);
    EXPECT_EQ(Config()->Colors[0].Blue, 0x0000);
    // The region is the whole frame, so any pixel would do; it holds the picked colour itself.
    const qmtest::Pixel p = qmtest::ReadWorld(gConfigWorkSpace.TheFXClip).At(5, 5);
    EXPECT_EQ(p.r, 0x12);
    EXPECT_EQ(p.g, 0xFF);
    EXPECT_EQ(p.b, 0x00);
    // The box shows it, inside its black border.
    const Rect box = GetControlBox(Control(window_, "Colr", 1));
    const qmtest::Image shown = qmtest::ReadWorld(GetWindowPort(window_));
    // The middle of the box is clear of the border on all sides; the sample after it lies on the
    // left edge at the same height.
    const qmtest::Pixel inside = shown.At((box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2);
    EXPECT_TRUE(inside.r == 0x12 && inside.g == 0xFF && inside.b == 0x00);
    const qmtest::Pixel border = shown.At(box.Left, (box.Top + box.Bottom) / 2);
    EXPECT_TRUE(border.r == 0 && border.g == 0 && border.b == 0);
}

TEST_F(DialogTest, ACancelledPickerChangesNothingButTheBoxStillSendsItsCommand)
{
    Config()->Colors[0] = RGBColor{0x4400, 0x5500, 0x6600};
    OpenDialog();
    // A render leaves its trace in this value, so it is noted before the picker opens and compared
    // at the end.
    const SInt32 flips = GetControl32BitValue(gConfigWorkSpace.TheFrameCtrl);
    gPickerCalls = 0;
    // Red is moved before the cancel, so there is a change that could wrongly get through.
    Run("click @Colr:1\nwait colorpicker\ntrack @pRed:1 65535\nclick @cmd:not!\nwait configNTSC");
    // The picker was asked once, modal and movable at the origin, with the prompt and the box's colour.
    ASSERT_EQ(gPickerCalls, 1);
    const NColorPickerInfo &asked = gPickerAsked;
    EXPECT_EQ(asked.flags, 147u);
    EXPECT_EQ(asked.placeWhere, 0);
    EXPECT_EQ(asked.dialogOrigin.H, 0);
    EXPECT_EQ(asked.dialogOrigin.V, 0);
    EXPECT_EQ(asked.theColor.color.rgb.Red, 0x4400);
    EXPECT_EQ(asked.theColor.color.rgb.Green, 0x5500);
    EXPECT_EQ(asked.theColor.color.rgb.Blue, 0x6600);
    // The prompt is a Pascal string: byte 0 holds the length and the text begins at byte 1.
    EXPECT_EQ(std::string((const char *)asked.prompt + 1, asked.prompt[0]), "Please choose color:");
    EXPECT_FALSE(asked.theColor.profile);
    EXPECT_FALSE(asked.dstProfile);
    EXPECT_EQ(asked.pickerType, 0u);
    EXPECT_FALSE(asked.eventProc);
    EXPECT_FALSE(asked.colorProc);
    EXPECT_EQ(asked.colorProcData, 0);
    const PickerMenuItemInfo noMenu = {};
    EXPECT_EQ(std::memcmp(&asked.mInfo, &noMenu, sizeof noMenu), 0);
    EXPECT_FALSE(asked.newColorChosen);
    // The box packs the high bytes of 0x4400, 0x5500 and 0x6600 into 0x445566, unchanged by the
    // cancelled pick.
    EXPECT_EQ(GetControl32BitValue(Control(window_, "Colr", 1)), 0x445566);
    EXPECT_EQ(Config()->Colors[0].Red, 0x4400);
    EXPECT_EQ(Config()->Colors[0].Green, 0x5500);
    EXPECT_EQ(Config()->Colors[0].Blue, 0x6600);
    // "Col1" rendered the preview again, which flips the frame control's value.
    EXPECT_NE(GetControl32BitValue(gConfigWorkSpace.TheFrameCtrl), flips);
}

TEST_F(DialogTest, HiddenColourBoxesAreStoredFromTheirValuesByTheirCommands)
{
    OpenDialog();
    for (SInt16 n = 2; n <= 6; n++) {
        // Gives each channel its own multiple of n, so swapped channels show. For n = 2 the value
        // is 0x020406, stored as 0x0200, 0x0400 and 0x0600; at n = 6 the largest byte is 18, so
        // none carries into the next.
        SetControl32BitValue(Control(window_, "Colr", n), 0x010203 * n);
        char code[5];
        std::snprintf(code, sizeof code, "Col%d", n);
        EXPECT_EQ(Command(code), noErr);
        EXPECT_EQ(Config()->Colors[n - 1].Red, (UInt16)(n << 8));
        EXPECT_EQ(Config()->Colors[n - 1].Green, (UInt16)((2 * n) << 8));
        EXPECT_EQ(Config()->Colors[n - 1].Blue, (UInt16)((3 * n) << 8));
    }
}

// ---- method, reset, select all, unknown commands ----

TEST_F(DialogTest, TheMethodPopUpChoosesTheRule)
{
    SetRegion(0, 1, 0, 1);
    Config()->Sliders[0] = 50;
    Config()->Sliders[1] = 50;
    Config()->Sliders[2] = 50;
    OpenDialog();
    // Method 2 is chosen first and 1 after it, so both choices are a real change and both rules
    // get rendered.
    Run("choose @Meth:1 2");
    EXPECT_EQ(Config()->Method, 2);
    EXPECT_TRUE(PreviewShows(0, *Config()));
    Run("choose @Meth:1 1");
    EXPECT_EQ(Config()->Method, 1);
    EXPECT_TRUE(PreviewShows(0, *Config()));
}

TEST_F(DialogTest, ResetBringsTheFactoryValuesButKeepsTheMediaTypeAndTheImages)
{
    // Media type 2 opens the PAL window, which is why the effect is compared on 720 x 576 pixels
    // below.
    Config()->MediaType = 2;
    SetRegion(0.1, 0.3, 0.2, 0.4);
    Config()->Sliders[0] = 80;
    Config()->Sliders[1] = 70;
    Config()->Sliders[2] = 60;
    Config()->Colors[0] = RGBColor{0xFF00, 0, 0};
    Config()->Method = 2;
    Config()->KeepProps = true;
    const CGImageRef original = NewImage(4, 4);
    // Kept aside to show that Reset leaves the record's reference alone, and to release the image
    // at the end.
    Config()->TheOriginalImage = original;
    OpenDialog();
    EXPECT_EQ(GetControl32BitValue(Control(window_, "Keep", 1)), 1);
    Run("click @cmd:Rset");
    EXPECT_EQ(GetControl32BitValue(Control(window_, "Keep", 1)), 0);
    EXPECT_EQ(Config()->MediaType, 2);
    EXPECT_EQ(Config()->TheOriginalImage, original);
    EXPECT_FALSE(Config()->KeepProps);
    EXPECT_EQ(Config()->Method, 1);
    EXPECT_EQ(Config()->Sliders[0], 17);
    EXPECT_EQ(Config()->Sliders[1], 0);
    EXPECT_EQ(Config()->Sliders[2], 0);
    EXPECT_DOUBLE_EQ(Config()->StartRel.Left, 0);
    EXPECT_DOUBLE_EQ(Config()->StartRel.Right, 1);
    EXPECT_EQ(GetControl32BitValue(Control(window_, "Sldr", 1)), 17);
    EXPECT_EQ(GetControl32BitValue(Control(window_, "Sldr", 2)), 0);
    EXPECT_EQ(Text(window_, "Lgnd", 1), "17%");
    EXPECT_EQ(Text(window_, "Lgnd", 3), "0%");
    EXPECT_EQ(GetControl32BitValue(Control(window_, "Colr", 1)), 0);
    // The second box is hidden, but Reset sets it too: white, while the first one goes to black.
    EXPECT_EQ(GetControl32BitValue(Control(window_, "Colr", 2)), 0xFFFFFF);
    EXPECT_EQ(GetControl32BitValue(Control(window_, "Meth", 1)), 1);
    qmtest::EffectConfig fx;  // the factory effect
    EXPECT_TRUE(qmtest::SameImage(qmtest::ExpectedEffect(qmtest::SourceImage(0, 720, 576), fx),
                                  qmtest::ReadWorld(gConfigWorkSpace.TheFXClip)));
    CloseDialog();
    // Whatever rendered image the record holds now belongs to the test; CGImageRelease accepts
    // null if there is none.
    CGImageRelease(Config()->TheRendered);
    CGImageRelease(original);
}

TEST_F(DialogTest, SelectAllTakesTheWholeFrameEvenWithKeepOn)
{
    // A region well inside the frame, so that each of the four edges has to move.
    SetRegion(0.3, 0.4, 0.3, 0.6);
    Config()->KeepProps = true;
    OpenDialog();
    Run("click @cmd:Sall");
    EXPECT_EQ(Config()->StartRel.Left, 0.0);
    EXPECT_EQ(Config()->StartRel.Right, 1.0);
    EXPECT_EQ(Config()->StartRel.Top, 0.0);
    EXPECT_EQ(Config()->StartRel.Bottom, 1.0);
    EXPECT_TRUE(PreviewShows(0, *Config()));
}

TEST_F(DialogTest, EveryCommandOfTheTableIsHandledAndSetsHowTheLoopEnds)
{
    OpenDialog();
    struct {
        const char *code;
        // What the loop is told: -1 goes on, 1 is OK, 2 is Cancel. "Medi" gives -1 here because
        // the pop-up still shows the type in force. The code for OK ends in two spaces, and
        // scripts write it ok__.
        SInt16 itemHit;
    } const cases[] = {{"Rset", -1}, {"Sall", -1}, {"Meth", -1}, {"Keep", -1}, {"Adva", -1}, {"Revi", -1},
                       {"Col1", -1}, {"Col6", -1}, {"Medi", -1}, {"ok  ", 1},  {"not!", 2}};
    for (const auto &c : cases) {
        EXPECT_EQ(Command(c.code), noErr) << c.code;
        EXPECT_EQ(ConfigDialogItemHit(), c.itemHit) << c.code;
    }
    // Setting the value from code sends no command, so the command follows by hand and now finds a
    // type other than the record's.
    SetControl32BitValue(Control(window_, "Medi", 1), 3);
    EXPECT_EQ(Command("Medi"), noErr);
    EXPECT_EQ(ConfigDialogItemHit(), 0) << "another media type ends the loop for a new window";
    EXPECT_EQ(Config()->MediaType, 3);
}

TEST_F(DialogTest, ACommandNotInTheTableIsNotHandledAndChangesNothing)
{
    OpenDialog();
    // A byte copy covers the whole record, image references included, so a change to any field
    // shows.
    const PluginDataRec before = *Config();
    // These come close to real codes: other case, one character short, and colour numbers just
    // outside 1 to 6.
    for (const char *code : {"OK  ", "ok ", "Col7", "Col0", "col1", "sall", "Zzzz", "\0\0\0\0"}) {
        EXPECT_EQ(Command(code), eventNotHandledErr) << code;
        EXPECT_EQ(std::memcmp(&before, Config(), sizeof before), 0) << code;
    }
    EXPECT_TRUE(host_->getFrames.empty());
}

// ---- About and the manual ----

TEST_F(DialogTest, AboutOpensOverTheDialogAndLeavesItUnchanged)
{
    SetRegion(0.2, 0.8, 0.2, 0.8);
    OpenDialog();
    const PluginDataRec before = *Config();
    // Both ways of closing About are tried, since the dialog knows the same two commands and must
    // not take them for its own OK or Cancel.
    for (const char *close : {"ok__", "not!"}) {
        Run(std::string("click @cmd:Info\nwait about\nclick @cmd:") + close + "\nwait configNTSC");
        EXPECT_EQ(std::memcmp(&before, Config(), sizeof before), 0) << close;
        EXPECT_EQ(FrontWindow(), window_);
    }
}

// Puts a directory of its own at the front of PATH, so that the xdg-open found first is a script
// which records its arguments instead of opening anything.
class ManualTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        bin_ = prefs_->path() + "/bin";
        log_ = prefs_->path() + "/opened.txt";
        mkdir(bin_.c_str(), 0755);
        oldPath_ = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (bin_ + ":" + oldPath_).c_str(), 1);
    }
    // PATH is put back before the base class cleans up, so later tests do not search a directory
    // that belonged to this one.
    void TearDown() override
    {
        setenv("PATH", oldPath_.c_str(), 1);
        DialogTest::TearDown();
    }
    // Writes the script, which appends each argument on a line of its own and ends with the given
    // status. Appending keeps earlier calls, so a second opening would show. The stream is closed
    // at the end of its statement, before the file is made executable.
    void StandIn(int status)
    {
        const std::string path = bin_ + "/xdg-open";
        std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log_ << "'\nexit " << status << "\n";
        chmod(path.c_str(), 0755);
    }
    // Gives an empty string when nothing was opened, since the log is only created by the script.
    std::string Opened()
    {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string bin_, log_, oldPath_;
};

TEST_F(ManualTest, HelpOpensTheBundlesManualWithTheDesktopsApplication)
{
    StandIn(0);
    OpenDialog();
    const PluginDataRec before = *Config();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Command("Help"), noErr);
    const std::string warnings = testing::internal::GetCapturedStderr();
    // Comparing the whole log proves one call with one argument, the manual's path.
    EXPECT_EQ(Opened(), std::string(QM_BUNDLE_DIR) + "/Contents/Resources/manual.pdf\n");
    EXPECT_EQ(warnings.find("LSOpen failed"), std::string::npos) << warnings;
    EXPECT_EQ(std::memcmp(&before, Config(), sizeof before), 0);
}

TEST_F(ManualTest, AFailedOpeningIsReportedWithItsStatusAndTheDialogStays)
{
    StandIn(3);
    OpenDialog();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Command("Help"), noErr);
    const std::string warnings = testing::internal::GetCapturedStderr();
    // Only the minus sign is fixed: the message must carry a negative status, whichever it is.
    EXPECT_NE(warnings.find("LSOpen failed with -"), std::string::npos) << warnings;
    EXPECT_TRUE(IsWindowVisible(window_));
}

// ---- the three window definitions ----

struct WindowCase {
    SInt16 media;
    const char *name;
};
// GoogleTest uses this to show the parameter by its window's name in place of raw bytes.
void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

class WindowDefinitionTest : public ManualTest, public ::testing::WithParamInterface<WindowCase> {};

// Each window of the nib holds the controls the dialog's code looks up, with the ranges and commands it
// relies on, and every push button works in it.
TEST_P(WindowDefinitionTest, HoldsEveryControlAndEveryButtonWorks)
{
    const WindowCase c = GetParam();
    // The long script below clicks Help, which must not start a real application.
    StandIn(0);
    Config()->MediaType = c.media;
    // Starts away from the factory value 17, so the Reset in the script has something to bring
    // back; the region is set for Select All in the same way.
    Config()->Sliders[0] = 80;
    SetRegion(0.3, 0.4, 0.3, 0.4);
    OpenDialog(5, 10, 0);

    // The window as the nib makes it, before set-up has changed any range.
    WindowRef raw = OpenNibWindowFromCFBundle(cMyBundleIDC, cMyPluginNameC, c.name);
    ASSERT_TRUE(raw);
    // Gives 0 for a control that does not exist, which equals none of the expected codes, so a
    // lost control fails the comparison instead of crashing.
    auto commandOf = [&](const char *sig, SInt16 id) {
        UInt32 command = 0;
        ControlRef k = Control(raw, sig, id);
        if (k) GetControlCommandID(k, &command);
        return command;
    };
    // Writes the limits as text such as 0..100, which lets a lost control show up by name in the
    // failure message.
    auto range = [&](const char *sig, SInt16 id) {
        ControlRef k = Control(raw, sig, id);
        return k ? std::to_string(GetControl32BitMinimum(k)) + ".." + std::to_string(GetControl32BitMaximum(k))
                 : std::string("<no control>");
    };
    EXPECT_EQ(range("Clip", 1), "0..1");
    for (SInt16 n = 1; n <= 6; n++) {
        char code[5];
        std::snprintf(code, sizeof code, "Col%d", n);
        EXPECT_EQ(commandOf("Colr", n), Code(code)) << "colour box " << n;
        EXPECT_TRUE(Control(raw, "CLgd", n)) << "colour legend " << n;
        EXPECT_EQ(range("Sldr", n), "0..100") << "slider " << n;
        // Text() answers with one marker for an absent control and another for one without text;
        // both are ruled out.
        EXPECT_NE(Text(raw, "Lgnd", n), "<no control>") << "slider legend " << n;
        EXPECT_NE(Text(raw, "Lgnd", n), "<no text>") << "slider legend " << n;
        // Labels are looked up only for sliders 4 to 6, the ones whose labels the dialog hides.
        if (n >= 4) {
            EXPECT_TRUE(Control(raw, "Labl", n)) << "slider label " << n;
        }
    }
    EXPECT_TRUE(Control(raw, "ClpS", 1));
    EXPECT_NE(Text(raw, "ClpM", 1), "<no text>");
    EXPECT_TRUE(Control(raw, "Rect", 1));
    EXPECT_TRUE(Control(raw, "Rect", 2));
    EXPECT_EQ(commandOf("Medi", 1), Code("Medi"));
    EXPECT_EQ(range("Medi", 1), "1..3");
    EXPECT_EQ(commandOf("Meth", 1), Code("Meth"));
    EXPECT_EQ(range("Meth", 1), "1..2");
    EXPECT_EQ(commandOf("Keep", 1), Code("Keep"));
    EXPECT_EQ(range("Keep", 1), "0..1");
    DisposeWindow(raw);

    EXPECT_EQ(GetControl32BitValue(Control(window_, "Medi", 1)), c.media);
    // Reset comes first because it would undo the later edits. The frame goes to 2, back to 1,
    // then on to 2 and 3, so the counter ends at 3/9 and the last fetch is frame 5 + 3 = 8.
    Run(std::string("click @cmd:Rset\ntrack @Sldr:2 40\ntrack @ClpS:1 2\nclick @cmd:Revi\nclick @cmd:Adva\n"
                    "click @cmd:Adva\nchoose @Meth:1 2\nclick @Keep:1\nclick @cmd:Sall\nclick @cmd:Help\n"
                    "click @cmd:Info\nwait about\nclick @cmd:ok__\nwait ") +
        c.name);
    EXPECT_EQ(ConfigDialogItemHit(), 1) << "OK ends the loop";
    EXPECT_EQ(Config()->Sliders[0], 17) << "Reset";
    EXPECT_EQ(Config()->Sliders[1], 40);
    EXPECT_EQ(Text(window_, "Lgnd", 2), "40%");
    EXPECT_EQ(Config()->MediaType, c.media);
    EXPECT_EQ(Config()->Method, 2);
    EXPECT_TRUE(Config()->KeepProps);
    EXPECT_EQ(Config()->StartRel.Left, 0.0);
    EXPECT_EQ(Config()->StartRel.Right, 1.0);
    EXPECT_EQ(Config()->StartRel.Top, 0.0);
    EXPECT_EQ(Config()->StartRel.Bottom, 1.0);
    EXPECT_EQ(gConfigWorkSpace.CurrFrameIndex, 3);
    EXPECT_EQ(Text(window_, "ClpM", 1), "3/9");
    ASSERT_FALSE(host_->getFrames.empty());
    EXPECT_EQ(host_->getFrames.back().index, 5 + 3);
    EXPECT_EQ(Opened(), std::string(QM_BUNDLE_DIR) + "/Contents/Resources/manual.pdf\n");

    // Return presses the default button, OK; Escape the cancel button.
    ASSERT_TRUE(PlatformHeadlessScript("key escape"));
    RunAppModalLoopForWindow(window_);
    EXPECT_EQ(ConfigDialogItemHit(), 2);
    ASSERT_TRUE(PlatformHeadlessScript("key return"));
    RunAppModalLoopForWindow(window_);
    EXPECT_EQ(ConfigDialogItemHit(), 1);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowDefinitionTest,
                         ::testing::Values(WindowCase{1, "configNTSC"}, WindowCase{2, "configPAL"},
                                           WindowCase{3, "configHD"}),
                         [](const ::testing::TestParamInfo<WindowCase> &i) { return std::string(i.param.name); });

// ---- the whole custom button: OK, Cancel, media changes ----

TEST_F(DialogTest, OKKeepsTheEditsAndSavesThem)
{
    // PressButton goes the whole way, from opening the window through the script to what happens
    // after it closes. The record in memory and the one in the file are therefore checked
    // separately.
    PressButton("wait configNTSC\ntrack @Sldr:2 42\nchoose @Meth:1 2\nclick @cmd:Sall\nclick @Keep:1\nclick @cmd:ok__");
    EXPECT_EQ(Config()->Sliders[1], 42);
    EXPECT_EQ(Config()->Method, 2);
    EXPECT_TRUE(Config()->KeepProps);
    resbytes::Record stored;
    ASSERT_TRUE(StoredRecord(prefs_->PrefsFile(), &stored));
    EXPECT_EQ(stored.sliders[1], 42);
    EXPECT_EQ(stored.method, 2);
    EXPECT_EQ(stored.keepProps, 1);
    EXPECT_EQ(stored.mediaType, 1);
    // Edges are stored as left, right, top, bottom, so these two are the full width.
    EXPECT_EQ(stored.startRel[0], 0.0);
    EXPECT_EQ(stored.startRel[1], 1.0);
}

TEST_F(DialogTest, CancelRestoresEverythingAndSavesNothing)
{
    std::vector<uint8_t> fileBefore;
    // The raw bytes are kept, so a change anywhere in the file shows, not only one in the decoded
    // settings.
    ASSERT_TRUE(qmtest::ReadFileBytes(prefs_->PrefsFile(), &fileBefore));
    const PluginDataRec before = *Config();
    // Touches a slider, all settings through Reset, the method, the frame control and the frame
    // position before it cancels.
    PressButton("wait configNTSC\ntrack @Sldr:1 90\nclick @cmd:Rset\nchoose @Meth:1 2\ndown 740,500\nup 740,500\n"
                "click @cmd:Adva\nclick @cmd:not!");
    EXPECT_EQ(std::memcmp(&before, Config(), sizeof before), 0);
    std::vector<uint8_t> fileAfter;
    ASSERT_TRUE(qmtest::ReadFileBytes(prefs_->PrefsFile(), &fileAfter));
    EXPECT_EQ(fileBefore, fileAfter);
}

TEST_F(DialogTest, EscapeIsCancelAndReturnIsOK)
{
    // The same edit is made twice and only the key differs, so 0 and then 33 can only come from
    // how the dialog was closed.
    PressButton("wait configNTSC\ntrack @Sldr:3 33\nkey escape");
    EXPECT_EQ(Config()->Sliders[2], 0);
    PressButton("wait configNTSC\ntrack @Sldr:3 33\nkey return");
    EXPECT_EQ(Config()->Sliders[2], 33);
    resbytes::Record stored;
    ASSERT_TRUE(StoredRecord(prefs_->PrefsFile(), &stored));
    EXPECT_EQ(stored.sliders[2], 33);
}

TEST_F(DialogTest, AMediaChangeReopensTheWindowWithTheEditsAndCancelBringsTheTypeBack)
{
    gMostRecentFrameCount = 150;
    // Choosing PAL a second time changes nothing, so the window stays and no wait follows. The
    // switch to HD does reopen it, which makes three windows before the cancel.
    PressButton("wait configNTSC\ntrack @Sldr:1 64\nclick @cmd:Adva\nchoose @Medi:1 2\nwait configPAL\n"
                "choose @Medi:1 2\nchoose @Medi:1 3\nwait configHD\nclick @cmd:not!");
    // Cancel goes back to the settings from before the first window, not to those the last one
    // opened with.
    EXPECT_EQ(Config()->MediaType, 1);
    EXPECT_EQ(Config()->Sliders[0], 17);
    // Each reopened window kept the frame position.
    EXPECT_EQ(gConfigWorkSpace.CurrFrameIndex, 1);
    resbytes::Record stored;
    ASSERT_TRUE(StoredRecord(prefs_->PrefsFile(), &stored));
    EXPECT_EQ(stored.mediaType, 1);
    EXPECT_EQ(stored.sliders[0], 17);
}

TEST_F(DialogTest, OKAfterAMediaChangeSavesTheNewTypeAndTheNextOpeningUsesIt)
{
    // The slider moves only after the switch, so the file has to receive edits from both windows.
    PressButton("wait configNTSC\nchoose @Medi:1 3\nwait configHD\ntrack @Sldr:1 64\nclick @cmd:ok__");
    EXPECT_EQ(Config()->MediaType, 3);
    resbytes::Record stored;
    ASSERT_TRUE(StoredRecord(prefs_->PrefsFile(), &stored));
    EXPECT_EQ(stored.mediaType, 3);
    EXPECT_EQ(stored.sliders[0], 64);
    // The next press asks for an HD frame and opens the HD window.
    PressButton("wait configHD\nclick @cmd:not!");
    ASSERT_FALSE(host_->getFrames.empty());
    // The frame size follows the stored type: 960 x 540 for HD, where NTSC asks for 720 x 480.
    EXPECT_EQ(host_->getFrames.back().width, 960);
    EXPECT_EQ(host_->getFrames.back().height, 540);
}

namespace {
// Opening the stream empties the file first, so the record replaces all that was there.
void WritePrefsRecord(const std::string &path, const resbytes::Record &r)
{
    const std::vector<uint8_t> bytes = resbytes::PrefsFile(resbytes::Encode(r));
    std::ofstream(path, std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
}
}  // namespace

TEST_F(DialogTest, OKWritesWhatTheUserChangedOverWhatTheFileHoldsNow)
{
    // Another program saves while the dialog is open (here when the dialog fetches its next frame): a green
    // threshold, a colour, a region and the method. The OK then moves only red.
    resbytes::Record other;
    // The same red threshold the dialog opens with, so the user's 70 is the only difference in
    // red.
    other.sliders[0] = 17;
    other.sliders[1] = 42;
    other.colors[0][0] = 0xFF00;
    other.startRel[0] = 0.125, other.startRel[1] = 0.75, other.startRel[2] = 0.25, other.startRel[3] = 0.5;
    other.method = 2;
    int fetches = 0;
    onGetFrame_ = [&](int32_t) {
        // The first fetch is the opening frame and the second comes from the step in the script,
        // so the file changes after the dialog has read its settings and before OK. The ASSERT on
        // fetches confirms that timing.
        if (++fetches == 2) WritePrefsRecord(prefs_->PrefsFile(), other);
    };
    gMostRecentFrameCount = 150;
    PressButton("wait configNTSC\ntrack @Sldr:1 70\nclick @cmd:Adva\nclick @cmd:ok__");
    ASSERT_EQ(fetches, 2);
    resbytes::Record stored;
    ASSERT_TRUE(StoredRecord(prefs_->PrefsFile(), &stored));
    // Saving merges setting by setting: red went from 17 to 70 in the dialog and is written, while
    // green was left alone there and keeps the file's 42.
    EXPECT_EQ(stored.sliders[0], 70);
    EXPECT_EQ(stored.sliders[1], 42) << "the OK undid another program's save";
    EXPECT_EQ(stored.colors[0][0], 0xFF00);
    EXPECT_EQ(stored.method, 2);
    EXPECT_EQ(stored.startRel[0], 0.125);
    EXPECT_EQ(stored.startRel[3], 0.5);
    // What was stored is the configuration in force.
    EXPECT_EQ(Config()->Sliders[0], 70);
    EXPECT_EQ(Config()->Sliders[1], 42);
    EXPECT_EQ(Config()->Colors[0].Red, 0xFF00);
    EXPECT_EQ(Config()->Method, 2);
}

TEST_F(DialogTest, ARegionFarPastTheFrameStaysBoundedByItThroughTheDialog)
{
    // Stored edges far past the frame wrapped in the frame control: OK rewrote such a region as a strip
    // somewhere, and a drag inside it did nothing.
    resbytes::Record far;
    far.sliders[0] = 17;
    far.startRel[1] = 1e300;
    WritePrefsRecord(prefs_->PrefsFile(), far);
    // The file and the record in memory start with the same region, so the dialog does not find a
    // difference that the user never made.
    SetRegion(0, 1e300, 0, 1);
    PressButton("wait configNTSC\ntrack @Sldr:1 70\nclick @cmd:ok__");
    resbytes::Record stored;
    ASSERT_TRUE(StoredRecord(prefs_->PrefsFile(), &stored));
    EXPECT_EQ(stored.sliders[0], 70);
    EXPECT_EQ(stored.startRel[1], 1e300) << "a region the user did not touch was rewritten";

    // A drag inside a region reaching 45.6 frames to the right moves its left edge; its right edge stays at
    // the end of the pixel range, still past the frame.
    far.startRel[1] = 45.6;
    WritePrefsRecord(prefs_->PrefsFile(), far);
    SetRegion(0, 45.6, 0, 1);
    // Press at 300 and release at 310 is a move of 10 pixels to the right with no change in
    // height, so the left edge becomes 10 / kFrameWidth while top and bottom stay 0 and 1.
    PressButton("wait configNTSC\ndown 300,300\ndrag 305,300\ndrag 310,300\nup 310,300\nclick @cmd:ok__");
    ASSERT_TRUE(StoredRecord(prefs_->PrefsFile(), &stored));
    EXPECT_EQ(stored.startRel[0], 10.0 / kFrameWidth);
    // 32767 is the largest 16-bit coordinate. The right edge is held there, and taking off
    // kFrameLeft and dividing by the width turns it back into a fraction of the frame.
    EXPECT_EQ(stored.startRel[1], double(32767 - kFrameLeft) / kFrameWidth);
    EXPECT_EQ(stored.startRel[2], 0.0);
    EXPECT_EQ(stored.startRel[3], 1.0);
}

TEST_F(DialogTest, AStoredMediaTypeOutOfRangeOpensTheNTSCWindowAndKeepsTheValue)
{
    // The valid types are 1 to 3, so 0 and 4 lie just outside on either side; -1 adds a negative
    // value.
    for (SInt16 media : {0, 4, -1}) {
        // Stored, and so in force: the OK takes every setting the user left alone from the file.
        resbytes::Record stored;
        stored.sliders[0] = 17;
        stored.mediaType = media;
        WritePrefsRecord(prefs_->PrefsFile(), stored);
        Config()->MediaType = media;
        PressButton("wait configNTSC\nclick @cmd:ok__");
        EXPECT_EQ(Config()->MediaType, media);
        EXPECT_EQ(host_->getFrames.back().width, 720);
        EXPECT_EQ(host_->getFrames.back().height, 480);
    }
}

TEST_F(DialogTest, ClosingTheWindowIsCancel)
{
    onGetFrame_ = [](int32_t) {
        // Stands in for the close box: the window is told to close while the dialog is open.
        WindowRef front = FrontWindow();
        // The opening frame is fetched before there is a window, so this call does nothing; the
        // fetch made by the step in the script finds the dialog in front.
        if (!front) return;
        EventRef e = nullptr;
        CreateEvent(nullptr, kEventClassWindow, kEventWindowClose, 0, 0, &e);
        SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof front, &front);
        // The event is delivered at once, in the middle of the step's own command, so the dialog
        // has to cope with being closed while it is still at work.
        SendEventToEventTarget(e, GetWindowEventTarget(front));
        ReleaseEvent(e);
    };
    const PluginDataRec before = *Config();
    gMostRecentFrameCount = 150;
    // The script ends without OK or Cancel; only the close event can end the loop.
    PressButton("wait configNTSC\ntrack @Sldr:1 90\nclick @cmd:Adva");
    EXPECT_EQ(std::memcmp(&before, Config(), sizeof before), 0);
}

TEST_F(DialogTest, CancelAfterTheRenderedImageWasRenewedRestoresALiveImage)
{
    Config()->TheOriginalImage = NewImage(24, 12);
    // Gives the record a rendered image before the dialog opens, which is the one Cancel must
    // bring back.
    RenderLineArt(Config());
    const CGImageRef rendered = Config()->TheRendered;
    ASSERT_TRUE(rendered);
    const SInt32 renderedID = PlatformCGImageGetID(rendered);
    // Taken with the source and the rendered image both alive. After Cancel and after OK there
    // must again be just one of each, so every image replaced on the way has to be released.
    const long images = PlatformCGImageLiveCount();
    PressButton("wait configNTSC\ntrack @Sldr:1 90\nclick @cmd:not!");
    // Compared by ID, since a reference to a released image could still look the same.
    EXPECT_EQ(PlatformCGImageGetID(Config()->TheRendered), renderedID) << "not the image from before the dialog";
    EXPECT_EQ(CGImageGetWidth(Config()->TheRendered), 24u);
    EXPECT_EQ(PlatformCGImageLiveCount(), images) << "images leaked or lost";
    PressButton("wait configNTSC\ntrack @Sldr:1 80\nclick @cmd:ok__");
    // With OK the renewed image stays and the earlier one is given up, so the ID differs while the
    // count does not.
    EXPECT_NE(PlatformCGImageGetID(Config()->TheRendered), renderedID);
    EXPECT_EQ(CGImageGetWidth(Config()->TheRendered), 24u);
    EXPECT_EQ(PlatformCGImageLiveCount(), images);
}

TEST_F(DialogTest, WithoutAFrameFromTheHostTheDialogOpensOnBlack)
{
    host_->getFrameGivesWorld = false;
    host_->getFrameResult = kPluginFrameUnavailable;
    // Counted before the press, so that every pixel buffer made for the dialog must be gone again
    // after it.
    const long worlds = PlatformLiveGWorldCount();
    onGetFrame_ = [](int32_t) {};
    // The slider still works and OK still keeps its value, although there is no picture from the
    // host to show.
    PressButton("wait configNTSC\ntrack @Sldr:2 20\nclick @cmd:ok__");
    EXPECT_EQ(Config()->Sliders[1], 20);
    EXPECT_EQ(PlatformLiveGWorldCount(), worlds) << "the stand-in frame or the preview was not disposed of";
}

}  // namespace
}  // namespace qmdialog
