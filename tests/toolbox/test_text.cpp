// Paths, hexadecimal digits and integer parsing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <toolbox/hex.h>
#include <toolbox/path.h>
#include <toolbox/strint.h>
#include <vorn/core/string.h>

namespace {

// ---- Paths ----------------------------------------------------------------

struct ConcatCase {
    const char* path;
    const char* suffix;
    const char* result;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct; without it a failing case would be shown as raw bytes.
void PrintTo(const ConcatCase& c, std::ostream* os) {
    *os << "\"" << c.path << "\" + \"" << c.suffix << "\"";
}

class PathConcat : public testing::TestWithParam<ConcatCase> {};

TEST_P(PathConcat, JoinsWithOneSlash) {
    const ConcatCase& c = GetParam();
    // The output starts as "old", so a path_concat that appended to the string instead of
    // replacing its contents would fail every case.
    VornString* out = vorn_string_alloc_set_str("old");
    path_concat(c.path, c.suffix, out);
    EXPECT_STREQ(vorn_string_get_cstr(out), c.result);
    vorn_string_free(out);
}

// Blanks and slashes around the joint shrink to one slash: " /ext//\r\n" and "\t/a/b/ " give
// "/ext/a/b". A path made only of slashes keeps one of them, so "///" and "x" give "/x", while an
// empty path adds no slash and gives "x".
INSTANTIATE_TEST_SUITE_P(
    Cases,
    PathConcat,
    testing::Values(
        ConcatCase{"/ext", "apps/", "/ext/apps"},
        ConcatCase{"/", "x", "/x"},
        ConcatCase{"", "x", "x"},
        ConcatCase{"/ext/", "/apps", "/ext/apps"},
        ConcatCase{" /ext//\r\n", "\t/a/b/ ", "/ext/a/b"},
        ConcatCase{"///", "x", "/x"},
        ConcatCase{"/ext", "Manifest", "/ext/Manifest"}
    )
);

TEST(PathAppend, AppendsToTheStringInPlace) {
    VornString* path = vorn_string_alloc_set_str("/ext/update");
    // Each append builds on the result of the one before: "/ext/update" becomes "/ext/update/pkg",
    // and then "/ext/update/pkg/update.json".
    path_append(path, "pkg");
    path_append(path, "update.json");
    EXPECT_STREQ(vorn_string_get_cstr(path), "/ext/update/pkg/update.json");
    vorn_string_free(path);
}

struct DirnameCase {
    const char* path;
    const char* dirname;
};

void PrintTo(const DirnameCase& c, std::ostream* os) {
    *os << "\"" << c.path << "\"";
}

class PathDirname : public testing::TestWithParam<DirnameCase> {};

TEST_P(PathDirname, IsThePathUpToItsLastSlash) {
    const DirnameCase& c = GetParam();
    VornString* dirname = vorn_string_alloc();
    path_extract_dirname(c.path, dirname);
    EXPECT_STREQ(vorn_string_get_cstr(dirname), c.dirname);
    vorn_string_free(dirname);
}

// A trailing slash does not count as the last one, so "/ext/dir/" gives "/ext". A path without a
// slash comes back whole, and "/ext" gives an empty string because nothing stands before its only
// slash.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    PathDirname,
    testing::Values(
        DirnameCase{"/ext/update/pkg/update.json", "/ext/update/pkg"},
        DirnameCase{"/ext/dir/", "/ext"},
        DirnameCase{"update.json", "update.json"},
        DirnameCase{"/ext", ""},
        DirnameCase{" /ext/a\n", "/ext"}
    )
);

// ---- Hexadecimal ----------------------------------------------------------

TEST(Hex, Nibbles) {
    const std::string digits = "0123456789ABCDEFabcdef";
    // Runs parallel to `digits`, 22 entries each: indexes 16 to 21 are the lower-case letters,
    // which repeat the values 10 to 15. A digit added to one must be added to the other.
    const uint8_t values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for(size_t i = 0; i < digits.size(); i++) {
        // No digit has the value 0xFF, so a call that returned true without writing the nibble
        // would fail the comparison.
        uint8_t nibble = 0xFF;
        EXPECT_TRUE(hex_char_to_hex_nibble(digits[i], &nibble)) << digits[i];
        EXPECT_EQ(nibble, values[i]) << digits[i];
    }
    // The explicit length of 9 keeps the embedded NUL in the string. The other characters are
    // mostly the direct neighbours of the valid ranges: '/' and ':' around the digits, '@' and 'G'
    // around the upper-case letters, '`' and 'g' around the lower-case ones.
    for(char c : std::string("gG/:@`\0 x", 9)) {
        uint8_t nibble = 0x55;
        EXPECT_FALSE(hex_char_to_hex_nibble(c, &nibble)) << static_cast<int>(c);
        // A rejected character must leave the output as it was.
        EXPECT_EQ(nibble, 0x55);
    }
}

TEST(Hex, Pairs) {
    uint8_t value = 0;
    EXPECT_TRUE(hex_char_to_uint8('a', '5', &value));
    EXPECT_EQ(value, 0xA5);
    EXPECT_FALSE(hex_char_to_uint8('5', 'z', &value));
    EXPECT_FALSE(hex_char_to_uint8('z', '5', &value));
    // The value is still that of the first call: a bad digit in either place leaves the output
    // alone, even when the other digit is good.
    EXPECT_EQ(value, 0xA5);
}

struct HexCase {
    const char* text;
    bool result;
    // The bytes converted before the stop, which are expected in the buffer even when the result
    // is false.
    std::vector<uint8_t> written;
};

void PrintTo(const HexCase& c, std::ostream* os) {
    *os << "\"" << c.text << "\"";
}

class HexChars : public testing::TestWithParam<HexCase> {};

TEST_P(HexChars, ConvertsPairsUntilTheFirstBadOne) {
    const HexCase& c = GetParam();
    // The function is given no output size, so a case may hold at most eight pairs. The 0xEE
    // filling marks the bytes that were not written.
    std::vector<uint8_t> out(8, 0xEE);
    EXPECT_EQ(hex_chars_to_uint8(c.text, out.data()), c.result);
    std::vector<uint8_t> expected = c.written;
    // Pads the expectation with the same filling, so {0x12} becomes 0x12 and seven times 0xEE.
    // Comparing whole buffers also catches a write past the last good pair.
    expected.resize(8, 0xEE);
    EXPECT_EQ(out, expected);
}

// An odd last digit is ignored once a pair has been converted: "12345" gives 0x12, 0x34 and true,
// but "a" alone gives false. "12zz34" keeps 0x12, reports false and never gets to "34".
INSTANTIATE_TEST_SUITE_P(
    Cases,
    HexChars,
    testing::Values(
        HexCase{"0aFF", true, {0x0A, 0xFF}},
        HexCase{"0g", false, {}},
        HexCase{"", false, {}},
        HexCase{"a", false, {}},
        HexCase{"12345", true, {0x12, 0x34}},
        HexCase{"12zz34", false, {0x12}}
    )
);

// ---- Integers -------------------------------------------------------------

struct StrintCase {
    const char* text;
    uint8_t base;
    StrintParseError error;
    // Compared only when `error` is StrintParseNoError; the failing rows hold 0 here and in `end`.
    uint32_t value;
    size_t end; // characters read
};

// The cast is needed because a uint8_t would be streamed as a character.
void PrintTo(const StrintCase& c, std::ostream* os) {
    *os << "\"" << c.text << "\" base " << static_cast<int>(c.base);
}

class StrintUint32 : public testing::TestWithParam<StrintCase> {};

TEST_P(StrintUint32, ParsesAsTheRulesSay) {
    const StrintCase& c = GetParam();
    // A failed parse must write neither the value nor the end pointer, so both start with contents
    // that the error branch can recognise.
    uint32_t value = 0xDEADBEEF;
    char* end = nullptr;
    EXPECT_EQ(strint_to_uint32(c.text, &end, &value, c.base), c.error);
    if(c.error == StrintParseNoError) {
        EXPECT_EQ(value, c.value);
        // The end pointer stands on the first unread character, so the count includes leading
        // white space, sign and prefix: "  42:" gives 4, two blanks and two digits.
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.end);
    } else {
        EXPECT_EQ(value, 0xDEADBEEFu);
        EXPECT_EQ(end, nullptr);
    }
}

