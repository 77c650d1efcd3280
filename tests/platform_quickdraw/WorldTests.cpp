// Offscreen worlds: errors, geometry, pixel states, the current port, pooled pixel memory, and the
// internal ports the toolbox makes for windows.
#include "QDTestUtil.h"

#include <Platform/Memory.h>

#include "quickdraw/GrafPortImpl.h"

#include <sys/resource.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct WorldCase {
    const char *what;
    // Tells the test to pass a null pointer; bounds is held by value and cannot express that.
    bool nullBounds;
    Rect bounds;
    SInt16 depth;
    QDErr expect;
};

}  // namespace

TEST(NewGWorld, RefusesBadArgumentsAndLeavesNoWorld) {
    // The whole plane is 65535 on a side, which would read as -1 in 16 bits. The last entry lies
    // far from the origin but is only 767 by 100, and succeeds because the size counts and not the
    // position.
    const WorldCase cases[] = {
        {"empty", false, R(0, 0, 0, 0), 32, paramErr},
        {"zero width", false, R(0, 5, 10, 5), 32, paramErr},
        {"zero height", false, R(7, 0, 7, 10), 32, paramErr},
        {"inverted", false, R(10, 10, 5, 5), 32, paramErr},
        {"inverted horizontally", false, R(0, 10, 10, -10), 32, paramErr},
        {"one side too long", false, R(0, 0, 1, kPlatformMaxWorldSide + 1), 32, paramErr},
        {"other side too long", false, R(-10000, 0, 10000, 1), 32, paramErr},
        {"whole 16-bit plane", false, R(-32768, -32768, 32767, 32767), 32, paramErr},
        {"depth 16", false, R(0, 0, 10, 10), 16, paramErr},
        {"depth 8", false, R(0, 0, 10, 10), 8, paramErr},
        {"depth -1", false, R(0, 0, 10, 10), -1, paramErr},
        {"no rectangle", true, R(0, 0, 0, 0), 32, paramErr},
        {"depth 0 means 32", false, R(0, 0, 10, 10), 0, noErr},
        {"largest side", false, R(0, 0, 1, kPlatformMaxWorldSide), 32, noErr},
        {"away from origin", false, R(-300, 32000, -200, 32767), 32, noErr},
    };
    // The counts are compared after every case, so a refused request that keeps a half-made world
    // or a handle is caught at the case that did it.
    long before = PlatformLiveGWorldCount();
    long handlesBefore = PlatformLiveHandleCount();
    for (const WorldCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A value that is neither null nor a real world: finding null after a failure proves that
        // the call wrote the output.
        GWorldPtr gw = reinterpret_cast<GWorldPtr>(uintptr_t(1));  // must be overwritten
        QDErr err = NewGWorld(&gw, c.depth, c.nullBounds ? nullptr : &c.bounds, nullptr, nullptr, 0);
        EXPECT_EQ(err, c.expect);
        EXPECT_EQ(QDError(), c.expect);
        if (c.expect == noErr) {
            ASSERT_NE(gw, nullptr);
            EXPECT_TRUE(IsValidPort(gw));
            EXPECT_EQ(PlatformLiveGWorldCount(), before + 1);
            DisposeGWorld(gw);
        } else {
            EXPECT_EQ(gw, nullptr);
        }
        EXPECT_EQ(PlatformLiveGWorldCount(), before);
        EXPECT_EQ(PlatformLiveHandleCount(), handlesBefore);
    }
    Rect r = R(0, 0, 4, 4);
    // With no place to return the world the request is refused as well.
    EXPECT_EQ(NewGWorld(nullptr, 32, &r, nullptr, nullptr, 0), paramErr);
}

