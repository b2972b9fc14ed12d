// The pointer file and the manifest load with its checks, on the storage
// service.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "log_capture.h"
#include "update_lib_test_support.h"
#include "vorn_scenario.h"
#include <toolbox/update_lib/update_config.h>
#include <vorn/core/string.h>

using storage_test::write_file;
using update_lib_test::nested_document;
using update_lib_test::reference_crc;
using update_lib_test::with_storage;

namespace {

const char kPointer[] = "/ext/.sys_update.txt";
const char kManifest[] = "/ext/update/pkg/update.json";
// The contents of the stage file. The tests compute the checksum for their manifests from this
// text, so it can change freely.
const std::string kStage = "the updater stage";

struct PointerCase {
    const char* name;
    std::optional<std::string> content; // nullopt: no pointer file
    bool ok;
    // Empty for a failed read, since the output must not keep its earlier contents.
    std::string path; // expected output
    const char* log;  // expected Error line, or nullptr
};

class PointerFile : public testing::TestWithParam<PointerCase> {};

TEST_P(PointerFile, ReadsThePathAsStored) {
    const PointerCase& c = GetParam();
    with_storage([&](Storage* storage) {
        storage_simply_mkpath(storage, "/ext/update/pkg");
        if(c.content) {
            write_file(storage, kPointer, *c.content);
        }
        LogCapture log;
        log.attach();
        // Starts filled, so a failed read that left the string alone would be noticed.
        VornString* path = vorn_string_alloc_set_str("stale");
        EXPECT_EQ(update_config_read_pointer_file(storage, path), c.ok);
        EXPECT_EQ(std::string(vorn_string_get_cstr(path)), c.path);
        vorn_string_free(path);
        log.detach();
        // A null `log` means that the log is not checked, not that it must be empty.
        if(c.log) {
            EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
        }
    });
}

// With the slash that the case puts in front this makes 301 characters, past the 255 that are
// kept.
const std::string k300(300, 'p');

// Exactly one line break is removed, either LF or CR LF, so "\n\n" leaves one and a CR without LF
// stays. A file holding nothing but a line break is treated like an empty one: the message says OK
// because the storage read itself succeeded, with 0 bytes left. An overlong path is cut to its
// first 255 characters and still returned as a success.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    PointerFile,
    testing::Values(
        PointerCase{"Exact", std::string(kManifest), true, kManifest, nullptr},
        PointerCase{"TrailingLfDropped", std::string(kManifest) + "\n", true, kManifest, nullptr},
        PointerCase{"TrailingCrLfDropped", std::string(kManifest) + "\r\n", true, kManifest, nullptr},
        PointerCase{
            "OnlyOneLineBreakDropped", std::string(kManifest) + "\n\n", true, std::string(kManifest) + "\n", nullptr},
        PointerCase{"LoneCrKept", std::string(kManifest) + "\r", true, std::string(kManifest) + "\r", nullptr},
        PointerCase{"OnlyALineBreak", "\n", false, "", "Ptr read failed: OK, Bytes: 0"},
        PointerCase{"OnlyCrLf", "\r\n", false, "", "Ptr read failed: OK, Bytes: 0"},
        PointerCase{"Cut255", "/" + k300, true, ("/" + k300).substr(0, 255), nullptr},
        PointerCase{
            "Missing", std::nullopt, false, "", "Ptr open failed: /ext/.sys_update.txt, Err: file/dir not exist"},
        PointerCase{"Empty", std::string(), false, "", "Ptr read failed: OK, Bytes: 0"}
    ),
    [](const testing::TestParamInfo<PointerCase>& info) { return std::string(info.param.name); }
);

