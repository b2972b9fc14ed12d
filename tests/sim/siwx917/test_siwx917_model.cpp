// The SiWx917 model on simulated time, driven by a scripted device: the
// dialogue, speeds and garbling, the transfer with the scripted sender, and
// each option.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kermit_script.h"
#include "program_run.h"
#include "siwx917_rig.h"
#include "test_bytes.h"
#include <sim/siwx917/siwx917_model.h>

namespace {

using Body = std::function<void(rig::Device&, Siwx917Model*)>;

// Runs `body` with the model on the rig's line, started in its firmware;
// holds reset at the end and returns the record.
Siwx917Record with_model(const Siwx917Options& options, const Body& body) {
    // Declared outside the lambda, because the model and its own record are gone when the run
    // ends.
    Siwx917Record record;
    rig::run([&] {
        rig::power_on();
        rig::Device device;
        Siwx917Model* model = siwx917_model_alloc(device.line(), rig::kPins, options);
        // A failing ASSERT inside a body returns from that body only, so the reset, the copy of
        // the record and the release of the model below still happen.
        body(device, model);
        // Reset ends a session that is still open, so the record is copied in its final state. The
        // model is freed before `device` goes out of scope, because it works on that device's
        // line.
        rig::hold_reset();
        record = siwx917_model_get_record(model);
        siwx917_model_free(model);
    });
    return record;
}

TEST(Siwx917Model, StartsInItsFirmwareAndBootsItAgainWithTheStrapHigh) {
    Siwx917Record record = with_model({}, [](rig::Device& device, Siwx917Model*) {
        device.open(115200);
        rig::reset_coproc(false);
        device.send("U");
        vorn_delay_ms(2000);
        EXPECT_EQ(device.received(), "");
    });
    // The start in the firmware is not counted as a boot. The single one comes from the reset with
    // the strap high, and the "U" sent afterwards opens no session.
    EXPECT_EQ(record.firmware_boots, 1u);
    EXPECT_TRUE(record.sessions.empty());
}

class Siwx917SpeedTest : public testing::TestWithParam<char> {};

// The whole dialogue up to the send prompt at every speed of the menu.
TEST_P(Siwx917SpeedTest, SwitchesOnTheKeyAndConfirmsTheFirstUAtTheNewSpeed) {
    const char key = GetParam();
    Siwx917Record record = with_model({}, [&](rig::Device& device, Siwx917Model*) {
        ASSERT_TRUE(rig::reach_send_prompt(device, key, 'B', '0'));
    });
    ASSERT_EQ(record.sessions.size(), 1u);
    const Siwx917Session& session = record.sessions[0];
    // A session lists its speeds in order: first the 115200 at which the bootloader starts, then
    // the one chosen in the menu.
    EXPECT_EQ(session.bauds, (std::vector<uint32_t>{115200, rig::baud_of_key(key)}));
    // The model records every key it got: "U" for the main menu, "b" for the speed menu, the speed
    // key, "U" at the new speed, then image type and slot. For key '4' that is "Ub4UB0".
    EXPECT_EQ(session.input, std::string("Ub") + key + "UB0");
    EXPECT_EQ(session.image_type, 'B');
    EXPECT_EQ(session.slot, '0');
    EXPECT_FALSE(session.transfer_started);
}

INSTANTIATE_TEST_SUITE_P(Keys, Siwx917SpeedTest, testing::Values('0', '1', '2', '3', '4', '5'));

TEST(Siwx917Model, ConfirmsTheSpeedWithAUBeforeTheText) {
    with_model({}, [](rig::Device& device, Siwx917Model*) {
        device.open(115200);
        rig::reset_coproc(true);
        ASSERT_TRUE(device.wait_for(rig::kEnterU, 1000));
        device.send("U");
        ASSERT_TRUE(device.wait_for(rig::kChangeBaud, 1000));
        device.send("b");
        ASSERT_TRUE(device.wait_for(rig::kLastSpeed, 1000));
        // Remembers where the menu ends, so that the check below sees only what came after the
        // speed key.
        size_t menu_end = device.cursor();
        device.send("2");
        // The key has to leave at the old speed and the next "U" at the new one, so the device
        // changes its speed between the two.
        device.set_baud(230400);
        device.send("U");
        ASSERT_TRUE(device.wait_for(rig::kBaudUpdated, 1000));
        std::string text = device.received();
        // Cuts out the text between the menu and the confirmation. It must be the "U" and a line
        // end alone, so the speed key itself is not echoed.
        EXPECT_EQ(text.substr(menu_end, text.find(rig::kBaudUpdated, menu_end) - menu_end), "U\r\n");
    });
}

TEST(Siwx917Model, AUAtTheOldSpeedArrivesGarbledAndIsNotConfirmed) {
    Siwx917Record record = with_model({}, [](rig::Device& device, Siwx917Model*) {
        device.open(115200);
        rig::reset_coproc(true);
        ASSERT_TRUE(device.wait_for(rig::kEnterU, 1000));
        device.send("U");
        ASSERT_TRUE(device.wait_for(rig::kChangeBaud, 1000));
        device.send("b");
        ASSERT_TRUE(device.wait_for(rig::kLastSpeed, 1000));
        device.send("4");
        device.send("U"); // still at 115200
        EXPECT_FALSE(device.wait_for(rig::kBaudUpdated, 3000));
    });
    ASSERT_EQ(record.sessions.size(), 1u);
    const std::string& input = record.sessions[0].input;
    // The byte sent at the wrong speed still counts as input: it is the fourth one, after "U", "b"
    // and "4", with a value other than "U".
    ASSERT_EQ(input.size(), 4u);
    EXPECT_EQ(input.substr(0, 3), "Ub4");
    EXPECT_NE(input[3], 'U');
}

TEST(Siwx917Model, ItsBannerArrivesGarbledAtAnotherSpeed) {
    with_model({}, [](rig::Device& device, Siwx917Model*) {
        // The bootloader starts at 115200, so a device listening at 921600 gets bytes, but not the
        // readable prompt.
        device.open(921600);
        rig::reset_coproc(true);
        vorn_delay_ms(1000);
        std::string text = device.received();
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find(rig::kEnterU), std::string::npos);
    });
}