// The one size check every face uses: sizes far past a 16-bit Rect must not wrap into ones that pass.
TEST(PlatformFrameSizeFits, AcceptsExactlyTheSidesAWorldCanHave) {
    const long max = kPlatformMaxWorldSide;
    // The large values are chosen for what 16 bits would leave of them: 65537 would turn into 1
    // and 65536 + 720 into 720, both acceptable sides.
    const struct {
        long width, height;
        bool fits;
    } cases[] = {
        {1, 1, true},          {max, max, true},     {720, 480, true},        {0, 1, false},
        {1, 0, false},         {-1, 5, false},       {max + 1, 1, false},     {1, max + 1, false},
        {65537, 1, false},     {1, 65537, false},    {65536 + 720, 480, false}, {LONG_MAX, 1, false},
        {LONG_MIN, LONG_MIN, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(bool(PlatformFrameSizeFits(c.width, c.height)), c.fits);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature, so both are asked.
#define QD_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The query has its own nested #if because a compiler without __has_feature could not parse it on
// the same line as the defined() test.
#define QD_UNDER_ASAN 1
#endif
#endif

TEST(NewGWorld, MemFullWhenThePixelsCannotBeHad) {
#ifdef QD_UNDER_ASAN
    GTEST_SKIP() << "an address-space limit and AddressSanitizer's shadow memory do not mix";
#else
    // This test runs in its own process: cap the address space well below a 1 GiB world.
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &lim), 0);
    std::vector<char> probe(1);  // the heap exists before the cap
    // Only the soft limit is lowered. The hard limit stays as it was, which lets the process raise
    // the soft one again afterwards.
    rlimit capped = lim;
    capped.rlim_cur = rlim_t(512) << 20;
    // The soft limit may not exceed the hard one, or setrlimit fails; a hard limit already under
    // 512 MiB is therefore used instead.
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < capped.rlim_cur) capped.rlim_cur = lim.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);

    long before = PlatformLiveGWorldCount();
    Rect huge = R(0, 0, kPlatformMaxWorldSide, kPlatformMaxWorldSide);
    GWorldPtr gw = nullptr;
    QDErr err = NewGWorld(&gw, 32, &huge, nullptr, nullptr, 0);
    // Lifted before the checks, because reporting a failure needs memory, and so does the world
    // made at the end.
    setrlimit(RLIMIT_AS, &lim);
    EXPECT_EQ(err, memFullErr);
    EXPECT_EQ(QDError(), memFullErr);
    EXPECT_EQ(gw, nullptr);
    EXPECT_EQ(PlatformLiveGWorldCount(), before);

    World ok(64, 64);  // and the platform goes on working
    EXPECT_EQ(ok.err, noErr);
#endif
}

TEST(NewGWorld, PortRectAtOriginAlignedRowsAndZeroPixels) {
    // Bounds at, before and beyond the origin, with widths that do and do not fill whole 16-byte
    // steps.
    const Rect bounds[] = {R(10, 20, 110, 220), R(0, 0, 1, 1), R(-5, -7, 0, -4), R(0, 0, 3, 5),
                           R(0, 0, 480, 720),   R(0, 0, 17, 17), R(100, 100, 1180, 2020)};
    for (const Rect &b : bounds) {
        GWorldPtr gw = nullptr;
        ASSERT_EQ(NewGWorld(&gw, 32, &b, nullptr, nullptr, 0), noErr);
        int w = b.Right - b.Left, h = b.Bottom - b.Top;
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        Rect pr;
        EXPECT_EQ(GetPortBounds(gw, &pr), &pr);
        // The position given to NewGWorld is dropped and only the size kept: R(-5, -7, 0, -4)
        // gives a port of R(0, 0, 5, 3).
        EXPECT_TRUE(SameRect(pr, R(0, 0, h, w)));
        PixMapHandle pm = GetGWorldPixMap(gw);
        ASSERT_NE(pm, nullptr);
        EXPECT_EQ(GetPortPixMap(gw), pm);
        EXPECT_EQ((*pm)->pixelSize, 32);
        EXPECT_TRUE(SameRect((*pm)->bounds, pr));
        long rb = GetPixRowBytes(pm);
        EXPECT_EQ(rb % 16, 0);
        EXPECT_GE(rb, 4L * w);
        // Together these checks fix the row length as 4 * w rounded up to the next multiple of 16:
        // 3 pixels need 12 bytes and get 16, 17 pixels need 68 and get 80.
        EXPECT_LT(rb, 4L * w + 16);
        auto *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm));
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 64, 0u);
        const BitMap *bm = GetPortBitMapForCopyBits(gw);
        ASSERT_NE(bm, nullptr);
        EXPECT_EQ(bm->baseAddr, reinterpret_cast<Ptr>(base));
        EXPECT_EQ(bm->rowBytes, rb);
        // Goes over the full row length, so the padding after the last pixel has to be zero as
        // well.
        for (int y = 0; y < h; ++y)
            for (long i = 0; i < rb; ++i) ASSERT_EQ(base[y * rb + i], 0) << "row " << y << " byte " << i;
        DisposeGWorld(gw);
    }
}

