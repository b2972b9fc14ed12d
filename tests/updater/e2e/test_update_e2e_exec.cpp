// The demo update with an external co-processor on the real clock: at each
// bootloader session updater_sim runs the menu script of the Kermit tests,
// which plays the bootloader's menu and hands the transfer to a real Kermit
// receiver; both images must arrive intact and the update complete.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>

#include "e2e_run.h"

namespace {

using namespace e2e;

struct ReceiverCase {
    const char* name;
    const char* receiver; // its command line, run in the receiving folder
};

class ExecCoprocTest : public testing::TestWithParam<ReceiverCase> {};

TEST_P(ExecCoprocTest, BothImagesReceivedIntact) {
    const ReceiverCase& c = GetParam();
    const std::string dir = testing::TempDir() + "update_e2e_exec_" + c.name + "_" + std::to_string(getpid());
    fs::remove_all(dir);
    ASSERT_TRUE(prepare(dir));
    const std::string received = dir + "/received";
    fs::create_directories(received);
    const std::string command = "python3 " + quote(KERMIT_MENU_PATH) + " " + quote(received) + " " + c.receiver;

    // No charger on the bus: on the real clock a busy host can make one of
    // its I2C reads time out, which stops the power service by design; this
    // run is about the co-processor.
    SimResult exec =
        run_sim(dir, {"--clock", "real", "--coproc", "exec:" + command, "--power-opt", "charger=absent"}, false);
    EXPECT_EQ(exec.sim.exit_code, 0) << exec.sim.err;
    expect_heap_half_free(exec);
    std::vector<std::string> images;
    for(const auto& entry : fs::directory_iterator(received)) {
        images.push_back(read_host_file(entry.path()));
    }
    ASSERT_EQ(images.size(), 2u) << "one file per image";
    for(const char* file : {"nwp.rps", "m4.rps"}) {
        const std::string image = read_host_file(dir + "/package-src/" + file);
        EXPECT_NE(std::find(images.begin(), images.end(), image), images.end()) << file << " received intact";
    }
    if(!HasFailure()) {
        fs::remove_all(dir);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Receivers,
    ExecCoprocTest,
    testing::Values(ReceiverCase{"GKermit", "gkermit -q -i -r"}, ReceiverCase{"CKermit", "kermit -Y -q -i -r"}),
    [](const testing::TestParamInfo<ReceiverCase>& info) { return std::string(info.param.name); }
);

} // namespace