TEST(Siwx917Model, TakesOnlyTheSlotsOfTheImageType) {
    Siwx917Record record = with_model({}, [](rig::Device& device, Siwx917Model*) {
        ASSERT_TRUE(rig::reach_send_prompt(device, '5', '4', '1'));
    });
    ASSERT_EQ(record.sessions.size(), 1u);
    EXPECT_EQ(record.sessions[0].slot, '1');

    record = with_model({}, [](rig::Device& device, Siwx917Model*) {
        // Image type '4' does not accept slot '0', so the helper fails at the slot prompt. The
        // dialogue stays there, and the "f" sent next is still taken as an answer to the same
        // prompt.
        EXPECT_FALSE(rig::reach_send_prompt(device, '5', '4', '0'));
        device.send("f");
        EXPECT_TRUE(device.wait_for(rig::kM4Send, 1000));
    });
    ASSERT_EQ(record.sessions.size(), 1u);
    // The refused '0' leaves no trace in the slot; the accepted key is the one that is kept.
    EXPECT_EQ(record.sessions[0].slot, 'f');
}

struct TransferCase {
    const char* name;
    char type;
    char slot;
    std::vector<uint8_t> data;
    // File bytes per data packet, counted before prefixing, so the packet on the line can be up to
    // twice as long.
    size_t chunk;
};

class Siwx917TransferTest : public testing::TestWithParam<TransferCase> {};