TEST(PixelsState, LockSaveRestoreAndStableAddress) {
    World w(32, 8);
    ASSERT_EQ(w.err, noErr);
    // A new world starts unlocked; the saved flags serve below to undo a lock.
    GWorldFlags saved = GetPixelsState(w.pm);
    EXPECT_EQ(saved & pixelsLocked, 0u);
    EXPECT_TRUE(LockPixels(w.pm));
    EXPECT_EQ(GetPixelsState(w.pm) & pixelsLocked, GWorldFlags(pixelsLocked));
    Ptr addr = GetPixBaseAddr(w.pm);
    UnlockPixels(w.pm);
    EXPECT_EQ(GetPixelsState(w.pm) & pixelsLocked, 0u);
    LockPixels(w.pm);
    // Locking and unlocking must not move the pixels, so an address taken earlier stays good while
    // the world lives.
    EXPECT_EQ(GetPixBaseAddr(w.pm), addr);
    SetPixelsState(w.pm, saved);
    EXPECT_EQ(GetPixelsState(w.pm), saved);
    // The state can also be set to locked directly, without a LockPixels call.
    SetPixelsState(w.pm, pixelsLocked);
    EXPECT_EQ(GetPixelsState(w.pm), GWorldFlags(pixelsLocked));

    // The pixel map is a handle of the Memory Manager: its state can be saved, locked and restored.
    Handle h = reinterpret_cast<Handle>(w.pm);
    SInt8 hs = HGetState(h);
    EXPECT_EQ(MemError(), noErr);
    MoveHHi(h);
    HLock(h);
    EXPECT_NE(HGetState(h) & kHandleLockedMask, 0);
    HSetState(h, hs);
    EXPECT_EQ(HGetState(h), hs);
}

TEST(PixelsState, UnknownPixMapsAreRefused) {
    // Has the shape of a real handle, a pointer to a pointer to a PixMap, but no world was made
    // for it. Calls have to recognise it as unknown and neither use nor change it.
    PixMap fake{};
    PixMapPtr fakePtr = &fake;
    PixMapHandle bad[] = {nullptr, &fakePtr};
    for (PixMapHandle pm : bad) {
        EXPECT_EQ(GetPixelsState(pm), 0u);
        EXPECT_FALSE(LockPixels(pm));
        // These two return nothing, so the test is that they come back and leave the fake map
        // alone.
        UnlockPixels(pm);
        SetPixelsState(pm, pixelsLocked);
        EXPECT_EQ(GetPixBaseAddr(pm), nullptr);
        EXPECT_EQ(GetPixRowBytes(pm), 0);
    }
    EXPECT_EQ(fake.baseAddr, nullptr);
}

TEST(CurrentPort, AlwaysValidFromTheStart) {
    CGrafPtr port = nullptr;
    GDHandle gdh = nullptr;
    GetGWorld(&port, &gdh);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(IsValidPort(port));
    Rect pr;
    GetPortBounds(port, &pr);
    // The default port is a single pixel. This holds while it is the current port, so tests run
    // earlier in the same process have to leave it current.
    EXPECT_TRUE(SameRect(pr, R(0, 0, 1, 1)));
    GrafPtr viaGetPort = nullptr;
    GetPort(&viaGetPort);
    EXPECT_EQ(viaGetPort, port);
    // Drawing with no world made: goes to the default port, clipped to it.
    Rect big = R(-1000, -1000, 1000, 1000);
    PaintRect(&big);
    InvertRect(&big);
    FrameOval(&big);
    MoveTo(-500, -500);
    LineTo(500, 500);
    RGBColor c = {1, 2, 3};
    RGBForeColor(&c);
    GetForeColor(&c);
    EXPECT_EQ(c.Red, 1);
}

TEST(CurrentPort, SetGetShareOnePortAndRefuseUnknownPorts) {
    World a(4, 4), b(8, 8);
    CGrafPtr start = nullptr;
    GDHandle startDevice = nullptr;
    GetGWorld(&start, &startDevice);

    SetGWorld(a.gw, nullptr);
    GrafPtr p = nullptr;
    GetPort(&p);
    EXPECT_EQ(p, a.gw);
    // SetPort and SetGWorld change the same setting: a port set through one is seen through the
    // other.
    SetPort(b.gw);
    CGrafPtr q = nullptr;
    GDHandle d = nullptr;
    GetGWorld(&q, &d);
    EXPECT_EQ(q, b.gw);

    // Its address is a valid pointer but not that of a port, so acceptance must depend on which
    // ports are known and not on the pointer being non-null.
    int notAPort = 0;
    SetPort(nullptr);
    SetGWorld(reinterpret_cast<CGrafPtr>(&notAPort), nullptr);
    GetPort(&p);
    // Both bad requests are ignored, and the port set last stays current.
    EXPECT_EQ(p, b.gw);
    EXPECT_FALSE(IsValidPort(reinterpret_cast<CGrafPtr>(&notAPort)));
    EXPECT_FALSE(IsValidPort(nullptr));

    SetGWorld(start, startDevice);  // the saved pair restores
    GetGWorld(&q, &d);
    EXPECT_EQ(q, start);
    EXPECT_EQ(d, startDevice);
}

