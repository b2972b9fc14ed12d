// Retained settings: the block's validation, re-creation and migration, the
// debug flag's effect at start-up, and the backup domain's file across
// process runs (each run a start of sim_boot_probe).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <kernel/kernel.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <vorn_hal_nvm.h>

#include "log_capture.h"
#include "program_run.h"
#include "sim_nvm.h"
#include "sim_retained.h"
#include "vorn_hal_nvm_core.h"
#include <version/version.h>
#include <vorn/core/log.h>
#include <vorn/vorn.h>

namespace {

// The result points into the simulated domain itself. Tests can plant bytes through it without
// going past the HAL's checks, and whatever a start-up writes afterwards shows up through the same
// pointer.
NvmData* block() {
    return reinterpret_cast<NvmData*>(sim_retained_get_domain()->sram);
}

// The block keeps this address in 32 bits, so on a 64-bit host the upper half is dropped here too.
// Comparing against the full pointer would not match.
uint32_t version_address() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(version_get()));
}

class RetainedTest : public testing::Test {
  protected:
    // The capture is attached last, so what the initialisation logs stays out of it. Tests compare
    // the whole captured text, where one extra line would be a failure.
    void SetUp() override {
        kernel_init();
        vorn_init();
        sim_retained_reset();
        capture_.attach();
    }
    // The domain is reset after the test as well as before it, so a planted block or a chosen
    // simulator setting does not reach other tests in the same process.
    void TearDown() override {
        capture_.detach();
        sim_retained_reset();
    }
    LogCapture capture_;
};

// --- The block's rules ---------------------------------------------------

struct BlockCase {
    // Becomes the suffix of the test's name, so it must be unique in the list and hold only
    // characters that GoogleTest accepts there.
    const char* name;
    // The bytes found at start-up. The members from `reset` on are what the test expects
    // afterwards.
    NvmData before;
    bool reset;
    uint32_t version;
    uint32_t flags;
    uint8_t boot_mode;
};

class RetainedBlockTest : public RetainedTest, public testing::WithParamInterface<BlockCase> {};

TEST_P(RetainedBlockTest, IsKeptMigratedOrRecreated) {
    const BlockCase c = GetParam();
    // Keeps the simulator from putting its own settings in at start-up. Otherwise its default boot
    // mode, Update, would replace the planted one, and a case such as Version3, which expects
    // Normal, would fail.
    sim_retained_leave_settings();
    *block() = c.before;
    // The early step already validates, migrates or re-creates the block, as the tests that call
    // it alone show. It therefore has to run after the block is planted.
    vorn_hal_nvm_init_early();
    vorn_hal_nvm_init();

    const NvmData* after = block();
    EXPECT_EQ(vorn_hal_nvm_was_reset(), c.reset);
    EXPECT_EQ(after->magic, 0xB00B0005u);
    EXPECT_EQ(after->version, c.version);
    EXPECT_EQ(after->flags, c.flags);
    EXPECT_EQ(after->boot_mode, c.boot_mode);
    // Planted blocks carry 7 here and 8 in `switch_pos`. A kept or migrated block must still hold
    // them, while a re-created one has zero in both.
    EXPECT_EQ(after->fault_data, c.reset ? 0u : c.before.fault_data);
    EXPECT_EQ(after->switch_pos, c.reset ? 0u : c.before.switch_pos);
    // Each case plants 0 in this field, so a match proves that start-up wrote the address, on kept
    // blocks as well as on new ones.
    EXPECT_EQ(after->version_address, version_address());
    // The text is compared whole: tick 0, colour codes and line ends included. The warning must
    // come before "Init OK" on a reset, and must be absent when the block was kept.
    EXPECT_EQ(
        capture_.text(),
        std::string(c.reset ? "0 \033[0;33m[W][VornHalNvm] \033[0mData was reset\r\n" : "") +
            "0 \033[0;32m[I][VornHalNvm] \033[0mInit OK\r\n"
    );
}

constexpr uint32_t kMagic = 0xB00B0005u;