TEST_P(Siwx917TransferTest, StoresTheFileAndReportsTheInstall) {
    const TransferCase& c = GetParam();
    script::Result sent;
    Siwx917Record record = with_model({}, [&](rig::Device& device, Siwx917Model*) {
        ASSERT_TRUE(rig::reach_send_prompt(device, '4', c.type, c.slot));
        sent = script::send_file(device, "FIRMWA.RPS", c.data, c.chunk);
        EXPECT_TRUE(device.wait_for("Installing the image\r\n", 1000));
        EXPECT_TRUE(device.wait_for("Upgradation Successful", 2000));
        EXPECT_TRUE(device.wait_for(rig::kNextCommand, 1000));
    });
    EXPECT_TRUE(sent.ok);
    EXPECT_EQ(sent.resends, 0u);
    // The model answers with the sender's first 11 parameter characters and its own maximum length
    // in the last two. "~" stands for 94, so "~~" is 94 * 95 + 94 = 9024.
    EXPECT_EQ(sent.init_ack.data, script::send_init(5).substr(0, 11) + "~~");
    ASSERT_EQ(record.sessions.size(), 1u);
    const Siwx917Session& session = record.sessions[0];
    EXPECT_EQ(session.image_type, c.type);
    EXPECT_EQ(session.slot, c.slot);
    EXPECT_EQ(session.file_name, "FIRMWA.RPS");
    EXPECT_TRUE(session.image == c.data);
    EXPECT_TRUE(session.transfer_complete);
    EXPECT_EQ(session.verdict, Siwx917VerdictSuccess);
    EXPECT_EQ(session.sender_timeout_s, 2u);
    EXPECT_EQ(session.bad_packets, 0u);
    // The strict order holds for the empty file too, because its packets still take time on the
    // line.
    EXPECT_LT(session.boot_ns, session.transfer_start_ns);
    EXPECT_LT(session.transfer_start_ns, session.transfer_end_ns);
}

// The largest packet has to stay within the 9024 the model offers. A chunk of 4512 control
// characters would double to 9024 data bytes and LENX 9025, one too many, so that case uses 4511.
// Its 9022 bytes fill exactly two packets.
INSTANTIATE_TEST_SUITE_P(
    Files,
    Siwx917TransferTest,
    testing::Values(
        TransferCase{"EmptyNwp", 'B', '0', {}, 4512},
        TransferCase{"OneByteM4", '4', '1', {0x01}, 4512},
        TransferCase{"EveryByteValueM4", '4', '2', every_byte_value(10240), 4512},
        TransferCase{"RandomNwp", 'B', '3', random_bytes(20000, 7), 4512},
        // 4511 prefixed bytes: 9022 data bytes, LENX 9023.
        TransferCase{"ControlCharactersInFullPackets", 'B', '0', std::vector<uint8_t>(9022, 0x01), 4511}
    ),
    [](const testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); }
);

TEST(Siwx917Model, OffersItsMaximumExtendedLength) {
    Siwx917Options options;
    options.max_ext_length = 1000;
    script::Result sent;
    with_model(options, [&](rig::Device& device, Siwx917Model*) {
        ASSERT_TRUE(rig::reach_send_prompt(device, '4', 'B', '0'));
        sent = script::send_file(device, "FIRMWA.RPS", {}, 1);
    });
    ASSERT_EQ(sent.init_ack.data.size(), 13u);
    // The two characters are digits in base 95, each with 32 added to make it printable: 1000 = 10
    // * 95 + 50, sent as "*" and "R".
    EXPECT_EQ(script::unchar(sent.init_ack.data[11]) * 95 + script::unchar(sent.init_ack.data[12]), 1000u);
}

TEST(Siwx917Model, NaksADataPacketLongerThanItOffered) {
    Siwx917Options options;
    options.max_ext_length = 500;
    script::Result sent;
    Siwx917Record record = with_model(options, [&](rig::Device& device, Siwx917Model*) {
        ASSERT_TRUE(rig::reach_send_prompt(device, '4', 'B', '0'));
        // The whole file of 600 bytes goes into one packet, above the 500 offered. Sending it
        // again cannot help, so the transfer never gets past it.
        sent = script::send_file(device, "FIRMWA.RPS", random_bytes(600, 1), 600);
    });
    EXPECT_FALSE(sent.ok);
    ASSERT_EQ(record.sessions.size(), 1u);
    EXPECT_GT(record.sessions[0].naks_sent, 0u);
    EXPECT_FALSE(record.sessions[0].transfer_complete);
}

