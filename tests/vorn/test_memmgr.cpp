/*
 * Exercises a heap on two levels: a bare arena laid over a static buffer, where block addresses
 * and free counts can be predicted to the byte, and the process-wide system heap behind the
 * malloc-style and pool calls. The arena fixture rebuilds its arena before each test, while the
 * system heap carries state from test to test, so its tests compare counts taken before and after.
 * Case tables supply sizes, orders and faults to the parameterized suites. Misuse runs in a
 * death-test child process whose end and stderr text are matched. The last parts follow per-thread
 * accounting through scenario threads and, in sanitizer builds, check that stray accesses are
 * reported.
 */
#include <gtest/gtest.h>

#include <sanitizer/asan_interface.h>
#include <stdint.h>
#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include <kernel/kernel.h>
#include <sim_memory.h>
#include <vorn_hal_memory.h>

#include "log_capture.h"
#include "vorn_scenario.h"
#include <vorn/core/memmgr.h>
#include <vorn/core/memmgr_host.h>
#include <vorn/core/mutex.h>
#include <vorn/core/string.h>
#include <vorn/core/thread.h>
#include <vorn/vorn.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a predefined macro, clang through __has_feature; either route
// enables the poisoning suite at the end.
#define TEST_MEMMGR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_MEMMGR_ASAN 1
#endif
#endif