// VersionZero and WrongMagic plant non-zero flags, boot mode and data, so the zeros expected
// afterwards can only come from re-creation. WrongMagic is off by one in its last digit. Version1
// goes up to 2 with its flags 0xA intact, while Version3 stays at 3.
INSTANTIATE_TEST_SUITE_P(
    Blocks,
    RetainedBlockTest,
    testing::Values(
        BlockCase{"Empty", {}, true, 2, 0, VornHalNvmBootModeNormal},
        BlockCase{"VersionZero", {kMagic, 0, 0x6, 1, {}, 7, 8, 0}, true, 2, 0, VornHalNvmBootModeNormal},
        BlockCase{"WrongMagic", {0xB00B0004u, 2, 0x6, 1, {}, 7, 8, 0}, true, 2, 0, VornHalNvmBootModeNormal},
        BlockCase{"Current", {kMagic, 2, 0x6, 1, {}, 7, 8, 0}, false, 2, 0x6, VornHalNvmBootModeUpdate},
        // Version 1 had no version-record address; flags and boot mode stay.
        BlockCase{"Version1", {kMagic, 1, 0xA, 1, {}, 7, 8, 0}, false, 2, 0xA, VornHalNvmBootModeUpdate},
        // A layout newer than this firmware's is kept as it is.
        BlockCase{"Version3", {kMagic, 3, 0x4, 0, {}, 7, 8, 0}, false, 3, 0x4, VornHalNvmBootModeNormal}
    ),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); }
);

TEST_F(RetainedTest, ResetRecreatesTheBlock) {
    // Makes each byte non-zero first, so a byte that the reset fails to write shows up in the
    // comparison below.
    std::memset(block(), 0x5A, sizeof(NvmData));
    vorn_hal_nvm_reset();
    // Everything but the magic and the version is zero, the version address too. A reset alone
    // does not fill that in; the early start-up step does.
    NvmData expected{};
    expected.magic = kMagic;
    expected.version = 2;
    EXPECT_EQ(std::memcmp(block(), &expected, sizeof(expected)), 0);
    EXPECT_EQ(vorn_hal_nvm_get_boot_mode(), VornHalNvmBootModeNormal);
}

// The block's layout as the next firmware reads it.
TEST_F(RetainedTest, FieldsSitAtTheirOffsets) {
    vorn_hal_nvm_init_early();
    vorn_hal_nvm_set_fault_data(0x08012345u);
    const uint8_t* sram = sim_retained_get_domain()->sram;
    // Reads by byte offset and not through NvmData, so moving a member in the struct fails the
    // test even if all code using the struct still agrees with itself. The copy avoids reading the
    // bytes through a pointer of another type.
    auto word = [&](size_t offset) {
        uint32_t value;
        std::memcpy(&value, sram + offset, sizeof(value));
        return value;
    };
    EXPECT_EQ(word(0), kMagic);
    EXPECT_EQ(word(4), 2u);
    // Nothing was planted and the simulator's settings were not left out, so this is its default
    // boot mode.
    EXPECT_EQ(sram[12], VornHalNvmBootModeUpdate);
    EXPECT_EQ(word(16), 0x08012345u);
    EXPECT_EQ(word(24), version_address());
    EXPECT_EQ(sim_nvm_get_fault_data(), 0x08012345u);
}

class RetainedFlagTest : public RetainedTest, public testing::WithParamInterface<VornHalNvmFlag> {};

// Each flag is its own bit; only Debug changes the start-up.
TEST_P(RetainedFlagTest, IsItsOwnBit) {
    const VornHalNvmFlag flag = GetParam();
    // Makes a valid block first. Flags written into an invalid one would be lost when the next
    // start re-creates it.
    vorn_hal_nvm_init_early();
    block()->flags = static_cast<uint32_t>(flag);
    // The second start has to keep the planted flags and act on them, which is where the log level
    // is chosen.
    vorn_hal_nvm_init_early();
    for(VornHalNvmFlag other :
        {VornHalNvmFlagDebug,
         VornHalNvmFlagDetailedFilename,
         VornHalNvmFlagStorageFormatInternal,
         VornHalNvmFlagRebootIntoShippingMode}) {
        EXPECT_EQ(vorn_hal_nvm_is_flag_set(other), other == flag) << other;
    }
    EXPECT_EQ(vorn_log_get_level(), flag == VornHalNvmFlagDebug ? VornLogLevelDebug : VornLogLevelInfo);
}

