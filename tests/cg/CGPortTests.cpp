// Contexts on QuickDraw ports: placement of user space, the port's clip, the change reports a window needs.
#include <gtest/gtest.h>

#include <vector>

#include "CGTestSupport.h"
#include "quickdraw/GrafPortImpl.h"

namespace {

// Draws through Core Graphics contexts begun on offscreen QuickDraw ports, then checks the port's
// own pixels and the rectangles it was told had changed. Each context goes from QDBeginCGContext
// through drawing to QDEndCGContext and is released after that. A flush or the end passes gathered
// changes to the port's damage procedure, here Record, which appends them to the shared gReports.
// Port rows run downwards from the top, while user space runs upwards from the bottom.
const Argb kClear = {0, 0, 0, 0};
const Argb kWhite = {255, 255, 255, 255};

// An offscreen port with 32-bit pixels that starts white and is disposed of with the struct, so a
// context on it has to be ended earlier.
struct Port {
    GWorldPtr gw = nullptr;
    explicit Port(int w, int h) {
        // QuickDraw order is top, left, bottom, right, so the height comes before the width.
        Rect r = {0, 0, SInt16(h), SInt16(w)};
        EXPECT_EQ(NewGWorld(&gw, 32, &r, nullptr, nullptr, 0), noErr);
        // Pixel works on the raw base address, which QuickDraw keeps in place while the pixels are
        // locked.
        LockPixels(GetGWorldPixMap(gw));
        Fill(kWhite);
    }
    ~Port() { DisposeGWorld(gw); }
    uint8_t *Pixel(int x, int y) {
        PixMapHandle pm = GetGWorldPixMap(gw);
        // The step between rows comes from the pixel map, since rows may be longer than 4 bytes a
        // pixel.
        return reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + 4 * x;
    }
    Argb At(int x, int y) {
        uint8_t *p = Pixel(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
    void Fill(Argb c) {
        Rect r;
        GetPortBounds(gw, &r);
        for (int y = 0; y < r.Bottom; ++y)
            for (int x = 0; x < r.Right; ++x) {
                uint8_t *p = Pixel(x, y);
                p[0] = c.a, p[1] = c.r, p[2] = c.g, p[3] = c.b;
            }
    }
};

std::vector<Rect> gReports;
// Stores the rectangle by value, so the report outlives the caller's pointer.
void Record(void *, GrafPtr, const Rect *changed) { gReports.push_back(*changed); }

TEST(CGPortContext, UserSpaceStartsAtThePortsBottomLeft) {
    Port port(20, 10);
    CGContextRef c = nullptr;
    ASSERT_EQ(QDBeginCGContext(port.gw, &c), noErr);
    ASSERT_NE(c, nullptr);
    CGContextClearRect(c, CGRectMake(0, 0, 3, 2));  // port rows 8..9, columns 0..2
    CGContextClearRect(c, CGRectMake(17, 8, 3, 2));  // port rows 0..1, columns 17..19
    EXPECT_EQ(QDEndCGContext(port.gw, &c), noErr);
    CGContextRelease(c);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            bool cleared = (x < 3 && y >= 8) || (x >= 17 && y < 2);
            ASSERT_EQ(port.At(x, y), cleared ? kClear : kWhite) << x << "," << y;
        }
    EXPECT_EQ(PlatformCGContextLiveCount(), 0);
}

TEST(CGPortContext, DrawingKeepsToThePortClip) {
    Port port(10, 10);
    GrafPtr saved;
    GetPort(&saved);
    // ClipRect acts on the current port, so this one is made current for the call and the previous
    // one put back afterwards.
    SetPort(port.gw);
    // Rows 2..4 and columns 3..6, in port coordinates, so unlike the context's rectangles it needs
    // no flip.
    Rect clip = {2, 3, 5, 7};
    ClipRect(&clip);
    SetPort(saved);
    CGContextRef c = nullptr;
    ASSERT_EQ(QDBeginCGContext(port.gw, &c), noErr);
    CGContextClearRect(c, CGRectMake(0, 0, 10, 10));
    QDEndCGContext(port.gw, &c);
    CGContextRelease(c);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            bool inside = y >= 2 && y < 5 && x >= 3 && x < 7;
            ASSERT_EQ(port.At(x, y), inside ? kClear : kWhite) << x << "," << y;
        }
}

TEST(CGPortContext, ThePortIsToldWhatChangedAndNothingAfterTheEnd) {
    Port port(50, 40);
    // The vector is shared by the whole file, and the counts below start from zero.
    gReports.clear();
    PlatformSetPortDamageProc(port.gw, Record, nullptr);
    CGContextRef c = nullptr;
    ASSERT_EQ(QDBeginCGContext(port.gw, &c), noErr);
    CGContextClearRect(c, CGRectMake(10, 10, 5, 5));  // port rows 25..29, columns 10..14
    CGContextClearRect(c, CGRectMake(30, 30, 4, 4));  // port rows 6..9, columns 30..33
    CGContextFlush(c);
    // Both clears arrive as one rectangle around the two: rows 6..29 and columns 10..33, with
    // bottom and right one past the last.
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].Top, 6);
    EXPECT_EQ(gReports[0].Left, 10);
    EXPECT_EQ(gReports[0].Bottom, 30);
    EXPECT_EQ(gReports[0].Right, 34);
    CGContextFlush(c);  // nothing new: no report
    EXPECT_EQ(gReports.size(), 1u);
    CGImageRef image = MakeImage(2, 2, [](int, int) { return Argb{255, 1, 2, 3}; });
    CGContextDrawImage(c, CGRectMake(0, 0, 2, 2), image);
    EXPECT_EQ(QDEndCGContext(port.gw, &c), noErr);
    // Ending delivers the pending change without a flush. It covers just the image, user y 0..2
    // being rows 38..39 of 40, because the flush emptied what was gathered before.
    ASSERT_EQ(gReports.size(), 2u);
    EXPECT_EQ(gReports[1].Top, 38);
    EXPECT_EQ(gReports[1].Left, 0);
    EXPECT_EQ(gReports[1].Bottom, 40);
    EXPECT_EQ(gReports[1].Right, 2);
    // An ended context no longer reaches the pixels.
    CGContextClearRect(c, CGRectMake(0, 0, 50, 40));
    CGContextDrawImage(c, CGRectMake(0, 0, 50, 40), image);
    // This pixel lies in both rectangles and was untouched before, so white proves that neither
    // call got through.
    EXPECT_EQ(port.At(49, 0), kWhite);
    EXPECT_EQ(CGBitmapContextCreateImage(c), nullptr);
    EXPECT_EQ(QDEndCGContext(port.gw, &c), paramErr);  // ending twice
    EXPECT_EQ(gReports.size(), 2u);
    CGContextRelease(c);
    CGImageRelease(image);
    PlatformSetPortDamageProc(port.gw, nullptr, nullptr);
}