TEST(CurrentPort, DisposingTheCurrentWorldMakesTheDefaultCurrent) {
    CGrafPtr start = nullptr;
    GetGWorld(&start, nullptr);
    long before = PlatformLiveGWorldCount();
    GWorldPtr gw = nullptr;
    Rect r = R(0, 0, 10, 10);
    ASSERT_EQ(NewGWorld(&gw, 32, &r, nullptr, nullptr, 0), noErr);
    SetGWorld(gw, nullptr);
    DisposeGWorld(gw);
    // From here on gw is a stale pointer, passed on purpose: the calls have to find that it is no
    // longer live without following it.
    EXPECT_FALSE(IsValidPort(gw));
    CGrafPtr now = nullptr;
    GetGWorld(&now, nullptr);
    EXPECT_EQ(now, PlatformDefaultPort());
    EXPECT_TRUE(IsValidPort(now));
    PaintRect(&r);  // draws in the default port, not in freed memory

    // Disposing twice, of null, of something else, and of the default port: all ignored.
    int junk = 0;
    DisposeGWorld(gw);
    DisposeGWorld(nullptr);
    DisposeGWorld(reinterpret_cast<GWorldPtr>(&junk));
    DisposeGWorld(PlatformDefaultPort());
    EXPECT_TRUE(IsValidPort(PlatformDefaultPort()));
    // Back to the count from before the world was made, so the ignored calls have not lowered it a
    // second time.
    EXPECT_EQ(PlatformLiveGWorldCount(), before);
    EXPECT_EQ(GetGWorldPixMap(gw), nullptr);
    EXPECT_EQ(GetPortBitMapForCopyBits(gw), nullptr);
    // Starts out non-empty, so finding it empty shows that GetPortBounds writes its output even
    // for a dead port.
    Rect pr = R(1, 2, 3, 4);
    GetPortBounds(gw, &pr);
    EXPECT_TRUE(EmptyRect(&pr));
}

// Page faults served without disk access, counted for the whole process since its start; only the
// difference between two readings says anything.
static long minorFaults() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

TEST(PixelPool, AWorldMadeEveryFrameCostsNoPageFaults) {
    const Rect hd = R(0, 0, 1080, 1920);
    auto cycle = [&] {
        GWorldPtr gw = nullptr;
        ASSERT_EQ(NewGWorld(&gw, 32, &hd, nullptr, nullptr, 0), noErr);
        PixMapHandle pm = GetGWorldPixMap(gw);
        auto *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm));
        long rb = GetPixRowBytes(pm);
        for (int y = 0; y < 1080; y += 2) base[y * rb + (y % 1920) * 4 + 1] = 0x5A;  // touch every page
        DisposeGWorld(gw);
    };
    // Warm-up rounds: the first buffers have to come from the system and fault, and the count
    // begins only when the pool can supply them.
    cycle();
    cycle();
    long before = minorFaults();
    const int frames = 60;
    for (int i = 0; i < frames; ++i) cycle();
    long faults = minorFaults() - before;
    // A fresh 8 MB buffer would fault about 2000 pages per frame.
    EXPECT_LT(faults, 200) << faults << " minor faults over " << frames << " frames";
}

TEST(PixelPool, ReusedMemoryReadsAsZero) {
    const Rect sizes[] = {R(0, 0, 1080, 1920), R(0, 0, 480, 720), R(0, 0, 16, 16)};
    for (const Rect &r : sizes) {
        // The first round may get fresh memory; the later ones can be given the buffer that the
        // round before filled and freed.
        for (int round = 0; round < 3; ++round) {
            GWorldPtr gw = nullptr;
            ASSERT_EQ(NewGWorld(&gw, 32, &r, nullptr, nullptr, 0), noErr);
            PixMapHandle pm = GetGWorldPixMap(gw);
            auto *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm));
            // Counts whole rows, so padding is both checked and filled.
            size_t bytes = size_t(GetPixRowBytes(pm)) * size_t(r.Bottom);
            for (size_t i = 0; i < bytes; ++i)
                ASSERT_EQ(base[i], 0) << "byte " << i << " of a " << r.Right << "x" << r.Bottom << " world, round " << round;
            // Leaves non-zero bytes everywhere, so that a buffer handed out again without being
            // cleared fails in the next round.
            std::memset(base, 0xAB, bytes);
            DisposeGWorld(gw);
        }
    }
}

