/*
 * Checks version records in three steps: the fields of the record built into the program, the
 * accessors that read a given record or fall back to the built-in one, and the text
 * vantrel_print_version logs. The fixed record `other` serves the accessor and the print tests, so
 * a value it carries can be told from the build's own. The print cases run inside a scenario, with
 * a LogCapture attached around the call to collect the log pieces.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "log_capture.h"
#include "vorn_scenario.h"
#include <version/version.h>
#include <vorn/core/log.h>
#include <vorn/vantrel.h>

namespace {

TEST(Version, OwnRecord) {
    const Version* v = version_get();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->magic, 0xBE40);
    EXPECT_EQ(v->major, 1);
    EXPECT_EQ(v->minor, 1);
    // regex_match must cover the whole string: exactly eight lower-case hex digits here, and at
    // least one character before " (RAM)" in the version below.
    EXPECT_TRUE(std::regex_match(v->git_hash, std::regex("[0-9a-f]{8}"))) << v->git_hash;
    EXPECT_TRUE(std::regex_match(v->build_date, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}"))) << v->build_date;
    EXPECT_TRUE(std::regex_match(v->version, std::regex(".+ \\(RAM\\)"))) << v->version;
    EXPECT_STRNE(v->git_branch, "");
    EXPECT_EQ(v->target, 22);
    EXPECT_STREQ(v->firmware_origin, "Official");
    EXPECT_STRNE(v->git_origin, "");
}

const Version other = {
    .magic = 0xBE40,
    .major = 1,
    .minor = 1,
    .git_hash = "0123abcd",
    .git_branch = "feature",
    .build_date = "2026-01-02",
    .version = "9.9.9 (RAM)",
    .target = 7,
    .build_is_dirty = true,
    .firmware_origin = "Official",
    .git_origin = "elsewhere",
};

/* With NULL the accessors give the build's own values. */
TEST(Version, Accessors) {
    // Each pair holds the record passed in and the record whose fields must come back.
    const std::pair<const Version*, const Version*> cases[] = {
        {version_get(), version_get()},
        {nullptr, version_get()},
        {&other, &other},
    };
    for(const auto& [asked, expected] : cases) {
        EXPECT_STREQ(version_get_githash(asked), expected->git_hash);
        EXPECT_STREQ(version_get_gitbranch(asked), expected->git_branch);
        EXPECT_STREQ(version_get_builddate(asked), expected->build_date);
        EXPECT_STREQ(version_get_version(asked), expected->version);
        EXPECT_EQ(version_get_target(asked), expected->target);
        EXPECT_EQ(version_get_dirty_flag(asked), expected->build_is_dirty);
        // The expected number is "0" in each case, whatever branch the record names.
        EXPECT_STREQ(version_get_gitbranchnum(asked), "0");
    }
}

struct PrintCase {
    const char* name;
    bool dirty;
    bool null_record;
    const char* message;
};

class VersionPrintTest : public testing::TestWithParam<PrintCase> {};

TEST_P(VersionPrintTest, Message) {
    const PrintCase c = GetParam();
    vorn_scenario_run([&] {
        LogCapture capture;
        capture.attach();
        // `other` is const and shared, so each case sets its dirty flag on a copy.
        Version v = other;
        v.build_is_dirty = c.dirty;
        vantrel_print_version("Firmware", c.null_record ? nullptr : &v);
        std::vector<std::string> pieces = capture.pieces();
        // The count is asserted first because the next checks index into the pieces.
        ASSERT_EQ(pieces.size(), 3u);
        EXPECT_NE(pieces[0].find("[I][Vantrel]"), std::string::npos);
        EXPECT_EQ(pieces[1], c.message);
        capture.detach();
    });
}

// The last argument names the cases, giving Records/VersionPrintTest.Message/Dirty; names must be
// unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Records,
    VersionPrintTest,
    testing::Values(
        PrintCase{
            "Clean",
            false,
            false,
            "\r\n\tFirmware version:\t9.9.9 (RAM)\r\n\tBuild date:\t\t2026-01-02\r\n\tGit Commit:\t\t0123abcd (0)\r\n"
            "\tGit Branch:\t\tfeature"},
        PrintCase{
            "Dirty",
            true,
            false,
            "\r\n\tFirmware version:\t9.9.9 (RAM)\r\n\tBuild date:\t\t2026-01-02\r\n\tGit Commit:\t\t0123abcd (0) "
            "(dirty)\r\n"
            "\tGit Branch:\t\tfeature"},
        PrintCase{"Missing", false, true, "No build info for Firmware"}
    ),
    [](const testing::TestParamInfo<PrintCase>& info) { return std::string(info.param.name); }
);

} // namespace
