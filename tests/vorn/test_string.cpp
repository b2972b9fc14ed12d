#include <gtest/gtest.h>

#include <string>

#include "core/string.h"

namespace {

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
}

TEST_F(StringTest, SetAndAppend) {
    vorn_string_set_str(s, "abc");
    vorn_string_cat_str(s, "");
    vorn_string_cat_str(s, "defgh");
    EXPECT_STREQ(vorn_string_get_cstr(s), "abcdefgh");
    EXPECT_EQ(vorn_string_size(s), 8u);
    vorn_string_set_str(s, "x");
    EXPECT_STREQ(vorn_string_get_cstr(s), "x");
    EXPECT_FALSE(vorn_string_empty(s));
}

TEST_F(StringTest, AppendOwnText) {
    std::string expected = "abcdefghij";
    vorn_string_set_str(s, expected.c_str());
    for(int i = 0; i < 4; i++) {
        vorn_string_cat_str(s, vorn_string_get_cstr(s));
        expected += expected;
    }
    EXPECT_EQ(vorn_string_get_cstr(s), expected);
    EXPECT_EQ(vorn_string_size(s), 160u);
}

TEST_F(StringTest, PrintfReplacesAndReturnsTheLength) {
    vorn_string_set_str(s, "old");
    EXPECT_EQ(vorn_string_printf(s, "%s-%05d-%x", "twenty chars", 42, 0xab), 21);
    EXPECT_STREQ(vorn_string_get_cstr(s), "twenty chars-00042-ab");
    EXPECT_EQ(vorn_string_printf(s, "%s", ""), 0);
    EXPECT_TRUE(vorn_string_empty(s));
}

TEST_F(StringTest, CatPrintfReturnsTheAppendedLength) {
    vorn_string_set_str(s, "/ext");
    EXPECT_EQ(vorn_string_cat_printf(s, "/%s/%u", "a", 12u), 5);
    EXPECT_STREQ(vorn_string_get_cstr(s), "/ext/a/12");
}

TEST_F(StringTest, ResetEmpties) {
    vorn_string_set_str(s, "some longer text");
    vorn_string_reset(s);
    EXPECT_STREQ(vorn_string_get_cstr(s), "");
    vorn_string_cat_str(s, "again");
    EXPECT_STREQ(vorn_string_get_cstr(s), "again");
}

TEST(String, AllocForms) {
    VornString* copy = vorn_string_alloc_set_str("copy");
    VornString* formatted = vorn_string_alloc_printf("%lu %s", 1523ul, "tick");
    EXPECT_STREQ(vorn_string_get_cstr(copy), "copy");
    EXPECT_STREQ(vorn_string_get_cstr(formatted), "1523 tick");
    vorn_string_free(copy);
    vorn_string_free(formatted);
}

TEST(StringDeathTest, NullArgumentsCrash) {
    EXPECT_EXIT(vorn_string_get_cstr(nullptr), testing::ExitedWithCode(2), "");
    EXPECT_EXIT(
        {
            VornString* s = vorn_string_alloc();
            vorn_string_set_str(s, nullptr);
        },
        testing::ExitedWithCode(2),
        ""
    );
}

} // namespace