TEST(CGPortContext, BadArgumentsGiveNoContext) {
    // A non-null start value shows that a failed begin sets the result to null rather than leaving
    // it as it was.
    CGContextRef c = reinterpret_cast<CGContextRef>(1);
    EXPECT_EQ(QDBeginCGContext(nullptr, &c), paramErr);
    EXPECT_EQ(c, nullptr);
    Port port(4, 4);
    EXPECT_EQ(QDBeginCGContext(port.gw, nullptr), paramErr);
    EXPECT_EQ(QDEndCGContext(port.gw, nullptr), paramErr);
    CGContextRef none = nullptr;
    EXPECT_EQ(QDEndCGContext(port.gw, &none), paramErr);
    // Ending on another port than the one begun on is refused and keeps the context drawing.
    Port other(4, 4);
    ASSERT_EQ(QDBeginCGContext(port.gw, &c), noErr);
    EXPECT_EQ(QDEndCGContext(other.gw, &c), paramErr);
    CGContextClearRect(c, CGRectMake(0, 0, 1, 1));
    // The bottom-left user pixel is row 3 of the 4-row port.
    EXPECT_EQ(port.At(0, 3), kClear);
    EXPECT_EQ(QDEndCGContext(port.gw, &c), noErr);
    CGContextRelease(c);
    EXPECT_EQ(PlatformCGContextLiveCount(), 0);
}

}  // namespace
