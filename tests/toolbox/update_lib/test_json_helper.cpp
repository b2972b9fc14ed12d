// The nesting guard in front of the JSON library, and its heap.
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "update_lib_test_support.h"
#include "vorn_scenario.h"
#include <toolbox/json_helper.h>
#include <vorn/core/memmgr_heap.h>

namespace {

struct DepthCase {
    const char* name;
    std::string text;
    // The deepest level expected when counting with a limit of 16.
    size_t depth;
};

class NestingDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(NestingDepth, CountsBracketsOutsideStrings) {
    const DepthCase& c = GetParam();
    EXPECT_EQ(json_helper_nesting_depth(c.text.data(), c.text.size(), 16), c.depth);
}

// Mixed opens an object, an array, an object and an array inside one another, hence 4. In
// EscapedBackslash the backslash pair is one character, so the next quote closes the string and
// the brackets after it count: 1 + 2 = 3. Closers without an opener do not push the depth below 0.
// Counting stops one above the limit, so 1000 openers give 17.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    NestingDepth,
    testing::Values(
        DepthCase{"Scalar", "42", 0},
        DepthCase{"Object", "{\"a\": 1}", 1},
        DepthCase{"Mixed", "{\"a\": [1, {\"b\": []}], \"c\": {}}", 4},
        DepthCase{"InString", "{\"a\": \"[[[{{{\"}", 1},
        DepthCase{"EscapedQuote", "{\"a\": \"\\\"[[[\"}", 1},
        DepthCase{"EscapedBackslash", "[\"\\\\\", [[]]]", 3},
        DepthCase{"StrayClosers", "]]]{}", 1},
        DepthCase{"Exactly16", std::string(16, '[') + std::string(16, ']'), 16},
        DepthCase{"StopsAbove16", std::string(1000, '['), 17}
    ),
    [](const testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); }
);

TEST(JsonHelper, ParsesOnTheSystemHeap) {
    vorn_scenario_run([] {
        const std::string text =
            "{\"members\": [" + std::string(200, ' ') + "1, 2, 3, \"" + std::string(300, 'x') + "\"]}";
        // One parse and delete before the measurement, so that anything a first parse sets up and
        // keeps is not taken for a leak.
        cJSON* probe = json_helper_parse("{}", 2);
        cJSON_Delete(probe);
        size_t before = xPortGetFreeHeapSize();
        cJSON* root = json_helper_parse(text.data(), text.size());
        ASSERT_NE(root, nullptr);
        // The member text alone has 300 characters, so a smaller drop would mean that the tree was
        // not allocated on this heap.
        EXPECT_LT(xPortGetFreeHeapSize(), before - 300);
        cJSON_Delete(root);
        EXPECT_EQ(xPortGetFreeHeapSize(), before);
    });
}

// A write-back that the full volume cuts short names what was written, not
// an "OK" storage error.
TEST(JsonConfig, ShortWriteOnAFullVolumeIsAnError) {
    update_lib_test::with_storage([](Storage* storage) {
        // Created while there is still room, so that later only the write of its contents can run
        // out of space.
        storage_test::write_file(storage, "/ext/settings.json", "");
        File* filler = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(filler, "/ext/filler.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        const std::string chunk(65536, 'f');
        // Writes until one comes back short, which leaves the volume full. The file is closed
        // before the config is tried.
        while(storage_file_write(filler, chunk.data(), chunk.size()) == chunk.size()) {
        }
        storage_file_close(filler);
        storage_file_free(filler);

        LogCapture log;
        log.attach();
        JsonConfig* config = json_config_alloc();
        // An empty file is reported as missing, yet the config stays usable for writing.
        EXPECT_EQ(json_config_open(config, "/ext/settings.json"), JsonConfigStatusMissing);
        EXPECT_EQ(json_config_write_bool(config, "switch", true), JsonConfigStatusOk);
        // The member above changed only in memory; the file is written when the config is freed,
        // so the failure can surface only here.
        EXPECT_EQ(json_config_free(config), JsonConfigStatusError);
        log.detach();
        EXPECT_NE(log.text().find("Write failed: /ext/settings.json, 0 of "), std::string::npos) << log.text();
        EXPECT_EQ(log.text().find("Err: OK"), std::string::npos) << log.text();
    });
}

} // namespace
