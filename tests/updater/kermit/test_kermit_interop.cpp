// The whole co-processor upload against real Kermit receivers: the device's
// USART2 is bridged to a pseudo-terminal (real clock) on which a menu script
// answers the bootloader dialogue and hands the transfer to the receiver.
// The file the receiver stores must equal the image.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim_coproc.h"
#include "sl_updater_run.h"
#include <updater/sl_updater/sl_updater.h>

namespace {

// Within each run of 256 bytes the step of 7, being odd, reaches all 256 values once. The i / 256
// term shifts each run by one, so neighbouring runs differ: byte 0 is 0, byte 1 is 7, and byte 256
// is (1792 + 1) & 0xFF = 1.
std::string every_byte_value(size_t size) {
    std::string image(size, '\0');
    for(size_t i = 0; i < size; i++) {
        image[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    }
    return image;
}

// The files a receiver left in `dir`, by name, removed afterwards.
std::vector<std::pair<std::string, std::string>> take_files(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    DIR* handle = opendir(dir.c_str());
    // A directory that can't be opened gives an empty list, which the caller's check for exactly
    // one file turns into a failure.
    if(handle == nullptr) {
        return files;
    }
    while(dirent* entry = readdir(handle)) {
        std::string name = entry->d_name;
        if(name == "." || name == "..") {
            continue;
        }
        std::ifstream file(dir + "/" + name, std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        files.emplace_back(name, content.str());
        // rmdir below removes only an empty directory, so each file has to go once its content is
        // held.
        unlink((dir + "/" + name).c_str());
    }
    closedir(handle);
    rmdir(dir.c_str());
    return files;
}

struct InteropCase {
    const char* name;
    const char* receiver; // command line, run in the receiving directory
    bool stack_image;
    size_t size;
    bool every_byte; // else random
};

class KermitInteropTest : public testing::TestWithParam<InteropCase> {};

TEST_P(KermitInteropTest, ReceiverStoresTheImage) {
    const InteropCase& c = GetParam();
    const std::string image = c.every_byte ? every_byte_value(c.size) : sl_updater_test::random_bytes(c.size, 300);
    std::string dir = testing::TempDir() + "kermit_interop_XXXXXX";
    // mkdtemp overwrites the six X characters in place, so from here on dir holds the real path
    // that the command needs.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string command = std::string("python3 '") + KERMIT_MENU_PATH + "' '" + dir + "' " + c.receiver;

    sl_updater_test::Setup setup;
    setup.files = {{"/ext/image.rps", image}};
    sl_updater_test::Call call;
    call.stack_image = c.stack_image;
    setup.calls = {call};
    setup.real_clock = true;
    // run calls this hook after powering on the serial ports and switching the clock. Capturing by
    // reference is fine because command outlives run.
    setup.before_scheduler = [&] { sim_coproc_attach_exec(command.c_str()); };
    std::vector<sl_updater_test::Result> results = sl_updater_test::run(setup);
    sim_coproc_detach();

    // Collected before the first ASSERT, since a failing one leaves the test at once and the
    // directory would stay behind.
    auto files = take_files(dir);
    ASSERT_EQ(results.size(), 1u);
    std::vector<std::string> lines = sl_updater_test::lines_of(results[0].log, {"SlUpdater", "Kermit"});
    EXPECT_EQ(results[0].status, SlUpdaterStatusOk) << testing::PrintToString(lines);
    EXPECT_FALSE(results[0].port_busy_after);
    EXPECT_TRUE(results[0].ended_in_firmware);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].second.size(), image.size());
    // Compared as a bool so that a mismatch prints the file's name and not up to 300 KiB of binary
    // data.
    EXPECT_TRUE(files[0].second == image) << files[0].first;
    // Both answer Send-Init with 22 fields.
    EXPECT_NE(
        std::find_if(
            lines.begin(),
            lines.end(),
            [](const std::string& l) { return l.rfind("I Established max len: 94, ", 0) == 0; }
        ),
        lines.end()
    );
}

// The 10 KiB images hold 40 full runs of the 256 byte values. The name function feeds the test
// names, where gtest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Receivers,
    KermitInteropTest,
    testing::Values(
        InteropCase{"GKermitRandom", "gkermit -q -i -r", true, 300 * 1024, false},
        InteropCase{"GKermitEveryByte", "gkermit -q -i -r", false, 10 * 1024, true},
        InteropCase{"CKermitRandom", "kermit -Y -q -i -r", true, 300 * 1024, false},
        InteropCase{"CKermitEveryByte", "kermit -Y -q -i -r", false, 10 * 1024, true}
    ),
    [](const testing::TestParamInfo<InteropCase>& info) { return std::string(info.param.name); }
);

} // namespace
