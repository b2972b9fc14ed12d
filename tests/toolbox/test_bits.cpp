// The bit queue and run-length decompression.
#include <gtest/gtest.h>

#include <vector>

#include <toolbox/bit_queue.h>
#include <toolbox/rle_encode.h>

namespace {

// Checks bit reads and run-length decoding against tables of cases. A bit queue case plays its
// reads in order on one queue, so every expected value depends on the widths read before it. A
// decoder case makes a single call and compares its success, the reported length and the bytes
// written. The two halves share no state.
struct Read {
    uint8_t width;
    size_t value;
    // What bit_queue_end must report straight after this read, before the next one moves the
    // position.
    bool end_after;
};

struct BitQueueCase {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t size_bits;
    std::vector<Read> reads;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type.
void PrintTo(const BitQueueCase& c, std::ostream* os) {
    *os << c.name;
}

class BitQueue : public testing::TestWithParam<BitQueueCase> {};

TEST_P(BitQueue, ReadsMostSignificantBitFirst) {
    const BitQueueCase& c = GetParam();
    BitQ queue;
    bit_queue_init(&queue, c.bytes.data(), c.size_bits);
    // Bits round up to whole bytes: 9 bits need (9 + 7) / 8 = 2, and 0 bits need none.
    EXPECT_EQ(queue.size_bytes, (c.size_bits + 7) / 8);
    for(size_t i = 0; i < c.reads.size(); i++) {
        EXPECT_EQ(bit_queue_read(&queue, c.reads[i].width), c.reads[i].value) << "read " << i;
        EXPECT_EQ(bit_queue_end(&queue), c.reads[i].end_after) << "read " << i;
    }
}

// In AcrossBytes, 0xAB 0xCD is read as 4, 8 and 4 bits: 0xA, then 0xB joined with 0xC, then 0xD.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    BitQueue,
    testing::Values(
        BitQueueCase{"TwoPairsOfFourBits", {0b10110000}, 4, {{2, 0b10, false}, {2, 0b11, true}}},
        BitQueueCase{"AcrossBytes", {0xAB, 0xCD}, 16, {{4, 0xA, false}, {8, 0xBC, false}, {4, 0xD, true}}},
        BitQueueCase{"ThirtyTwoBits", {0x12, 0x34, 0x56, 0x78, 0x9A}, 40, {{32, 0x12345678, false}, {8, 0x9A, true}}},
        // Past the end within the last byte: the read is served from it.
        BitQueueCase{"WholeLastByte", {0b10110111}, 4, {{6, 0b101101, true}, {2, 0, true}}},
        // A read that starts before the end runs on in whole bytes.
        BitQueueCase{"RunsOnInTheLastByte", {0xFF, 0x80}, 9, {{4, 0xF, false}, {8, 0xF8, true}}},
        // One that reaches the end between bytes stops there: fewer bits.
        BitQueueCase{"StopsAtTheEnd", {0xFF, 0x80}, 8, {{4, 0xF, false}, {8, 0xF, true}}},
        BitQueueCase{"WidthZero", {0xFF}, 8, {{0, 0, false}, {8, 0xFF, true}}},
        BitQueueCase{"Empty", {0xFF}, 0, {{8, 0, true}}}
    ),
    [](const testing::TestParamInfo<BitQueueCase>& info) { return std::string(info.param.name); }
);

// A source is a series of opcodes. With the top bit clear, the next block is repeated opcode
// times; with it set, the low seven bits count the literal blocks that follow. So 02 09 81 07 01
// 05 gives 9 9, 7, 5.
struct RleCase {
    const char* name;
    std::vector<uint8_t> src;
    size_t dest_len;
    size_t blk_size;
    bool ok;
    std::vector<uint8_t> out;
};

void PrintTo(const RleCase& c, std::ostream* os) {
    *os << c.name;
}

class Rle : public testing::TestWithParam<RleCase> {};

TEST_P(Rle, Decompresses) {
    const RleCase& c = GetParam();
    // Four guard bytes follow the dest_len bytes the decoder is told about.
    std::vector<uint8_t> dest(c.dest_len + 4, 0xEE);
    // A value no case expects, so a successful call must set it, even to 0 for an empty source.
    size_t result_len = 12345;
    EXPECT_EQ(rle_decompress(c.src.data(), c.src.size(), dest.data(), c.dest_len, c.blk_size, &result_len), c.ok);
    // On failure neither the length nor the output is compared, so out stays empty in those cases.
    if(c.ok) {
        EXPECT_EQ(result_len, c.out.size());
        EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + static_cast<long>(c.out.size())), c.out);
    }
    // Nothing past dest_len is touched.
    EXPECT_EQ(std::vector<uint8_t>(dest.end() - 4, dest.end()), std::vector<uint8_t>(4, 0xEE));
}

// In HugeBlockSize, 127 blocks of SIZE_MAX / 2 bytes exceed size_t, so a wrapped product must not
// pass for a size that fits.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    Rle,
    testing::Values(
        RleCase{"Repeat", {0x03, 0x41}, 8, 1, true, {0x41, 0x41, 0x41}},
        RleCase{"Literal", {0x82, 1, 2}, 8, 1, true, {1, 2}},
        RleCase{"Mixed", {0x02, 9, 0x81, 7, 0x01, 5}, 8, 1, true, {9, 9, 7, 5}},
        RleCase{"RepeatBlocks", {0x02, 1, 2, 3}, 8, 3, true, {1, 2, 3, 1, 2, 3}},
        RleCase{"LiteralBlocks", {0x81, 4, 5}, 8, 2, true, {4, 5}},
        RleCase{"FillsExactly", {0x04, 0}, 4, 1, true, {0, 0, 0, 0}},
        RleCase{"EmptySource", {}, 4, 1, true, {}},
        RleCase{"RunPastDest", {0x05, 0}, 4, 1, false, {}},
        RleCase{"LiteralPastDest", {0x85, 1, 2, 3, 4, 5}, 4, 1, false, {}},
        RleCase{"LiteralPastSource", {0x83, 1, 2}, 8, 1, false, {}},
        RleCase{"BlockPastSource", {0x02, 1}, 8, 2, false, {}},
        RleCase{"OpcodeWithoutBlock", {0x01}, 8, 1, false, {}},
        RleCase{"HugeBlockSize", {0x7F, 0}, 8, SIZE_MAX / 2, false, {}}
    ),
    [](const testing::TestParamInfo<RleCase>& info) { return std::string(info.param.name); }
);

} // namespace