// The verdict comes install_ms after the transfer; progress dots in between.
TEST(Siwx917Model, ReportsTheVerdictAfterTheInstallTimeWithProgress) {
    Siwx917Options options;
    options.install_ms = 3000;
    options.progress_ms = 1000;
    with_model(options, [](rig::Device& device, Siwx917Model*) {
        ASSERT_TRUE(rig::reach_send_prompt(device, '4', 'B', '0'));
        ASSERT_TRUE(script::send_file(device, "FIRMWA.RPS", random_bytes(100, 2), 4512).ok);
        ASSERT_TRUE(device.wait_for("Installing the image\r\n", 1000));
        // Taken right behind the line end of the "Installing" text, so that the dots are all that
        // lies between here and the verdict.
        size_t installing_end = device.cursor();
        ASSERT_TRUE(device.wait_for("Upgradation Successful", 5000));
        std::string text = device.received();
        size_t installing = text.rfind("\r\nInstalling");
        size_t verdict = text.rfind("\r\nUpgradation Successful");
        // The dots come after 1000 and 2000 ms. At 3000 ms the install is over, so the verdict
        // appears and no third dot does.
        EXPECT_EQ(text.substr(installing_end, verdict - installing_end), "..");
        // The text follows the acknowledgement of the break packet.
        uint64_t waited = device.arrival_ns(verdict) - device.arrival_ns(installing);
        // Compares the arrival of the first byte of each text. The result may fall short of 3 s by
        // less than 1 ms, since the first text is held up behind the acknowledgement, but it may
        // not exceed 3 s.
        EXPECT_GT(waited, 2999000000u);
        EXPECT_LE(waited, 3000000000u);
    });
}

struct VerdictCase {
    const char* name;
    bool succeeds;
    uint32_t failing_installs;
    std::vector<Siwx917Verdict> verdicts; // of two sessions
};

class Siwx917VerdictTest : public testing::TestWithParam<VerdictCase> {};

TEST_P(Siwx917VerdictTest, GivesTheVerdictPerInstall) {
    const VerdictCase& c = GetParam();
    Siwx917Options options;
    options.install_succeeds = c.succeeds;
    options.failing_installs = c.failing_installs;
    Siwx917Record record = with_model(options, [](rig::Device& device, Siwx917Model*) {
        // Both sessions run on the same model, because failing_installs counts installs across
        // sessions. Reset ends the first session before the next dialogue begins.
        for(int session = 0; session < 2; session++) {
            ASSERT_TRUE(rig::reach_send_prompt(device, '5', '4', '1'));
            ASSERT_TRUE(script::send_file(device, "FIRMWA.RPS", random_bytes(10, 3), 4512).ok);
            // The text stops before the word that tells success from failure, so the wait works
            // for every case.
            ASSERT_TRUE(device.wait_for("Upgradation ", 3000));
            rig::hold_reset();
        }
    });
    ASSERT_EQ(record.sessions.size(), 2u);
    for(size_t i = 0; i < 2; i++) {
        EXPECT_EQ(record.sessions[i].verdict, c.verdicts[i]) << i;
    }
}

// In FirstInstallFails the one failing install overrides `succeeds` for the first session; the
// second session then gets the configured success.
INSTANTIATE_TEST_SUITE_P(
    Verdicts,
    Siwx917VerdictTest,
    testing::Values(
        VerdictCase{"Success", true, 0, {Siwx917VerdictSuccess, Siwx917VerdictSuccess}},
        VerdictCase{"Failure", false, 0, {Siwx917VerdictFailure, Siwx917VerdictFailure}},
        VerdictCase{"FirstInstallFails", true, 1, {Siwx917VerdictFailure, Siwx917VerdictSuccess}}
    ),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); }
);

TEST(Siwx917Model, PrintsTheFailureText) {
    Siwx917Options options;
    options.install_succeeds = false;
    with_model(options, [](rig::Device& device, Siwx917Model*) {
        ASSERT_TRUE(rig::reach_send_prompt(device, '5', 'B', '0'));
        // An empty file is enough, because the verdict depends on the options and not on the
        // image.
        ASSERT_TRUE(script::send_file(device, "FIRMWA.RPS", {}, 4512).ok);
        EXPECT_TRUE(device.wait_for("\r\nUpgradation Failed\r\n", 3000));
    });
}

