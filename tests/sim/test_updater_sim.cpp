#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "log_capture.h"
#include "version.h"

extern char** environ;

namespace {

struct SimRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

SimRun run_updater_sim(const std::vector<std::string>& arguments) {
    std::string out_path = testing::TempDir() + "updater_sim_out_" + std::to_string(getpid());
    std::string err_path = testing::TempDir() + "updater_sim_err_" + std::to_string(getpid());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> all = {UPDATER_SIM_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for(std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    SimRun run;
    pid_t pid;
    EXPECT_EQ(posix_spawn(&pid, UPDATER_SIM_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return run;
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

/* The boot lines of the simulated device, any tick. */
std::string boot_pattern() {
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
        {"\033[0;32m[I]", "Vantrel", version_text},
        {"\033[0;32m[I]", "Vantrel", "Boot mode 1"},
        {"\033[0;32m[I]", "SvcStartup", "Starting 0 services"},
        {"\033[0;32m[I]", "SvcStartup", "Running 0 startup hooks"},
        {"\033[0;32m[I]", "Vantrel", "Startup complete"},
    };
    std::string pattern;
    for(const auto& [level, tag, message] : lines) {
        pattern += "[0-9]+ " + regex_escape(std::string(level) + "[" + tag + "] \033[0m" + message + "\r\n");
    }
    return pattern;
}

struct BootCase {
    const char* name;
    std::vector<std::string> arguments;
};

class UpdaterSimBootTest : public testing::TestWithParam<BootCase> {};

/* Without services the device boots, idles and the time limit ends the run. */
TEST_P(UpdaterSimBootTest, PrintsTheBootLinesAndEndsWithoutReset) {
    SimRun run = run_updater_sim(GetParam().arguments);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex(boot_pattern()))) << log_visible(run.out);
    EXPECT_NE(run.err.find("time limit"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Clocks,
    UpdaterSimBootTest,
    testing::Values(
        BootCase{"Virtual", {"--time-limit", "2"}},
        BootCase{"VirtualJoined", {"--time-limit=2", "--clock=virtual"}},
        BootCase{"Real", {"--clock", "real", "--time-limit", "0.2"}}
    ),
    [](const testing::TestParamInfo<BootCase>& info) { return std::string(info.param.name); }
);

TEST(UpdaterSim, HelpExplainsOptionsAndExitCodes) {
    SimRun run = run_updater_sim({"--help"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    for(const char* text :
        {"--time-limit SECONDS", "--clock virtual|real", "--help", "default 600", " 0  ", " 1  ", " 2  ", "64  "}) {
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
        std::vector<std::string>{"--help-me"}
    )
);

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

} // namespace
