// The session file: defaults, write-back and deletion, and JsonConfig
// under it.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "update_lib_test_support.h"
#include "vorn_scenario.h"
#include <toolbox/json_helper.h>
#include <updater/session/session_config.h>

using storage_test::read_file;
using storage_test::write_file;
using update_lib_test::with_storage;

namespace {

const char kSession[] = "/ext/.update_session.json";

// The boolean members of a written-back file, in file order.
std::vector<std::pair<std::string, bool>> members(const std::string& text) {
    std::vector<std::pair<std::string, bool>> out;
    // Matches members whose value is true or false and whose name is in lower case. Numbers,
    // strings and upper-case names are left out, so a test about those has to search the text
    // itself.
    std::regex member("\"([a-z0-9_]+)\"\\s*:\\s*(true|false)");
    for(auto it = std::sregex_iterator(text.begin(), text.end(), member); it != std::sregex_iterator(); ++it) {
        out.emplace_back((*it)[1], (*it)[2] == "true");
    }
    return out;
}

using Members = std::vector<std::pair<std::string, bool>>;

struct SessionCase {
    const char* name;
    std::optional<std::string> file; // nullopt: no session file
    bool result;
    // The switches after the load, which are checked even when the load returns false.
    UpdaterSessionConfig expected;
    // The file afterwards: its members in order, or nullopt when the file
    // must be left byte for byte as it was.
    std::optional<Members> written;
};

class SessionLoad : public testing::TestWithParam<SessionCase> {};

TEST_P(SessionLoad, SwitchesAndWriteBack) {
    const SessionCase& c = GetParam();
    with_storage([&](Storage* storage) {
        if(c.file) {
            write_file(storage, kSession, *c.file);
        }
        // All switches start off, so one that the load failed to set cannot pass for its default
        // of true.
        UpdaterSessionConfig config{false, false, false, false};
        EXPECT_EQ(updater_session_config_load(&config), c.result);
        EXPECT_EQ(config.do_update_u5_firmware, c.expected.do_update_u5_firmware);
        EXPECT_EQ(config.do_update_917_firmware, c.expected.do_update_917_firmware);
        EXPECT_EQ(config.do_update_917_radio_stack, c.expected.do_update_917_radio_stack);
        EXPECT_EQ(config.do_update_resources, c.expected.do_update_resources);
        // Nothing but the load has run since the file was written, so any change in the file is
        // its own write-back.
        std::string after = read_file(storage, kSession);
        if(c.written) {
            EXPECT_EQ(members(after), *c.written) << after;
        } else {
            // A case without `written` must supply `file`, because it is dereferenced here.
            EXPECT_EQ(after, *c.file);
        }
    });
}

// The values follow the field order of the struct: u5 firmware, 917 firmware, 917 radio stack,
// resources.
const UpdaterSessionConfig kAll{true, true, true, true};
// The order in which the load adds missing members, all with the default of true.
const Members kAllWritten{
    {"do_update_u5_firmware", true},
    {"do_update_917_firmware", true},
    {"do_update_917_radio_stack", true},
    {"do_update_resources", true},
};
// All four members are present as booleans, so the load has nothing to add and must leave the file
// alone.
const std::string kFourFalse = "{\"do_update_u5_firmware\": false, \"do_update_917_firmware\": false, "
                               "\"do_update_917_radio_stack\": false, \"do_update_resources\": false}";

// `text` padded with blanks before its closing brace to exactly `size` bytes.
std::string padded(const std::string& text, size_t size) {
    std::string out = text;
    // The text must not be empty or longer than `size`; the subtraction is unsigned and would wrap
    // to a huge count.
    out.insert(out.size() - 1, size - text.size(), ' ');
    return out;
}

// Members already stored keep their place and the missing ones follow, so do_update_resources
// comes first in OnlyResourcesOff. The number 0 is not taken as false: the member is removed and
// added again as true behind the others. Text that does not parse, is no object or nests 17 deep
// is replaced by the defaults. A file of 10241 bytes is one over the limit: the load returns false
// and leaves the file alone, but still sets all switches.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    SessionLoad,
    testing::Values(
        SessionCase{"NoFile", std::nullopt, true, kAll, kAllWritten},
        SessionCase{"EmptyFile", std::string(), true, kAll, kAllWritten},
        SessionCase{
            "OnlyResourcesOff",
            std::string("{\"do_update_resources\": false}"),
            true,
            {true, true, true, false},
            Members{
                {"do_update_resources", false},
                {"do_update_u5_firmware", true},
                {"do_update_917_firmware", true},
                {"do_update_917_radio_stack", true},
            }},
        SessionCase{
            "NumberReplacedByBoolean",
            std::string("{\"do_update_u5_firmware\": 0, \"do_update_resources\": false}"),
            true,
            {true, true, true, false},
            Members{
                {"do_update_resources", false},
                {"do_update_u5_firmware", true},
                {"do_update_917_firmware", true},
                {"do_update_917_radio_stack", true},
            }},
        SessionCase{"AllOffUntouched", kFourFalse, true, {false, false, false, false}, std::nullopt},
        SessionCase{"Unparsable", std::string("{\"do_update_resources\": fal"), true, kAll, kAllWritten},
        SessionCase{"NotAnObject", std::string("[false, false]"), true, kAll, kAllWritten},
        SessionCase{
            "Nested17",
            update_lib_test::nested_document("\"do_update_resources\": false", 17),
            true,
            kAll,
            kAllWritten},
        SessionCase{"Exactly10240", padded(kFourFalse, 10240), true, {false, false, false, false}, std::nullopt},
        SessionCase{"Over10240Unread", padded(kFourFalse, 10241), false, kAll, std::nullopt}
    ),
    [](const testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); }
);

