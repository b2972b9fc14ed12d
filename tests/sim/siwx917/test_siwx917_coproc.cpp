// The co-processor on the host board's USART2 and reset pins: the model or
// an external program, and updater_sim's --coproc options.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <vorn_hal_power.h>
#include <vorn_hal_serial.h>

#include "program_run.h"
#include "sim_coproc.h"
#include "sim_serial.h"
#include "siwx917_rig.h"

namespace {

// USART2 opened at 115200 with interrupt reception into `received`.
class Usart2 {
  public:
    // The callback is set, with this object as its context, before reception starts, so the first
    // byte already has a place to go. The object has to stay where it is while the port is open;
    // the mutex member rules out copying and moving it.
    Usart2() {
        sim_serial_power_on();
        vorn_hal_serial_init(&handle_, 115200);
        vorn_hal_serial_set_rx_callback(&handle_, on_rx, this);
        vorn_hal_serial_async_rx_start(&handle_, false);
    }
    // Reception stops before the handle is released and before lock_ and received_ are destroyed,
    // because on_rx uses all three.
    ~Usart2() {
        vorn_hal_serial_async_rx_stop(&handle_);
        vorn_hal_serial_deinit(&handle_);
    }
    void send(const std::string& text) {
        vorn_hal_serial_tx(&handle_, reinterpret_cast<const uint8_t*>(text.data()), text.size(), VornWaitForever);
    }
    // Returns a copy made under the lock, since on_rx may append at any moment; callers can then
    // search the text without holding the lock.
    std::string received() {
        std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }
    // Looks before it checks the limit: with timeout_ms 1000 it looks up to 1001 times with 1000
    // delays in between, and with 0 it looks exactly once. The search covers everything received
    // since the port was opened, so text that came earlier matches at once.
    bool wait_for(const std::string& text, uint32_t timeout_ms) {
        for(uint32_t waited = 0; received().find(text) == std::string::npos; waited++) {
            if(waited >= timeout_ms) {
                return false;
            }
            vorn_delay_ms(1);
        }
        return true;
    }

