// Memory Manager: sizes, clearing, the registry's refusal of null/freed/foreign blocks, handle states.
#include <Platform/Memory.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

// The internal services the Resource Manager uses are not exported; the tests go through the public API.

TEST(Pointers, KnowTheirSizeAndAreCleared) {
    // The count covers the whole process, so the tests compare it with its value at the start and
    // do not expect zero.
    long before = PlatformLivePtrCount();
    Ptr p = NewPtrClear(1000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetPtrSize(p), 1000);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0) << i;
    // A size of zero still gives a real block: it has an address of its own, counts as live and
    // has to be disposed of.
    Ptr empty = NewPtr(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty, p);
    EXPECT_EQ(GetPtrSize(empty), 0);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(PlatformLivePtrCount(), before + 2);
    DisposePtr(p);
    DisposePtr(empty);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(PlatformLivePtrCount(), before);
}

TEST(Pointers, NullFreedAndForeignAreRefusedWithoutTouchingMemory) {
    long before = PlatformLivePtrCount();
    Ptr p = NewPtr(64);
    ASSERT_NE(p, nullptr);

    DisposePtr(nullptr);
    // Null has an error of its own, nilHandleErr. Other pointers that are not live blocks give
    // memWZErr.
    EXPECT_EQ(MemError(), nilHandleErr);
    EXPECT_EQ(GetPtrSize(nullptr), 0);
    EXPECT_EQ(MemError(), nilHandleErr);

    // Interior pointer, stack memory, memory of the C runtime: none of them is a block of ours.
    char stackBuf[32];
    std::vector<char> heap(128);
    // p + 1 lies inside a live block but is not its start, so a lookup that accepted any address
    // within a block would wrongly pass it.
    for (Ptr foreign : {p + 1, static_cast<Ptr>(stackBuf), heap.data()}) {
        EXPECT_EQ(GetPtrSize(foreign), 0);
        EXPECT_EQ(MemError(), memWZErr);
        DisposePtr(foreign);
        EXPECT_EQ(MemError(), memWZErr);
    }
    EXPECT_EQ(GetPtrSize(p), 64);  // still alive after the refused calls

    DisposePtr(p);
    EXPECT_EQ(MemError(), noErr);
    // Double dispose and size of a freed block (ASan would report a use after free or double free).
    DisposePtr(p);
    EXPECT_EQ(MemError(), memWZErr);
    EXPECT_EQ(GetPtrSize(p), 0);
    EXPECT_EQ(MemError(), memWZErr);
    EXPECT_EQ(PlatformLivePtrCount(), before);
}

TEST(Pointers, NegativeSizeIsRefused) {
    long before = PlatformLivePtrCount();
    EXPECT_EQ(NewPtr(-1), nullptr);
    EXPECT_EQ(MemError(), paramErr);
    EXPECT_EQ(NewHandleClear(-5), nullptr);
    EXPECT_EQ(MemError(), paramErr);
    EXPECT_EQ(PlatformLivePtrCount(), before);
}

TEST(Pointers, ImpossibleSizeGivesMemFullErr) {
    // This is the largest positive long. It gets past the check for negative sizes, so the failure
    // has to come from the allocation.
    Ptr p = NewPtr(static_cast<Size>(~0UL >> 1));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(MemError(), memFullErr);
    Handle h = NewHandle(static_cast<Size>(~0UL >> 1));
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(MemError(), memFullErr);
    Handle small = NewHandle(8);
    // A failed resize leaves the handle valid with its old size, so it can still be used and must
    // still be disposed of.
    SetHandleSize(small, static_cast<Size>(~0UL >> 2));
    EXPECT_EQ(MemError(), memFullErr);
    EXPECT_EQ(GetHandleSize(small), 8);
    DisposeHandle(small);
}

TEST(Handles, SizeClearAndResize) {
    long before = PlatformLiveHandleCount();
    Handle h = NewHandleClear(10);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(*h, nullptr);
    EXPECT_EQ(GetHandleSize(h), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ((*h)[i], 0);
    // Filling with a byte other than zero lets the later checks tell kept bytes from bytes added
    // by growing.
    std::memset(*h, 'x', 10);

    SetHandleSize(h, 100000);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(h), 100000);
    for (int i = 0; i < 10; ++i) ASSERT_EQ((*h)[i], 'x');
    for (int i = 10; i < 100000; ++i) ASSERT_EQ((*h)[i], 0) << i;  // grown bytes read as zero

    // Bytes 4 to 7 held 'x' before this shrink. When the size goes back to 8 they must read as
    // zero, so growing has to clear them even where the memory was already there.
    SetHandleSize(h, 4);
    EXPECT_EQ(GetHandleSize(h), 4);
    SetHandleSize(h, 8);  // grows again within the block: the bytes past the old end are zero again
    EXPECT_EQ(std::memcmp(*h, "xxxx\0\0\0\0", 8), 0);
    SetHandleSize(h, -1);
    EXPECT_EQ(MemError(), paramErr);
    EXPECT_EQ(GetHandleSize(h), 8);

    EXPECT_EQ(PlatformLiveHandleCount(), before + 1);
    DisposeHandle(h);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(PlatformLiveHandleCount(), before);
}