TEST(PointerFile, LineBreakEndedPathLoadsTheManifest) {
    with_storage([](Storage* storage) {
        storage_simply_mkpath(storage, "/ext/update/pkg");
        write_file(storage, kManifest, "{\"version\": 1}");
        // A line break left on the path would make the open fail, and the load would then report
        // an invalid manifest path instead of the target mismatch expected below.
        write_file(storage, kPointer, std::string(kManifest) + "\r\n");
        VornString* path = vorn_string_alloc();
        ASSERT_TRUE(update_config_read_pointer_file(storage, path));
        UpdateConfig* config = update_config_alloc();
        // Opened and parsed: the target check is the first to fail.
        EXPECT_EQ(update_config_load(config, vorn_string_get_cstr(path)), UpdateConfigValidationTargetMismatch);
        update_config_free(config);
        vorn_string_free(path);
    });
}

// A manifest that passes every check, with `extra` members appended.
std::string good_manifest(const std::string& extra = "") {
    // Keep the checksum as the last member when `extra` is empty: one case cuts the text after its
    // last colon to put another number there, and others strip the outer braces to nest the
    // members.
    return "{\"version\": 1, \"target\": 22, \"updater_stage\": \"stage.bin\", \"updater_stage_crc32\": " +
           std::to_string(reference_crc(kStage)) + (extra.empty() ? "" : ", " + extra) + "}";
}

// `text` padded with blanks before its closing brace to exactly `size` bytes.
std::string padded(const std::string& text, size_t size) {
    std::string out = text;
    // The blanks go in front of the last character, so the document stays valid JSON. The text
    // must not be longer than `size`, because the unsigned subtraction would wrap.
    out.insert(out.size() - 1, size - text.size(), ' ');
    return out;
}

struct LoadCase {
    const char* name;
    std::optional<std::string> manifest; // nullopt: no manifest file
    UpdateConfigValidation expected;
    const char* log; // expected Error line, or nullptr
};

class ManifestLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(ManifestLoad, FirstFailedCheckDecides) {
    const LoadCase& c = GetParam();
    with_storage([&](Storage* storage) {
        storage_simply_mkpath(storage, "/ext/update/pkg");
        // Written for every case, so a case about a missing stage has to name a different file.
        write_file(storage, "/ext/update/pkg/stage.bin", kStage);
        if(c.manifest) {
            write_file(storage, kManifest, *c.manifest);
        }
        LogCapture log;
        log.attach();
        UpdateConfig* config = update_config_alloc();
        EXPECT_EQ(update_config_load(config, kManifest), c.expected);
        update_config_free(config);
        log.detach();
        if(c.log) {
            EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
        } else {
            // Without an expected line there may be no error line at all, so a load that succeeds
            // but still complains fails the test.
            EXPECT_EQ(log.text().find("[E]"), std::string::npos) << log.text();
        }
    });
}

const std::string kStageCrcText = [] {
    char text[64];
    snprintf(text, sizeof(text), "CRC mismatch: expected 00000000, got %08X", reference_crc(kStage));
    return std::string(text);
}();

