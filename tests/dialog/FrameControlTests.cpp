// The frame control: dragging the region's handles and its inside with the mouse, the modifier keys, the
// keep-proportions rule, steps outside the control, and the handle hit test.
#include "DialogHarness.h"

#include "CarbonMacros.h"
#include "DataHandling.h"
#include "dlgUtils.h"

#include <cmath>

namespace qmdialog {
namespace {

// Window coordinates of the region 0.25..0.75 in both directions on the NTSC frame control.
constexpr int kL = 200, kT = 140, kR = 560, kB = 380;

RelRect RelOf(int left, int top, int right, int bottom)
{
    return RelRect{(left - kFrameLeft) / double(kFrameWidth), (right - kFrameLeft) / double(kFrameWidth),
                   (top - kFrameTop) / double(kFrameHeight), (bottom - kFrameTop) / double(kFrameHeight)};
}

::testing::AssertionResult SameRel(const RelRect &expected, const RelRect &actual)
{
    const double e[4] = {expected.Left, expected.Top, expected.Right, expected.Bottom};
    const double a[4] = {actual.Left, actual.Top, actual.Right, actual.Bottom};
    for (int i = 0; i < 4; i++)
        if (std::fabs(e[i] - a[i]) > 1e-9)
            return ::testing::AssertionFailure()
                   << "region is L" << a[0] * kFrameWidth + kFrameLeft << " T" << a[1] * kFrameHeight + kFrameTop << " R"
                   << a[2] * kFrameWidth + kFrameLeft << " B" << a[3] * kFrameHeight + kFrameTop << " in window pixels, expected L"
                   << e[0] * kFrameWidth + kFrameLeft << " T" << e[1] * kFrameHeight + kFrameTop << " R"
                   << e[2] * kFrameWidth + kFrameLeft << " B" << e[3] * kFrameHeight + kFrameTop;
    return ::testing::AssertionSuccess();
}

struct DragCase {
    const char *name;
    bool keep;
    const char *script;
    int left, top, right, bottom;  // the region afterwards, window pixels
};
void PrintTo(const DragCase &c, std::ostream *os) { *os << c.name; }

class RegionDragTest : public DialogTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(RegionDragTest, StoresTheRegionAndRendersIt)
{
    const DragCase &c = GetParam();
    SetRegion(0.25, 0.75, 0.25, 0.75);
    Config()->KeepProps = c.keep;
    OpenDialog();
    Run(c.script);
    EXPECT_TRUE(SameRel(RelOf(c.left, c.top, c.right, c.bottom), Config()->StartRel));