TEST(Handles, LockedHandleKeepsItsAddress) {
    Handle h = NewHandle(16);
    ASSERT_NE(h, nullptr);
    HLock(h);
    Ptr where = *h;
    // Shrinking needs no move, so it is allowed while the handle is locked.
    SetHandleSize(h, 8);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(*h, where);
    SetHandleSize(h, 1 << 20);  // cannot grow in place: refused, nothing changed
    EXPECT_EQ(MemError(), memFullErr);
    EXPECT_EQ(*h, where);
    EXPECT_EQ(GetHandleSize(h), 8);
    HUnlock(h);
    // The same request succeeds once the handle is unlocked. The block may move now, so the
    // address is no longer compared.
    SetHandleSize(h, 1 << 20);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(h), 1 << 20);
    DisposeHandle(h);
}

TEST(Handles, StateBitsSaveAndRestore) {
    Handle h = NewHandleClear(4);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(HGetState(h), 0);
    // Saving the state and setting it again later undoes a lock without having to know whether the
    // handle was locked before.
    SInt8 saved = HGetState(h);
    MoveHHi(h);
    EXPECT_EQ(MemError(), noErr);
    HLock(h);
    EXPECT_EQ(HGetState(h) & kHandleLockedMask, kHandleLockedMask);
    HSetState(h, saved);
    EXPECT_EQ(HGetState(h), 0);

    HSetState(h, static_cast<SInt8>(kHandleLockedMask | kHandleResourceMask));
    // The state is a signed byte, so with its top bit set it would widen to a negative int. The
    // mask leaves just the eight bits to compare.
    EXPECT_EQ(HGetState(h) & 0xFF, kHandleLockedMask | kHandleResourceMask);
    HUnlock(h);
    EXPECT_EQ(HGetState(h) & 0xFF, kHandleResourceMask);  // unlocking keeps the resource bit
    // 0x1F sets the low five bits. It also leaves out the resource bit, so that one is cleared and
    // the state reads 0.
    HSetState(h, 0x1F);                                    // bits without meaning are not kept
    EXPECT_EQ(HGetState(h), 0);
    DisposeHandle(h);
}

TEST(Handles, NullFreedAndForeignAreRefused) {
    Handle h = NewHandle(8);
    ASSERT_NE(h, nullptr);
    // The master pointer is saved before the handle goes. Afterwards it serves only as a stale
    // value and is not followed here.
    Ptr master = *h;
    DisposeHandle(h);

    // An array of one Ptr decays to a Ptr*, which has the type of a Handle. It looks right to the
    // compiler but was not handed out by NewHandle.
    Ptr notAHandle[1] = {master};
    struct Case {
        Handle h;
        OSErr err;
    } cases[] = {{nullptr, nilHandleErr}, {h, memWZErr}, {notAHandle, memWZErr}};
    // Each bad handle goes through the same calls and must give the same error from each call
    // checked, while the functions that return a value return 0.
    for (const Case &c : cases) {
        DisposeHandle(c.h);
        EXPECT_EQ(MemError(), c.err);
        EXPECT_EQ(GetHandleSize(c.h), 0);
        EXPECT_EQ(MemError(), c.err);
        SetHandleSize(c.h, 100);
        EXPECT_EQ(MemError(), c.err);
        HLock(c.h);
        EXPECT_EQ(MemError(), c.err);
        HUnlock(c.h);
        HSetState(c.h, static_cast<SInt8>(kHandleLockedMask));
        EXPECT_EQ(MemError(), c.err);
        EXPECT_EQ(HGetState(c.h), 0);
        EXPECT_EQ(MemError(), c.err);
        MoveHHi(c.h);
        EXPECT_EQ(MemError(), c.err);
    }
}

TEST(BlockMove, CopiesOverlappingRanges) {
    char buf[16];
    std::memcpy(buf, "abcdefghijklmnop", 16);
    // "abcdefgh" moves up by two places. Copying byte by byte from the front would read bytes it
    // had already overwritten and give "ababababab" at the start.
    BlockMoveData(buf, buf + 2, 8);  // forwards overlap
    EXPECT_EQ(std::memcmp(buf, "ababcdefghklmnop", 16), 0);
    // Bytes 4 to 9 are now "cdefgh". They land at the start, and bytes 6 to 9 keep their "efgh".
    BlockMove(buf + 4, buf, 6);  // backwards overlap
    EXPECT_EQ(std::memcmp(buf, "cdefghefghklmnop", 16), 0);
    // A count of zero, a negative count and a null pointer at either end all leave the buffer as
    // it was.
    BlockMoveData(buf, buf + 1, 0);
    BlockMoveData(buf, buf + 1, -3);
    BlockMoveData(nullptr, buf, 4);
    BlockMoveData(buf, nullptr, 4);
    EXPECT_EQ(std::memcmp(buf, "cdefghefghklmnop", 16), 0);
}

TEST(Registry, ManyThreadsAllocateAndFreeConcurrently) {
    long ptrsBefore = PlatformLivePtrCount();
    long handlesBefore = PlatformLiveHandleCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 0 to 96 plus the thread number, and handle sizes from 0 to 12, so
                // empty blocks are part of the mix.
                Ptr p = NewPtrClear(i % 97 + t);
                Handle h = NewHandle(i % 13);
                // ADD_FAILURE records the failure and carries on, so the blocks of this round are
                // still freed and the live counts stay meaningful.
                if (GetPtrSize(p) != i % 97 + t || GetHandleSize(h) != i % 13) ADD_FAILURE();
                HLock(h);
                DisposeHandle(h);
                DisposePtr(p);
                if (MemError() != noErr) ADD_FAILURE();  // each thread sees its own result
            }
        });
    }
    // The counts are exact only once the threads have ended, so the joins come before them.
    for (auto &th : threads) th.join();
    EXPECT_EQ(PlatformLivePtrCount(), ptrsBefore);
    EXPECT_EQ(PlatformLiveHandleCount(), handlesBefore);
}