namespace {

template <typename Case> std::string case_name(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// A size of 0 gives true, which the realloc test relies on when the kept bytes fill the whole
// usable block.
bool all_zero(const void* block, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    for(size_t i = 0; i < size; i++) {
        if(bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

uintptr_t address(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// Called inside the death-test statement, so the setup happens in the child process and the parent
// keeps its own state.
void with_log() {
    kernel_init();
    vorn_init();
    log_to_stderr_visible();
}

// The opening of a crash report before the scheduler runs, then `message`.
std::string crash_in_main(const std::string& message) {
    return log_exact_pattern("\033[0;31m[CRASH][main] " + message);
}

// --- The arena: exact layouts on a region of the test's own ---------------------

constexpr size_t kRegionSize = 4096;
// First block right at the aligned start, end marker in the last 8 bytes.
constexpr size_t kFreeAtStart = kRegionSize - 8;

// Base of the arena suites. On a freshly built arena the blocks come out in address order from the
// region's start, so tests can compute where each block must lie.
class ArenaTest : public testing::Test {
  protected:
    void SetUp() override {
        // Poison left in the shared buffer by an earlier arena would make the memset below a
        // reported error.
        ASAN_UNPOISON_MEMORY_REGION(region_, sizeof(region_));
        // A nonzero fill makes the later zero checks meaningful: bytes the arena forgot to clear
        // would read 0xEE.
        memset(region_, 0xEE, sizeof(region_));
        memmgr_heap_arena_init(&arena_, region_, kRegionSize);
    }
    void TearDown() override {
        // Leaves no poison behind on a static buffer that outlives the arena.
        ASAN_UNPOISON_MEMORY_REGION(region_, sizeof(region_));
    }

    uint8_t* alloc(size_t size) {
        return static_cast<uint8_t*>(memmgr_heap_arena_alloc(&arena_, size));
    }
    void release(void* block) {
        memmgr_heap_arena_free(&arena_, block);
    }
    // Bytes a request takes from the free count.
    size_t taken_by(size_t size, uint8_t** block = nullptr) {
        // The cost is read as a drop in the free count, so it includes the header, the rounding
        // and any spare bytes of a block that was not split. A failed allocation is recorded as a
        // test failure and yields 0.
        size_t before = arena_.free_bytes;
        uint8_t* result = alloc(size);
        EXPECT_NE(result, nullptr) << size;
        if(block) {
            *block = result;
        }
        return before - arena_.free_bytes;
    }
    uint8_t* first_payload() {
        // The block's 8-byte header sits at the aligned start, so the payload begins 8 bytes in.
        return region_ + 8;
    }

    // The 16 spare bytes leave room for regions that start off alignment or run past 4096: offset
    // 3 with size 4096 ends at 4099, and size 4101 ends at 4101, both within 4112.
    alignas(8) static inline uint8_t region_[kRegionSize + 16];
    MemmgrHeapArena arena_{};
};

struct StartCase {
    const char* name;
    size_t offset; // of the region's start in the buffer
    size_t size;
    // Counts the header of the single free block but not the end marker.
    size_t free_bytes;
};

class ArenaStartTest : public ArenaTest, public testing::WithParamInterface<StartCase> {};

// The start is rounded up to 8 and the end marker sits at the 8-aligned top.
TEST_P(ArenaStartTest, OneFreeBlockSpansTheAlignedRegion) {
    const StartCase c = GetParam();
    memmgr_heap_arena_init(&arena_, region_ + c.offset, c.size);
    EXPECT_EQ(arena_.free_bytes, c.free_bytes);
    EXPECT_EQ(arena_.min_free_bytes, c.free_bytes);
    EXPECT_EQ(arena_.region_size, c.size);
    // Round the start up to 8, then skip the header. With offset 3 the block starts at 8 and its
    // payload at 16.
    uint8_t* first = reinterpret_cast<uint8_t*>((address(region_ + c.offset) + 7) / 8 * 8 + 8);
    // Asking for the free count less one header uses up the block exactly, so even one more byte
    // must be refused.
    EXPECT_EQ(alloc(c.free_bytes - 8), first) << "the whole free block in one request";
    EXPECT_EQ(alloc(1), nullptr);
}

// For offset 3 the end 4099 rounds down to 4096, the marker takes it to 4088 and the start at 8
// leaves 4080. Size 4101 also has its top at 4096, giving 4088. The smallest region is 24 - 8 =
// 16, one header and 8 payload bytes.
INSTANTIATE_TEST_SUITE_P(
    Regions,
    ArenaStartTest,
    testing::Values(
        StartCase{"Aligned", 0, 4096, 4088},
        StartCase{"StartOff3", 3, 4096, 4080}, // 5 bytes lost at the start, the top rounds down
        StartCase{"SizeOff5", 0, 4101, 4088},
        StartCase{"Smallest", 0, 24, 16}
    ),
    case_name<StartCase>
);

struct SizeCase {
    const char* name;
    size_t request;
    size_t block; // header and rounding included
};

class ArenaBlockSizeTest : public ArenaTest, public testing::WithParamInterface<SizeCase> {};

// A request of 9 rounds to 16 and with its header takes 24; 100 rounds to 104 and takes 112.
TEST_P(ArenaBlockSizeTest, RequestsRoundUpToEightPlusTheHeader) {
    const SizeCase c = GetParam();
    uint8_t* block = nullptr;
    EXPECT_EQ(taken_by(c.request, &block), c.block);
    EXPECT_EQ(block, first_payload());
    EXPECT_EQ(address(block) % 8, 0u);
    // The usable size covers the rounding too, so callers may use, and must find cleared, more
    // bytes than they asked for.
    EXPECT_EQ(memmgr_heap_arena_usable_size(&arena_, block), c.block - 8);
    EXPECT_TRUE(all_zero(block, c.block - 8));
    // Going from one payload to the next spans exactly one block size, because the header has the
    // same place in both.
    EXPECT_EQ(alloc(1), block + c.block) << "the next block follows at once";
}

INSTANTIATE_TEST_SUITE_P(Sizes, ArenaBlockSizeTest, testing::Values(SizeCase{"One", 1, 16}, SizeCase{"Seven", 7, 16}, SizeCase{"Eight", 8, 16}, SizeCase{"Nine", 9, 24}, SizeCase{"Sixteen", 16, 24}, SizeCase{"Seventeen", 17, 32}, SizeCase{"Hundred", 100, 112}), case_name<SizeCase>);

struct SplitCase {
    const char* name;
    size_t request; // into a free block of 72 bytes
    size_t taken;
    // Tells where the following allocation must land: in the rest of the hole, or behind the
    // guard.
    bool split;
};

class ArenaSplitTest : public ArenaTest, public testing::WithParamInterface<SplitCase> {};

// A block more than 16 bytes larger than wanted is split; the rest stays free
// right behind the part handed out.
TEST_P(ArenaSplitTest, SplitsOnlyAboveSixteenSpareBytes) {
    const SplitCase c = GetParam();
    uint8_t* hole = alloc(64); // a 72-byte block
    // Keeps the hole from merging with the free tail, which would make the spare size far larger
    // than the cases assume.
    uint8_t* guard = alloc(8);
    release(hole);

    uint8_t* block = nullptr;
    EXPECT_EQ(taken_by(c.request, &block), c.taken);
    EXPECT_EQ(block, hole);
    // An 8-byte request needs a 16-byte block, so the 24 bytes left by a split can hold it and
    // come first in address order.
    uint8_t* next = alloc(8);
    if(c.split) {
        EXPECT_EQ(next, hole + c.taken) << "the rest is the next first fit";
    } else {
        // The hole is used up, so the request comes from the tail, right after the guard's 16-byte
        // block.
        EXPECT_EQ(next, guard + 16);
    }
}

// Spare bytes are 72 less the rounded request and header: 40 needs 48 and leaves 24, which is
// split off; 48 needs 56 and leaves 16, which stays with the block, so the full 72 are taken.
INSTANTIATE_TEST_SUITE_P(Spare, ArenaSplitTest, testing::Values(SplitCase{"Spare24Splits", 40, 48, true}, SplitCase{"Spare16WholeBlock", 48, 72, false}, SplitCase{"Spare8WholeBlock", 56, 72, false}, SplitCase{"Exact", 64, 72, false}), case_name<SplitCase>);

struct CoalesceCase {
    const char* name;
    // Entries index the blocks from 0, so {0, 2, 1} frees a, then c, then b between two free
    // neighbours.
    std::vector<int> order; // of the blocks a (32), b (48), c (24) freed
};

class ArenaCoalesceTest : public ArenaTest, public testing::WithParamInterface<CoalesceCase> {};

// Neighbours merge whichever is freed first: afterwards one request for the
// sum of the freed blocks fits at the first one's place.
TEST_P(ArenaCoalesceTest, FreedNeighboursBecomeOneBlock) {
    const CoalesceCase c = GetParam();
    // Payload sizes; with the 8-byte headers they make the 32, 48 and 24 bytes named in the case
    // struct.
    const size_t sizes[] = {24, 40, 16};
    uint8_t* blocks[3];
    for(int i = 0; i < 3; i++) {
        blocks[i] = alloc(sizes[i]);
    }
    alloc(8); // keeps the last one off the big free block
    size_t before = arena_.free_bytes;

    size_t freed = 0;
    int lowest = 2;
    for(int index : c.order) {
        freed += sizes[index] + 8;
        // Blocks were handed out in address order, so the smallest freed index marks where the
        // merged block starts.
        lowest = std::min(lowest, index);
        release(blocks[index]);
    }
    EXPECT_EQ(arena_.free_bytes, before + freed);
    uint8_t* merged = nullptr;
    // Freeing a and b gives 32 + 48 = 80 bytes, and a request of 72 needs all of them.
    EXPECT_EQ(taken_by(freed - 8, &merged), freed);
    // This is the check that proves the merge: had the blocks stayed separate, neither would be
    // large enough and the request would have been served from the tail at a higher address, with
    // the same count taken.
    EXPECT_EQ(merged, blocks[lowest]);
}

INSTANTIATE_TEST_SUITE_P(Orders, ArenaCoalesceTest, testing::Values(CoalesceCase{"LowThenHigh", {0, 1}}, CoalesceCase{"HighThenLow", {1, 0}}, CoalesceCase{"MiddleLastJoinsBothSides", {0, 2, 1}}, CoalesceCase{"MiddleFirst", {1, 2, 0}}), case_name<CoalesceCase>);

TEST_F(ArenaTest, FreeingEverythingRestoresTheWholeBlock) {
    uint8_t* a = alloc(100);
    uint8_t* b = alloc(200);
    uint8_t* c = alloc(300);
    release(b);
    release(a);
    // Freeing c last has to join the already merged a and b in front of it with the free tail
    // behind it.
    release(c);
    EXPECT_EQ(arena_.free_bytes, kFreeAtStart);
    // The free count alone would also match with fragments; one request for everything succeeds
    // only if a single block is left.
    EXPECT_EQ(alloc(kFreeAtStart - 8), first_payload());
}

TEST_F(ArenaTest, FreedMemoryIsWipedAndReadsZeroWhenAllocatedAgain) {
    uint8_t* block = alloc(64);
    memset(block, 0xA5, 64);
    release(block);
    // Freed memory is poisoned in sanitizer builds, so the poison has to be lifted before the test
    // may look at the wiped bytes.
    ASAN_UNPOISON_MEMORY_REGION(block, 64);
    EXPECT_TRUE(all_zero(block, 64));
    uint8_t* again = alloc(64);
    EXPECT_EQ(again, block);
    EXPECT_TRUE(all_zero(again, 64));
}

// Two merged 16-byte blocks leave the second one's header in the middle of
// the merged block; a 9-byte request gets all 24 bytes, every one clear.
TEST_F(ArenaTest, TheWholePayloadIsClearedOverOldHeaders) {
    uint8_t* first = alloc(8);
    uint8_t* second = alloc(8);
    // Holds the pair apart from the free tail. Joined to it, the 9-byte request would be cut to a
    // 24-byte block with only 16 usable bytes.
    alloc(8);
    release(second);
    release(first);
    uint8_t* block = alloc(9);
    ASSERT_EQ(block, first);
    // The merged block has 32 bytes and the request needs 24; the 8 spare bytes are too few to
    // split, so the usable size is 32 - 8 = 24.
    ASSERT_EQ(memmgr_heap_arena_usable_size(&arena_, block), 24u);
    EXPECT_TRUE(all_zero(block, 24));
}

struct RefusalCase {
    const char* name;
    size_t request;
};

class ArenaRefusalTest : public ArenaTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ArenaRefusalTest, ReturnsNullAndChangesNothing) {
    const RefusalCase c = GetParam();
    EXPECT_EQ(alloc(c.request), nullptr);
    EXPECT_EQ(arena_.free_bytes, kFreeAtStart);
    // Besides the count, the free block itself must be untouched: it still serves the largest
    // possible request at its old place.
    EXPECT_EQ(alloc(kFreeAtStart - 8), first_payload());
}

// 4088 - 7 = 4081 rounds up to 4088 and needs 4096 with its header, 8 more than are free. For
// SIZE_MAX, rounding up would wrap to a small number, so the request must be refused rather than
// rounded into something that fits.
INSTANTIATE_TEST_SUITE_P(Requests, ArenaRefusalTest, testing::Values(RefusalCase{"Zero", 0}, RefusalCase{"OneMoreThanFree", kFreeAtStart - 7}, RefusalCase{"TopBitSet", size_t{0x80000000u}}, RefusalCase{"Largest", SIZE_MAX}), case_name<RefusalCase>);

// Enough free bytes in total, but no single block big enough.
TEST_F(ArenaTest, FragmentedFreeBytesDoNotMakeOneBlock) {
    std::vector<uint8_t*> blocks;
    for(int i = 0; i < 7; i++) {
        blocks.push_back(alloc(504)); // 512-byte blocks
    }
    // Seven blocks of 512 take 3584 of 4088 bytes, leaving 504, which a 496-byte request with its
    // header fills exactly.
    ASSERT_NE(alloc(496), nullptr) << "the last 504 bytes";
    EXPECT_EQ(alloc(1), nullptr);
    release(blocks[1]);
    // Block 2 stays live between the two freed ones, so they cannot merge.
    release(blocks[3]);
    EXPECT_EQ(arena_.free_bytes, 1024u);
    // The request needs 608 bytes; 1024 are free, but in two pieces of 512.
    EXPECT_EQ(alloc(600), nullptr);
    EXPECT_EQ(alloc(504), blocks[1]);
}

TEST_F(ArenaTest, TheLowWaterMarkStays) {
    uint8_t* a = alloc(1000);
    uint8_t* b = alloc(1000);
    release(a);
    release(b);
    alloc(100);
    // Each 1000-byte request takes 1008, so the lowest point was 2016 below the start. Neither the
    // frees nor the smaller allocation afterwards may move it.
    EXPECT_EQ(arena_.min_free_bytes, kFreeAtStart - 2016);
    EXPECT_EQ(arena_.free_bytes, kFreeAtStart - 112);
}

struct BadFreeCase {
    const char* name;
    // Returns the pointer to free, after preparing the arena.
    uint8_t* (*prepare)(MemmgrHeapArena* arena, uint8_t* region);
};

class ArenaBadFreeDeathTest : public ArenaTest, public testing::WithParamInterface<BadFreeCase> {};

// Pointers outside the region are refused before any header is read.
TEST_P(ArenaBadFreeDeathTest, Crashes) {
    // Preparation and the bad free both run in the child process, so the damage done to the arena
    // never reaches the parent.
    const BadFreeCase c = GetParam();
    EXPECT_EXIT(
        {
            with_log();
            uint8_t* ptr = c.prepare(&arena_, region_);
            memmgr_heap_arena_free(&arena_, ptr);
        },
        testing::ExitedWithCode(2),
        crash_in_main("vorn_assert failed")
    );
}

uint8_t* live_block(MemmgrHeapArena* arena) {
    return static_cast<uint8_t*>(memmgr_heap_arena_alloc(arena, 40));
}

// Overwrites a block header: the link to the next free block in the first 4 bytes, the size in the
// next 4. The top bit of the size is set in a live block. The poison is lifted first, as the write
// would otherwise be reported by the sanitizer instead of reaching the arena's own checks.
void corrupt(uint8_t* header, uint32_t next, uint32_t size) {
    ASAN_UNPOISON_MEMORY_REGION(header, 8);
    memcpy(header, &next, 4);
    memcpy(header + 4, &size, 4);
}

// The live block comes from a 40-byte request and is 48 bytes long. Payload + 4 breaks the
// alignment, while payload + 16 is aligned but has no header in front of it. Region + 4088 is the
// end marker, and the region's first byte can only be a header, since a payload starts at 8 or
// later.
INSTANTIATE_TEST_SUITE_P(
    Pointers,
    ArenaBadFreeDeathTest,
    testing::Values(
        BadFreeCase{"BelowTheRegion", [](MemmgrHeapArena*, uint8_t* region) { return region - 64; }},
        BadFreeCase{"FirstHeader", [](MemmgrHeapArena*, uint8_t* region) { return region; }},
        BadFreeCase{"EndMarker", [](MemmgrHeapArena*, uint8_t* region) { return region + 4088; }},
        BadFreeCase{"AboveTheRegion", [](MemmgrHeapArena*, uint8_t* region) { return region + 8192; }},
        BadFreeCase{"Misaligned", [](MemmgrHeapArena* arena, uint8_t*) { return live_block(arena) + 4; }},
        BadFreeCase{"InsideABlock", [](MemmgrHeapArena* arena, uint8_t*) { return live_block(arena) + 16; }},
        BadFreeCase{
            "Twice",
            [](MemmgrHeapArena* arena, uint8_t*) {
                uint8_t* block = live_block(arena);
                // The first, valid free; the test body then frees the returned pointer a second
                // time.
                memmgr_heap_arena_free(arena, block);
                return block;
            }
        },
        BadFreeCase{
            "NextSetInALiveHeader",
            [](MemmgrHeapArena* arena, uint8_t*) {
                uint8_t* block = live_block(arena);
                // 48 is the block's true size, so the nonzero link is the only thing wrong with
                // the header.
                corrupt(block - 8, 8, 0x80000000u | 48u);
                return block;
            }
        },
        BadFreeCase{
            "SizeBeyondTheRegion",
            [](MemmgrHeapArena* arena, uint8_t*) {
                uint8_t* block = live_block(arena);
                // 8192 is twice the region's size, so the block would end outside it.
                corrupt(block - 8, 0, 0x80000000u | 8192u);
                return block;
            }
        },
        BadFreeCase{
            "SizeBelowAHeader",
            [](MemmgrHeapArena* arena, uint8_t*) {
                uint8_t* block = live_block(arena);
                corrupt(block - 8, 0, 0x80000000u | 0u);
                return block;
            }
        }
    ),
    case_name<BadFreeCase>
);

// --- The system heap -----------------------------------------------------------

size_t block_size(const void* block) {
    // Adding the 8-byte header to the usable size gives what the block takes from the free count.
    return memmgr_heap_get_usable_size(block) + 8;
}

bool in_heap_region(const void* block, size_t size) {
    const VornHalMemoryRegion* region = vorn_hal_memory_get_region(VornHalMemoryRegionIdHeap);
    uintptr_t start = address(region->start);
    // Both ends are checked; a block may end exactly at the region's end.
    return address(block) >= start && address(block) + size <= start + region->size_bytes;
}

// The heap sets itself up on its first allocation.
class SystemHeap : public testing::Test {
  protected:
    void SetUp() override {
        // Forces that setup, so a test may read the statistics before it allocates anything
        // itself. The size is 1 because a request for 0 crashes.
        vorn_host_free(vorn_host_malloc(1));
    }
};

TEST_F(SystemHeap, StatisticsDescribeTheBoardRegion) {
    const VornHalMemoryRegion* region = vorn_hal_memory_get_region(VornHalMemoryRegionIdHeap);
    EXPECT_EQ(xPortGetTotalHeapSize(), region->size_bytes);
    EXPECT_LT(xPortGetFreeHeapSize(), xPortGetTotalHeapSize());

    size_t before = xPortGetFreeHeapSize();
    void* big = pvPortMalloc(256 * 1024);
    size_t taken = block_size(big);
    EXPECT_EQ(xPortGetFreeHeapSize(), before - taken);
    vPortFree(big);
    EXPECT_EQ(xPortGetFreeHeapSize(), before);
    // The low-water mark covers the whole life of the process, and an earlier test may have pushed
    // it lower, so only an upper bound can be checked.
    EXPECT_LE(xPortGetMinimumEverFreeHeapSize(), before - taken);
}

// What a request takes depends on the free block it lands in: its rounded
// size plus the header, or a whole block at most 16 bytes bigger.
TEST_F(SystemHeap, RequestsTakeTheirBlockFromTheFreeCount) {
    for(size_t request : {size_t{1}, size_t{8}, size_t{9}, size_t{100}, size_t{5000}}) {
        size_t before = xPortGetFreeHeapSize();
        void* block = pvPortMalloc(request);
        // For 9 bytes this is 16 + 8 = 24, so any block from 24 to 40 bytes is accepted.
        size_t rounded = (request + 7) / 8 * 8 + 8;
        EXPECT_EQ(before - xPortGetFreeHeapSize(), block_size(block)) << request;
        EXPECT_GE(block_size(block), rounded) << request;
        EXPECT_LE(block_size(block), rounded + 16) << request;
        EXPECT_EQ(address(block) % 8, 0u) << request;
        EXPECT_TRUE(in_heap_region(block, request)) << request;
        vPortFree(block);
        EXPECT_EQ(xPortGetFreeHeapSize(), before) << request;
    }
}

TEST_F(SystemHeap, FreedThenAllocatedAgainReadsZero) {
    uint8_t* block = static_cast<uint8_t*>(vorn_host_malloc(300));
    // Dirties the whole usable size, not just the 300 bytes requested, so that stale bytes in the
    // rounding would show up as well.
    memset(block, 0xFF, memmgr_heap_get_usable_size(block));
    vorn_host_free(block);
    uint8_t* again = static_cast<uint8_t*>(vorn_host_malloc(300));
    EXPECT_TRUE(all_zero(again, memmgr_heap_get_usable_size(again)));
    vorn_host_free(again);
}

struct ReallocCase {
    const char* name;
    size_t from;
    size_t to;
};

class SystemHeapReallocTest : public testing::TestWithParam<ReallocCase> {};

// The contents up to the smaller size move; everything after reads zero.
TEST_P(SystemHeapReallocTest, KeepsTheDataAndZeroesTheRest) {
    const ReallocCase c = GetParam();
    uint8_t* block = static_cast<uint8_t*>(vorn_host_malloc(c.from));
    for(size_t i = 0; i < c.from; i++) {
        // Values start at 1 and no case starts above 100 bytes, so each byte is nonzero and cannot
        // be mistaken for cleared memory.
        block[i] = static_cast<uint8_t>(i + 1);
    }
    // The free count as it would be with the old block already returned; subtracting the new block
    // must then give the final count wherever the data ended up.
    size_t before = xPortGetFreeHeapSize() + block_size(block);
    uint8_t* moved = static_cast<uint8_t*>(vorn_host_realloc(block, c.to));
    ASSERT_NE(moved, nullptr);
    size_t kept = std::min(c.from, c.to);
    for(size_t i = 0; i < kept; i++) {
        ASSERT_EQ(moved[i], static_cast<uint8_t>(i + 1)) << i;
    }
    // When shrinking from 100 to 10, bytes from the 11th on must read zero although the old block
    // held data there.
    EXPECT_TRUE(all_zero(moved + kept, memmgr_heap_get_usable_size(moved) - kept));
    EXPECT_EQ(xPortGetFreeHeapSize(), before - block_size(moved)) << "the old block is back";
    vorn_host_free(moved);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SystemHeapReallocTest, testing::Values(ReallocCase{"Grow10To100", 10, 100}, ReallocCase{"Shrink100To10", 100, 10}, ReallocCase{"Same", 24, 24}, ReallocCase{"GrowALot", 40, 20000}), case_name<ReallocCase>);

TEST_F(SystemHeap, ReallocOfNullAllocatesAndToZeroFrees) {
    size_t before = xPortGetFreeHeapSize();
    uint8_t* block = static_cast<uint8_t*>(vorn_host_realloc(nullptr, 24));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(all_zero(block, 24));
    EXPECT_EQ(vorn_host_realloc(block, 0), nullptr);
    EXPECT_EQ(xPortGetFreeHeapSize(), before);
    // Unlike a malloc of 0, which crashes, this combination quietly returns null.
    EXPECT_EQ(vorn_host_realloc(nullptr, 0), nullptr);
}

TEST_F(SystemHeap, CallocStrdupAndFreeOfNull) {
    uint8_t* block = static_cast<uint8_t*>(vorn_host_calloc(10, 12));
    EXPECT_GE(memmgr_heap_get_usable_size(block), 120u);
    EXPECT_TRUE(all_zero(block, 120));
    vorn_host_free(block);

    const char* text = "system heap";
    char* copy = vorn_host_strdup(text);
    EXPECT_STREQ(copy, text);
    EXPECT_NE(copy, text);
    // The extra byte is the terminator, which must lie in the region as well.
    EXPECT_TRUE(in_heap_region(copy, strlen(text) + 1));
    vorn_host_free(copy);
    // Freeing null is accepted here; from an interrupt handler the same call crashes.
    vorn_host_free(nullptr);
}

TEST_F(SystemHeap, PoolBlocksComeZeroedFromTheHeap) {
    for(size_t size : {size_t{1}, size_t{100}, size_t{4096}}) {
        // Read again for each size, because the pool blocks are not given back and the count keeps
        // falling.
        size_t before = xPortGetFreeHeapSize();
        uint8_t* block = static_cast<uint8_t*>(memmgr_alloc_from_pool(size));
        EXPECT_TRUE(in_heap_region(block, size)) << size;
        EXPECT_EQ(address(block) % 8, 0u) << size;
        EXPECT_TRUE(all_zero(block, size)) << size;
        EXPECT_EQ(before - xPortGetFreeHeapSize(), block_size(block)) << size;
    }
}

// The system's own libraries allocate here, not from the C library.
TEST_F(SystemHeap, SystemLibrariesAllocateFromIt) {
    size_t before = xPortGetFreeHeapSize();
    VornString* string = vorn_string_alloc();
    std::string text(1000, 'x');
    vorn_string_cat_str(string, text.c_str());
    // Only a lower bound, since the string object, the headers and the growth of its buffer add to
    // the 1000 characters.
    EXPECT_GE(before - xPortGetFreeHeapSize(), 1000u);
    EXPECT_TRUE(in_heap_region(string, 1));
    EXPECT_TRUE(in_heap_region(vorn_string_get_cstr(string), 1001));
    vorn_string_free(string);
    EXPECT_EQ(xPortGetFreeHeapSize(), before);

    VornMutex* mutex = vorn_mutex_alloc(VornMutexTypeNormal);
    EXPECT_TRUE(in_heap_region(mutex, 1));
    vorn_mutex_free(mutex);
}

struct ContextCase {
    const char* name;
    VornContext context;
};

class SystemHeapContextTest : public testing::TestWithParam<ContextCase> {};

// Before the scheduler, in a thread, and with interrupts masked.
TEST_P(SystemHeapContextTest, Works) {
    const ContextCase c = GetParam();
    // Proves that the body was executed; without it, a scenario that skipped the lambda would
    // pass.
    bool ran = false;
    vorn_scenario_run_in(c.context, [&] {
        // One line passes through strdup, realloc and then free, so each has to work in the
        // context under test.
        char* copy = static_cast<char*>(vorn_host_realloc(vorn_host_strdup("abc"), 100));
        EXPECT_STREQ(copy, "abc");
        vorn_host_free(copy);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

INSTANTIATE_TEST_SUITE_P(Contexts, SystemHeapContextTest, testing::Values(ContextCase{"BeforeScheduler", VornContext::BeforeScheduler}, ContextCase{"Thread", VornContext::Thread}, ContextCase{"ThreadMasked", VornContext::ThreadMasked}), case_name<ContextCase>);

struct CrashCase {
    const char* name;
    void (*crash)();
    // Expected text of the crash report. Null in the interrupt suite, which matches one fixed
    // message.
    const char* message;
};

class SystemHeapDeathTest : public testing::TestWithParam<CrashCase> {};

TEST_P(SystemHeapDeathTest, CrashesWithItsMessage) {
    const CrashCase c = GetParam();
    EXPECT_EXIT(
        {
            with_log();
            c.crash();
        },
        testing::ExitedWithCode(2),
        crash_in_main(c.message)
    );
}

// Lives at namespace scope, so its address is outside the heap region and frees of it must be
// refused.
int on_the_stack;

// 0x10000 * 0x10000 is 2^32, which cut to 32 bits would be 0 and end in the malloc(0) message;
// expecting "out of memory" shows that the full product counts. SIZE_MAX * 2 does not fit in
// size_t at all and has to end the same way.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    SystemHeapDeathTest,
    testing::Values(
        CrashCase{"MallocZero", [] { vorn_host_malloc(0); }, "malloc(0)"},
        CrashCase{"CallocZero", [] { vorn_host_calloc(0, 8); }, "malloc(0)"},
        CrashCase{"MoreThanFree", [] { vorn_host_malloc(xPortGetFreeHeapSize() + 1); }, "out of memory"},
        CrashCase{"MoreThanTheRegion", [] { pvPortMalloc(SIZE_MAX); }, "out of memory"},
        CrashCase{
            "FreeBytesButNoBlock",
            [] {
                // Every other 64 KiB block freed: no free block reaches 192 KiB
                // and the top stays below 150 KiB, with about 1 MiB free.
                std::vector<void*> blocks;
                while(xPortGetFreeHeapSize() > 150 * 1024) {
                    blocks.push_back(vorn_host_malloc(64 * 1024));
                }
                // The blocks at odd indexes stay live and separate the freed ones.
                for(size_t i = 0; i < blocks.size(); i += 2) {
                    vorn_host_free(blocks[i]);
                }
                // Even a freed block joined with all of the remaining top has only about 64 + 150
                // = 214 KiB, less than the 256 KiB asked for.
                vorn_host_malloc(256 * 1024);
            },
            "out of memory"
        },
        CrashCase{"CallocProductOver32Bits", [] { vorn_host_calloc(0x10000, 0x10000); }, "out of memory"},
        CrashCase{"CallocProductOverflows", [] { vorn_host_calloc(SIZE_MAX, 2); }, "out of memory"},
        CrashCase{"FreeOutsideTheRegion", [] { vorn_host_free(&on_the_stack); }, "vorn_assert failed"},
        CrashCase{
            "FreeTwice",
            [] {
                void* block = vorn_host_malloc(8);
                vorn_host_free(block);
                vorn_host_free(block);
            },
            "vorn_assert failed"
        },
        CrashCase{"ReallocOutsideTheRegion", [] { vorn_host_realloc(&on_the_stack, 8); }, "vorn_assert failed"},
        CrashCase{"StrdupOfNull", [] { vorn_host_strdup(nullptr); }, "vorn_check failed"}
    ),
    case_name<CrashCase>
);

// Hands a valid block to the crash functions, which capture nothing.
void* isr_block;

class SystemHeapIsrDeathTest : public testing::TestWithParam<CrashCase> {};

TEST_P(SystemHeapIsrDeathTest, RefusesInterruptHandlers) {
    const CrashCase c = GetParam();
    EXPECT_EXIT(
        vorn_scenario_run([&] {
            log_to_stderr_visible();
            // Allocated in the scenario before the interrupt, because the handler itself may not
            // allocate. Free and realloc thus get a good pointer, and the context is the only
            // thing to object to.
            isr_block = vorn_host_malloc(16);
            vorn_scenario_irq(c.crash);
        }),
        testing::ExitedWithCode(2),
        "\\[CRASH\\]\\[ISR [^]]+\\] memmgt in ISR"
    );
}

// Freeing null must crash too, so the interrupt check has to come before any early return for
// null.
INSTANTIATE_TEST_SUITE_P(
    Calls,
    SystemHeapIsrDeathTest,
    testing::Values(
        CrashCase{"Malloc", [] { vorn_host_malloc(8); }, nullptr},
        CrashCase{"Free", [] { vorn_host_free(isr_block); }, nullptr},
        CrashCase{"FreeNull", [] { vorn_host_free(nullptr); }, nullptr},
        CrashCase{"Realloc", [] { vorn_host_realloc(isr_block, 64); }, nullptr},
        CrashCase{"Pool", [] { memmgr_alloc_from_pool(8); }, nullptr}
    ),
    case_name<CrashCase>
);

// --- Per-thread accounting ------------------------------------------------------

TEST(HeapTrace, CountsLiveBlocksOfTheTracedThread) {
    vorn_scenario_run([] {
        VornThreadId self = vorn_thread_get_current_id();
        // SIZE_MAX stands for "not traced", which keeps it apart from 0, a traced thread that
        // holds nothing.
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), SIZE_MAX) << "never traced";

        memmgr_heap_enable_thread_trace(self);
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), 0u);
        void* one = vorn_host_malloc(1);
        void* hundred = vorn_host_malloc(100);
        std::vector<void*> many;
        for(int i = 0; i < 100; i++) {
            many.push_back(vorn_host_malloc(8));
        }
        // The sum uses real block sizes instead of request sizes, since a block may carry up to 16
        // spare bytes that are charged as well.
        size_t expected = block_size(one) + block_size(hundred);
        for(void* block : many) {
            expected += block_size(block);
        }
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), expected);

        vorn_host_free(one);
        for(void* block : many) {
            vorn_host_free(block);
        }
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), block_size(hundred));

        // Growing the block replaces it.
        void* grown = vorn_host_realloc(hundred, 1000);
        // The old block must leave the account as the new one enters it; counting both would give
        // too much.
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), block_size(grown));
        vorn_host_free(grown);
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), 0u);

        memmgr_heap_disable_thread_trace(self);
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), SIZE_MAX);
    });
}

