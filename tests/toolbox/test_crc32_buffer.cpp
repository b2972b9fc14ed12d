// CRC-32 over buffers.
#include <gtest/gtest.h>

#include <toolbox/crc32_calc.h>

namespace {

// Checks crc32_calc_buffer against the standard check value, in one call and in chained pieces,
// where an empty piece changes nothing.
TEST(Crc32, CheckValueOfTheNineDigits) {
    EXPECT_EQ(crc32_calc_buffer(0, "123456789", 9), 0xCBF43926u);
}

TEST(Crc32, PiecesGiveTheCrcOfTheWhole) {
    EXPECT_EQ(crc32_calc_buffer(crc32_calc_buffer(crc32_calc_buffer(0, "1234", 4), "", 0), "56789", 5), 0xCBF43926u);
}

TEST(Crc32, EmptyBufferIsZero) {
    EXPECT_EQ(crc32_calc_buffer(0, nullptr, 0), 0u);
}

} // namespace
