/*
 * Checks the system's printf engine against fixed expected texts, against the C library over a
 * large sweep of formats and values, and at its edges: short buffers, bad formats, totals near
 * INT_MAX and arguments that must not be read. For the first two, small wrappers fold a call's
 * return value and its text into one string, so a single comparison covers both. The edge tests
 * call the engine directly, because they also look at the bytes around the output. The last test
 * confirms which engine system code is linked to.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "printf_probe.h"
#include <vorn/core/printf.h>

// The system's vsnprintf, snprintf and sprintf under their host names; the
// plain names here are the C library's.
extern "C" {
// The 0 in the attribute says there are no arguments to check, since they arrive as a va_list; the
// compiler then checks the format string alone.
int vorn_host_vsnprintf(char* buffer, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
int vorn_host_snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vorn_host_sprintf(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
}

namespace {

// The engine's text and result, in one string: "<result>:<text>".
__attribute__((format(printf, 1, 2))) std::string ours(const char* format, ...) {
    // Far larger than the longest text compared here: %f of the largest double has 309 digits
    // before the point. If a text were cut, the result in front would still carry the full length.
    char buffer[4096];
    va_list args;
    va_start(args, format);
    int result = vorn_host_vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return std::to_string(result) + ":" + buffer;
}

// Gives the C library's answer in the same "<result>:<text>" shape as ours(), so the two strings
// can be compared directly.
__attribute__((format(printf, 1, 2))) std::string libc(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    int result = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return std::to_string(result) + ":" + buffer;
}

// Out of the compiler's sight, which would refuse NULL for %s.
const char* volatile kNullText = nullptr;

// Builds what ours() should return for a successful call: the result must equal the length of the
// text, so "ab" becomes "2:ab".
std::string text(const std::string& expected) {
    return std::to_string(expected.size()) + ":" + expected;
}

// The format strings the system uses, and the corners of each conversion.
TEST(Printf, FormatsTheSystemsTexts) {
    struct Case {
        std::string got;
        std::string expected;
    };
    // The engine runs while this table is built, before the first comparison. Some expected values
    // need working out: %hhu keeps the low 8 bits, so 300 gives 300 - 256 = 44, and %hd turns
    // 40000 into 40000 - 65536 = -25536. A negative width from * means left-aligned, so -4 pads on
    // the right, and a negative precision counts as none, so -1 prints all of "abc". 537919487 is
    // one byte short of 513 MiB, and the integer division drops the rest to 512.
    const Case cases[] = {
        {ours("%lu %s[%s][%s] \033[0m", 1523ul, "\033[0;32m", "I", "SvcStartup"),
         "1523 \033[0;32m[I][SvcStartup] \033[0m"},
        {ours("%s\n#[%d-%d]", "Flash write failed", 3, 42), "Flash write failed\n#[3-42]"},
        {ours("%08lX %08lx %08X %02x", 0xABCDEFul, 0x1234ul, 0xBEEFu, 7u), "00ABCDEF 00001234 0000BEEF 07"},
        {ours("mckdiv: %lu, real_freq: %lu", 14ul, 44642ul), "mckdiv: 14, real_freq: 44642"},
        {ours("error: %.2f%%", (44642.0 - 44100.0) / 44100.0 * 100.0), "error: 1.23%"},
        {ours("USB PD Mode: %.3fV %.3fA", 9.0, 2.25), "USB PD Mode: 9.000V 2.250A"},
        {ours("%s allocation balance: %zu", "Thread", size_t{0}), "Thread allocation balance: 0"},
        {ours("size: %lluMiB", 537919487ull / 1048576), "size: 512MiB"},
        {ours("%hhu %hhd %hu %hd", 300, 200, 70000, 40000), "44 -56 4464 -25536"},
        {ours("%d %i %u", INT_MIN, INT_MAX, UINT_MAX), "-2147483648 2147483647 4294967295"},
        {ours("%lld %llu", LLONG_MIN, ULLONG_MAX), "-9223372036854775808 18446744073709551615"},
        {ours("%zd %td %jd", ptrdiff_t{-3}, ptrdiff_t{-4}, intmax_t{-5}), "-3 -4 -5"},
        {ours("%c%c|%3c|%-3c|", 'o', 'k', 'x', 'y'), "ok|  x|y  |"},
        {ours("%5.1s|%-5s|%.0s|%s", "abc", "ab", "abc", kNullText), "    a|ab   ||(null)"},
        {ours("%-4d|%+d|% d|%05d|%5.3d", 7, 3, 4, -42, 9), "7   |+3| 4|-0042|  009"},
        {ours("%*d|%-*d|%*d|%.*f|%.*s", 5, 42, 4, 1, -4, 2, 2, 3.14159, -1, "abc"), "   42|1   |2   |3.14|abc"},
        {ours("%#o %#x %#X %o %#x", 8u, 255u, 255u, 0u, 0u), "010 0xff 0XFF 0 0"},
        {ours("[%.0d|%.0x|%#.0o|%5.0d]", 0, 0u, 0u, 0), "[||0|     ]"},
        {ours("%p %p", static_cast<void*>(nullptr), reinterpret_cast<void*>(0x20001000)), "0x0 0x20001000"},
        {ours("%10p|%-10p|", reinterpret_cast<void*>(0xabc), reinterpret_cast<void*>(0xabc)), "     0xabc|0xabc     |"},
        {ours("%%|%d%%", 5), "%|5%"},
        {ours("%g %g %g %g %g", 100000.0, 1000000.0, 0.0001, 0.00001, 0.0), "100000 1e+06 0.0001 1e-05 0"},
        {ours("%.3e %E %.0e %#.0e", 123456.0, 0.5, 2.5, 3.0), "1.235e+05 5.000000E-01 2e+00 3.e+00"},
        // Ties go to the even digit; 1.005 is slightly below 1.005.
        {ours("%.0f %.0f %.0f %.0f %.2f %.1f", 0.5, 1.5, 2.5, 3.5, 1.005, 0.25), "0 2 2 4 1.00 0.2"},
        {ours("%.3f %.3f %.1f %.0f", 9.9995, 0.9999996, 99.96, 999.5), "9.999 1.000 100.0 1000"},
        {ours("%f %F %e %G %+f % f", INFINITY, -INFINITY, NAN, -NAN, INFINITY, NAN), "inf -INF nan -NAN +inf  nan"},
        {ours("%05.1f|%-9.2e|%+.1f|%06f|%-6g|", -2.25, 0.5, 0.05, INFINITY, 1.5),
         "-02.2|5.00e-01 |+0.1|   inf|1.5   |"},
        {ours("%.1f", 1e21), "1000000000000000000000.0"},
        {ours("%e %.3g", 4.9406564584124654e-324, 2.2250738585072014e-308), "4.940656e-324 2.23e-308"},
        {ours("%.30f", 0.1), "0.100000000000000005551115123126"},
        {ours("%#g %#.3g %g %.10g", 1.0, 9.9999, 123456789.0, 1.0 / 3), "1.00000 10.0 1.23457e+08 0.3333333333"},
        // Keeps the zeros of %#g also when rounding carries into a new digit.
        {ours("%#g", 999999.5), "1.00000e+06"},
        {ours("%lf %g", 2.0, 0.000123456789), "2.000000 0.000123457"},
    };
    for(const Case& c : cases) {
        EXPECT_EQ(c.got, text(c.expected));
    }
}

// The engine against the C library over flags, widths, precisions, length
// modifiers and values, and over random doubles.
TEST(Printf, MatchesTheCLibrary) {
    // Includes pairs where one flag overrides the other: - cancels 0, and + cancels the space.
    const std::vector<std::string> flags = {"", "-", "+", " ", "#", "0", "-#", "+0", " 0", "#0", "-+0"};
    const std::vector<std::string> widths = {"", "1", "7", "25"};
    // A lone "." means precision 0, which differs from no precision: %f then prints no decimals
    // instead of six.
    const std::vector<std::string> precisions = {"", ".", ".0", ".1", ".4", ".17", ".30"};
    size_t compared = 0;
    // ASSERT_EQ leaves only this lambda when it fails, so the sweep goes on and reports further
    // mismatches too. The count rises before the check and therefore includes failed comparisons.
    auto compare = [&](const std::string& got, const std::string& expected, const std::string& format) {
        compared++;
        ASSERT_EQ(got, expected) << format;
    };

    // Mixes signed zeros, exact ties such as 0.5 and 2.5, values that carry into a new digit
    // (9.9999 with %.1f gives 10.0), powers of ten around the limits of exact integers, the
    // largest, smallest normal and smallest subnormal double, and the non-finite values.
    const double doubles[] = {
        0.0,
        -0.0,
        1.0,
        -1.0,
        0.5,
        1.5,
        2.5,
        0.05,
        0.15,
        0.35,
        1.005,
        9.9999,
        99.5,
        999999.4,
        1e-5,
        1.234e-5,
        123456789.0,
        1e15,
        1e16,
        1e17,
        1e22,
        1e23,
        3.14159265358979,
        1e100,
        1e-100,
        1.7976931348623157e308,
        2.2250738585072014e-308,
        4.9406564584124654e-324,
        0.1,
        1.0 / 3,
        5e-5,
        44642.0,
        0.9999995,
        0.5e-6,
        INFINITY,
        -INFINITY,
        NAN,
    };
    for(const std::string& flag : flags) {
        for(const std::string& width : widths) {
            for(const std::string& precision : precisions) {
                // Looping over a std::string visits just the six letters; the bare literal would
                // also yield its terminating zero.
                for(char conversion : std::string("fFeEgG")) {
                    // Flag, width, precision and conversion must come in this order. For example
                    // "+0", "25", ".4" and 'e' make "%+025.4e".
                    std::string format = "%" + flag + width + precision + conversion;
                    for(double value : doubles) {
                        compare(ours(format.c_str(), value), libc(format.c_str(), value), format);
                    }
                }
            }
        }
    }

    const long long integers[] = {0, 1, -1, 8, 42, -42, 255, 65535, INT_MAX, INT_MIN, 123456789012LL, LLONG_MIN};
    const std::vector<std::string> lengths = {"hh", "h", "", "l", "ll", "z", "j", "t"};
    for(const std::string& flag : flags) {
        for(const std::string& width : widths) {
            for(const std::string& precision : precisions) {
                for(const std::string& length : lengths) {
                    for(char conversion : std::string("diouxX")) {
                        std::string format = "%" + flag + width + precision + length + conversion;
                        for(long long value : integers) {
                            // The argument's type has to match what the format reads. With no
                            // modifier, h or hh that is an int, because smaller types are promoted
                            // to int when passed through "...". The cast keeps the low 32 bits, so
                            // 123456789012 becomes -1097262572; both engines receive that same
                            // value.
                            if(length.empty() || length[0] == 'h') {
                                int narrow = static_cast<int>(value);
                                compare(ours(format.c_str(), narrow), libc(format.c_str(), narrow), format);
                            } else {
                                // l, ll, z, j and t are all 64 bits wide on the host.
                                compare(ours(format.c_str(), value), libc(format.c_str(), value), format);
                            }
                        }
                    }
                }
            }
        }
    }

    // The C standard leaves # and 0 undefined for %s and %c, and + and space concern signed
    // numbers only, so - is the one flag swept here.
    for(const std::string& flag : {std::string(""), std::string("-")}) {
        for(const std::string& width : widths) {
            for(const std::string& precision : precisions) {
                std::string format = "%" + flag + width + precision + "s";
                for(const char* value : {"", "a", "hello", "a longer text"}) {
                    compare(ours(format.c_str(), value), libc(format.c_str(), value), format);
                }
            }
            // Built outside the precision loop, because a precision has no defined meaning for %c.
            std::string format = "%" + flag + width + "c";
            compare(ours(format.c_str(), 'x'), libc(format.c_str(), 'x'), format);
        }
    }

    // A fixed seed makes the generator produce the same values on every run, so a mismatch can be
    // repeated.
    std::mt19937_64 random(20240611);
    // The loop below picks from this list with i % 9, so that number must follow the number of
    // entries.
    const char* formats[] = {"%.17g", "%.20e", "%g", "%e", "%.3f", "%.0e", "%.40g", "%#.3g", "%.1g"};
    for(int i = 0; i < 20000; i++) {
        // Random bits reinterpreted as a double spread the values over the whole exponent range,
        // including very large and very small numbers, and now and then a subnormal, an infinity
        // or a NaN. A random number from a plain range would hardly reach these.
        uint64_t bits = random();
        double value;
        memcpy(&value, &bits, sizeof(value));
        const char* format = formats[i % 9];
        compare(ours(format, value), libc(format, value), format);
        // One value in twenty, 1000 in all, also goes through plain %f, where large exponents
        // print hundreds of digits.
        if(i % 20 == 0) {
            compare(ours("%f", value), libc("%f", value), "%f");
        }
        // Values of the size the system prints.
        double small = static_cast<double>(random() % 100000000) / std::pow(10.0, static_cast<double>(random() % 12));
        // small is an integer below 10^8 divided by a power of ten from 10^0 to 10^11, so 12345678
        // over 10^4 is tried as 1234.5678.
        for(const char* f : {"%.3f", "%.2f", "%f", "%g", "%.10g"}) {
            compare(ours(f, small), libc(f, small), f);
        }
    }
    // Guards against loops that run empty, which would otherwise pass without comparing anything.
    // The sweeps add up to 68376 double, 177408 integer, 232 text and 121000 random comparisons.
    EXPECT_GT(compared, 100000u);
}

// The size given to the call and the ten bytes expected in the buffer afterwards.
struct TruncationCase {
    size_t size;
    const char* buffer; // then the guard bytes
};

class PrintfTruncationTest : public testing::TestWithParam<TruncationCase> {};

// The result is the full length; at most size - 1 bytes and a terminator are
// written, nothing beyond.
TEST_P(PrintfTruncationTest, CutsAndTerminates) {
    const TruncationCase c = GetParam();
    char buffer[16];
    // Fills the buffer with a known byte, so that a write past the allowed size shows up as a
    // missing '#'.
    memset(buffer, '#', sizeof(buffer));
    // "abcd" and "56" make 6 characters, and the result stays 6 however small the size is.
    EXPECT_EQ(vorn_host_snprintf(buffer, c.size, "%s%d", "abcd", 56), 6);
    // Both strings are built with an explicit length of 10; without it they would end at the first
    // zero byte and the guard bytes would go unchecked.
    EXPECT_EQ(std::string(buffer, 10), std::string(c.buffer, 10));
}

// The full text needs 7 bytes with its terminator. Size 0 writes nothing at all, size 1 only the
// terminator, size 6 loses the last digit, size 7 fits exactly, and size 8 must leave its spare
// byte alone.
INSTANTIATE_TEST_SUITE_P(
    Sizes,
    PrintfTruncationTest,
    testing::Values(
        TruncationCase{0, "##########"},
        TruncationCase{1, "\0#########"},
        TruncationCase{2, "a\0########"},
        TruncationCase{5, "abcd\0#####"},
        TruncationCase{6, "abcd5\0####"},
        TruncationCase{7, "abcd56\0###"},
        TruncationCase{8, "abcd56\0###"}
    )
);

TEST(Printf, ANullBufferOfSizeZeroOnlyCounts) {
    // "0003.142" has 8 characters, then come 1 for the bar and 3 for "abc": 12.
    EXPECT_EQ(vorn_host_snprintf(nullptr, 0, "%08.3f|%s", 3.14159, "abc"), 12);
}

TEST(Printf, SprintfHasNoLimit) {
    std::vector<char> buffer(5000, '#');
    // 4000 padded characters, the bar and "end" make 4004. The terminator lands at index 4004, so
    // index 4005 is the first byte that must stay untouched.
    EXPECT_EQ(vorn_host_sprintf(buffer.data(), "%4000d|%s", 1, "end"), 4004);
    EXPECT_EQ(std::string(buffer.data()), std::string(3999, ' ') + "1|end");
    EXPECT_EQ(buffer[4005], '#');
}

// Run-time format errors give -1 with the text formatted up to the error.
// The formats are not literals, so the compiler cannot refuse them first.
TEST(Printf, FormatErrors) {
    struct Case {
        std::string format;
        const char* written;
    };
    // Covers an unknown conversion, a format that ends after %, conversions and length modifiers
    // the engine refuses, and a width and a precision of 2147483648, one more than INT_MAX.
    const Case cases[] = {
        {"ab%y", "ab"},
        {"ab%", "ab"},
        {"%n", ""},
        {"%Lf", ""},
        {"%lc", ""},
        {"%ls", ""},
        {"%hp", ""},
        {"x%2147483648d", "x"},
        {"%.2147483648f", ""},
    };
    for(const Case& c : cases) {
        char buffer[32];
        memset(buffer, '#', sizeof(buffer));
        const char* format = c.format.c_str();
        int target = 7;
        // Every case gets the address of target, which only %n could use to store something. That
        // target is still 7 afterwards shows that %n is refused without a write.
        EXPECT_EQ(vorn_host_snprintf(buffer, sizeof(buffer), format, &target), -1) << c.format;
        // The text is terminated even on failure, so what came before the error can be read as a
        // normal string.
        EXPECT_STREQ(buffer, c.written) << c.format;
        EXPECT_EQ(target, 7);
    }
    // Out of the compiler's sight, which would refuse these lengths.
    const char* volatile star = "%*d";
    // A negative width means left-aligned with its absolute value, but the absolute value of
    // INT_MIN does not fit in an int. Size 0 makes the calls from here on count without writing.
    EXPECT_EQ(vorn_host_snprintf(nullptr, 0, star, INT_MIN, 1), -1);
    // Longer than INT_MAX in total.
    const char* volatile huge = "%2147483647d%d";
    // 2147483647 characters for the first number and 1 for the second exceed INT_MAX by one.
    EXPECT_EQ(vorn_host_snprintf(nullptr, 0, huge, 1, 2), -1);
    const char* volatile largest = "%2147483646d%d";
    // One column less gives 2147483646 + 1, exactly INT_MAX, which is still a valid result.
    // Together with the call above this pins the limit from both sides.
    EXPECT_EQ(vorn_host_snprintf(nullptr, 0, largest, 1, 2), INT_MAX);
}

// Formats into buffer while excluding the first excluded_size bytes of that same buffer as a
// source for text arguments. Reading from there would mean reading the output as it is being
// written.
__attribute__((format(printf, 4, 5))) int
format_excluding(char* buffer, size_t size, size_t excluded_size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vorn_printf_vformat(buffer, size, buffer, excluded_size, format, args);
    va_end(args);
    return result;
}

// An argument inside the excluded range stops the formatting before it is
// read; text just outside it is fine.
TEST(Printf, AnExcludedArgumentStops) {
    char buffer[32] = "0123456789";
    char after[8] = "after";
    // buffer + 15 is the last of the 16 excluded bytes. The "x" in front is already written by
    // then, but the "y" after the argument is not.
    EXPECT_EQ(format_excluding(buffer, 16, 16, "x%sy", buffer + 15), VORN_PRINTF_EXCLUDED_ARGUMENT);
    EXPECT_STREQ(buffer, "x");
    // buffer + 16 is the first byte past the range. It is zero from the initializer, so the
    // argument is an empty string and the result is 0.
    EXPECT_EQ(format_excluding(buffer, 16, 16, "%s", buffer + 16), 0);
    // %p prints the address without reading through it, so a pointer into the range is allowed.
    EXPECT_GT(format_excluding(buffer, 16, 16, "%p", static_cast<void*>(buffer + 1)), 0);
    strcpy(buffer + 20, "tail");
    // The text at offset 20 lies in the same array but outside the range. The output takes 10
    // characters and a terminator, 11 bytes, and so does not reach it.
    EXPECT_EQ(format_excluding(buffer, 16, 16, "%s|%s", buffer + 20, after), 10);
    EXPECT_STREQ(buffer, "tail|after");
    // A null pointer lies outside the range and prints as "(null)", 6 characters.
    EXPECT_EQ(format_excluding(buffer, 16, 16, "%s", kNullText), 6);
}

// System code calling snprintf, sprintf and vsnprintf reaches this engine,
// while the same names here reach the C library: the two differ in how they
// show a NULL pointer.
TEST(Printf, SystemCodeReachesTheSystemEngine) {
    char system[16];
    char library[16];
    EXPECT_EQ(printf_probe_snprintf(system, sizeof(system), nullptr), 3);
    EXPECT_STREQ(system, "0x0");
    EXPECT_EQ(printf_probe_sprintf(system, nullptr), 3);
    EXPECT_STREQ(system, "0x0");
    EXPECT_EQ(printf_probe_vsnprintf(system, sizeof(system), "%p|%d", static_cast<void*>(nullptr), 7), 5);
    EXPECT_STREQ(system, "0x0|7");
    // "(nil)" is how glibc prints a null pointer. The sweep against the C library leaves out %p,
    // where the two differ by design.
    snprintf(library, sizeof(library), "%p", static_cast<void*>(nullptr));
    EXPECT_STREQ(library, "(nil)");
}

} // namespace
