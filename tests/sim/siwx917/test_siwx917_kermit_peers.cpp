// The SiWx917 model's receiver against real Kermit senders on the real
// clock: after the scripted menu dialogue, the sender runs on a
// pseudo-terminal (sim_pty_bridge) on a second line, and the test relays
// bytes between that line and the model's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "kermit_script.h"
#include "sim_pty_bridge.h"
#include "siwx917_rig.h"
#include "test_bytes.h"
#include <sim/siwx917/siwx917_model.h>

namespace {

// Limits the idle time, not the whole transfer: the relay's counter goes back to zero whenever a
// byte passes in either direction.
constexpr uint32_t kRelayLimitMs = 60000;

// The stream closes when the function returns, which flushes the data before a sender opens the
// path. The caller removes the file.
std::string write_temp_file(const std::string& name, const std::vector<uint8_t>& data) {
    std::string path = testing::TempDir() + name + "_" + std::to_string(getpid());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path;
}

struct PeerRun {
    // -1 means not finished yet: run_sender keeps asking while the value is negative. A run that
    // ends early leaves it at -1, which fails the callers' check for 0.
    int sender_status = -1;
    std::string after_transfer; // what the model printed after the send prompt
    Siwx917Record record;
};

// The menu at 921600 baud, then `command` sends the file through the relay.
PeerRun run_sender(const Siwx917Options& options, char type, char slot, const std::string& command) {
    PeerRun run;
    rig::run(
        [&] {
            rig::power_on();
            rig::Device device;
            Siwx917Model* model = siwx917_model_alloc(device.line(), rig::kPins, options);
            ASSERT_TRUE(rig::reach_send_prompt(device, '4', type, slot));
            // Marks the end of the dialogue, so that the search for the verdict and after_transfer
            // leave the menu text out.
            size_t prompt_end = device.cursor();

            rig::Device sender_side;
            // The same speed that key '4' chose on the model's line, so both legs of the relay run
            // equally fast.
            sender_side.open(921600);
            SimPtyBridge* bridge = sim_pty_bridge_alloc(sender_side.line());
            ASSERT_TRUE(sim_pty_bridge_start(bridge, command.c_str()));
            // Each turn takes what both lines received and passes it across. Only a turn with
            // nothing to pass asks for the sender's status, delays and counts towards the limit,
            // so bytes that have already arrived are relayed before the end is considered.
            for(uint32_t idle = 0; idle < kRelayLimitMs;) {
                std::string to_model = sender_side.take();
                std::string to_sender = device.take();
                device.send(to_model);
                sender_side.send(to_sender);
                if(to_model.empty() && to_sender.empty()) {
                    if(run.sender_status < 0) {
                        run.sender_status = sim_pty_bridge_wait(bridge, 0);
                    }
                    // A finished sender is not enough, because the verdict comes install_ms after
                    // the transfer. The text stops after the space so that it matches both
                    // "Upgradation Successful" and "Upgradation Failed".
                    if(run.sender_status >= 0 &&
                       device.received().find("Upgradation ", prompt_end) != std::string::npos) {
                        break;
                    }
                    vorn_delay_ms(1);
                    idle++;
                } else {
                    idle = 0;
                }
            }
            // The search above already matches on the first word, so the rest of the verdict line
            // needs a moment to arrive.
            vorn_delay_ms(50);
            run.after_transfer = device.received().substr(prompt_end);
            sim_pty_bridge_free(bridge);
            // Reset is held before the record is copied, and the record is copied before the model
            // that owns it is freed.
            rig::hold_reset();
            run.record = siwx917_model_get_record(model);
            siwx917_model_free(model);
        },
        true
    );
    return run;
}

struct SenderCase {
    const char* name;
    const char* program; // sends FILE
    char type;
    char slot;
    std::vector<uint8_t> data;
};

class Siwx917SenderTest : public testing::TestWithParam<SenderCase> {};

TEST_P(Siwx917SenderTest, StoresTheFileByteForByte) {
    const SenderCase& c = GetParam();
    std::string path = write_temp_file(std::string("siwx917_") + c.name, c.data);
    Siwx917Options options;
    // The install time really passes on the real clock, so it is kept short.
    options.install_ms = 100;
    PeerRun run = run_sender(options, c.type, c.slot, std::string(c.program) + " " + path);
    unlink(path.c_str());
    EXPECT_EQ(run.sender_status, 0);
    ASSERT_EQ(run.record.sessions.size(), 1u);
    const Siwx917Session& session = run.record.sessions[0];
    EXPECT_TRUE(session.transfer_complete);
    EXPECT_EQ(session.image.size(), c.data.size());
    EXPECT_TRUE(session.image == c.data);
    EXPECT_EQ(session.image_type, c.type);
    EXPECT_EQ(session.slot, c.slot);
    EXPECT_EQ(session.verdict, Siwx917VerdictSuccess);
    EXPECT_EQ(session.bauds, (std::vector<uint32_t>{115200, 921600}));
}

// gkermit: binary, quiet, sending. C-Kermit: no init file, quiet, binary,
// on its controlling terminal.
#define GKERMIT "gkermit -i -q -s"
// In both commands -s comes last, because the test appends a space and the file's path.
#define CKERMIT "kermit -Y -q -i -s"

// Each sender gets a random file of 307200 bytes and a second one of 10240 bytes, and covers both
// image types.
INSTANTIATE_TEST_SUITE_P(
    Senders,
    Siwx917SenderTest,
    testing::Values(
        SenderCase{"GkermitRandom300KiB", GKERMIT, 'B', '0', random_bytes(300 * 1024, 5)},
        SenderCase{"GkermitEveryByteValue10KiB", GKERMIT, '4', '1', every_byte_value(10 * 1024)},
        SenderCase{"CkermitRandom300KiB", CKERMIT, '4', '1', random_bytes(300 * 1024, 6)},
        SenderCase{"CkermitEveryByteValue10KiB", CKERMIT, 'B', '0', every_byte_value(10 * 1024)}
    ),
    [](const testing::TestParamInfo<SenderCase>& info) { return std::string(info.param.name); }
);

struct OptionCase {
    const char* name;
    const char* setting;
    const char* verdict_text;
};

class Siwx917SenderOptionTest : public testing::TestWithParam<OptionCase> {};

// The options that shape the exchange, with a real sender.
TEST_P(Siwx917SenderOptionTest, TheSenderCopesAndTheVerdictFollows) {
    const OptionCase& c = GetParam();
    // 20000 bytes in packets of at most 1000 make at least 20 data packets, enough for refusing
    // every second packet and corrupting every fourth answer to take effect several times.
    const std::vector<uint8_t> data = random_bytes(20000, 9);
    std::string path = write_temp_file(std::string("siwx917_") + c.name, data);
    Siwx917Options options;
    options.install_ms = 100;
    std::string error;
    // Short packets, so that there are many of them.
    ASSERT_TRUE(siwx917_options_parse(&options, "max-ext-length=1000", &error)) << error;
    ASSERT_TRUE(siwx917_options_parse(&options, c.setting, &error)) << error;
    PeerRun run = run_sender(options, 'B', '0', std::string("gkermit -i -q -b 1 -s ") + path);
    unlink(path.c_str());
    // The sender succeeds even in the case with the failure verdict: it knows only the transfer,
    // which is over before the install ends.
    EXPECT_EQ(run.sender_status, 0);
    EXPECT_NE(run.after_transfer.find(c.verdict_text), std::string::npos) << run.after_transfer;
    ASSERT_EQ(run.record.sessions.size(), 1u);
    const Siwx917Session& session = run.record.sessions[0];
    EXPECT_TRUE(session.image == data);
    if(options.nak_every) {
        EXPECT_GT(session.naks_sent, 0u);
    }
    if(options.corrupt_every) {
        EXPECT_GT(session.corrupted_sent, 0u);
    }
}

// With install_ms 100 and progress-ms 30 the dots come at 30, 60 and 90 ms, before the verdict at
// 100 ms, hence exactly three of them.
INSTANTIATE_TEST_SUITE_P(
    Options,
    Siwx917SenderOptionTest,
    testing::Values(
        OptionCase{"NakEverySecond", "nak-every=2", "Upgradation Successful"},
        OptionCase{"CorruptEveryFourth", "corrupt-every=4", "Upgradation Successful"},
        OptionCase{"VerdictFail", "verdict=fail", "Upgradation Failed"},
        OptionCase{"InstallProgress", "progress-ms=30", "...\r\nUpgradation Successful"}
    ),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); }
);

} // namespace
