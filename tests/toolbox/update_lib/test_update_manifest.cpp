// Parsing manifests from memory: member types, number conversions, paths.
#include <gtest/gtest.h>

#include <string>

#include "update_lib_test_support.h"
#include "vorn_scenario.h"
#include <toolbox/update_lib/update_manifest.h>

namespace {

// Checks how a manifest is filled from JSON held in memory and how its paths are then prefixed. A
// table of documents feeds one parameterised test, which parses each document into a manifest that
// an earlier parse has already filled, then compares the return value and, on success, the fields
// read back. Separate tests cover the length argument and the joining of paths, which follows a
// successful parse. Every test allocates its own manifest inside vorn_scenario_run and frees it
// there.
struct ParseCase {
    const char* name;
    std::string json;
    // When this is false the four expectations below are not looked at: the test reads no field
    // after a refused parse.
    bool ok;
    uint32_t version;
    uint8_t target;
    uint32_t crc;
    const char* stage;
};

class ManifestParse : public testing::TestWithParam<ParseCase> {};

TEST_P(ManifestParse, FieldsFromMembersOrDefaults) {
    const ParseCase& c = GetParam();
    vorn_scenario_run([&] {
        UpdateManifest* manifest = updater_manifest_alloc();
        // Fields of an earlier parse must not survive.
        const char earlier[] =
            "{\"version\": 7, \"target\": 7, \"updater_stage_crc32\": 7, \"updater_stage\": \"old\"}";
        // The numbers are all 7 and the path is "old", which no accepted row expects, so a field
        // that the second parse leaves alone shows up as a mismatch. The minus 1 keeps the
        // terminating zero out of the text.
        ASSERT_TRUE(
            updater_manifest_init_from_memory(manifest, reinterpret_cast<const uint8_t*>(earlier), sizeof(earlier) - 1)
        );
        EXPECT_EQ(
            updater_manifest_init_from_memory(manifest, reinterpret_cast<const uint8_t*>(c.json.data()), c.json.size()),
            c.ok
        );
        if(c.ok) {
            EXPECT_EQ(updater_manifest_get_version(manifest), c.version);
            EXPECT_EQ(updater_manifest_get_target(manifest), c.target);
            EXPECT_EQ(updater_manifest_get_updater_stage_crc32(manifest), c.crc);
            EXPECT_STREQ(vorn_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPathStage)), c.stage);
        }
        updater_manifest_free(manifest);
    });
}