// Each step of the dialogue, driven until `step`: true if the bootloader
// answered it.
bool drive_to(rig::Device& device, Siwx917Step step) {
    device.open(115200);
    rig::reset_coproc(true);
    const uint32_t wait = 4000;
    if(!device.wait_for(rig::kEnterU, wait) || step == Siwx917StepBanner) {
        return step != Siwx917StepBanner;
    }
    device.send("U");
    if(!device.wait_for(rig::kChangeBaud, wait) || step == Siwx917StepMainMenu) {
        return false;
    }
    device.send("b");
    if(!device.wait_for(rig::kLastSpeed, wait) || step == Siwx917StepBaudMenu) {
        return false;
    }
    device.send("3");
    // 460800 is the speed of key '3'. The change comes after the key and before the "U", which the
    // bootloader accepts only at the new speed.
    device.set_baud(460800);
    device.send("U");
    if(!device.wait_for(rig::kBaudUpdated, wait) || step == Siwx917StepBaudConfirm) {
        return false;
    }
    device.send("B");
    if(!device.wait_for(rig::kNwpSlot, wait) || step == Siwx917StepSlotPrompt) {
        return false;
    }
    device.send("0");
    if(!device.wait_for(rig::kNwpSend, wait) || step == Siwx917StepSendPrompt) {
        return false;
    }
    if(!script::send_file(device, "FIRMWA.RPS", {1, 2, 3}, 4512).ok || step == Siwx917StepTransfer) {
        return false;
    }
    if(!device.wait_for("Installing the image\r\n", wait)) {
        return false;
    }
    // Reached only after every earlier answer has arrived, so here the result tells whether the
    // verdict itself came.
    return device.wait_for("Upgradation Successful", wait);
}

class Siwx917SilenceTest : public testing::TestWithParam<Siwx917Step> {};

