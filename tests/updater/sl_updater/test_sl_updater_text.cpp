// The prompt matcher and the limit on unmatched text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sl_updater_i.h"
#include <vorn/core/string.h>

namespace {

// Calls the text functions directly on strings, with no device, peer or scheduler. The find cases
// fix the position returned for a prompt, or SIZE_MAX when it is not there; the match test adds
// what happens to the buffer afterwards. The limit cases check how much of an overlong buffer is
// kept, and the last test joins the two: a prompt cut off by the limit's timing must still match
// once its rest arrives.
struct FindCase {
    const char* name;
    std::string text;
    const char* prompt;
    size_t position;
};

class SlUpdaterPromptFindTest : public testing::TestWithParam<FindCase> {};

// The text goes in with its length, so NUL bytes inside it count as ordinary characters.
TEST_P(SlUpdaterPromptFindTest, FindsThePromptAnywhere) {
    const FindCase& c = GetParam();
    EXPECT_EQ(sl_updater_prompt_find(c.text.data(), c.text.size(), c.prompt), c.position);
}

// In the menu text the prompt follows 2 + 8 + 2 = 12 bytes.
INSTANTIATE_TEST_SUITE_P(
    Texts,
    SlUpdaterPromptFindTest,
    testing::Values(
        FindCase{"Whole", "Enter 'U'", "Enter 'U'", 0},
        FindCase{"InMenuText", "\r\nboot 1.2\r\nEnter 'U' to go on", "Enter 'U'", 12},
        FindCase{"AfterNulBytes", std::string("\0\0Enter 'U'", 11), "Enter 'U'", 2},
        FindCase{"CutShort", "Enter '", "Enter 'U'", SIZE_MAX},
        FindCase{"Empty", "", "Enter 'U'", SIZE_MAX},
        FindCase{"TrailingBlankNeeded", "Send NWP firmware(*.rps)", "Send NWP firmware(*.rps) ", SIZE_MAX},
        FindCase{"CaseMatters", "enter 'u'", "Enter 'U'", SIZE_MAX}
    ),
    [](const testing::TestParamInfo<FindCase>& info) { return std::string(info.param.name); }
);

std::string text_of(const VornString* string) {
    return std::string(vorn_string_get_cstr(string), vorn_string_size(string));
}

TEST(SlUpdaterPromptMatch, MatchEmptiesTheText) {
    VornString* rx = vorn_string_alloc_set_str("menu\r\nEnter Next Command\r\nmore");
    EXPECT_FALSE(sl_updater_prompt_match(rx, "Enter M4 Image No(1-f)"));
    // A miss leaves all 30 bytes in place, so the next prompt can be tried on the same text.
    EXPECT_EQ(vorn_string_size(rx), 30u);
    EXPECT_TRUE(sl_updater_prompt_match(rx, "Enter Next Command"));
    // The text after the prompt goes too, not just the part up to it.
    EXPECT_TRUE(vorn_string_empty(rx));
    vorn_string_free(rx);
}

// Up to the limit nothing is dropped; beyond it the last bytes stay, enough
// for the start of the longest prompt.
struct LimitCase {
    size_t size;
    size_t kept;
};

class SlUpdaterTextLimitTest : public testing::TestWithParam<LimitCase> {};

TEST_P(SlUpdaterTextLimitTest, KeepsTheTail) {
    const LimitCase c = GetParam();
    std::string text;
    // Cycling letters make a tail taken from a slightly wrong offset differ from the expected one.
    for(size_t i = 0; i < c.size; i++) {
        text += static_cast<char>('a' + i % 26);
    }
    VornString* rx = vorn_string_alloc();
    vorn_string_set_strn(rx, text.data(), text.size());
    sl_updater_rx_text_limit(rx);
    // kept must not exceed size, or the subtraction wraps and substr throws.
    EXPECT_EQ(text_of(rx), text.substr(text.size() - c.kept));
    vorn_string_free(rx);
}

// One byte over the limit already cuts down to the shorter keep length, not back to the limit.
INSTANTIATE_TEST_SUITE_P(
    Sizes,
    SlUpdaterTextLimitTest,
    testing::Values(
        LimitCase{0, 0},
        LimitCase{SL_UPDATER_RX_TEXT_LIMIT, SL_UPDATER_RX_TEXT_LIMIT},
        LimitCase{SL_UPDATER_RX_TEXT_LIMIT + 1, SL_UPDATER_RX_TEXT_KEEP},
        LimitCase{5000, SL_UPDATER_RX_TEXT_KEEP}
    )
);

TEST(SlUpdaterTextLimit, KeepsEnoughForThePromptsStart) {
    static_assert(sizeof("Baud Rate was updated successfully!") - 1 < SL_UPDATER_RX_TEXT_KEEP);
    VornString* rx = vorn_string_alloc();
    // The 21 bytes of the prompt received so far end a text of 2021; they must survive the cut for
    // the remaining 14 to complete it.
    std::string text = std::string(2000, '.') + "Baud Rate was updated";
    vorn_string_set_strn(rx, text.data(), text.size());
    sl_updater_rx_text_limit(rx);
    vorn_string_cat_str(rx, " successfully!");
    EXPECT_TRUE(sl_updater_prompt_match(rx, "Baud Rate was updated successfully!"));
    vorn_string_free(rx);
}

} // namespace