// A block freed by another thread leaves the allocator's account at once, so
// that the same address handed to a third thread is not counted again.
TEST(HeapTrace, FreeingInAnotherThreadSettlesTheAccount) {
    vorn_scenario_run([] {
        constexpr size_t kSize = 32 * 1024;
        void* block = nullptr;
        void* reused = nullptr;
        ScenarioThread other("Other", [&] {
            vorn_host_free(block);
            // Asking for the size just freed makes it likely that the same address comes back,
            // which the test depends on.
            reused = vorn_host_malloc(kSize);
            return 0;
        });
        VornThreadId self = vorn_thread_get_current_id();
        // Tracing begins only after the other thread object exists, so allocations made while
        // constructing it stay out of this account.
        memmgr_heap_enable_thread_trace(self);
        block = vorn_host_malloc(kSize);
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), block_size(block));
        other.start();
        vorn_thread_join(other.get());
        // Stops the scenario here if the address differs, since the account below would then say
        // nothing about reused blocks.
        ASSERT_EQ(reused, block) << "the test needs the address handed out again";
        // The address is live again but belongs to the other thread's allocation, so this thread's
        // balance must be 0.
        EXPECT_EQ(memmgr_heap_get_thread_memory(self), 0u);
        vorn_host_free(reused);
        memmgr_heap_disable_thread_trace(self);
    });
}

