#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "log_capture.h"
#include "program_run.h"
#include <png_writer/png_writer.h>
#include <sim/panel_view/panel_view.h>
#include <version/version.h>

namespace {

using SimRun = ProgramRun;

SimRun run_updater_sim(const std::vector<std::string>& arguments) {
    return run_program(UPDATER_SIM_PATH, arguments);
}

std::string regex_escape(const std::string& text) {
    std::string escaped;
    for(char c : text) {
        if(std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

/* The boot lines of the simulated device, any tick; with `pd` also those of
 * the first two seconds of USB PD with the default source. */
std::string boot_pattern(bool pd = true) {
    const Version* v = version_get();
    const std::string version_text = std::string("\r\n\tFirmware version:\t") + v->version + "\r\n\tBuild date:\t\t" +
                                     v->build_date + "\r\n\tGit Commit:\t\t" + v->git_hash + " (0)" +
                                     (v->build_is_dirty ? " (dirty)" : "") + "\r\n\tGit Branch:\t\t" + v->git_branch;
    /* Without a retained file every run starts with a new backup domain. */
    const std::tuple<const char*, const char*, std::string> lines[] = {
        {"\033[0;33m[W]", "VornHalNvm", "Data was reset"},
        {"\033[0;32m[I]", "VornHalNvm", "Init OK"},
        {"\033[0;32m[I]", "VornHalSDMMC", "Init OK"},
        {"\033[0;32m[I]", "VornHalRtc", "Init OK"},
        {"\033[0;32m[I]", "VornHalInterrupt", "Init OK"},
        {"\033[0;32m[I]", "VornHalSpiConfig", "Init OK"},
        {"\033[0;32m[I]", "VornHalI2c", "Init OK"},
        {"\033[0;32m[I]", "VornHalUsb", "Init OK"},
        {"\033[0;32m[I]", "VornHalSAI", "mckdiv: 14, real_freq: 44642"},
        {"\033[0;32m[I]", "VornHalSAI", "error: 1.23%"},
        {"\033[0;32m[I]", "VornHalSAI", "vorn_hal_sai_init done"},
        {"\033[0;32m[I]", "Vantrel", version_text},
        {"\033[0;32m[I]", "Vantrel", "Boot mode 1"},
        {"\033[0;32m[I]", "SvcStartup", "Starting 6 services"},
        /* The power service sets up the charger; the storage service and
         * both display services wait for its record. */
        {"\033[0;32m[I]", "Power", "Configuring interrupt source"},
        {"\033[0;32m[I]", "Power", "Initializing charger"},
        {"\033[0;32m[I]", "bq25798", "ret: 1 pn: 3 rev: 1"},
        {"\033[0;32m[I]", "Power", "Charger is ready"},
        {"\033[0;32m[I]", "Power", "Battery is present"},
        {"\033[0;32m[I]", "Power", "Running event loop"},
        /* The font registry's hook. */
        {"\033[0;32m[I]", "SvcStartup", "Running 1 startup hooks"},
        {"\033[0;32m[I]", "Vantrel", "Startup complete"},
        /* The storage service finds the slot empty. */
        {"\033[0;31m[E]", "VornHalSDMMC", "sdmmc_mmc_power_on failed with error 0x00000004"},
        {"\033[0;32m[I]", "VornHalSDMMC", "MMC init failed, trying SD card"},
        {"\033[0;31m[E]", "VornHalSDMMC", "sdmmc_sd_power_on failed with error 0x00000004"},
        {"\033[0;31m[E]", "VornHalSDMMC", "SD card init failed"},
        {"\033[0;31m[E]", "Storage", "Storage bsp init failed: 1"},
        /* The power service's calibration file is not there. */
        {"\033[0;31m[E]", "PowerSoc", "Failed to open file: /bkp/recovery/resources/power/factory.bat_cal"},
        /* The battery is there: the front panel comes up. */
        {"\033[0;32m[I]", "FrontDisplaySrv", "Front Display Service started"},
        /* The GUI service's back theme: its two file fonts are not there,
         * the registry's built-in font stands in. */
        {"\033[0;33m[W]", "Gui", "[Warn] font /ext/apps_assets/shared/fonts/nolt_bold_10.font: cannot open"},
        {"\033[0;33m[W]",
         "FontRegistry",
         "Font \"/ext/apps_assets/shared/fonts/nolt_bold_10.font\" failed to load, using default"},
        {"\033[0;33m[W]", "Gui", "[Warn] font /ext/apps_assets/shared/fonts/nolt_regular_14.font: cannot open"},
        {"\033[0;33m[W]",
         "FontRegistry",
         "Font \"/ext/apps_assets/shared/fonts/nolt_regular_14.font\" failed to load, using default"},
        /* The update executor starts the update task: it enters the
         * manifest stage, finds no card to read the pointer file from and
         * stops in the error stage. */
        {"\033[0;32m[I]", "UpdExecWorker", "Stage 1, progress 0"},
        {"\033[0;32m[I]", "UpdExecWorker", "Stage 1, progress 0"},
        {"\033[0;31m[E]", "Updater", "Ptr open failed: /ext/.sys_update.txt, Err: filesystem not ready"},
        {"\033[0;32m[I]", "UpdExecWorker", "Stage 13, progress 0"},
    };
    /* In fast charge after the first second: the sink starts, reports the
     * Type-C current, then the 5 V contract with the source's four offers,
     * then the 9 V contract the service asks for. */
    const char* offers[] = {
        "[1] fixed 5.000V 3.000A",
        "[2] fixed 9.000V 3.000A",
        "[3] fixed 15.000V 3.000A",
        "[4] PPS 3.300-11.000V 3.000A",
    };
    std::vector<std::string> pd_lines = {
        "Initializing USB PD", "USB PD Mode: 5.000V 3.000A", "PD Capabilities: 0 (default 3.000A)"};
    for(const char* contract : {"USB PD Mode: 5.000V 3.000A", "USB PD Mode: 9.000V 3.000A"}) {
        pd_lines.push_back(contract);
        pd_lines.push_back("PD Capabilities: 4 (default 3.000A)");
        pd_lines.insert(pd_lines.end(), std::begin(offers), std::end(offers));
    }
    std::string pattern;
    for(const auto& [level, tag, message] : lines) {
        pattern += "[0-9]+ " + regex_escape(std::string(level) + "[" + tag + "] \033[0m" + message + "\r\n");
    }
    if(pd) {
        for(const std::string& message : pd_lines) {
            pattern += "[0-9]+ " + regex_escape("\033[0;32m[I][Power] \033[0m" + message + "\r\n");
        }
    }
    return pattern;
}

struct BootCase {
    const char* name;
    std::vector<std::string> arguments;
    bool pd; /* the run lasts long enough for the USB PD contracts */
};

class UpdaterSimBootTest : public testing::TestWithParam<BootCase> {};

/* Without a card the device boots, the power service sets up the charger
 * (and, given the time, USB PD), the storage service logs the empty slot,
 * and the time limit ends the run. */
TEST_P(UpdaterSimBootTest, PrintsTheBootLinesAndEndsWithoutReset) {
    SimRun run = run_updater_sim(GetParam().arguments);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex(boot_pattern(GetParam().pd)))) << log_visible(run.out);
    EXPECT_NE(run.err.find("time limit"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Clocks,
    UpdaterSimBootTest,
    testing::Values(
        BootCase{"Virtual", {"--time-limit", "2"}, true},
        BootCase{"VirtualJoined", {"--time-limit=2", "--clock=virtual"}, true},
        BootCase{"Real", {"--clock", "real", "--time-limit", "0.6"}, false}
    ),
    [](const testing::TestParamInfo<BootCase>& info) { return std::string(info.param.name); }
);

TEST(UpdaterSim, HelpExplainsOptionsAndExitCodes) {
    SimRun run = run_updater_sim({"--help"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    for(const char* text :
        {"--time-limit SECONDS",
         "--clock virtual|real",
         "--card FILE",
         "--flash FILE",
         "--retained FILE",
         "--flash-size KIB",
         "--target N",
         "--otp empty",
         "--debug",
         "--boot-mode normal|update",
         "--seed N",
         "--console FILE",
         "--screens DIR",
         "--power-cut WHEN",
         "--help",
         "default 600",
         " 0  ",
         " 1  ",
         " 2  ",
         " 3  ",
         "64  "}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
}

class UpdaterSimUsageTest : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UpdaterSimUsageTest, BadCommandLineExits64) {
    SimRun run = run_updater_sim(GetParam());
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("updater_sim: ", 0), 0u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments,
    UpdaterSimUsageTest,
    testing::Values(
        std::vector<std::string>{"--bogus"},
        std::vector<std::string>{"extra"},
        std::vector<std::string>{"--time-limit"},
        std::vector<std::string>{"--time-limit", "abc"},
        std::vector<std::string>{"--time-limit", "2s"},
        std::vector<std::string>{"--time-limit", "0"},
        std::vector<std::string>{"--time-limit", "-1"},
        std::vector<std::string>{"--time-limit", "nan"},
        std::vector<std::string>{"--time-limit", "1e300"},
        std::vector<std::string>{"--clock"},
        std::vector<std::string>{"--clock", "sideways"},
        std::vector<std::string>{"--clock=", "real"},
        std::vector<std::string>{"--help-me"},
        std::vector<std::string>{"--card"},
        std::vector<std::string>{"--card="},
        std::vector<std::string>{"--flash", ""},
        std::vector<std::string>{"--retained="},
        std::vector<std::string>{"--console"},
        std::vector<std::string>{"--target", "256"},
        std::vector<std::string>{"--target", "-1"},
        std::vector<std::string>{"--target", "seven"},
        std::vector<std::string>{"--otp", "full"},
        std::vector<std::string>{"--flash-size", "big"},
        std::vector<std::string>{"--flash-size", "100"},
        std::vector<std::string>{"--flash-size", "8192"},
        std::vector<std::string>{"--boot-mode", "fast"},
        std::vector<std::string>{"--seed", "-3"},
        std::vector<std::string>{"--debug=yes"},
        std::vector<std::string>{"--console", "/nonexistent-dir/console.txt"},
        std::vector<std::string>{"--screens"},
        std::vector<std::string>{"--screens", "/nonexistent-dir"},
        std::vector<std::string>{"--power-cut", "flash:0"},
        std::vector<std::string>{"--power-cut", "flash"},
        std::vector<std::string>{"--power-cut", "card:-2"},
        std::vector<std::string>{"--power-cut", "card:2x"},
        std::vector<std::string>{"--power-cut", "time:-1"},
        std::vector<std::string>{"--power-cut", "time:1e300"},
        std::vector<std::string>{"--power-cut", "disk:3"}
    )
);

struct MessageCase {
    std::vector<std::string> arguments;
    const char* message;
};

/* A refused value is named with its option and what is valid, for
 * updater_sim's own options and for the devices' KEY=VALUE settings. */
TEST(UpdaterSim, RefusalsNameTheOptionAndWhatIsValid) {
    const MessageCase cases[] = {
        {{"--target", "256"}, "invalid --target '256' (0 to 255)"},
        {{"--target=seven"}, "invalid --target 'seven' (0 to 255)"},
        {{"--time-limit", "0"}, "invalid --time-limit '0' (above 0 up to 1000000000)"},
        {{"--clock", "sideways"}, "invalid --clock 'sideways' (virtual or real)"},
        {{"--boot-mode", "fast"}, "invalid --boot-mode 'fast' (normal or update)"},
        {{"--flash-size", "big"}, "invalid --flash-size 'big' (a multiple of 16 up to 4096, or 0 or 65535)"},
        {{"--flash-size", "100"}, "invalid flash size 100 KiB (a multiple of 16 up to 4096, or 0 or 65535)"},
        {{"--seed", "-3"}, "invalid --seed '-3' (0 to 18446744073709551615)"},
        {{"--card="}, "invalid --card '' (a file name)"},
        {{"--card", "/"}, "invalid --card '/' (a file name, not a folder)"},
        {{"--flash", "/tmp"}, "invalid --flash '/tmp' (a file name, not a folder)"},
        {{"--coproc-opt", "record=/nonexistent-dir/record"},
         "invalid record '/nonexistent-dir/record' (an existing folder)"},
        {{"--coproc-opt", "record="}, "invalid record '' (an existing folder)"},
        {{"--power-opt", "soc=101"}, "invalid soc '101' (0 to 100)"},
        {{"--power-opt", "battery-mv=4501"}, "invalid battery-mv '4501' (2000 to 4500)"},
        {{"--power-opt", "vbus=yes"}, "invalid vbus 'yes' (0 or 1)"},
        {{"--coproc-opt", "max-ext-length=9025"}, "invalid max-ext-length '9025' (95 to 9024)"},
        {{"--coproc-opt", "verdict=maybe"}, "invalid verdict 'maybe' (success or fail)"},
        {{"--usb-opt", "caps-delay-ms=600001"}, "invalid caps-delay-ms '600001' (0 to 600000)"},
        {{"--usb-opt", "ignore-requests=1"}, "invalid ignore-requests '1' (yes or no)"},
        {{"--usb-opt", "speed=fast"}, "unknown USB option 'speed' (cable, rp, orientation, caps,"},
        {{"--debug=yes"}, "option '--debug' takes no value"},
        {{"--power-cut", "now"}, "invalid --power-cut 'now' (flash:N, card:N (N from 1) or time:SECONDS)"},
        {{"--bogus"}, "unknown option '--bogus' (--help, --debug, --time-limit,"},
    };
    for(const MessageCase& c : cases) {
        SimRun run = run_updater_sim(c.arguments);
        EXPECT_EQ(run.exit_code, 64) << c.message;
        EXPECT_EQ(run.err.rfind(std::string("updater_sim: ") + c.message, 0), 0u) << run.err;
    }
}

/* A time cut ends the run with the power-cut status before the time limit,
 * with or without a card. */
TEST(UpdaterSim, TimeCutEndsTheRunWithStatus3) {
    SimRun run = run_updater_sim({"--power-cut", "time:0.25", "--time-limit", "2"});
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_NE(run.err.find("updater_sim: power cut after "), std::string::npos) << run.err;
}

/* Numbers as they were always written: hexadecimal and octal for
 * updater_sim's own, decimal fractions and exponents for the time limit. */
TEST(UpdaterSim, AcceptsEveryNumberForm) {
    const std::vector<std::string> lines[] = {
        {"--target", "0x16", "--time-limit", "0.5"},
        {"--target=026", "--seed", "0xFFFFFFFFFFFFFFFF", "--time-limit=5e-1"},
        {"--flash-size", "0x1000", "--time-limit", ".5"},
        {"--power-opt", "soc=007", "--usb-opt", "caps=05000:03000", "--time-limit", "0.5"},
    };
    for(const std::vector<std::string>& line : lines) {
        SimRun run = run_updater_sim(line);
        EXPECT_EQ(run.exit_code, 1) << testing::PrintToString(line) << run.err;
        EXPECT_NE(run.err.find("simulated time limit reached"), std::string::npos) << run.err;
    }
}

/* A directory of its own for each run that keeps files. */
class UpdaterSimFilesTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "updater_sim_XXXXXX";
        std::vector<char> path(pattern.begin(), pattern.end());
        path.push_back('\0');
        ASSERT_NE(mkdtemp(path.data()), nullptr);
        dir_ = path.data();
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    std::string path(const char* name) const {
        return dir_ + "/" + name;
    }
    std::string dir_;
};

/* A card image that does not exist is an empty slot: both board phases
 * run, the storage service reports the missing card, and the flash and the
 * retained settings land next to the card's path. */
TEST_F(UpdaterSimFilesTest, MissingCardBootsAndKeepsFlashAndRetainedNextToIt) {
    SimRun run = run_updater_sim({"--card", path("none.img"), "--time-limit", "2"});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex(boot_pattern()))) << log_visible(run.out);
    std::string flash = read_host_file(path("none.img.flash"));
    EXPECT_EQ(flash.size(), 4u * 1024u * 1024u);
    EXPECT_EQ(flash.find_first_not_of('\xFF'), std::string::npos);
    EXPECT_FALSE(read_host_file(path("none.img.retained")).empty());
}

/* The retained debug flag raises the log level to Debug; the flag stays in
 * the retained settings for the next run. */
TEST_F(UpdaterSimFilesTest, DebugShowsTheDebugLines) {
    const std::string debug_line = "\033[0;34m[D][SvcStartup] \033[0mStarting service StorageSrv\r\n";
    SimRun plain = run_updater_sim({"--card", path("card.img"), "--time-limit", "1"});
    EXPECT_EQ(plain.out.find("[D]"), std::string::npos) << log_visible(plain.out);

    SimRun debug = run_updater_sim({"--card", path("card.img"), "--debug", "--time-limit", "1"});
    EXPECT_EQ(debug.exit_code, 1) << debug.err;
    EXPECT_NE(debug.out.find(debug_line), std::string::npos) << log_visible(debug.out);

    SimRun after = run_updater_sim({"--card", path("card.img"), "--time-limit", "1"});
    EXPECT_NE(after.out.find(debug_line), std::string::npos) << log_visible(after.out);
    /* Another retained file is another device. */
    SimRun other = run_updater_sim({"--card", path("card.img"), "--retained", path("fresh"), "--time-limit", "1"});
    EXPECT_EQ(other.out.find("[D]"), std::string::npos) << log_visible(other.out);
}

TEST_F(UpdaterSimFilesTest, BootModeAndConsoleFile) {
    SimRun run = run_updater_sim({"--boot-mode", "normal", "--console", path("console.txt"), "--time-limit", "1"});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.out.find("[Vantrel] \033[0mBoot mode 0\r\n"), std::string::npos) << log_visible(run.out);
    EXPECT_EQ(read_host_file(path("console.txt")), run.out);
}

/* Explicit files win over the card's neighbours, and a smaller flash-size
 * word gives a smaller flash file. */
TEST_F(UpdaterSimFilesTest, ExplicitFilesAndFlashSize) {
    SimRun run = run_updater_sim(
        {"--card", path("card.img"), "--flash", path("u5.flash"), "--flash-size", "2048", "--time-limit", "1"}
    );
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(read_host_file(path("u5.flash")).size(), 2u * 1024u * 1024u);
    EXPECT_TRUE(read_host_file(path("card.img.flash")).empty());
    EXPECT_FALSE(read_host_file(path("card.img.retained")).empty());
}

/* A crash of the simulated device (asked for through UPDATER_SIM_CRASH, here
 * at the end of the board's second init phase on "Init") prints the whole
 * report on the console and ends the run with status 2. */
TEST(UpdaterSim, CrashPrintsTheReportAndExits2) {
    setenv("UPDATER_SIM_CRASH", "Simulated fault", 1);
    SimRun run = run_updater_sim({"--time-limit", "2"});
    unsetenv("UPDATER_SIM_CRASH");

    std::string pattern = "([0-9]+ [^\r]*\r\n)*" + regex_escape("\r\n\033[0;31m[CRASH][Init] Simulated fault");
    for(int i = 0; i < 12; i++) {
        pattern += regex_escape("\r\n\tr" + std::to_string(i) + " : ") + "[0-9a-f]+";
    }
    pattern += regex_escape("\r\n\tlr : ") + "[0-9a-f]+" + regex_escape("\r\n\tstack watermark: ") + "[0-9]+" +
               regex_escape("\r\n\t     heap total: ") + "[0-9]+" + regex_escape("\r\n\t      heap free: ") + "[0-9]+" +
               regex_escape("\r\n\t heap watermark: ") + "[0-9]+" +
               regex_escape("\r\n\n\r\nRebooting system.\r\n\033[0m\r\n");
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex(pattern))) << log_visible(run.out);
    EXPECT_EQ(run.err, "");
}