INSTANTIATE_TEST_SUITE_P(
    Flags,
    RetainedFlagTest,
    testing::Values(
        VornHalNvmFlagDebug,
        VornHalNvmFlagDetailedFilename,
        VornHalNvmFlagStorageFormatInternal,
        VornHalNvmFlagRebootIntoShippingMode
    )
);

// A boot mode byte that names no mode reads as Normal.
TEST_F(RetainedTest, UnknownBootModeReadsAsNormal) {
    vorn_hal_nvm_init_early();
    // Planted after the start, because the simulator puts in its own boot mode during start-up and
    // would overwrite the 7.
    block()->boot_mode = 7;
    EXPECT_EQ(vorn_hal_nvm_get_boot_mode(), VornHalNvmBootModeNormal);
}

// What the simulator puts in at start-up: the boot mode (Update by default)
// and the debug flag when asked, set or cleared.
TEST_F(RetainedTest, StartUpPutsInTheSimulatorsSettings) {
    vorn_hal_nvm_init_early();
    EXPECT_EQ(vorn_hal_nvm_get_boot_mode(), VornHalNvmBootModeUpdate);
    EXPECT_FALSE(vorn_hal_nvm_is_flag_set(VornHalNvmFlagDebug));

    sim_retained_set_boot_mode(VornHalNvmBootModeNormal);
    sim_retained_set_debug(true);
    // The settings chosen above reach the block only through another start.
    vorn_hal_nvm_init_early();
    EXPECT_EQ(vorn_hal_nvm_get_boot_mode(), VornHalNvmBootModeNormal);
    EXPECT_TRUE(vorn_hal_nvm_is_flag_set(VornHalNvmFlagDebug));
    EXPECT_EQ(vorn_log_get_level(), VornLogLevelDebug);

    // The flag is still set in the retained block from the start before, so this shows that
    // `false` clears it and does not merely leave it alone.
    sim_retained_set_debug(false);
    vorn_hal_nvm_init_early();
    EXPECT_FALSE(vorn_hal_nvm_is_flag_set(VornHalNvmFlagDebug));
    EXPECT_EQ(vorn_log_get_level(), VornLogLevelInfo);
}

// --- Across process runs -------------------------------------------------

using ProbeRun = ProgramRun;

ProbeRun run_probe(const std::vector<std::string>& arguments) {
    return run_program(SIM_BOOT_PROBE_PATH, arguments);
}

// The value of `key` on the probe's state line.
std::string state(const ProbeRun& run, const std::string& key) {
    // The word boundary stops a key from matching the tail of a longer one, such as "address" in
    // "version_address". The optional group takes in the second half of a time, which contains a
    // space: "2026-01-01 00:00:02.501/4". The key goes into the pattern unescaped, so it must be
    // plain text. With no match, the returned text equals no expected value and the caller's
    // comparison fails.
    std::smatch match;
    if(!std::regex_search(run.out, match, std::regex("state .*\\b" + key + "=([^ \\n]+( [0-9:.]+/[0-9])?)"))) {
        return "(no state line)";
    }
    return match[1];
}

bool has_line(const ProbeRun& run, const std::string& level, const std::string& tag, const std::string& message) {
    // The search begins at the colour code, so the tick in front of it does not matter. A letter
    // other than W or D takes the colour of I.
    const char* colour = level == "W" ? "\033[0;33m" : level == "D" ? "\033[0;36m" : "\033[0;32m";
    return run.out.find(std::string(colour) + "[" + level + "][" + tag + "] \033[0m" + message + "\r\n") !=
           std::string::npos;
}

class RetainedFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process number keeps test processes running side by side off each other's file.
        path_ = testing::TempDir() + "sim_retained_" + std::to_string(getpid()) + ".retained";
        unlink(path_.c_str());
    }
    void TearDown() override {
        unlink(path_.c_str());
    }
    ProbeRun run(std::vector<std::string> arguments) {
        // A bad exit code is recorded but does not stop the test. Runs meant to fail have to call
        // run_probe directly.
        arguments.insert(arguments.begin(), {"--retained", path_});
        ProbeRun result = run_probe(arguments);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result;
    }
    std::string path_;
};