TEST(PixelPool, LargeWorldsStartOnHugePageBoundariesAndOwnEveryByte) {
    // Sizes on either side of whole 2 MiB steps, made and freed in turns so that the pool evicts too.
    const Rect sizes[] = {R(0, 0, 480, 720), R(0, 0, 263, 1000), R(0, 0, 1024, 512), R(0, 0, 1080, 1920),
                          R(0, 0, 1025, 512)};
    for (int round = 0; round < 3; ++round) {
        // The five worlds of a round stay alive together and are freed only after the last is
        // made, so several buffers go back at once.
        std::vector<GWorldPtr> live;
        for (const Rect &r : sizes) {
            GWorldPtr gw = nullptr;
            ASSERT_EQ(NewGWorld(&gw, 32, &r, nullptr, nullptr, 0), noErr);
            PixMapHandle pm = GetGWorldPixMap(gw);
            auto *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm));
            // 512x1024 takes exactly 2 MiB at 4 bytes a pixel, and 512x1025 one row of 2048 bytes
            // more, which needs memory past that step.
            size_t bytes = size_t(GetPixRowBytes(pm)) * size_t(r.Bottom);
            SCOPED_TRACE(testing::Message() << r.Right << "x" << r.Bottom << " round " << round);
            // The start must be a multiple of 2 MiB for all five sizes, also for the smallest,
            // which needs little more than 1 MiB.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % (uintptr_t(2) << 20), 0u);
            EXPECT_EQ(base[bytes - 1], 0);
            // Writes from the first to the last byte, so a buffer allocated too short would be
            // overrun here.
            std::memset(base, 0xC3, bytes);
            live.push_back(gw);
        }
        for (GWorldPtr gw : live) DisposeGWorld(gw);
    }
}

TEST(PixelPool, ManyLiveWorldsOfTheSameSizeAreDistinct) {
    // More worlds than the pool keeps, all alive at once, then all freed and made again.
    for (int pass = 0; pass < 2; ++pass) {
        // Held by pointer because World cannot be copied or moved, which a vector needs of its
        // elements. Leaving the pass destroys them all.
        std::vector<std::unique_ptr<World>> worlds;
        for (int i = 0; i < 7; ++i) {
            worlds.push_back(std::make_unique<World>(1024, 512));
            ASSERT_EQ(worlds.back()->err, noErr);
            // In the second pass this also checks that marks left by the first have been cleared
            // from reused buffers.
            EXPECT_EQ(worlds.back()->get(5, 5), (Px{0, 0, 0, 0}));
            // The index goes into the alpha byte as a mark for each world.
            worlds.back()->set(5, 5, Px{uint8_t(i), 1, 2, 3});
        }
        // Read only after all seven are written: two worlds sharing a buffer would both show the
        // later index.
        for (int i = 0; i < 7; ++i) EXPECT_EQ(worlds[i]->get(5, 5), (Px{uint8_t(i), 1, 2, 3}));
    }
}

namespace {
// What the damage callback saw: how often it was called, for which port, and the last rectangle.
struct DamageLog {
    int calls = 0;
    GrafPtr port = nullptr;
    Rect last{};
};
// The context is the DamageLog given when the callback was set. The rectangle is copied, so the
// log does not depend on the pointer after the call returns.
void logDamage(void *ctx, GrafPtr port, const Rect *changed) {
    auto *log = static_cast<DamageLog *>(ctx);
    ++log->calls;
    log->port = port;
    log->last = *changed;
}
}  // namespace