/* The console's lines (each keeping its carriage return), with the lines of
 * the version record, which name the build, masked. */
std::vector<std::string> masked_console_lines(const std::string& console) {
    std::vector<std::string> lines;
    std::istringstream in(console);
    bool in_version = false;
    for(std::string line; std::getline(in, line);) {
        in_version = in_version || line.find("Firmware version:") != std::string::npos;
        lines.push_back(in_version ? "(version record)" : line);
        in_version = in_version && line.find("Git Branch:") == std::string::npos;
    }
    return lines;
}

/* The names in a folder. */
std::vector<std::string> folder_names(const std::string& dir) {
    std::vector<std::string> names;
    for(const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

/* With --screens the folder gets device.png, the panels as they show (here
 * the failure screen of a card without an update, pixel for pixel the
 * update executor's golden picture of it), and a numbered copy for each
 * change, the first at power-on; device.png is the last of them. Without it
 * nothing is written. */
TEST_F(UpdaterSimFilesTest, ScreensWritesPicturesOfBothPanels) {
    ProgramRun format = run_program(CARD_TOOL_PATH, {"format", path("card.img"), "--size", "1G"});
    ASSERT_EQ(format.exit_code, 0) << format.out << format.err;
    ASSERT_TRUE(std::filesystem::create_directory(path("screens")));
    SimRun run = run_updater_sim({"--card", path("card.img"), "--screens", path("screens"), "--time-limit", "3"});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.err, "updater_sim: simulated time limit reached\n");

    std::vector<std::string> names = folder_names(path("screens"));
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names.back(), "device.png");
    names.pop_back();
    EXPECT_EQ(names.front(), "0.png");
    long last_ms = -1;
    std::string last;
    for(const std::string& name : names) {
        ASSERT_TRUE(std::regex_match(name, std::regex("[0-9]+\\.png"))) << name;
        long ms = std::stol(name);
        EXPECT_LE(ms, 3000);
        if(ms > last_ms) {
            last_ms = ms;
            last = name;
        }
    }
    EXPECT_EQ(read_host_file(path("screens/device.png")), read_host_file(path(("screens/" + last).c_str())));

    PngFrame frame = {};
    char error[200] = "";
    ASSERT_TRUE(png_frame_read(path("screens/device.png").c_str(), PngFrameFormatRgb888, &frame, error, sizeof(error)))
        << error;
    EXPECT_EQ(frame.width, PANEL_VIEW_WIDTH);
    EXPECT_EQ(frame.height, PANEL_VIEW_HEIGHT);
    PngFrame golden = {};
    ASSERT_TRUE(png_frame_read(EXECUTOR_PANEL_FAILURE_POINTER_PATH, PngFrameFormatRgb888, &golden, error, sizeof(error))
    ) << error;
    const size_t size = static_cast<size_t>(frame.width) * frame.height * 3;
    ASSERT_EQ(golden.width * golden.height * 3, size);
    EXPECT_TRUE(std::equal(frame.pixels, frame.pixels + size, golden.pixels))
        << "device.png is not " << EXECUTOR_PANEL_FAILURE_POINTER_PATH;
    png_frame_free(&golden);
    png_frame_free(&frame);

    ASSERT_TRUE(std::filesystem::create_directory(path("plain")));
    SimRun plain = run_updater_sim({"--card", path("plain/card.img"), "--time-limit", "3"});
    EXPECT_EQ(plain.exit_code, 1) << plain.err;
    for(const std::string& name : folder_names(path("plain"))) {
        EXPECT_EQ(name.find(".png"), std::string::npos) << name;
    }
}