TEST(SessionLoad, Nested64OnTheWorkersStack) {
    with_storage([](Storage* storage) {
        write_file(storage, kSession, update_lib_test::nested_document("\"do_update_resources\": false", 64));
        UpdaterSessionConfig config{false, false, false, false};
        {
            // Runs the load on a stack of 5120 bytes, which a parser recursing through 64 levels
            // could exhaust. `config` is captured by reference and has to outlive the worker,
            // whose block ends before the check.
            ScenarioThread worker(
                "UpdateWorker",
                [&] {
                    updater_session_config_load(&config);
                    return 0;
                },
                VornThreadPriorityNormal,
                5120
            );
            worker.start();
        }
        // The document says false and the variable started as false, so true can only be the
        // default set after the document was refused.
        EXPECT_TRUE(config.do_update_resources);
    });
}

TEST(SessionDelete, RemovesTheFile) {
    with_storage([](Storage* storage) {
        write_file(storage, kSession, "{}");
        EXPECT_TRUE(updater_session_config_delete());
        EXPECT_FALSE(storage_file_exists(storage, kSession));
    });
}

TEST(SessionDelete, MissingFileIsSuccess) {
    // Nothing to delete counts as done, so the caller need not check for the file first.
    with_storage([](Storage*) { EXPECT_TRUE(updater_session_config_delete()); });
}

TEST(SessionDelete, FileHeldOpenFails) {
    with_storage([](Storage* storage) {
        write_file(storage, kSession, "{}");
        File* holder = storage_file_alloc(storage);
        // The open handle is what makes the delete fail. It is released before the last check,
        // which shows that the file was not removed later either.
        ASSERT_TRUE(storage_file_open(holder, kSession, FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_FALSE(updater_session_config_delete());
        storage_file_free(holder);
        EXPECT_TRUE(storage_file_exists(storage, kSession));
    });
}

TEST(JsonConfig, ReadWithoutDefaultLeavesTheValue) {
    with_storage([](Storage* storage) {
        write_file(storage, "/ext/settings.json", "{\"a\": true, \"b\": 1}");
        JsonConfig* config = json_config_alloc();
        ASSERT_EQ(json_config_open(config, "/ext/settings.json"), JsonConfigStatusOk);
        bool value = false;
        EXPECT_EQ(json_config_read_bool(config, "a", &value, nullptr), JsonConfigStatusOk);
        EXPECT_TRUE(value);
        value = false;
        // The member exists but is a number, which counts as missing. With a null default nothing
        // is stored in its place, and `value` keeps what it held.
        EXPECT_EQ(json_config_read_bool(config, "b", &value, nullptr), JsonConfigStatusMissing);
        EXPECT_FALSE(value);
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        // Reads alone must not cause a write-back: the text is the same down to its spacing.
        EXPECT_EQ(read_file(storage, "/ext/settings.json"), "{\"a\": true, \"b\": 1}");
    });
}

TEST(JsonConfig, WriteReplacesEveryMemberOfTheName) {
    with_storage([](Storage* storage) {
        // Names are matched without regard to case, so "a" and "A" are the same member for the
        // write that follows.
        write_file(storage, "/ext/settings.json", "{\"a\": 1, \"b\": true, \"A\": \"x\"}");
        JsonConfig* config = json_config_alloc();
        ASSERT_EQ(json_config_open(config, "/ext/settings.json"), JsonConfigStatusOk);
        EXPECT_EQ(json_config_write_bool(config, "a", false), JsonConfigStatusOk);
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        std::string after = read_file(storage, "/ext/settings.json");
        // The old members are removed and the new one goes to the end, so "a" now comes after "b".
        EXPECT_EQ(members(after), (Members{{"b", true}, {"a", false}}));
        // Needs a search of its own, since members() would not list an upper-case name or a string
        // value.
        EXPECT_EQ(after.find("\"A\""), std::string::npos) << after;
    });
}

TEST(JsonConfig, OpenFailureHasNoObject) {
    with_storage([](Storage*) {
        JsonConfig* config = json_config_alloc();
        // A missing folder is an error, unlike an empty file, which is reported as missing.
        EXPECT_EQ(json_config_open(config, "/ext/no/such/folder/settings.json"), JsonConfigStatusError);
        // No object was created, so there is nothing to write back and freeing succeeds.
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
    });
}

} // namespace