// The checks run in a fixed order: open, parse, version, target, stage path, stage file, checksum.
// Each bad case passes all the checks before its own, and may leave out what the later ones need.
// A missing version reads as 0, and so does the version of an array, which is valid JSON and thus
// fails only at the version. CrcMaxIsRead replaces the number after the last colon by 4294967295,
// shown as FFFFFFFF, to prove that the full 32 bits are read. The nested cases strip the outer
// braces with substr(1, size - 2), and 16 levels are the most allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ManifestLoad,
    testing::Values(
        LoadCase{"Good", good_manifest(), UpdateConfigValidationOK, nullptr},
        LoadCase{
            "NoManifest",
            std::nullopt,
            UpdateConfigValidationManifestPathInvalid,
            "Failed to open manifest '/ext/update/pkg/update.json'"},
        LoadCase{"Empty", std::string(), UpdateConfigValidationManifestInvalid, "Failed to read manifest"},
        LoadCase{"Exactly10240", padded(good_manifest(), 10240), UpdateConfigValidationOK, nullptr},
        LoadCase{"Over10240", padded(good_manifest(), 10241), UpdateConfigValidationManifestInvalid, "Failed to read"},
        LoadCase{"NotJson", std::string("{\"version\": 1,"), UpdateConfigValidationManifestInvalid, "Failed to read"},
        LoadCase{
            "Version2",
            "{\"version\": 2, \"target\": 22, \"updater_stage\": \"stage.bin\", \"updater_stage_crc32\": " +
                std::to_string(reference_crc(kStage)) + "}",
            UpdateConfigValidationOutdatedManifestVersion,
            "Manifest version mismatch: expected 1, got 2"},
        LoadCase{
            "NoVersion",
            std::string("{\"target\": 22, \"updater_stage\": \"stage.bin\"}"),
            UpdateConfigValidationOutdatedManifestVersion,
            "Manifest version mismatch: expected 1, got 0"},
        LoadCase{"NotAnObject", std::string("[1, 2]"), UpdateConfigValidationOutdatedManifestVersion, "got 0"},
        LoadCase{
            "Target255IsRead",
            std::string("{\"version\": 1, \"target\": 255, \"updater_stage\": \"stage.bin\"}"),
            UpdateConfigValidationTargetMismatch,
            "Target mismatch: manifest for '255', device is '22'"},
        LoadCase{
            "NoStagePath",
            std::string("{\"version\": 1, \"target\": 22}"),
            UpdateConfigValidationStageMissing,
            "Stage path is empty in manifest"},
        LoadCase{
            "StageFileMissing",
            std::string("{\"version\": 1, \"target\": 22, \"updater_stage\": \"gone.bin\"}"),
            UpdateConfigValidationStageMissing,
            "Failed to open stage file /ext/update/pkg/gone.bin"},
        LoadCase{
            "CrcWrong",
            std::string("{\"version\": 1, \"target\": 22, \"updater_stage\": \"stage.bin\", \"updater_stage_crc32\": 1}"
            ),
            UpdateConfigValidationStageIntegrityError,
            "Stage /ext/update/pkg/stage.bin CRC mismatch: expected 00000001"},
        LoadCase{
            "StagePathTrimmed",
            "{\"version\": 1, \"target\": 22, \"updater_stage\": \" /stage.bin/ \", \"updater_stage_crc32\": " +
                std::to_string(reference_crc(kStage)) + "}",
            UpdateConfigValidationOK,
            nullptr},
        LoadCase{
            "CrcMaxIsRead",
            good_manifest().substr(0, good_manifest().rfind(':') + 1) + " 4294967295}",
            UpdateConfigValidationStageIntegrityError,
            "expected FFFFFFFF"},
        LoadCase{
            "Nested16",
            nested_document(good_manifest().substr(1, good_manifest().size() - 2), 16),
            UpdateConfigValidationOK,
            nullptr},
        LoadCase{
            "Nested17",
            nested_document(good_manifest().substr(1, good_manifest().size() - 2), 17),
            UpdateConfigValidationManifestInvalid,
            "JSON nested deeper than 16 levels"}
    ),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); }
);

// A member of the wrong type, or a number that is not an integer in its
// field's range, makes the manifest unreadable instead of a default that
// silently drops a group or matches a value it does not hold.
struct BadMemberCase {
    const char* name;
    // One name and value without a trailing comma; the test adds the separator.
    std::string member; // appended to a manifest that passes every check
    const char* log;
};

class ManifestBadMember : public testing::TestWithParam<BadMemberCase> {};

TEST_P(ManifestBadMember, IsALoadError) {
    const BadMemberCase& c = GetParam();
    with_storage([&](Storage* storage) {
        storage_simply_mkpath(storage, "/ext/update/pkg");
        write_file(storage, "/ext/update/pkg/stage.bin", kStage);
        // A later duplicate member is never looked up: the bad one goes first.
        std::string manifest = good_manifest();
        // Position 1 is just behind the opening brace, so the manifest begins with the bad member,
        // for example {"target": 256, "version": 1, and so on.
        manifest.insert(1, c.member + ", ");
        write_file(storage, kManifest, manifest);
        LogCapture log;
        log.attach();
        UpdateConfig* config = update_config_alloc();
        EXPECT_EQ(update_config_load(config, kManifest), UpdateConfigValidationManifestInvalid);
        update_config_free(config);
        log.detach();
        // Two messages are expected: this one names the member, and the next one reports that the
        // load as a whole failed.
        EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
        EXPECT_NE(log.text().find("Failed to read manifest"), std::string::npos) << log.text();
    });
}