TEST(InternalPorts, WindowPortOverCallerMemoryReportsDamage) {
    const int w = 20, h = 10;
    const long rb = 4 * w + 8;  // rows may be wider than the pixels
    // The row length is 4 * 20 + 8 = 88 bytes, or 22 words. The fill pattern marks every word, so
    // any write outside the painted area can be seen.
    std::vector<uint32_t> mem(size_t(rb / 4) * h, 0xDEADBEEF);
    GrafPtr port = PlatformNewPortOverPixels(mem.data(), rb, w, h);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(IsValidPort(port));
    Rect pr;
    GetPortBounds(port, &pr);
    EXPECT_TRUE(SameRect(pr, R(0, 0, h, w)));
    // The pixel map and the bit map each lead back to the port they belong to.
    EXPECT_EQ(PlatformPortOfPixMap(GetPortPixMap(port)), port);
    EXPECT_EQ(PlatformPortOfBitMap(GetPortBitMapForCopyBits(port)), port);
    // The port draws straight into the caller's memory, so mem has to stay in place until the port
    // is disposed.
    EXPECT_EQ(PlatformPortBase(port), reinterpret_cast<uint8_t *>(mem.data()));

    DamageLog log;
    // The port keeps the address of log for later calls; log is declared in the test body and so
    // outlives the port, which is disposed below.
    PlatformSetPortDamageProc(port, logDamage, &log);
    {
        // The inner scope makes the previous port current again before the window port is
        // disposed.
        CurrentPort cp(port);
        RGBColor red = {0xFFFF, 0, 0};
        RGBForeColor(&red);
        Rect r = R(-5, 15, 3, 40);
        PaintRect(&r);
        EXPECT_EQ(log.calls, 1);
        EXPECT_EQ(log.port, port);
        // The damage is what was really changed: rows -5 to 2 and columns 15 to 39 are cut by the
        // 20x10 port to rows 0 to 2 and columns 15 to 19.
        EXPECT_TRUE(SameRect(log.last, R(0, 15, 3, 20)));
        Rect outside = R(50, 50, 60, 60);
        PaintRect(&outside);  // nothing drawn: no damage
        EXPECT_EQ(log.calls, 1);
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(mem.data());
    // Pixel (15, 2), in the first column and the last row of the painted area.
    const uint8_t *p = bytes + 2 * rb + 4 * 15;
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 0);
    // Word 22 * 2 + 20 = 64 follows directly after the last painted pixel of row 2.
    EXPECT_EQ(mem[size_t(rb / 4) * 2 + w], 0xDEADBEEFu);  // padding past the row untouched
    // Pixel (15, 3), just below the painted area, where one row too many would show.
    EXPECT_EQ(mem[size_t(rb / 4) * 3 + 15], 0xDEADBEEFu);

    // A window port is not a world: DisposeGWorld leaves it to its owner.
    long worlds = PlatformLiveGWorldCount();
    DisposeGWorld(port);
    EXPECT_TRUE(IsValidPort(port));
    EXPECT_EQ(PlatformLiveGWorldCount(), worlds);
    PlatformDisposePort(port);
    EXPECT_FALSE(IsValidPort(port));
}

TEST(InternalPorts, OwnMemoryPortsAndBadRequests) {
    // Starts non-zero, so reading noErr proves that the call set it.
    OSErr err = 1;
    GrafPtr port = PlatformNewPort(300, 200, &err);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(err, noErr);
    EXPECT_EQ(PlatformPortRowBytes(port) % 16, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(PlatformPortBase(port)) % 64, 0u);
    // Made current so that disposing it must also change the current port, as with a world: the
    // default port takes over.
    SetPort(port);
    PlatformDisposePort(port);
    GrafPtr now = nullptr;
    GetPort(&now);
    EXPECT_EQ(now, PlatformDefaultPort());

    EXPECT_EQ(PlatformNewPort(0, 10, &err), nullptr);
    EXPECT_EQ(err, paramErr);
    std::vector<uint32_t> mem(16);
    EXPECT_EQ(PlatformNewPortOverPixels(nullptr, 16, 4, 4), nullptr);
    // Four pixels need 16 bytes a row, so 12 would make rows overlap.
    EXPECT_EQ(PlatformNewPortOverPixels(mem.data(), 12, 4, 4), nullptr);  // rows shorter than the pixels
    // 18 bytes are enough for four pixels, but the next row would start in the middle of a 4-byte
    // pixel.
    EXPECT_EQ(PlatformNewPortOverPixels(mem.data(), 18, 4, 2), nullptr);  // rows not whole pixels
    PlatformDisposePort(nullptr);
    // The default port is what the current port falls back to, so a request to dispose it has to
    // be ignored.
    PlatformDisposePort(PlatformDefaultPort());
    EXPECT_TRUE(IsValidPort(PlatformDefaultPort()));
}