// A fresh file is a new backup domain: the block is re-created and the clock
// starts at 2026-01-01. The next run finds both as the first left them.
TEST_F(RetainedFileTest, AFreshFileIsANewBackupDomain) {
    // The reading comes one millisecond after the wait: 2500 gives 2.501. The second run adds 1001
    // to that and reads 3.502.
    ProbeRun first = run({"--wait-ms", "2500", "--fault", "8001234"});
    EXPECT_TRUE(has_line(first, "W", "VornHalNvm", "Data was reset")) << log_visible(first.out);
    EXPECT_TRUE(has_line(first, "I", "VornHalRtc", "Init OK"));
    EXPECT_EQ(state(first, "reset"), "1");
    EXPECT_EQ(state(first, "time"), "2026-01-01 00:00:02.501/4");
    struct stat status;
    ASSERT_EQ(stat(path_.c_str(), &status), 0);
    EXPECT_EQ(static_cast<size_t>(status.st_size), sizeof(SimBackupDomain));

    ProbeRun second = run({"--wait-ms", "1000"});
    EXPECT_FALSE(has_line(second, "W", "VornHalNvm", "Data was reset")) << log_visible(second.out);
    EXPECT_TRUE(has_line(second, "I", "VornHalNvm", "Init OK"));
    EXPECT_EQ(state(second, "reset"), "0");
    EXPECT_EQ(state(second, "fault"), "8001234");
    EXPECT_EQ(state(second, "version_address"), "1");
    // The clock went on from the first run's last reading.
    EXPECT_EQ(state(second, "time"), "2026-01-01 00:00:03.502/4");

    unlink(path_.c_str());
    ProbeRun fresh = run({});
    EXPECT_EQ(state(fresh, "reset"), "1");
    EXPECT_EQ(state(fresh, "fault"), "0");
    EXPECT_EQ(state(fresh, "time"), "2026-01-01 00:00:00.000/4");
}

// The debug flag raises the log level to Debug at start-up, and once set it
// stays set on the next boot until cleared.
TEST_F(RetainedFileTest, TheDebugFlagRaisesTheLogLevelOnTheNextBoot) {
    ProbeRun plain = run({});
    EXPECT_EQ(state(plain, "level"), "4");
    EXPECT_EQ(state(plain, "debug"), "0");

    ProbeRun asked = run({"--debug"});
    EXPECT_EQ(state(asked, "debug"), "1");
    EXPECT_EQ(state(asked, "level"), "5");

    // No option this time, so the flag can only come from the file the run before left.
    ProbeRun next = run({});
    EXPECT_EQ(state(next, "debug"), "1");
    EXPECT_EQ(state(next, "level"), "5");

    ProbeRun cleared = run({"--no-debug"});
    EXPECT_EQ(state(cleared, "debug"), "0");
    EXPECT_EQ(state(cleared, "level"), "4");
}

TEST_F(RetainedFileTest, BootModeIsWhatTheStartFinds) {
    // With no option the default, 1, is found. The runs after it ask for 0 and then 1, so each
    // asks for something other than what the file already holds.
    EXPECT_EQ(state(run({}), "boot_mode"), "1");
    EXPECT_EQ(state(run({"--boot-mode", "0"}), "boot_mode"), "0");
    EXPECT_EQ(state(run({"--boot-mode", "1"}), "boot_mode"), "1");
}

TEST_F(RetainedFileTest, AFileOfAnotherSizeIsAUsageError) {
    // The temporary stream closes at the end of this statement, so all 17 bytes are on disk before
    // the probe starts.
    std::ofstream(path_, std::ios::binary) << "a card image, say";
    ProbeRun result = run_probe({"--retained", path_});
    EXPECT_EQ(result.exit_code, 64);
    EXPECT_NE(result.err.find("updater_sim: the retained file '" + path_ + "' has 17 bytes"), std::string::npos)
        << result.err;
    // The refused file must keep its contents, since it may be something else named by mistake.
    EXPECT_EQ(read_host_file(path_), "a card image, say");
}

} // namespace