  private:
    static void on_rx(VornHalSerialHandle* handle, VornHalSerialRxEvent events, void* context) {
        (void)events;
        Usart2* port = static_cast<Usart2*>(context);
        std::lock_guard<std::mutex> guard(port->lock_);
        // One call may announce several bytes, so the loop empties the receiver instead of taking
        // a single byte.
        while(vorn_hal_serial_rx_available(handle)) {
            port->received_ += static_cast<char>(vorn_hal_serial_rx(handle));
        }
    }
    VornHalSerialHandle handle_{VornHalSerialIdUsart2, true};
    std::mutex lock_;
    std::string received_;
};

TEST(SimCoproc, TheModelAnswersTheBoardsResetIntoItsBootloader) {
    Siwx917Record record;
    rig::run([&] {
        Siwx917Model* model = sim_coproc_attach_model({});
        EXPECT_EQ(sim_coproc_get_model(), model);
        {
            Usart2 port;
            vorn_hal_power_reset_917(true);
            EXPECT_TRUE(port.wait_for(rig::kEnterU, 1000));
            port.send("U");
            EXPECT_TRUE(port.wait_for(rig::kChangeBaud, 1000));
            vorn_hal_power_reset_917(false);
        }
        // The record is copied while the model is still attached; after the detach there is no
        // model to ask.
        record = siwx917_model_get_record(model);
        sim_coproc_detach();
        EXPECT_EQ(sim_coproc_get_model(), nullptr);
    });
    // The first drive of the reset pin high releases it once with the strap
    // high, the final reset boots the firmware again.
    EXPECT_EQ(record.firmware_boots, 2u);
    ASSERT_EQ(record.sessions.size(), 1u);
    EXPECT_EQ(record.sessions[0].input, "U");
}

TEST(SimCoproc, AnExternalProgramRunsFromEachBootloaderResetToTheNextReset) {
    const std::string dir = testing::TempDir() + "siwx917_exec_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    const std::string log = dir + "/log";
    const std::string input = dir + "/in";
    // The command appends with >>, so files left by an earlier process with the same id would
    // spoil the exact comparisons at the end.
    unlink(log.c_str());
    unlink(input.c_str());
    // Each start appends "start" to the log and the TERM trap appends "end". The trap is set
    // before "ready" is printed, so a program the test has seen to be ready also logs its
    // termination. After that cat copies whatever arrives on the line into the input file.
    const std::string command =
        "echo start >> " + log + "; trap 'echo end >> " + log + "; exit 0' TERM; printf ready; cat >> " + input;
    rig::run(
        [&] {
            sim_coproc_attach_exec(command.c_str());
            Usart2 port;
            vorn_hal_power_reset_917(false); // the firmware: nothing starts
            // Gives a program started by mistake 200 ms to write to the log. A log that does not
            // exist reads as an empty string.
            vorn_delay_ms(200);
            EXPECT_EQ(read_host_file(log), "");
            for(const char* text : {"first\n", "second\n"}) {
                vorn_hal_power_reset_917(true);
                EXPECT_TRUE(port.wait_for("ready", 5000));
                port.send(text);
                // cat writes the file in its own process, so the test polls for up to 5 s of
                // delays. Without this wait the reset below could end the program before the text
                // is in the file.
                for(int waited = 0; waited < 5000 && read_host_file(input).find(text) == std::string::npos; waited++) {
                    vorn_delay_ms(1);
                }
                vorn_hal_power_reset_917(false);
            }
            sim_coproc_detach();
        },
        true
    );
    // Two bootloader resets give two pairs, and the firmware resets add no start. Each "end"
    // stands before the next "start", so the two runs did not overlap.
    EXPECT_EQ(read_host_file(log), "start\nend\nstart\nend\n");
    EXPECT_EQ(read_host_file(input), "first\nsecond\n");
    unlink(log.c_str());
    unlink(input.c_str());
    rmdir(dir.c_str());
}

ProgramRun run_updater_sim(const std::vector<std::string>& arguments) {
    return run_program(UPDATER_SIM_PATH, arguments);
}

TEST(UpdaterSimCoproc, HelpExplainsTheCoprocessorOptions) {
    ProgramRun run = run_updater_sim({"--help"});
    EXPECT_EQ(run.exit_code, 0);
    for(const char* text :
        {"--coproc sim",
         "--coproc exec:CMD",
         "--coproc-opt KEY=VALUE",
         "Needs --clock real",
         "install-ms",
         "record=DIR"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
}

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

class UpdaterSimCoprocUsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(UpdaterSimCoprocUsageTest, Exits64WithTheReason) {
    ProgramRun run = run_updater_sim(GetParam().arguments);
    EXPECT_EQ(run.exit_code, 64);
    // Nothing may go to standard output: the reason belongs on the error stream alone.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

// The lower limit of max-ext-length is pinned from both sides: 94 is refused here and 95 is
// accepted in ParsesEverySetting. The last case asks for the real clock, so that the clock cannot
// be the reason for the refusal. The lambda's result becomes part of a googletest name, so the
// names must be unique and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(
    Arguments,
    UpdaterSimCoprocUsageTest,
    testing::Values(
        UsageCase{"ExecOnTheVirtualClock", {"--coproc", "exec:cat"}, "--coproc exec needs --clock real"},
        UsageCase{"ExecExplicitVirtual", {"--clock", "virtual", "--coproc=exec:cat"}, "needs --clock real"},
        UsageCase{"UnknownKind", {"--coproc", "model"}, "invalid --coproc 'model' (sim or exec:CMD)"},
        UsageCase{"ExecWithoutCommand", {"--coproc", "exec:"}, "invalid --coproc 'exec:' (sim or exec:CMD)"},
        UsageCase{"NoValue", {"--coproc"}, "needs a value"},
        UsageCase{"OptionWithoutValue", {"--coproc-opt", "nak-every"}, "is not KEY=VALUE"},
        UsageCase{"UnknownOption", {"--coproc-opt", "speed=4"}, "unknown co-processor option 'speed'"},
        UsageCase{"BadNumber", {"--coproc-opt", "install-ms=-1"}, "invalid install-ms '-1'"},
        UsageCase{"BadVerdict", {"--coproc-opt", "verdict=maybe"}, "invalid verdict 'maybe'"},
        UsageCase{"BadStep", {"--coproc-opt", "silent=later"}, "invalid silent 'later' (none, banner, menu,"},
        UsageCase{"ShortMaxLength", {"--coproc-opt", "max-ext-length=94"}, "invalid max-ext-length '94'"},
        UsageCase{
            "OptionsForAnExternalPeer",
            {"--clock", "real", "--coproc", "exec:cat", "--coproc-opt", "verdict=fail"},
            "--coproc-opt applies to --coproc sim only"}
    ),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); }
);

TEST(UpdaterSimCoproc, RunsWithEitherCoprocessor) {
    // The model's options are accepted without --coproc, so the model is the default. Both
    // spellings are tried, as two words and joined with "=". Exit code 1 tells an accepted command
    // line from the 64 of a refused one.
    ProgramRun model = run_updater_sim({"--time-limit", "1", "--coproc-opt", "verdict=fail", "--coproc-opt=boot-ms=5"});
    EXPECT_EQ(model.exit_code, 1) << model.err;
    ProgramRun exec = run_updater_sim({"--clock", "real", "--time-limit", "0.2", "--coproc", "exec:cat"});
    EXPECT_EQ(exec.exit_code, 1) << exec.err;
}

struct ParseCase {
    const char* setting;
    std::function<bool(const Siwx917Options&)> holds;
};

TEST(Siwx917Options, ParsesEverySetting) {
    const ParseCase cases[] = {
        {"boot-ms=7", [](const Siwx917Options& o) { return o.boot_ms == 7; }},
        {"install-ms=30000", [](const Siwx917Options& o) { return o.install_ms == 30000; }},
        {"progress-ms=250", [](const Siwx917Options& o) { return o.progress_ms == 250; }},
        {"verdict=fail", [](const Siwx917Options& o) { return !o.install_succeeds; }},
        {"failing-installs=2", [](const Siwx917Options& o) { return o.failing_installs == 2; }},
        {"silent=baud-confirm", [](const Siwx917Options& o) { return o.silent_step == Siwx917StepBaudConfirm; }},
        {"silent=verdict", [](const Siwx917Options& o) { return o.silent_step == Siwx917StepVerdict; }},
        {"silent-sessions=1", [](const Siwx917Options& o) { return o.silent_sessions == 1; }},
        {"nak-every=4", [](const Siwx917Options& o) { return o.nak_every == 4; }},
        {"corrupt-every=3", [](const Siwx917Options& o) { return o.corrupt_every == 3; }},
        {"noise-rx-every=100", [](const Siwx917Options& o) { return o.noise_rx_every == 100; }},
        {"noise-tx-every=50", [](const Siwx917Options& o) { return o.noise_tx_every == 50; }},
        {"max-ext-length=95", [](const Siwx917Options& o) { return o.max_ext_length == 95; }},
        {"record=/tmp", [](const Siwx917Options& o) { return o.record_dir == "/tmp"; }},
    };
    for(const ParseCase& c : cases) {
        // Fresh options for each case, so that a value left by one setting cannot make a later
        // check pass.
        Siwx917Options options;
        std::string error;
        EXPECT_TRUE(siwx917_options_parse(&options, c.setting, &error)) << c.setting << ": " << error;
        EXPECT_TRUE(c.holds(options)) << c.setting;
    }
}

} // namespace