// Base 0 takes the base from the prefix: 0x for 16, 0b for 2 and a leading 0 for 8. Parsing stops
// at the first character that is no digit of the base, so "018" reads "01", giving the value 1 and
// the end 2. A prefix with no digits after it, as in "0x", is an absent number, and a second sign
// is a sign error.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    StrintUint32,
    testing::Values(
        StrintCase{"  42:", 10, StrintParseNoError, 42, 4},
        StrintCase{"-1", 10, StrintParseSignError, 0, 0},
        StrintCase{"4294967296", 10, StrintParseOverflowError, 0, 0},
        StrintCase{"4294967295", 10, StrintParseNoError, 4294967295u, 10},
        StrintCase{"abc", 10, StrintParseAbsentError, 0, 0},
        StrintCase{"", 10, StrintParseAbsentError, 0, 0},
        StrintCase{"+-5", 10, StrintParseSignError, 0, 0},
        StrintCase{"++5", 10, StrintParseSignError, 0, 0},
        StrintCase{"+7", 10, StrintParseNoError, 7, 2},
        StrintCase{"\t\n\v\f\r 9", 10, StrintParseNoError, 9, 7},
        StrintCase{"0x1f", 0, StrintParseNoError, 0x1F, 4},
        StrintCase{"0XFFFFFFFF", 0, StrintParseNoError, 0xFFFFFFFF, 10},
        StrintCase{"0x100000000", 0, StrintParseOverflowError, 0, 0},
        StrintCase{"0b101", 0, StrintParseNoError, 5, 5},
        StrintCase{"017", 0, StrintParseNoError, 15, 3},
        StrintCase{"018", 0, StrintParseNoError, 1, 2},
        StrintCase{"0", 0, StrintParseNoError, 0, 1},
        StrintCase{"0", 10, StrintParseNoError, 0, 1},
        StrintCase{"0x", 0, StrintParseAbsentError, 0, 0},
        // The prefix is skipped even with a given base.
        StrintCase{"0x12", 10, StrintParseNoError, 12, 4},
        StrintCase{"zz", 36, StrintParseNoError, 35 * 36 + 35, 2},
        StrintCase{"1z", 16, StrintParseNoError, 1, 1}
    )
);