struct TraceCrashCase {
    const char* name;
    void (*crash)(VornThreadId self);
};

class HeapTraceDeathTest : public testing::TestWithParam<TraceCrashCase> {};

// The failing call runs in the scenario's thread, so the report names [Test] where the earlier
// crash tests expect [main].
TEST_P(HeapTraceDeathTest, MisuseIsAFailedCheck) {
    const TraceCrashCase c = GetParam();
    EXPECT_EXIT(
        vorn_scenario_run([&] {
            log_to_stderr_visible();
            c.crash(vorn_thread_get_current_id());
        }),
        testing::ExitedWithCode(2),
        log_exact_pattern("[Test] vorn_check failed")
    );
}

INSTANTIATE_TEST_SUITE_P(
    Calls,
    HeapTraceDeathTest,
    testing::Values(
        TraceCrashCase{
            "EnableTwice",
            [](VornThreadId self) {
                memmgr_heap_enable_thread_trace(self);
                memmgr_heap_enable_thread_trace(self);
            }
        },
        TraceCrashCase{"DisableUntraced", [](VornThreadId self) { memmgr_heap_disable_thread_trace(self); }},
        TraceCrashCase{"EnableNull", [](VornThreadId) { memmgr_heap_enable_thread_trace(nullptr); }}
    ),
    case_name<TraceCrashCase>
);