// Number rows sit on both sides of a limit: 255 passes and 256 fails for the 8-bit target, where a
// plain cast would turn 300 into 44, and 4294967295 passes and 4294967296 fails for the CRC.
// Members absent from an accepted document are expected as 0 or an empty string. Nested16 is one
// object around 15 arrays; Nested17 has one array more and is refused. The 40 brackets in a string
// would exceed that depth if counted. The names become gtest names, so they must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ManifestParse,
    testing::Values(
        ParseCase{
            "Plain",
            "{\"version\": 1, \"target\": 22, \"updater_stage_crc32\": 3141592653, \"updater_stage\": \"s\"}",
            true,
            1,
            22,
            3141592653u,
            "s"},
        ParseCase{"KeysIgnoreCase", "{\"VERSION\": 1, \"Target\": 22, \"Updater_Stage\": \"s\"}", true, 1, 22, 0, "s"},
        ParseCase{"Target255", "{\"target\": 255}", true, 0, 255, 0, ""},
        ParseCase{"Target0", "{\"target\": 0}", true, 0, 0, 0, ""},
        ParseCase{"TargetExponentInteger", "{\"target\": 2.2e1}", true, 0, 22, 0, ""},
        ParseCase{"Target256Refused", "{\"target\": 256}", false, 0, 0, 0, ""},
        ParseCase{"Target300Refused", "{\"target\": 300}", false, 0, 0, 0, ""},
        ParseCase{"TargetNegativeRefused", "{\"target\": -1}", false, 0, 0, 0, ""},
        ParseCase{"TargetFractionRefused", "{\"target\": 22.9}", false, 0, 0, 0, ""},
        ParseCase{"TargetHugeRefused", "{\"target\": 1e12}", false, 0, 0, 0, ""},
        ParseCase{"CrcAsStringRefused", "{\"updater_stage_crc32\": \"3141592653\"}", false, 0, 0, 0, ""},
        ParseCase{"CrcMax", "{\"updater_stage_crc32\": 4294967295}", true, 0, 0, 4294967295u, ""},
        ParseCase{"Crc2To32Refused", "{\"updater_stage_crc32\": 4294967296}", false, 0, 0, 0, ""},
        ParseCase{"CrcAbove32BitsRefused", "{\"updater_stage_crc32\": 5e9}", false, 0, 0, 0, ""},
        ParseCase{"CrcNegativeRefused", "{\"updater_stage_crc32\": -5}", false, 0, 0, 0, ""},
        ParseCase{"CrcFractionRefused", "{\"updater_stage_crc32\": 3141592653.9}", false, 0, 0, 0, ""},
        ParseCase{"VersionFractionRefused", "{\"version\": 1.5}", false, 0, 0, 0, ""},
        ParseCase{"VersionMinusZeroIsZero", "{\"version\": -0}", true, 0, 0, 0, ""},
        ParseCase{"VersionStringRefused", "{\"version\": \"1\"}", false, 0, 0, 0, ""},
        ParseCase{"TargetBoolRefused", "{\"target\": true}", false, 0, 0, 0, ""},
        ParseCase{"StageNumberRefused", "{\"updater_stage\": 5}", false, 0, 0, 0, ""},
        ParseCase{"StageNullRefused", "{\"updater_stage\": null}", false, 0, 0, 0, ""},
        ParseCase{"NotAnObject", "[{\"version\": 1}]", true, 0, 0, 0, ""},
        ParseCase{"BareNumber", "42", true, 0, 0, 0, ""},
        ParseCase{"Invalid", "{\"version\": }", false, 0, 0, 0, ""},
        ParseCase{"Truncated", "{\"version\": 1", false, 0, 0, 0, ""},
        ParseCase{"Nested16", update_lib_test::nested_document("\"version\": 1", 16), true, 1, 0, 0, ""},
        ParseCase{"Nested17", update_lib_test::nested_document("\"version\": 1", 17), false, 0, 0, 0, ""},
        ParseCase{
            "BracketsInStringsDoNotCount",
            "{\"version\": 1, \"update_name\": \"" + std::string(40, '[') + "\"}",
            true,
            1,
            0,
            0,
            ""}
    ),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); }
);

TEST(ManifestParse, ExactlyTheGivenBytes) {
    vorn_scenario_run([] {
        UpdateManifest* manifest = updater_manifest_alloc();
        // The length ends the text before the closing brace.
        const char text[] = "{\"version\": 1}";
        // The text has 14 characters and sizeof counts 15 with the terminating zero, so 13 bytes
        // are passed and the last of them is the digit 1. A parser that ran on to the zero would
        // find a complete object and return true.
        EXPECT_FALSE(
            updater_manifest_init_from_memory(manifest, reinterpret_cast<const uint8_t*>(text), sizeof(text) - 2)
        );
        updater_manifest_free(manifest);
    });
}

TEST(ManifestPrefix, EachNonEmptyPathJoined) {
    vorn_scenario_run([] {
        UpdateManifest* manifest = updater_manifest_alloc();
        const char text[] = "{\"updater_stage\": \"s.bin\", \"updater_resources\": \"/r.tar\", \"updater_sil_fw\": "
                            "\"f/\", \"updater_sil_radio_fw\": \"\", \"updater_dfu\": \" d.dfu\", \"update_name\": "
                            "\"name\"}";
        ASSERT_TRUE(
            updater_manifest_init_from_memory(manifest, reinterpret_cast<const uint8_t*>(text), sizeof(text) - 1)
        );
        // One slash is expected at each join: "/r.tar" gives up its own, "f/" loses its trailing
        // one and " d.dfu" its leading space. The empty radio path must stay empty and not turn
        // into the bare folder name.
        updater_manifest_prefix_paths(manifest, "/ext/pkg/");
        auto path = [&](UpdateManifestPath p) {
            return std::string(vorn_string_get_cstr(updater_manifest_get_path(manifest, p)));
        };
        EXPECT_EQ(path(UpdateManifestPathStage), "/ext/pkg/s.bin");
        EXPECT_EQ(path(UpdateManifestPathResources), "/ext/pkg/r.tar");
        EXPECT_EQ(path(UpdateManifestPath917), "/ext/pkg/f");
        EXPECT_EQ(path(UpdateManifestPath917Radio), "");
        EXPECT_EQ(path(UpdateManifestPathDfu), "/ext/pkg/d.dfu");
        EXPECT_EQ(updater_manifest_get_path(manifest, static_cast<UpdateManifestPath>(5)), nullptr);
        updater_manifest_free(manifest);
    });
}

} // namespace