/* The whole console of a boot on a card from `card_tool format --size 1G`,
 * with a fresh flash and retained settings, 30 s of virtual time, ticks
 * included, against data/boot_console_before.txt. That file was captured
 * before the build was restructured, so that rearranging the code cannot
 * change what the device does or when. Refresh it only deliberately, for a
 * change meant to alter the boot console, never to make this test pass. */
TEST_F(UpdaterSimFilesTest, BootConsoleIsAsBefore) {
    ProgramRun format = run_program(CARD_TOOL_PATH, {"format", path("card.img"), "--size", "1G"});
    ASSERT_EQ(format.exit_code, 0) << format.out << format.err;
    SimRun run = run_updater_sim({"--card", path("card.img"), "--time-limit", "30"});
    EXPECT_EQ(run.exit_code, 1) << run.err;

    const std::vector<std::string> before = masked_console_lines(read_host_file(BOOT_CONSOLE_BEFORE_PATH));
    const std::vector<std::string> now = masked_console_lines(run.out);
    ASSERT_FALSE(before.empty()) << "no console in " << BOOT_CONSOLE_BEFORE_PATH;
    for(size_t i = 0; i < before.size() || i < now.size(); i++) {
        const std::string expected = i < before.size() ? log_visible(before[i]) : "(end of console)";
        const std::string actual = i < now.size() ? log_visible(now[i]) : "(end of console)";
        ASSERT_EQ(actual, expected) << "first difference at line " << i + 1;
    }
}

} // namespace