// The correct checksum in decimal, so the cases that add a fraction or quotes differ from a good
// manifest in the form of the number only.
const std::string kGoodCrc = std::to_string(reference_crc(kStage));

// Several values would pass if they were merely converted. 278 is 256 + 22 and -234 is 22 - 256,
// so both become 22, the device's target, when cut to eight bits; 22.5 and 1.5 would lose their
// fraction and match as well. 4294967296 is one above the 32-bit range and would wrap to 0. The
// string cases hold the right digits, but a quoted number is still no integer.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ManifestBadMember,
    testing::Values(
        BadMemberCase{"DfuNumber", "\"updater_dfu\": 5", "Manifest member 'updater_dfu' is not a string"},
        BadMemberCase{"ResourcesNull", "\"updater_resources\": null", "'updater_resources' is not a string"},
        BadMemberCase{"FwArray", "\"updater_sil_fw\": [\"a\"]", "'updater_sil_fw' is not a string"},
        BadMemberCase{"RadioObject", "\"updater_sil_radio_fw\": {}", "'updater_sil_radio_fw' is not a string"},
        BadMemberCase{"StageBool", "\"updater_stage\": true", "'updater_stage' is not a string"},
        BadMemberCase{"NameNumber", "\"update_name\": 1", "'update_name' is not a string"},
        BadMemberCase{"Target256", "\"target\": 256", "Manifest member 'target' is not an integer in 0..255"},
        BadMemberCase{"Target278", "\"target\": 278", "'target' is not an integer in 0..255"},
        BadMemberCase{"TargetNegative", "\"target\": -234", "'target' is not an integer in 0..255"},
        BadMemberCase{"TargetFraction", "\"target\": 22.5", "'target' is not an integer in 0..255"},
        BadMemberCase{"TargetString", "\"target\": \"22\"", "'target' is not an integer in 0..255"},
        BadMemberCase{"VersionFraction", "\"version\": 1.5", "'version' is not an integer in 0..4294967295"},
        BadMemberCase{"VersionString", "\"version\": \"1\"", "'version' is not an integer in 0..4294967295"},
        BadMemberCase{"VersionNull", "\"version\": null", "'version' is not an integer"},
        BadMemberCase{
            "CrcPlusFraction",
            "\"updater_stage_crc32\": " + kGoodCrc + ".9",
            "'updater_stage_crc32' is not an integer"},
        BadMemberCase{
            "CrcAsString", "\"updater_stage_crc32\": \"" + kGoodCrc + "\"", "'updater_stage_crc32' is not an integer"},
        BadMemberCase{"CrcNegative", "\"updater_stage_crc32\": -1", "'updater_stage_crc32' is not an integer"},
        BadMemberCase{"Crc2To32", "\"updater_stage_crc32\": 4294967296", "'updater_stage_crc32' is not an integer"},
        BadMemberCase{"SecurityFlagsFraction", "\"security_flags\": 0.5", "'security_flags' is not an integer"}
    ),
    [](const testing::TestParamInfo<BadMemberCase>& info) { return std::string(info.param.name); }
);

struct PrefixCase {
    const char* name;
    const char* manifest_path;
    const char* dfu_member; // the "updater_dfu" member's value
    const char* dfu_path;   // after the load
};

class ManifestPaths : public testing::TestWithParam<PrefixCase> {};