// Silent from the chosen step on: nothing more arrives, in this session
// only when silent_sessions is 1.
TEST_P(Siwx917SilenceTest, StaysSilentFromTheChosenStep) {
    const Siwx917Step step = GetParam();
    Siwx917Options options;
    options.silent_step = step;
    options.silent_sessions = 1;
    with_model(options, [&](rig::Device& device, Siwx917Model*) {
        EXPECT_FALSE(drive_to(device, step));
        // Text from the steps before the silence is allowed; from here on the count may not grow.
        size_t heard = device.received().size();
        // Ten seconds is longer than the 5 s after which a waiting receiver sends a NAK, so a
        // model that had only stopped printing its menus would still be noticed.
        vorn_delay_ms(10000);
        EXPECT_EQ(device.received().size(), heard);
        rig::hold_reset();
        // The silent session may have left the line at 460800, while the bootloader starts the
        // next one at 115200.
        device.set_baud(115200);
        // The second session has to run through to the verdict, since silent_sessions covers just
        // the first.
        EXPECT_TRUE(drive_to(device, Siwx917StepNone));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Steps,
    Siwx917SilenceTest,
    testing::Values(
        Siwx917StepBanner,
        Siwx917StepMainMenu,
        Siwx917StepBaudMenu,
        Siwx917StepBaudConfirm,
        Siwx917StepSlotPrompt,
        Siwx917StepSendPrompt,
        Siwx917StepTransfer,
        Siwx917StepVerdict
    )
);

TEST(Siwx917Model, SilenceHoldsInEverySessionByDefault) {
    Siwx917Options options;
    options.silent_step = Siwx917StepBanner;
    with_model(options, [](rig::Device& device, Siwx917Model*) {
        EXPECT_FALSE(drive_to(device, Siwx917StepBanner));
        rig::hold_reset();
        EXPECT_FALSE(drive_to(device, Siwx917StepBanner));
        // The received text covers both sessions, so neither of them sent a single byte.
        EXPECT_EQ(device.received(), "");
    });
}

struct LineFaultCase {
    // In the three fault fields below, 0 switches that fault off.
    const char* name;
    uint32_t nak_every;
    uint32_t corrupt_every;
    uint32_t noise_rx_every;
};

class Siwx917LineFaultTest : public testing::TestWithParam<LineFaultCase> {};

// The sender recovers by resending; the file arrives whole.
TEST_P(Siwx917LineFaultTest, TheFileStillArrivesWhole) {
    const LineFaultCase& c = GetParam();
    Siwx917Options options;
    options.nak_every = c.nak_every;
    options.corrupt_every = c.corrupt_every;
    options.noise_rx_every = c.noise_rx_every;
    const std::vector<uint8_t> data = random_bytes(30000, 11);
    script::Result sent;
    Siwx917Record record = with_model(options, [&](rig::Device& device, Siwx917Model*) {
        ASSERT_TRUE(rig::reach_send_prompt(device, '4', 'B', '0'));
        // Chunks of 1000 bytes split the 30000 bytes into the 30 data packets that the counts
        // below rely on.
        sent = script::send_file(device, "FIRMWA.RPS", data, 1000);
        EXPECT_TRUE(device.wait_for("Upgradation Successful", 3000));
    });
    EXPECT_TRUE(sent.ok);
    ASSERT_EQ(record.sessions.size(), 1u);
    const Siwx917Session& session = record.sessions[0];
    EXPECT_TRUE(session.image == data);
    // Corrupted answers are left out here, because the model makes up for them by repeating its
    // answer, without the sender having to resend.
    if(c.nak_every || c.noise_rx_every) {
        EXPECT_GT(sent.resends, 0u);
    }
    // 34 packets: S, F, 30 D, Z, B.
    if(c.nak_every) {
        // The refusals go by packet, not by arrival: 34 / 3 gives 11. With nak_every 1 each of the
        // 34 packets is refused once and accepted when it comes again; otherwise the file could
        // never arrive.
        EXPECT_EQ(session.naks_sent, 34u / c.nak_every);
    }
    if(c.corrupt_every) {
        // The sender never saw the answer: the model's timeout resent it.
        EXPECT_EQ(session.corrupted_sent, 34u / c.corrupt_every);
        // With corrupt_every 5 there are 34 / 5 = 6 spoiled answers, and each of them costs
        // exactly one timeout.
        EXPECT_EQ(session.timeouts, session.corrupted_sent);
    }
    if(c.noise_rx_every) {
        EXPECT_GT(session.bad_packets, 0u);
    }
}

// The noise case hits every 2500th byte, so the 30000 file bytes alone bring at least 12 hits.
INSTANTIATE_TEST_SUITE_P(
    Faults,
    Siwx917LineFaultTest,
    testing::Values(
        LineFaultCase{"NakEveryThird", 3, 0, 0},
        LineFaultCase{"NakEveryPacket", 1, 0, 0},
        LineFaultCase{"CorruptEveryFifthAnswer", 0, 5, 0},
        LineFaultCase{"NoiseOnTheDevicesBytes", 0, 0, 2500}
    ),
    [](const testing::TestParamInfo<LineFaultCase>& info) { return std::string(info.param.name); }
);

TEST(Siwx917Model, NoiseFlipsEveryNthByteItSends) {
    std::string clean;
    with_model({}, [&](rig::Device& device, Siwx917Model*) {
        device.open(115200);
        rig::reset_coproc(true);
        ASSERT_TRUE(device.wait_for(rig::kEnterU, 1000));
        // Lets anything that follows the prompt arrive too, so that the reference text is
        // complete.
        vorn_delay_ms(100);
        clean = device.received();
    });
    Siwx917Options options;
    options.noise_tx_every = 5;
    with_model(options, [&](rig::Device& device, Siwx917Model*) {
        device.open(115200);
        rig::reset_coproc(true);
        // A fixed delay instead of wait_for, because the prompt may not be recognisable with
        // flipped bytes in it.
        vorn_delay_ms(1000);
        std::string noisy = device.received();
        ASSERT_EQ(noisy.size(), clean.size());
        for(size_t i = 0; i < clean.size(); i++) {
            // The count starts at the first byte sent, so with a distance of 5 the indexes 4, 9,
            // 14 and so on differ and all others must match.
            EXPECT_EQ(noisy[i] != clean[i], (i + 1) % 5 == 0) << i;
        }
    });
}

TEST(Siwx917Model, GivesUpAfterFiveTimeoutsAndReturnsToTheMenu) {
    Siwx917Record record = with_model({}, [](rig::Device& device, Siwx917Model*) {
        ASSERT_TRUE(rig::reach_send_prompt(device, '4', 'B', '0'));
        // No Send-Init: a NAK every 5 s, then an error packet and the menu.
        size_t pos = device.cursor();
        // Five timeouts of 5 s take 25 s, so the limit of 30 s leaves some room.
        EXPECT_TRUE(device.wait_for(rig::kNextCommand, 30000));
        std::string answers;
        script::Answer answer;
        // next_answer moves pos past each packet it finds, so the loop walks through all answers
        // since the prompt and collects their types in order.
        while(script::next_answer(device.received(), &pos, &answer)) {
            answers += answer.type;
            if(answer.type == 'E') {
                EXPECT_EQ(answer.data, "Too many timeouts");
            }
        }
        // The first four timeouts each bring a NAK. The fifth brings the error packet instead,
        // which is why the record counts five timeouts.
        EXPECT_EQ(answers, "NNNNE");
    });
    ASSERT_EQ(record.sessions.size(), 1u);
    EXPECT_TRUE(record.sessions[0].transfer_aborted);
    EXPECT_EQ(record.sessions[0].timeouts, 5u);
}

TEST(Siwx917Model, AnErrorPacketEndsTheTransfer) {
    Siwx917Record record = with_model({}, [](rig::Device& device, Siwx917Model*) {
        ASSERT_TRUE(rig::reach_send_prompt(device, '4', 'B', '0'));
        // The error packet comes in place of the Send-Init, so the receiver has to honour it even
        // before a transfer has been set up.
        device.send(script::packet('E', 0, "Cancelled", false));
        EXPECT_TRUE(device.wait_for(rig::kNextCommand, 1000));
    });
    ASSERT_EQ(record.sessions.size(), 1u);
    EXPECT_TRUE(record.sessions[0].transfer_aborted);
}

TEST(Siwx917Model, AResetEndsTheSessionAndStartsANewOne) {
    Siwx917Record record = with_model({}, [](rig::Device& device, Siwx917Model*) {
        device.open(115200);
        rig::reset_coproc(true);
        ASSERT_TRUE(device.wait_for(rig::kEnterU, 1000));
        device.send("U");
        // The reset comes in the middle of the first dialogue, right after a key, and the
        // bootloader has to begin again with its banner.
        rig::reset_coproc(true);
        ASSERT_TRUE(device.wait_for(rig::kEnterU, 1000));
        rig::reset_coproc(false);
    });
    ASSERT_EQ(record.sessions.size(), 2u);
    // Only the last reset, with the strap high, boots the firmware; the two before it open one
    // session each.
    EXPECT_EQ(record.firmware_boots, 1u);
    EXPECT_LT(record.sessions[0].boot_ns, record.sessions[1].boot_ns);
}

} // namespace

namespace {

TEST(Siwx917Model, WritesEachSessionsRecordIntoTheRecordDirectory) {
    Siwx917Options options;
    options.record_dir = testing::TempDir() + "siwx917_record_" + std::to_string(getpid());
    mkdir(options.record_dir.c_str(), 0700);
    const std::vector<uint8_t> data = random_bytes(5000, 4);
    with_model(options, [&](rig::Device& device, Siwx917Model*) {
        ASSERT_TRUE(rig::reach_send_prompt(device, '4', 'B', '0'));
        ASSERT_TRUE(script::send_file(device, "FIRMWA.RPS", data, 4512).ok);
        ASSERT_TRUE(device.wait_for("Upgradation Successful", 3000));
        // The first session ended at 921600. The bootloader comes back at 115200, and its prompt
        // would arrive garbled without this change.
        device.set_baud(115200);
        rig::reset_coproc(true);
        ASSERT_TRUE(device.wait_for(rig::kEnterU, 1000));
    });
    const std::string stem = options.record_dir + "/session-";
    // The input is written in hexadecimal: 55 62 34 55 42 30 is "Ub4UB0". The six packets are S,
    // F, two D for 5000 bytes in chunks of 4512, Z and B.
    EXPECT_EQ(
        read_host_file(stem + "1.txt"),
        "image_type=B\nslot=0\nfile_name=FIRMWA.RPS\nbauds=115200,921600\ninput=556234554230\n"
        "transfer_complete=1\ntransfer_aborted=0\nverdict=success\nimage_size=5000\npackets=6\nbad_packets=0\n"
        "naks_sent=0\ncorrupted_sent=0\ntimeouts=0\npower_cut=0\n"
    );
    std::string image = read_host_file(stem + "1.image");
    EXPECT_TRUE(std::vector<uint8_t>(image.begin(), image.end()) == data);
    // The second session got no further than the banner, so it lists only the starting speed and
    // its image is empty.
    EXPECT_NE(read_host_file(stem + "2.txt").find("bauds=115200\n"), std::string::npos);
    EXPECT_EQ(read_host_file(stem + "2.image"), "");
    // rmdir removes only an empty directory, so the four files have to go first.
    for(const char* name : {"1.txt", "1.image", "2.txt", "2.image"}) {
        unlink((stem + name).c_str());
    }
    rmdir(options.record_dir.c_str());
}

} // namespace