    // The preview was rendered with the region the drag left, and the control shows it.
    qmtest::EffectConfig fx;
    fx.rel[0] = Config()->StartRel.Left;
    fx.rel[1] = Config()->StartRel.Right;
    fx.rel[2] = Config()->StartRel.Top;
    fx.rel[3] = Config()->StartRel.Bottom;
    EXPECT_TRUE(qmtest::SameImage(qmtest::ExpectedEffect(qmtest::SourceImage(0, 720, 480), fx),
                                  qmtest::ReadWorld(gConfigWorkSpace.TheFXClip)));
    const qmtest::Image shown = qmtest::ReadWorld(GetWindowPort(window_));
    const int midV = (std::max(c.top, kFrameTop) + std::min(c.bottom, kFrameTop + kFrameHeight)) / 2;
    if (c.left >= kFrameLeft && c.left < kFrameLeft + kFrameWidth) {
        const qmtest::Pixel edge = shown.At(c.left, midV);
        EXPECT_EQ(edge.r, 255) << "the region's outline at its left edge";
        EXPECT_EQ(edge.g, 0);
        EXPECT_EQ(edge.b, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Drags, RegionDragTest,
    ::testing::Values(
        DragCase{"TopLeftHandle", false, "down 200,140\ndrag 215,150\ndrag 230,160\nup 230,160", 230, 160, kR, kB},
        DragCase{"TopRightHandle", false, "down 560,140\ndrag 600,120\nup 600,120", kL, 120, 600, kB},
        DragCase{"BottomLeftHandle", false, "down 200,380\ndrag 180,400\nup 180,400", 180, kT, kR, 400},
        DragCase{"BottomRightHandle", false, "down 560,380\ndrag 590,420\nup 590,420", kL, kT, 590, 420},
        // A handle grabbed a few pixels off its corner moves the corner by the mouse's movement.
        DragCase{"HandleGrabbedOffItsCorner", false, "down 563,383\ndrag 593,423\nup 593,423", kL, kT, 590, 420},
        // Past the opposite corner the region flips and the dragged handle stays the top-left one.
        DragCase{"TopLeftPastTheOppositeCorner", false, "down 200,140\ndrag 600,420\ndrag 610,430\nup 610,430", kR, kB,
                 610, 430},
        DragCase{"MoveInside", false, "down 380,260\ndrag 400,270\ndrag 420,290\nup 420,290", 240, 170, 600, 410},
        DragCase{"MoveWithKeysHeldIsAPlainMove", false, "down 380,260 shift option\ndrag 420,290\nup 420,290", 240, 170,
                 600, 410},
        // Past the frame's edge: relative coordinates above 1.
        DragCase{"MovePartlyOutOfTheFrame", false, "down 380,260\ndrag 580,260\nup 580,260", 400, kT, 760, kB},
        // Steps outside the control are ignored; back inside, a move jumps by the movement since the last
        // step inside, and a corner follows the mouse again.
        DragCase{"MoveLeavingAndReentering", false, "down 380,260\ndrag 400,260\ndrag 760,260\ndrag 700,600\ndrag 420,300\nup 420,300",
                 240, 180, 600, 420},
        DragCase{"CornerLeavingAndReentering", false, "down 560,380\ndrag 600,400\ndrag 750,400\ndrag 610,420\nup 610,420", kL,
                 kT, 610, 420},
        DragCase{"ReleasedOutside", false, "down 560,380\ndrag 600,400\ndrag 750,600\nup 750,600", kL, kT, 600, 400},
        // Option grows the region about its centre.
        DragCase{"OptionBottomRight", false, "down 560,380 option\ndrag 570,390\nup 570,390", 190, 130, 570, 390},
        DragCase{"OptionTopLeft", false, "down 200,140 option\ndrag 220,150\nup 220,150", 220, 150, 540, 370},
        // Shift keeps the proportions of the region at mouse-down (3:2 here): the width follows the mouse.
        DragCase{"ShiftBottomRight", false, "down 560,380 shift\ndrag 620,380\nup 620,380", kL, kT, 620, 420},
        DragCase{"ShiftTopLeft", false, "down 200,140 shift\ndrag 260,140\nup 260,140", 260, kT, kR, 340},
        // Without Shift at mouse-down the proportions are free.
        DragCase{"NoShift", false, "down 560,380\ndrag 620,380\nup 620,380", kL, kT, 620, kB},
        // Keep: the frame control's 3:2 whichever handle; the width follows the mouse, the bottom is computed.
        DragCase{"KeepTopLeft", true, "down 200,140\ndrag 230,150\nup 230,150", 230, 150, kR, 370},
        DragCase{"KeepTopRight", true, "down 560,140\ndrag 600,130\nup 600,130", kL, 130, 600, 397},
        DragCase{"KeepBottomLeft", true, "down 200,380\ndrag 170,390\nup 170,390", 170, kT, kR, 400},
        DragCase{"KeepBottomRight", true, "down 560,380\ndrag 620,390\nup 620,390", kL, kT, 620, 420},
        DragCase{"KeepMoveKeepsTheSize", true, "down 380,260\ndrag 400,280\nup 400,280", 220, 160, 580, 400},
        // A press inside the control but off the region and its handles starts nothing.
        DragCase{"PressOffTheRegion", false, "down 100,100\ndrag 150,150\nup 150,150", kL, kT, kR, kB},
        DragCase{"PressOnAHandleReleasedInPlace", false, "down 560,380\nup 560,380", kL, kT, kR, kB}),
    [](const ::testing::TestParamInfo<DragCase> &i) { return std::string(i.param.name); });

TEST_F(DialogTest, ShiftOnATallRegionKeepsTheHeightAndComputesTheRight)
{
    // 180 wide, 384 high at mouse-down: the height follows the mouse, the right edge is computed.
    SetRegion(0.25, 0.5, 0.1, 0.9);
    OpenDialog();
    const int l = 20 + 180, t = 20 + 48, r = 20 + 360, b = 20 + 432;
    Run("down " + std::to_string(r) + "," + std::to_string(b) + " shift\ndrag " + std::to_string(r) + "," +
        std::to_string(b - 84) + "\nup 0,0");
    // 300 high at 180:384 gives a width of 140.625, rounded to 141.
    EXPECT_TRUE(SameRel(RelOf(l, t, l + 141, b - 84), Config()->StartRel));
}

TEST_F(DialogTest, KeepOnAtOpeningAppliesTheFrameProportions)
{
    // The region's width stays and its bottom follows from the control's 3:2.
    SetRegion(0.25, 0.75, 0.25, 0.5);
    Config()->KeepProps = true;
    OpenDialog();
    EXPECT_TRUE(SameRel(RelOf(kL, kT, kR, kB), Config()->StartRel)) << "at set-up";
}

TEST_F(DialogTest, TheKeepCheckBoxAppliesTheFrameProportionsAndReleasesThem)
{
    SetRegion(0.25, 0.75, 0.25, 0.5);
    Config()->KeepProps = false;
    OpenDialog();
    EXPECT_TRUE(SameRel(RelOf(kL, kT, kR, 260), Config()->StartRel)) << "Keep off at set-up";
    Run("click @Keep:1");
    EXPECT_TRUE(Config()->KeepProps);
    EXPECT_TRUE(SameRel(RelOf(kL, kT, kR, kB), Config()->StartRel)) << "after the check box";
    Run("click @Keep:1\ndown 560,380\ndrag 600,300\nup 0,0");
    EXPECT_FALSE(Config()->KeepProps);
    EXPECT_TRUE(SameRel(RelOf(kL, kT, 600, 300), Config()->StartRel)) << "Keep off again";
}

TEST_F(DialogTest, SetUpStoresTheRegionInWholePixelsOfTheControl)
{
    SetRegion(0.2501, 0.7509, 0.33333, 0.5);
    OpenDialog();
    EXPECT_TRUE(SameRel(RelOf(20 + 180, 20 + 159, 20 + 540, 260), Config()->StartRel));
}

struct HitCase {
    Rect rect;
    int h, v;
    SInt16 part;
};

TEST(IsHandleHit, CornersInOrderThenInsideWithHalfOpenSquares)
{
    const Rect big = {100, 100, 200, 300};     // top, left, bottom, right
    const Rect tiny = {100, 100, 108, 108};    // squares overlap
    const HitCase cases[] = {
        {big, 100, 100, kTopLeftHandle},  {big, 94, 94, kTopLeftHandle},     {big, 105, 105, kTopLeftHandle},
        {big, 93, 100, kNoHandle},        {big, 106, 100, kInsideRegion},    {big, 300, 100, kTopRightHandle},
        {big, 294, 94, kTopRightHandle},  {big, 306, 100, kNoHandle},        {big, 100, 200, kBottomLeftHandle},
        {big, 300, 200, kBottomRightHandle}, {big, 305, 205, kBottomRightHandle}, {big, 306, 206, kNoHandle},
        {big, 200, 150, kInsideRegion},   {big, 299, 150, kInsideRegion},    {big, 50, 50, kNoHandle},
        // Where squares overlap the lower number wins, and every square wins over the inside.
        {tiny, 104, 104, kTopLeftHandle}, {tiny, 106, 104, kTopRightHandle}, {tiny, 104, 106, kBottomLeftHandle},
        {tiny, 106, 106, kBottomRightHandle}, {tiny, 113, 113, kBottomRightHandle}, {tiny, 114, 113, kNoHandle},
    };
    for (const HitCase &c : cases) {
        const Point p = {(SInt16)c.v, (SInt16)c.h};
        EXPECT_EQ(IsHandleHit(c.rect, p), c.part) << "point " << c.h << "," << c.v << " in rect L" << c.rect.Left
                                                  << " T" << c.rect.Top << " R" << c.rect.Right << " B" << c.rect.Bottom;
    }
}

TEST_F(DialogTest, HitTestReportsTheHandlePartsAndNothingOutside)
{
    SetRegion(0.25, 0.75, 0.25, 0.75);
    OpenDialog();
    struct {
        int h, v;
        SInt16 part;
    } const cases[] = {{kL, kT, 1}, {kR, kT, 2}, {kL, kB, 3}, {kR, kB, 4}, {380, 260, 5}, {100, 100, 0}, {900, 100, 0}};
    for (const auto &c : cases) {
        EventRef e = nullptr;
        CreateEvent(nullptr, kEventClassControl, kEventControlHitTest, 0, 0, &e);
        ControlRef frame = gConfigWorkSpace.TheFrameCtrl;
        const Point mouse = {(SInt16)c.v, (SInt16)c.h};
        SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof frame, &frame);
        SetEventParameter(e, kEventParamMouseLocation, typeQDPoint, sizeof mouse, &mouse);
        ControlPartCode part = -1;
        SendEventToEventTarget(e, GetControlEventTarget(frame));
        GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
        ReleaseEvent(e);
        EXPECT_EQ(part, c.part) << c.h << "," << c.v;
    }
}

TEST_F(DialogTest, HandlesAreThreeRingsAroundEachCornerWithThePictureInTheirCentre)
{
    SetRegion(0.25, 0.75, 0.25, 0.75);
    OpenDialog();
    const qmtest::Image shown = qmtest::ReadWorld(GetWindowPort(window_));
    const qmtest::Image preview = qmtest::ReadWorld(gConfigWorkSpace.TheFXClip);
    auto is = [](const qmtest::Pixel &p, int value) { return p.r == value && p.g == value && p.b == value; };
    const int corners[4][2] = {{kL, kT}, {kR, kT}, {kL, kB}, {kR, kB}};
    for (const auto &corner : corners) {
        const int h = corner[0], v = corner[1];
        // Along the row through the corner: black, white, black on either side of a 12-pixel square.
        const struct {
            int dh;
            int value;
        } rings[] = {{-6, 0}, {-5, 255}, {-4, 0}, {3, 0}, {4, 255}, {5, 0}};
        for (const auto &ring : rings)
            EXPECT_TRUE(is(shown.At(h + ring.dh, v), ring.value)) << "corner " << h << "," << v << " offset " << ring.dh;
        // The same down the column through it.
        for (const auto &ring : rings)
            EXPECT_TRUE(is(shown.At(h, v + ring.dh), ring.value)) << "corner " << h << "," << v << " offset " << ring.dh;
        // Inside the rings the picture shows through, and past the square nothing of the handle is drawn.
        for (const int d : {-2, 1, -7}) {
            const qmtest::Pixel a = shown.At(h + d, v + d), e = preview.At(h + d - kFrameLeft, v + d - kFrameTop);
            EXPECT_TRUE(a.r == e.r && a.g == e.g && a.b == e.b) << "corner " << h << "," << v << " at " << d;
        }
    }
}

TEST_F(DialogTest, WithoutAPreviewTheFrameControlPaintsBlack)
{
    SetRegion(0.25, 0.75, 0.25, 0.75);
    OpenDialog();
    GWorldPtr preview = gConfigWorkSpace.TheFXClip;
    gConfigWorkSpace.TheFXClip = nullptr;
    DrawFrameContents(window_, GetControlBox(gConfigWorkSpace.TheFrameCtrl));
    gConfigWorkSpace.TheFXClip = preview;
    const qmtest::Image shown = qmtest::ReadWorld(GetWindowPort(window_));
    const qmtest::Pixel p = shown.At(100, 100);
    EXPECT_EQ(p.r, 0);
    EXPECT_EQ(p.g, 0);
    EXPECT_EQ(p.b, 0);
}

}  // namespace
}  // namespace qmdialog