// With the board tracing every thread, a thread logs what it still holds when
// its body returns: at Error when something is left, at Info when not.
TEST(HeapTrace, AThreadLogsItsAllocationBalance) {
    std::string text;
    size_t leaked_block = 0;
    vorn_scenario_run([&] {
        LogCapture capture;
        capture.attach();
        // Set before the two threads are allocated and reset before they start. Their balance
        // lines are still expected, so the mode in force at allocation is the one that counts.
        sim_memory_set_heap_track_mode(VornHalMemoryHeapTrackModeAll);

        VornThread* leaking = vorn_thread_alloc_ex(
            "Worker",
            2048,
            [](void* context) -> int32_t {
                // Still held when the body returns, so the logged balance must equal this block's
                // size, header included; the 500-byte block is freed at once and must not appear.
                void* kept = vorn_host_malloc(24);
                vorn_host_free(vorn_host_malloc(500));
                *static_cast<size_t*>(context) = block_size(kept);
                return 0;
            },
            &leaked_block
        );
        // No name is set, so its log line is expected to read just "Thread".
        VornThread* nameless = vorn_thread_alloc();
        vorn_thread_set_stack_size(nameless, 2048);
        vorn_thread_set_callback(nameless, [](void*) -> int32_t {
            vorn_host_free(vorn_host_strdup("gone"));
            return 0;
        });
        sim_memory_set_heap_track_mode(VornHalMemoryHeapTrackModeNone);

        vorn_thread_start(leaking);
        vorn_thread_join(leaking);
        vorn_thread_start(nameless);
        vorn_thread_join(nameless);
        vorn_thread_free(leaking);
        vorn_thread_free(nameless);
        capture.detach();
        // Copied out because the capture object is gone once the scenario's lambda returns.
        text = capture.text();
    });
    // The worker's line must be at Error with the exact block size; the wildcard admits whatever
    // stands between the tag and the name on the same line.
    EXPECT_TRUE(std::regex_search(
        text,
        std::regex("\\[E\\]\\[VornThread\\] [^\\r]*Worker allocation balance: " + std::to_string(leaked_block) + "\r\n")
    )) << log_visible(text);
    EXPECT_TRUE(std::regex_search(text, std::regex("\\[I\\]\\[VornThread\\] [^\\r]*Thread allocation balance: 0\r\n")))
        << log_visible(text);
}

