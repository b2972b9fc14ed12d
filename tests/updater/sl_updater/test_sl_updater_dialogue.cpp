// Details of the dialogue against a scripted bootloader: how received text
// meets the prompts, and what ends an attempt early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sl_updater_run.h"
#include <updater/sl_updater/sl_updater.h>

namespace {

using sl_updater_test::ScriptedPeer;

const std::string kImage = "image";

std::vector<sl_updater_test::Result> run_with(ScriptedPeer&, size_t calls = 1) {
    sl_updater_test::Setup setup;
    setup.files = {{"/ext/image.rps", kImage}};
    setup.calls.assign(calls, sl_updater_test::Call{});
    return sl_updater_test::run(setup);
}

std::vector<std::string> session_lines(const sl_updater_test::Result& result) {
    return sl_updater_test::collapsed(sl_updater_test::lines_of(result.log, {"SlUpdater", "Kermit"}));
}

// Each case: what the bootloader says, what the device answers, and the
// lines of the attempt (between "Starting" and "Stopped").
struct DialogueCase {
    const char* name;
    ScriptedPeer::Boot boot;
    std::string device_sent; // empty: not compared
    std::vector<std::string> lines;
};

class SlUpdaterDialogueTest : public testing::TestWithParam<DialogueCase> {};

TEST_P(SlUpdaterDialogueTest, AnswersOnlyWhatIsPrompted) {
    const DialogueCase& c = GetParam();
    ScriptedPeer peer({c.boot});
    auto results = run_with(peer);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, SlUpdaterStatusFailure);
    std::vector<std::string> expected = {"I Starting"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back("I Stopped");
    EXPECT_EQ(session_lines(results[0]), expected);
    ASSERT_EQ(peer.received.size(), 1u);
    if(!c.device_sent.empty()) {
        EXPECT_EQ(peer.received[0], c.device_sent);
    }
    EXPECT_EQ(peer.firmware_boots, 1u);
    EXPECT_FALSE(results[0].port_busy_after);
}

// The full way to the send prompt, at 921600 baud.
std::vector<ScriptedPeer::Rule> menu_rules(const std::string& send_prompt) {
    return {
        {'\0', "Enter 'U' to go on\r\n"},
        {'U', "b Change UART Baud Rate\r\n"},
        {'b', "0 9600\r\n5 115200\r\n"},
        {'4', "", 921600},
        {'U', "UBaud Rate was updated successfully!\r\n"},
        {'U', "Enter Next Command\r\n"},
        {'B', "Enter Wireless Image No(0-f)\r\n"},
        {'0', send_prompt},
    };
}

const std::vector<std::string> kToSendPrompt = {
    "I Leader sent: U",
    "I UART Baud Rate change request sent: b",
    "I UART Baud Rate speed request sent: 4",
    "I Reference baud set 919540",
    "I Baud rate auto set 919540",
    "I New Leader sent: U",
    "I BL baud rate set to 921600",
    "I Image type set to: B",
    "I Image slot set to: 0",
};

std::vector<std::string> then(std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Texts,
    SlUpdaterDialogueTest,
    testing::Values(
        // The prompt's start arrives while the device holds the strap, its
        // end after the device's first byte: found across two events.
        DialogueCase{
            "PromptSplitAcrossEvents",
            {"Enter '", {{'\0', "U' to open the menu\r\n"}}},
            std::string("\0U", 2),
            {"I Leader sent: U", "W Watchdog expired", "I Stopping event loop, state: 1"}},
        // Everything after the prompt in the same event goes with the match:
        // the next prompt is never seen.
        DialogueCase{
            "TextAfterPromptDiscarded",
            {"Enter 'U'\r\nChange UART Baud Rate\r\n", {}},
            std::string("\0U", 2),
            {"I Leader sent: U", "W Watchdog expired", "I Stopping event loop, state: 1"}},
        // NUL bytes on the line do not hide what follows them.
        DialogueCase{
            "NulBytesBeforePrompt",
            {std::string("\0\xff\0Enter 'U'", 12), {}},
            std::string("\0U", 2),
            {"I Leader sent: U", "W Watchdog expired", "I Stopping event loop, state: 1"}},
        // Long chatter without a prompt is cut down, and a prompt after it
        // is still found.
        DialogueCase{
            "PromptAfterLongChatter",
            {"boot\r\n", {{'\0', std::string(3000, '.') + "Enter 'U'"}}},
            std::string("\0U", 2),
            {"I Leader sent: U", "W Watchdog expired", "I Stopping event loop, state: 1"}},
        // No byte at all.
        DialogueCase{
            "Silence", {"", {}}, std::string("\0", 1), {"W Watchdog expired", "I Stopping event loop, state: 0"}},
        // More than the receive buffer holds while the device is busy: the
        // attempt fails at once instead of going on with a hole in the text.
        DialogueCase{
            "ReceiveBufferFull",
            {std::string(600, 'x'), {}},
            std::string("\0", 1),
            {"E Receive buffer full, byte dropped", "I Stopping event loop, state: 0"}},
        // The NWP send prompt needs its trailing space.
        DialogueCase{
            "SendPromptWithoutTrailingSpace",
            {"", menu_rules("Send NWP firmware(*.rps)")},
            "",
            then(kToSendPrompt, {"W Watchdog expired", "I Stopping event loop, state: 7"})}
    ),
    [](const testing::TestParamInfo<DialogueCase>& info) { return std::string(info.param.name); }
);

// The watchdog measures silence from the last byte: 3 s after the reset
// (20 ms low, 150 ms strap hold) when nothing comes.
TEST(SlUpdaterDialogueWatchdog, SilenceEndsTheAttemptAfterThreeSeconds) {
    ScriptedPeer peer(std::vector<ScriptedPeer::Boot>{{"", {}}});
    auto results = run_with(peer);
    ASSERT_EQ(results.size(), 1u);
    uint32_t expired = 0;
    for(const auto& line : results[0].log) {
        if(line.line == "W Watchdog expired") {
            expired = line.tick;
        }
    }
    EXPECT_GE(expired - results[0].start_tick, 3170u);
    EXPECT_LE(expired - results[0].start_tick, 3175u);
}

// Text left over from a failed attempt does not answer the next one's
// prompts: "Enter '" then "U'" in the next boot is no prompt.
TEST(SlUpdaterDialogueRetry, StartsEachAttemptWithNoOldText) {
    ScriptedPeer peer(std::vector<ScriptedPeer::Boot>{{"Enter '", {}}, {"U'", {}}});
    auto results = run_with(peer, 2);
    ASSERT_EQ(results.size(), 2u);
    for(const auto& result : results) {
        EXPECT_EQ(result.status, SlUpdaterStatusFailure);
        EXPECT_FALSE(result.port_busy_after);
    }
    ASSERT_EQ(peer.received.size(), 2u);
    EXPECT_EQ(peer.received[1], std::string("\0", 1));
    EXPECT_EQ(peer.firmware_boots, 2u);
}

} // namespace