TEST(Strint, NegativeValuesUpToTheNegativeMaximum) {
    uint64_t value = 0;
    bool negative = false;
    char* end = nullptr;
    // The last two arguments limit the magnitude of negative and of positive numbers, here to the
    // range of a signed byte. The value comes back as a magnitude with the sign apart, so "-128"
    // gives 128 and true.
    EXPECT_EQ(strint_to_uint64_internal("-128", &end, &value, &negative, 10, 128, 127), StrintParseNoError);
    EXPECT_EQ(value, 128u);
    EXPECT_TRUE(negative);
    EXPECT_EQ(strint_to_uint64_internal("-129", &end, &value, &negative, 10, 128, 127), StrintParseOverflowError);
    EXPECT_EQ(strint_to_uint64_internal("128", &end, &value, &negative, 10, 128, 127), StrintParseOverflowError);
    // Uses the full 64-bit range: the largest value parses and one more overflows instead of
    // wrapping to 0. A null end pointer is accepted.
    EXPECT_EQ(
        strint_to_uint64_internal("18446744073709551615", nullptr, &value, &negative, 10, 0, UINT64_MAX),
        StrintParseNoError
    );
    EXPECT_EQ(value, UINT64_MAX);
    EXPECT_FALSE(negative);
    EXPECT_EQ(
        strint_to_uint64_internal("18446744073709551616", nullptr, &value, &negative, 10, 0, UINT64_MAX),
        StrintParseOverflowError
    );
}

} // namespace