TEST_P(ManifestPaths, RelativeToTheManifestsFolder) {
    const PrefixCase& c = GetParam();
    with_storage([&](Storage* storage) {
        std::string folder = c.manifest_path;
        // Everything before the last slash, so "/ext/update.json" gives "/ext".
        folder = folder.substr(0, folder.rfind('/'));
        storage_simply_mkpath(storage, folder.c_str());
        // The manifest names its stage without a folder, so the file has to lie beside the
        // manifest for the load to succeed.
        write_file(storage, (folder + "/stage.bin").c_str(), kStage);
        // The value goes into the JSON text unescaped, so a case has to write it as JSON: "\\t" in
        // the source reaches the parser as an escape and becomes a tab.
        write_file(storage, c.manifest_path, good_manifest("\"updater_dfu\": \"" + std::string(c.dfu_member) + "\""));
        UpdateConfig* config = update_config_alloc();
        EXPECT_EQ(update_config_load(config, c.manifest_path), UpdateConfigValidationOK);
        // The manifest and its strings are read through the config, so all checks on them come
        // before the config is freed.
        const UpdateManifest* manifest = update_config_get_manifest(config);
        EXPECT_STREQ(vorn_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPathDfu)), c.dfu_path);
        EXPECT_STREQ(
            vorn_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPathStage)),
            (folder + "/stage.bin").c_str()
        );
        // This manifest has no resources member. Its path must stay empty instead of becoming the
        // bare folder, which would look like a path that was set.
        EXPECT_STREQ(vorn_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPathResources)), "");
        update_config_free(config);
    });
}

// A leading slash does not make the path absolute: "/fw.dfu" is still placed in the manifest's
// folder. White space and slashes at both ends are dropped, while a slash inside stays, so "
// \tsub/fw.dfu/ " ends as "sub/fw.dfu" under that folder. An empty member stays empty and gets no
// folder in front.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ManifestPaths,
    testing::Values(
        PrefixCase{"Relative", "/ext/update/pkg/update.json", "fw.dfu", "/ext/update/pkg/fw.dfu"},
        PrefixCase{"LeadingSlashStaysRelative", "/ext/update/pkg/update.json", "/fw.dfu", "/ext/update/pkg/fw.dfu"},
        PrefixCase{
            "WhiteSpaceDropped", "/ext/update/pkg/update.json", " \\tsub/fw.dfu/ ", "/ext/update/pkg/sub/fw.dfu"},
        PrefixCase{"EmptyStaysEmpty", "/ext/update/pkg/update.json", "", ""},
        PrefixCase{"ManifestAtVolumeRoot", "/ext/update.json", "fw.dfu", "/ext/fw.dfu"}
    ),
    [](const testing::TestParamInfo<PrefixCase>& info) { return std::string(info.param.name); }
);

// The updater's worker has a 5120-byte stack: a hostile manifest must not
// make the parser recurse through it.
TEST(ManifestLoad, Nested64RefusedOnTheWorkersStack) {
    with_storage([](Storage* storage) {
        storage_simply_mkpath(storage, "/ext/update/pkg");
        // Holds no target, so a load that accepted the nesting would end in a target mismatch.
        // Only a refusal by depth gives the result expected below.
        write_file(storage, kManifest, nested_document("\"version\": 1", 64));
        // Starts as the success value, so the test also fails if the worker never stores a result.
        UpdateConfigValidation result = UpdateConfigValidationOK;
        {
            // The lambda writes to `result` by reference, so that variable stands outside the
            // block and is checked only after the worker's lifetime has ended.
            ScenarioThread worker(
                "UpdateWorker",
                [&] {
                    // Allocated, loaded and freed on the worker, so the whole use of the config
                    // has to fit into its 5120 bytes of stack.
                    UpdateConfig* config = update_config_alloc();
                    result = update_config_load(config, kManifest);
                    update_config_free(config);
                    return 0;
                },
                VornThreadPriorityNormal,
                5120
            );
            worker.start();
        }
        EXPECT_EQ(result, UpdateConfigValidationManifestInvalid);
    });
}

} // namespace
