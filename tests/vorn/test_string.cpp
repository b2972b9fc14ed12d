/*
 * Checks the VornString functions by comparing their text, length, capacity and heap use with
 * fixed expectations. The work is mostly table-driven: a case struct holds a name, a starting
 * text, an operation or arguments and the expected outcome, and a TEST_P body builds a string from
 * it, applies the operation, compares and frees. Tests that need one plain empty string share a
 * fixture. Calls that break a precondition run in a child process, since they end the process, and
 * are judged by exit code and log text. Capacities count the terminator, so the inline limit of 7
 * means six characters.
 */
#include <gtest/gtest.h>

#include <kernel/kernel.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "log_capture.h"
#include <vorn/core/memmgr.h>
#include <vorn/core/string.h>
#include <vorn/vorn.h>

namespace {

// gtest builds the test name from this, so the name fields of one table must be distinct and hold
// only letters, digits and underscores.
template <class Case> std::string case_name(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// gtest finds this overload by argument-dependent lookup, because the case structs live in the
// same namespace. A failing case is then printed by its name instead of as raw bytes. The
// constraint keeps the template away from types without a name member, which would otherwise fail
// to compile here.
template <class Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// gtest constructs a new fixture object for each test, so a test starts with its own empty string
// and no capacity carried over from the test before.
class StringTest : public testing::Test {
  protected:
    void SetUp() override {
        s = vorn_string_alloc();
    }
    void TearDown() override {
        vorn_string_free(s);
    }
    VornString* s = nullptr;
};

TEST_F(StringTest, NewStringIsEmpty) {
    EXPECT_STREQ(vorn_string_get_cstr(s), "");
    EXPECT_TRUE(vorn_string_empty(s));
    EXPECT_EQ(vorn_string_size(s), 0u);
    // The inline storage counts its terminator: six characters plus the zero byte make 7.
    EXPECT_EQ(vorn_string_capacity(s), 7u);
}

// Inline text costs no heap block; a heap buffer is a block of the system
// heap (the string library allocates from it) and goes back on reset.
struct StorageCase {
    const char* name;
    const char* text;
    // Counts the terminator, so it is larger than the longest text that fits.
    size_t capacity;
    bool heap;
};

class StringStorageTest : public testing::TestWithParam<StorageCase> {};

TEST_P(StringStorageTest, ShortTextStaysInsideTheObject) {
    const StorageCase c = GetParam();
    VornString* s = vorn_string_alloc();
    // Taken after the string object exists, so that the object's own block is not part of the
    // difference and only a text buffer can change the figure.
    size_t free_before = xPortGetFreeHeapSize();
    vorn_string_set_str(s, c.text);
    EXPECT_STREQ(vorn_string_get_cstr(s), c.text);
    EXPECT_EQ(vorn_string_capacity(s), c.capacity);
    if(c.heap) {
        EXPECT_LT(xPortGetFreeHeapSize(), free_before);
        // The heap may hand out a block larger than the request, so the capacity is a lower bound
        // for the usable size and not an exact match.
        EXPECT_GE(memmgr_heap_get_usable_size(vorn_string_get_cstr(s)), c.capacity);
    } else {
        EXPECT_EQ(xPortGetFreeHeapSize(), free_before);
    }
    // Reset gives the text buffer back but keeps the object, so the free size must return exactly
    // to the figure taken after the allocation.
    vorn_string_reset(s);
    EXPECT_EQ(xPortGetFreeHeapSize(), free_before);
    EXPECT_EQ(vorn_string_capacity(s), 7u);
    EXPECT_STREQ(vorn_string_get_cstr(s), "");
    vorn_string_free(s);
}

// Six characters need 7 bytes and stay inline; one more needs 8 and moves to the heap with 8 + 4 =
// 12. Twenty characters need 21 and get 21 + 10 = 31. SixBytes and SevenBytes therefore sit on the
// two sides of the boundary.
INSTANTIATE_TEST_SUITE_P(Texts, StringStorageTest, testing::Values(StorageCase{"Empty", "", 7, false}, StorageCase{"SixBytes", "abcdef", 7, false}, StorageCase{"SevenBytes", "abcdefg", 12, true}, StorageCase{"TwentyBytes", "abcdefghijklmnopqrst", 31, true}), case_name<StorageCase>);

// Appending one byte at a time: each growth goes to n + n / 2 for the
// capacity n it needed.
TEST_F(StringTest, GrowsByHalfAgain) {
    std::vector<std::pair<size_t, size_t>> growths; // length reached, capacity
    size_t capacity = vorn_string_capacity(s);
    for(size_t length = 1; length <= 100; length++) {
        vorn_string_push_back(s, static_cast<char>('a' + length % 26));
        // Only a change is recorded, so an unexpected extra growth shows up as an additional pair
        // and a skipped one as an absent pair.
        if(vorn_string_capacity(s) != capacity) {
            capacity = vorn_string_capacity(s);
            growths.emplace_back(length, capacity);
        }
    }
    // The seventh character needs 8 bytes and gives 8 + 4 = 12. Twelve characters no longer fit in
    // that, need 13 and give 13 + 6 = 19, with the halves rounded down. The last step needs 71 and
    // gives 71 + 35 = 106, which still holds the 100 characters and their terminator.
    const std::vector<std::pair<size_t, size_t>> expected = {
        {7, 12},
        {12, 19},
        {19, 30},
        {30, 46},
        {46, 70},
        {70, 106},
    };
    EXPECT_EQ(growths, expected);
    EXPECT_EQ(vorn_string_size(s), 100u);
}

// Editing never gives capacity back; reserve sets it (never below length + 1,
// inline up to 7) and reset returns to inline storage.
struct CapacityCase {
    const char* name;
    const char* text;
    // Takes the string under test and changes it in place; the test body keeps ownership and frees
    // it.
    std::function<void(VornString*)> op;
    size_t capacity;
    const char* result;
};

class StringCapacityTest : public testing::TestWithParam<CapacityCase> {};

TEST_P(StringCapacityTest, Capacity) {
    const CapacityCase& c = GetParam();
    VornString* s = vorn_string_alloc_set_str(c.text);
    c.op(s);
    EXPECT_EQ(vorn_string_capacity(s), c.capacity);
    // The text is checked along with the capacity, because a move between inline and heap storage
    // has to carry the characters across.
    EXPECT_STREQ(vorn_string_get_cstr(s), c.result);
    vorn_string_free(s);
}

// Twenty characters and a terminator need 21 bytes, which the half-again rule turns into 31, well
// above what the shortening cases need afterwards.
const char kTwenty[] = "abcdefghijklmnopqrst"; // capacity 31

// The shortening operations must still report 31, the capacity of the starting text. Reserve takes
// its number as it is, without adding half: 100 gives 100 and 25 gives 25. Its floor is the text
// plus terminator, so reserving 0 for twenty characters gives 21. Reserving 8 is the smallest
// request that leaves inline storage.
INSTANTIATE_TEST_SUITE_P(
    Operations,
    StringCapacityTest,
    testing::Values(
        CapacityCase{"SetShorter", kTwenty, [](VornString* s) { vorn_string_set_str(s, "ab"); }, 31, "ab"},
        CapacityCase{"Left", kTwenty, [](VornString* s) { vorn_string_left(s, 1); }, 31, "a"},
        CapacityCase{"Right", kTwenty, [](VornString* s) { vorn_string_right(s, 19); }, 31, "t"},
        CapacityCase{"Trim", kTwenty, [](VornString* s) { vorn_string_trim(s, "abcdefghijklmnopqrs"); }, 31, "t"},
        CapacityCase{"PrintfShorter", kTwenty, [](VornString* s) { vorn_string_printf(s, "%d", 1); }, 31, "1"},
        CapacityCase{"ReplaceShorter", kTwenty, [](VornString* s) { vorn_string_replace_at(s, 0, 20, "x"); }, 31, "x"},
        CapacityCase{"ReserveGrows", "abc", [](VornString* s) { vorn_string_reserve(s, 100); }, 100, "abc"},
        CapacityCase{"ReserveShrinks", kTwenty, [](VornString* s) { vorn_string_reserve(s, 25); }, 25, kTwenty},
        CapacityCase{"ReserveNotBelowLength", kTwenty, [](VornString* s) { vorn_string_reserve(s, 0); }, 21, kTwenty},
        CapacityCase{"ReserveSevenMovesInline", "abcdefg",
                     [](VornString* s) {
                         // Seven characters need 8 bytes, so a reserve of 7 could not go inline
                         // yet. Cutting the text to "abc" first leaves it in its heap buffer of
                         // 12, and the reserve then moves it back into the object.
                         vorn_string_left(s, 3);
                         vorn_string_reserve(s, 7);
                     },
                     7, "abc"},
        CapacityCase{"ReserveEightMovesToHeap", "abc", [](VornString* s) { vorn_string_reserve(s, 8); }, 8, "abc"},
        CapacityCase{"ResetGoesInline", kTwenty, [](VornString* s) { vorn_string_reset(s); }, 7, ""}
    ),
    case_name<CapacityCase>
);

// Editing operations: initial text, operation, resulting text.
struct EditCase {
    const char* name;
    const char* text;
    std::function<void(VornString*)> op;
    const char* result;
};

class StringEditTest : public testing::TestWithParam<EditCase> {};

TEST_P(StringEditTest, Edits) {
    const EditCase& c = GetParam();
    VornString* s = vorn_string_alloc_set_str(c.text);
    c.op(s);
    EXPECT_STREQ(vorn_string_get_cstr(s), c.result);
    // Compares the reported size with the length found by scanning the text, so an edit that
    // writes the right characters but miscounts them fails here.
    EXPECT_EQ(vorn_string_size(s), strlen(c.result));
    vorn_string_free(s);
}

// Supplies a second string for the table's lambdas, which capture nothing. One object is created
// on first use and kept for the life of the process; a later call overwrites its text, so two
// results cannot be held at the same time.
VornString* other_string(const char* text) {
    static VornString* other = nullptr;
    if(!other) {
        other = vorn_string_alloc();
    }
    vorn_string_set_str(other, text);
    return other;
}

// The count given to right is the number of characters dropped from the front: 2 turns "abcdef"
// into "cdef". The cases with the string's own text need the source to survive the edit.
// CatOwnSuffixRealloc goes from 20 to 35 characters, past capacity 31, so the buffer its argument
// points into is outgrown during the call. ReplaceShorterWithOwnTail keeps "0", drops "12345",
// inserts "89" and ends in "6789", although closing the gap moves the bytes the argument refers
// to.
INSTANTIATE_TEST_SUITE_P(
    Operations,
    StringEditTest,
    testing::Values(
        EditCase{"RightTwo", "abcdef", [](VornString* s) { vorn_string_right(s, 2); }, "cdef"},
        EditCase{"RightBeyond", "abcdef", [](VornString* s) { vorn_string_right(s, 10); }, ""},
        EditCase{"RightLength", "abcdef", [](VornString* s) { vorn_string_right(s, 6); }, ""},
        EditCase{"RightZero", "abcdef", [](VornString* s) { vorn_string_right(s, 0); }, "abcdef"},
        EditCase{"LeftBeyond", "abcdef", [](VornString* s) { vorn_string_left(s, 10); }, "abcdef"},
        EditCase{"LeftTwo", "abcdef", [](VornString* s) { vorn_string_left(s, 2); }, "ab"},
        EditCase{"LeftZero", "abcdef", [](VornString* s) { vorn_string_left(s, 0); }, ""},
        EditCase{"TrimBothEnds", "  x y \r\n", [](VornString* s) { vorn_string_trim(s, " \n\r\t"); }, "x y"},
        EditCase{"TrimBlanksOnly", "      ", [](VornString* s) { vorn_string_trim(s, " \n\r\t"); }, ""},
        EditCase{"TrimNothing", "x\ty", [](VornString* s) { vorn_string_trim(s, " \n\r\t"); }, "x\ty"},
        EditCase{"TrimEmptySet", " x ", [](VornString* s) { vorn_string_trim(s, ""); }, " x "},
        EditCase{"ReplaceLonger", "/ext/a", [](VornString* s) { vorn_string_replace_at(s, 5, 1, "xyz"); }, "/ext/xyz"},
        EditCase{"ReplaceShorter", "/ext/a", [](VornString* s) { vorn_string_replace_at(s, 0, 4, ""); }, "/a"},
        EditCase{"ReplaceSameLength", "/ext/a", [](VornString* s) { vorn_string_replace_at(s, 1, 3, "bkp"); }, "/bkp/a"},
        EditCase{"ReplaceInsertAtEnd", "/ext/a", [](VornString* s) { vorn_string_replace_at(s, 6, 0, "/b"); }, "/ext/a/b"},
        EditCase{"ReplaceGrowsToHeap", "ab", [](VornString* s) { vorn_string_replace_at(s, 1, 0, "0123456789"); },
                 "a0123456789b"},
        EditCase{"PushBack", "abcdef", [](VornString* s) { vorn_string_push_back(s, 'g'); }, "abcdefg"},
        EditCase{"CatEmpty", "abc", [](VornString* s) { vorn_string_cat_str(s, ""); }, "abc"},
        EditCase{"CatToHeap", "abc", [](VornString* s) { vorn_string_cat_str(s, "defgh"); }, "abcdefgh"},
        EditCase{"CatString", "ab", [](VornString* s) { vorn_string_cat(s, other_string("cd")); }, "abcd"},
        EditCase{"CatItself", "abcdef", [](VornString* s) { vorn_string_cat(s, s); }, "abcdefabcdef"},
        EditCase{"SetString", "ab", [](VornString* s) { vorn_string_set(s, other_string("long text")); }, "long text"},
        EditCase{"SetItself", "abcdefgh", [](VornString* s) { vorn_string_set(s, s); }, "abcdefgh"},
        EditCase{"SetStrnShorter", "", [](VornString* s) { vorn_string_set_strn(s, "abcdef", 3); }, "abc"},
        EditCase{"SetStrnLonger", "", [](VornString* s) { vorn_string_set_strn(s, "abc", 10); }, "abc"},
        // A C string from the string's own text.
        EditCase{"SetOwnSuffixInline", "abcdef", [](VornString* s) { vorn_string_set_str(s, vorn_string_get_cstr(s) + 2); },
                 "cdef"},
        EditCase{"SetOwnSuffixHeap", kTwenty, [](VornString* s) { vorn_string_set_str(s, vorn_string_get_cstr(s) + 15); },
                 "pqrst"},
        EditCase{"SetOwnText", kTwenty, [](VornString* s) { vorn_string_set_str(s, vorn_string_get_cstr(s)); }, kTwenty},
        EditCase{"CatOwnInlineToHeap", "abcdef", [](VornString* s) { vorn_string_cat_str(s, vorn_string_get_cstr(s)); },
                 "abcdefabcdef"},
        EditCase{"CatOwnSuffixRealloc", kTwenty,
                 [](VornString* s) { vorn_string_cat_str(s, vorn_string_get_cstr(s) + 5); },
                 "abcdefghijklmnopqrstfghijklmnopqrst"},
        EditCase{"ReplaceWithOwnTail", "/ext/a", [](VornString* s) { vorn_string_replace_at(s, 0, 1, vorn_string_get_cstr(s) + 1); },
                 "ext/aext/a"},
        EditCase{"ReplaceWithOwnText", "abcdefgh",
                 [](VornString* s) { vorn_string_replace_at(s, 2, 2, vorn_string_get_cstr(s)); },
                 "ababcdefghefgh"},
        EditCase{"ReplaceShorterWithOwnTail", "0123456789",
                 [](VornString* s) { vorn_string_replace_at(s, 1, 5, vorn_string_get_cstr(s) + 8); },
                 "0896789"},
        // The formatted forms.
        EditCase{"PrintfReplaces", "old", [](VornString* s) { vorn_string_printf(s, "%s-%05d-%x", "abc", 42, 0xab); },
                 "abc-00042-ab"},
        EditCase{"CatPrintfOwnText", "abcdef", [](VornString* s) { vorn_string_cat_printf(s, "[%s]", vorn_string_get_cstr(s)); },
                 "abcdef[abcdef]"}
    ),
    case_name<EditCase>
);

// Doubles the text by appending it to itself, with lengths 10, 20, 40, 80 and 160. The starting
// capacity is 11 + 5 = 16 and each pass needs more than it has (21, 41, 81, 161), so the source
// lies in a buffer being outgrown every time.
TEST_F(StringTest, AppendOwnTextRepeatedly) {
    std::string expected = "abcdefghij";
    vorn_string_set_str(s, expected.c_str());
    for(int i = 0; i < 4; i++) {
        // The pointer is fetched anew in each pass, because the append before may have moved the
        // text to another buffer.
        vorn_string_cat_str(s, vorn_string_get_cstr(s));
        expected += expected;
    }
    // With a std::string on one side this compares characters; two C strings here would compare
    // addresses.
    EXPECT_EQ(vorn_string_get_cstr(s), expected);
    EXPECT_EQ(vorn_string_size(s), 160u);
}

// The result counts characters without the terminator: 17 from the first argument and 3 digits
// make 20. The capacity follows the same rule as a plain set, 21 + 10 = 31.
TEST_F(StringTest, PrintfOfTwentyBytesIntoAnEmptyString) {
    EXPECT_EQ(vorn_string_printf(s, "%s%d", "0123456789abcdefg", 123), 20);
    EXPECT_STREQ(vorn_string_get_cstr(s), "0123456789abcdefg123");
    EXPECT_EQ(vorn_string_size(s), 20u);
    EXPECT_EQ(vorn_string_capacity(s), 31u);
}

// Six digits and the terminator use the 7 inline bytes completely, so one byte too many in the
// size calculation would show as a larger capacity.
TEST_F(StringTest, PrintfExactlyFillingTheInlineStorage) {
    EXPECT_EQ(vorn_string_printf(s, "%d", 123456), 6);
    EXPECT_STREQ(vorn_string_get_cstr(s), "123456");
    EXPECT_EQ(vorn_string_capacity(s), 7u);
    // An empty result is a success that returns 0, unlike a format error, which is negative.
    EXPECT_EQ(vorn_string_printf(s, "%s", ""), 0);
    EXPECT_TRUE(vorn_string_empty(s));
}

// The old text does not survive a failed format: the string ends up empty but still terminated and
// usable. A caller that ignores the negative result finds no trace of "some text".
TEST_F(StringTest, PrintfFormatErrorEmptiesTheString) {
    vorn_string_set_str(s, "some text");
    const char* bad = "value %y";
    EXPECT_LT(vorn_string_printf(s, bad, 1), 0);
    EXPECT_TRUE(vorn_string_empty(s));
    EXPECT_STREQ(vorn_string_get_cstr(s), "");
}

// The return value covers the new part alone: "/a/12" is 5 characters, while the whole string has
// 9.
TEST_F(StringTest, CatPrintfReturnsTheAppendedLength) {
    vorn_string_set_str(s, "/ext");
    EXPECT_EQ(vorn_string_cat_printf(s, "/%s/%u", "a", 12u), 5);
    EXPECT_STREQ(vorn_string_get_cstr(s), "/ext/a/12");
}

// Both forms give the caller a string of its own to free, with the text already in place.
TEST(String, AllocForms) {
    VornString* copy = vorn_string_alloc_set_str("copy");
    VornString* formatted = vorn_string_alloc_printf("%lu %s", 1523ul, "tick");
    EXPECT_STREQ(vorn_string_get_cstr(copy), "copy");
    EXPECT_STREQ(vorn_string_get_cstr(formatted), "1523 tick");
    vorn_string_free(copy);
    vorn_string_free(formatted);
}

TEST(String, GetChar) {
    VornString* s = vorn_string_alloc_set_str("abc");
    EXPECT_EQ(vorn_string_get_char(s, 0), 'a');
    // Index 2 is the last one allowed for three characters; index 3 would be the terminator and
    // crashes, as GetCharAtLength expects.
    EXPECT_EQ(vorn_string_get_char(s, 2), 'c');
    vorn_string_free(s);
}

enum class Search { Str, Char, RChar };

struct SearchCase {
    const char* name;
    const char* text;
    Search kind;
    const char* needle; // the first byte for the char searches
    // Index at which the search begins; it may equal the length, where there is nothing left to
    // match, but may not exceed it.
    size_t start;
    // Counted from the beginning of the text and not from start, or kFail when there is no match.
    size_t expected;
};

class StringSearchTest : public testing::TestWithParam<SearchCase> {};

TEST_P(StringSearchTest, Finds) {
    const SearchCase c = GetParam();
    VornString* s = vorn_string_alloc_set_str(c.text);
    // Picks the function by kind. The character searches read needle[0], so their rows need a
    // needle of at least one character.
    size_t found = c.kind == Search::Str    ? vorn_string_search_str(s, c.needle, c.start)
                   : c.kind == Search::Char ? vorn_string_search_char(s, c.needle[0], c.start)
                                            : vorn_string_search_rchar(s, c.needle[0], c.start);
    EXPECT_EQ(found, c.expected);
    vorn_string_free(s);
}

constexpr size_t kFail = VORN_STRING_FAILURE;

// The slashes of "/ext/a/b" are at 0, 4 and 6. The reverse search looks from start to the end of
// the text and gives the last match there: start 0 and start 6 both find 6, and start 7 finds
// none. Start 8 equals the length and fails normally, while 9 crashes in the table further down.
// An empty needle matches where the search starts, so start 3 gives 3.
INSTANTIATE_TEST_SUITE_P(Searches, StringSearchTest, testing::Values(SearchCase{"RCharLastSlash", "/ext/a/b", Search::RChar, "/", 0, 6}, SearchCase{"RCharAtStart", "/ext/a/b", Search::RChar, "/", 6, 6}, SearchCase{"RCharAfterLast", "/ext/a/b", Search::RChar, "/", 7, kFail}, SearchCase{"RCharFromEnd", "/ext/a/b", Search::RChar, "/", 8, kFail}, SearchCase{"CharFirst", "/ext/a/b", Search::Char, "/", 1, 4}, SearchCase{"CharMissing", "/ext/a/b", Search::Char, "z", 0, kFail}, SearchCase{"CharFromEnd", "/ext/a/b", Search::Char, "b", 8, kFail}, SearchCase{"CharInEmpty", "", Search::Char, "a", 0, kFail}, SearchCase{"StrFound", "/ext/a/b", Search::Str, "a/", 0, 5}, SearchCase{"StrBeforeStart", "/ext/a/b", Search::Str, "ext", 2, kFail}, SearchCase{"StrAtStart", "/ext/a/b", Search::Str, "ext", 1, 1}, SearchCase{"StrFromEnd", "/ext/a/b", Search::Str, "b", 8, kFail}, SearchCase{"StrEmptyNeedle", "/ext/a/b", Search::Str, "", 3, 3}), case_name<SearchCase>);

struct CompareCase {
    const char* name;
    const char* text;
    const char* other;
    // Expected sign of text compared with other: 1, 0 or -1.
    int sign;
    bool starts;
    bool ends;
};

class StringCompareTest : public testing::TestWithParam<CompareCase> {};

// The tables fix the sign of a comparison and not its size, so a result is reduced to 1, 0 or -1.
// For -37 the two tests give 0 - 1 = -1.
int sign_of(int value) {
    return (value > 0) - (value < 0);
}

// The C string form and the VornString form of the comparison get the same content and must agree
// on the sign.
TEST_P(StringCompareTest, ComparesBytewise) {
    const CompareCase c = GetParam();
    VornString* s = vorn_string_alloc_set_str(c.text);
    VornString* other = vorn_string_alloc_set_str(c.other);
    EXPECT_EQ(sign_of(vorn_string_cmp_str(s, c.other)), c.sign);
    EXPECT_EQ(sign_of(vorn_string_cmp(s, other)), c.sign);
    EXPECT_EQ(vorn_string_start_with_str(s, c.other), c.starts);
    EXPECT_EQ(vorn_string_end_with_str(s, c.other), c.ends);
    vorn_string_free(s);
    vorn_string_free(other);
}

// An empty other text is both a prefix and a suffix of "abc". ".json" is longer than "json", so
// the suffix check has to refuse it before looking in front of the text. The byte 0xff must count
// as 255 and come after "a", which is 97; read as a signed char it would be -1 and sort before it.
INSTANTIATE_TEST_SUITE_P(Texts, StringCompareTest, testing::Values(CompareCase{"JsonSuffix", "a.json", ".json", 1, false, true}, CompareCase{"SuffixLongerThanText", "json", ".json", 1, false, false}, CompareCase{"EmptyOther", "abc", "", 1, true, true}, CompareCase{"BothEmpty", "", "", 0, true, true}, CompareCase{"Equal", "abc", "abc", 0, true, true}, CompareCase{"Prefix", "/ext/a", "/ext", 1, true, false}, CompareCase{"Less", "abc", "abd", -1, false, false}, CompareCase{"Shorter", "ab", "abc", -1, false, false}, CompareCase{"HighBytesAreUnsigned", "\xff", "a", 1, false, false}), case_name<CompareCase>);

// Crash texts: the failed condition; before the scheduler the origin is
// "[main] ".
struct CrashCase {
    const char* name;
    std::function<void()> op;
    const char* message;
};

class StringDeathTest : public testing::TestWithParam<CrashCase> {};

// EXPECT_EXIT runs the block in a child process and passes if that ends with code 2 and its stderr
// matches. An operation that returns normally fails the case. The kernel and library set up inside
// the block leave the parent's state alone.
TEST_P(StringDeathTest, Crashes) {
    const CrashCase& c = GetParam();
    EXPECT_EXIT(
        {
            kernel_init();
            vorn_init();
            log_to_stderr_visible();
            c.op();
        },
        testing::ExitedWithCode(2),
        log_exact_pattern(std::string("[CRASH][main] ") + c.message + "\r\n")
    );
}

// Makes the argument for a crash case in place. The string is not freed, because the case is
// expected to end its process.
VornString* with_text(const char* text) {
    return vorn_string_alloc_set_str(text);
}

// For "/ext/a" the size is 6. Position 5 is in range, but a length of 2 exceeds 6 - 5 = 1;
// position 7 fails the first half of the same condition. Testing the position first keeps the
// unsigned subtraction from wrapping around.
INSTANTIATE_TEST_SUITE_P(
    Violations,
    StringDeathTest,
    testing::Values(
        CrashCase{"NullString", [] { vorn_string_get_cstr(nullptr); }, "string != NULL"},
        CrashCase{"NullCString", [] { vorn_string_set_str(with_text(""), nullptr); }, "cstr != NULL"},
        CrashCase{"NullAppend", [] { vorn_string_cat_str(with_text(""), nullptr); }, "cstr != NULL"},
        CrashCase{"NullNeedle", [] { vorn_string_search_str(with_text("a"), nullptr, 0); }, "needle != NULL"},
        CrashCase{"NullTrimSet", [] { vorn_string_trim(with_text("a"), nullptr); }, "chars != NULL"},
        CrashCase{"SearchStrBeyondEnd", [] { vorn_string_search_str(with_text("/ext/a/b"), "a", 9); },
                  "start <= text_size(string)"},
        CrashCase{"SearchCharBeyondEnd", [] { vorn_string_search_char(with_text("/ext/a/b"), '/', 9); },
                  "start <= size"},
        CrashCase{"SearchRCharBeyondEnd", [] { vorn_string_search_rchar(with_text("/ext/a/b"), '/', 9); },
                  "start <= size"},
        CrashCase{"GetCharAtLength", [] { vorn_string_get_char(with_text("abc"), 3); }, "index < text_size(string)"},
        CrashCase{"ReplacePastEnd", [] { vorn_string_replace_at(with_text("/ext/a"), 5, 2, "x"); },
                  "pos <= size && len <= size - pos"},
        CrashCase{"ReplaceStartPastEnd", [] { vorn_string_replace_at(with_text("/ext/a"), 7, 0, "x"); },
                  "pos <= size && len <= size - pos"},
        CrashCase{"PrintfOwnTextInline",
                  [] {
                      VornString* s = with_text("abc");
                      // Unlike cat_printf, which accepts the string's own text, printf refuses it;
                      // here the argument points into the inline storage.
                      vorn_string_printf(s, "%s!", vorn_string_get_cstr(s));
                  },
                  "vorn_string_printf argument is the string's own text"},
        CrashCase{"PrintfOwnTextHeap",
                  [] {
                      VornString* s = with_text("some longer text");
                      // The argument points five characters into a heap text, so the check has to
                      // cover the buffer's range and not just its first address.
                      vorn_string_printf(s, "%d %s", 1, vorn_string_get_cstr(s) + 5);
                  },
                  "vorn_string_printf argument is the string's own text"},
        CrashCase{"BrokenTerminator",
                  [] {
                      VornString* s = with_text("abc");
                      // Index 3 is the terminator of "abc". Overwriting it goes through a plain
                      // pointer and raises nothing itself; the size call that follows checks the
                      // terminator and crashes.
                      const_cast<char*>(vorn_string_get_cstr(s))[3] = 'x';
                      vorn_string_size(s);
                  },
                  "storage_text(string)[size] == '\\0'"}
    ),
    case_name<CrashCase>
);

} // namespace