// --- The address sanitizer sees into the heap (host) ---------------------------

#if defined(TEST_MEMMGR_ASAN)
struct PoisonCase {
    const char* name;
    void (*fault)();
};

class SystemHeapPoisonDeathTest : public testing::TestWithParam<PoisonCase> {};

TEST_P(SystemHeapPoisonDeathTest, IsReported) {
    const PoisonCase c = GetParam();
    // Only the report's text is matched; the exit code is left open because the sanitizer, not the
    // crash handler, ends the process.
    EXPECT_DEATH(c.fault(), "AddressSanitizer: use-after-poison");
}

INSTANTIATE_TEST_SUITE_P(
    Faults,
    SystemHeapPoisonDeathTest,
    testing::Values(
        PoisonCase{
            "WriteIntoTheNextHeader",
            [] {
                uint8_t* block = static_cast<uint8_t*>(vorn_host_malloc(16));
                // The first byte past the payload belongs to the next header. The usable size
                // gives that spot even when the block is larger than the 16 bytes requested.
                block[memmgr_heap_get_usable_size(block)] = 1;
            }
        },
        PoisonCase{
            "ReadAfterFree",
            [] {
                // Volatile keeps the compiler from dropping the read, whose result is unused.
                volatile uint8_t* block = static_cast<uint8_t*>(vorn_host_malloc(64));
                vorn_host_free(const_cast<uint8_t*>(block));
                (void)block[10];
            }
        },
        PoisonCase{
            "SystemCodeUsesAFreedString",
            [] {
                VornString* string = vorn_string_alloc_set_str("text");
                vorn_string_free(string);
                // Here the access happens inside the string code instead of the test, so the
                // report depends on that code being checked by the sanitizer too.
                vorn_string_cat_str(string, "more");
            }
        }
    ),
    case_name<PoisonCase>
);
#endif

} // namespace
