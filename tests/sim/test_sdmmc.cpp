// The SD/MMC host: its board-independent half (checks, liveness, transfer
// loop, error translation, identity decoding) on the host back-end and the
// simulated card.
#include <gtest/gtest.h>

#include <kernel/kernel.h>
#include <kernel/kernel_host.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <vorn_hal_sdmmc.h>

#include "board_run.h"
#include "log_capture.h"
#include "sim_sdmmc.h"
#include "vorn_hal_sdmmc_core.h"
#include <sim/sd_card.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>
#include <vorn/core/thread.h>
#include <vorn/vorn.h>

namespace {

constexpr size_t kBlock = 512;
// Long enough for the ordinary transfers here. The stall and busy cases also use it as the
// shortest time a failing call may take.
constexpr size_t kTimeoutMs = 250;

// Runs `body` on the simulated board, as the storage thread uses the host on
// the device.
void run_on_device(const std::function<void()>& body) {
    // An ASSERT that fails inside `body` leaves only `body`; the code after this call still runs.
    board_run(body);
}

// The first four bytes hold the block number, lowest byte first, and the rest mix number and
// position. Block 10 starts 10, 0, 0, 0 and goes on with 1310 + 4 = 1314, cut to 34. Data from a
// wrong block or shifted by a byte is therefore noticed.
uint8_t pattern(uint32_t block, size_t i) {
    return i < 4 ? static_cast<uint8_t>(block >> (8 * i)) : static_cast<uint8_t>(block * 131u + i);
}

std::vector<uint8_t> pattern_blocks(uint32_t first, uint32_t count) {
    std::vector<uint8_t> data(count * kBlock);
    for(uint32_t b = 0; b < count; b++) {
        for(size_t i = 0; i < kBlock; i++) {
            data[b * kBlock + i] = pattern(first + b, i);
        }
    }
    return data;
}

// The log's lines as "<letter> <message>"; lines of other tags keep theirs.
std::vector<std::string> log_lines(const std::string& text) {
    // Matches tick, colour, letter, tag and message up to the line end. "0
    // \033[0;32m[I][VornHalSDMMC] \033[0mInit OK\r\n" becomes "I Init OK". Text of another shape
    // is passed over without a trace, so callers print the raw log when a comparison fails.
    static const std::regex line("[0-9]+ \033\\[[0-9;]*m\\[([A-Z])\\]\\[([^\\]]*)\\] \033\\[0m([^\r]*)\r\n");
    std::vector<std::string> lines;
    for(auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        std::string tag = m[2] == "VornHalSDMMC" ? "" : "[" + m[2].str() + "] ";
        lines.push_back(m[1].str() + " " + tag + m[3].str());
    }
    return lines;
}

struct Command {
    uint32_t index;
    uint32_t argument;
    // Lets whole command lists be compared with EXPECT_EQ.
    bool operator==(const Command&) const = default;
};

// Used by GoogleTest when a comparison fails, so a list prints as CMD17(10) and not as raw bytes.
std::ostream& operator<<(std::ostream& out, const Command& c) {
    return out << "CMD" << c.index << "(" << c.argument << ")";
}

class SdmmcTest : public testing::Test {
  protected:
    void SetUp() override {
        // The simulated card is shared by all tests in the process, so its state is reset before
        // each test and again after it.
        sim_card_reset();
        path_ = testing::TempDir() + "sdmmc_card_" + std::to_string(getpid()) + ".img";
        unlink(path_.c_str());
    }

    void TearDown() override {
        sim_card_reset();
        unlink(path_.c_str());
    }

    // A card image of `blocks` blocks holding pattern_blocks(0, blocks).
    void make_image(uint32_t blocks) {
        std::vector<uint8_t> data = pattern_blocks(0, blocks);
        // The temporary stream is closed when this statement ends, so the file is complete before
        // a card is pointed at it.
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    }

    std::vector<uint8_t> image() const {
        // Reads the host file and not the card, so a write is checked without relying on the read
        // path that is also under test.
        std::ifstream file(path_, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
    }

    // On the device thread: a card of `blocks` blocks, brought up.
    void bring_up(uint32_t blocks, bool have_rtos = false, SimCardKind kind = SimCardKindSdhc) {
        // File and kind are chosen before the bring-up, since that is when the host finds out what
        // card it has. The ASSERTs below leave only this helper, so a caller goes on even if the
        // card did not come up.
        make_image(blocks);
        sim_card_set_file(path_.c_str());
        sim_card_set_kind(kind);
        vorn_hal_sdmmc_init(have_rtos);
        ASSERT_EQ(vorn_hal_sdmmc_init_card(), VornHalSdErrorNone);
        ASSERT_TRUE(vorn_hal_sd_alive());
    }

    // Brings the card up with the log at Debug level: `result`, and `lines`
    // after "Init OK".
    void expect_bring_up(VornHalSdError result, const std::vector<std::string>& lines) {
        LogCapture capture;
        // Attached before the initialisation so that "Init OK" is captured. The level goes to
        // Debug because the expected lines include the D lines about CMD8 and the card's type.
        capture.attach();
        vorn_log_set_level(VornLogLevelDebug);
        vorn_hal_sdmmc_init(false);
        EXPECT_EQ(vorn_hal_sdmmc_init_card(), result);
        // The comparison covers the complete list in order, so an additional or missing line fails
        // the case.
        std::vector<std::string> expected = {"I Init OK"};
        expected.insert(expected.end(), lines.begin(), lines.end());
        EXPECT_EQ(log_lines(capture.text()), expected) << log_visible(capture.text());
        capture.detach();
    }

    // Records the data-path commands (reads, writes, stops) the card receives.
    void trace_data_commands() {
        commands_.clear();
        // The hook keeps the address of `commands_`, so it may be called only while this fixture
        // exists. Tests install it after the bring-up and start with an empty list.
        sim_card_set_command_hook(
            [](uint32_t index, uint32_t argument, void* context) {
                // 12 is the stop, 17 and 18 read one or several blocks, 24 and 25 write them.
                // Other commands, such as the status query CMD13, are left out, so the exact lists
                // below do not depend on how often the card was polled.
                if(index == 12 || index == 17 || index == 18 || index == 24 || index == 25) {
                    static_cast<std::vector<Command>*>(context)->push_back({index, argument});
                }
            },
            &commands_
        );
    }

    std::string path_;
    std::vector<Command> commands_;
};

// ---- The board-independent pieces ----

struct TranslateCase {
    uint32_t host_error;
    VornHalSdError error;
};

class SdmmcTranslateTest : public testing::TestWithParam<TranslateCase> {};

// Calls the translation directly, with no card or device thread involved.
TEST_P(SdmmcTranslateTest, MapsHostErrorBits) {
    EXPECT_EQ(vorn_hal_sdmmc_translate_error(GetParam().host_error), GetParam().error);
}

// A result other than Other is given only when the value is exactly one known bit. 0x0A is data
// CRC plus data time-out, each with a result of its own, yet together they give Other. Adding a
// bit to the translation means adding its row here.
INSTANTIATE_TEST_SUITE_P(
    Codes,
    SdmmcTranslateTest,
    testing::Values(
        TranslateCase{0x00000000u, VornHalSdErrorNone},
        TranslateCase{0x00000001u, VornHalSdErrorOther}, // command CRC
        TranslateCase{0x00000002u, VornHalSdErrorDataCrcFail},
        TranslateCase{0x00000004u, VornHalSdErrorOther}, // command response time-out
        TranslateCase{0x00000008u, VornHalSdErrorDataTimeout},
        TranslateCase{0x00000010u, VornHalSdErrorTxUnderrun},
        TranslateCase{0x00000020u, VornHalSdErrorRxOverrun},
        TranslateCase{0x00000400u, VornHalSdErrorWriteProtViolation},
        TranslateCase{0x02000000u, VornHalSdErrorAddrOutOfRange},
        TranslateCase{0x08000000u, VornHalSdErrorParam},
        TranslateCase{0x20000000u, VornHalSdErrorBusy},
        TranslateCase{0x40000000u, VornHalSdErrorDma},
        TranslateCase{0x80000000u, VornHalSdErrorTimeout},
        TranslateCase{0x0000000Au, VornHalSdErrorOther}, // two bits
        TranslateCase{0x80000002u, VornHalSdErrorOther}
    )
);

// The register is given as four words, the most significant first, followed by the fields it must
// decode to.
struct CidCase {
    uint32_t cid[4];
    uint8_t manufacturer;
    const char* oem;
    const char* product;
    uint8_t major, minor;
    uint32_t serial;
    uint8_t month;
    uint16_t year;
};

class SdmmcCidTest : public testing::TestWithParam<CidCase> {};

TEST_P(SdmmcCidTest, DecodesTheIdentity) {
    const CidCase& c = GetParam();
    VornHalSdInfo info;
    // Fills the record with a non-zero byte, so a field or string terminator that the decoder
    // leaves out cannot pass as a zero.
    memset(&info, 0x55, sizeof(info));
    vorn_hal_sdmmc_decode_cid(c.cid, &info);
    EXPECT_EQ(info.manufacturer_id, c.manufacturer);
    // Compares the full array, terminator included: "AB" takes three bytes here, and the
    // five-letter product name below takes six.
    EXPECT_EQ(std::string(info.oem_id, sizeof(info.oem_id)), std::string(c.oem, 3));
    EXPECT_EQ(std::string(info.product_name, sizeof(info.product_name)), std::string(c.product, 6));
    EXPECT_EQ(info.product_revision_major, c.major);
    EXPECT_EQ(info.product_revision_minor, c.minor);
    EXPECT_EQ(info.product_serial_number, c.serial);
    EXPECT_EQ(info.manufacturing_month, c.month);
    EXPECT_EQ(info.manufacturing_year, c.year);
}

// In the first case 0x03 and "ABC" fill word 0, "DEFG" word 1. Word 2 gives revision 8.0 and the
// serial's upper 0x123456, and the top byte of word 3 adds 0x78. Then comes 0x017B: after a zero
// digit, 0x17 is 23 for the year 2023 and 0xB is month 11. The serial crosses a word border and
// the product name does too, so both must be joined from two words.
INSTANTIATE_TEST_SUITE_P(
    Registers,
    SdmmcCidTest,
    testing::Values(
        // MID 0x03, "AB", "CDEFG", PRV 8.0, PSN 0x12345678, 2023-11.
        CidCase{{0x03414243u, 0x44454647u, 0x80123456u, 0x78017B01u}, 0x03, "AB", "CDEFG", 8, 0, 0x12345678u, 11, 2023},
        // Every field at its top: PRV 15.15, PSN all ones, year byte 255, month 15.
        CidCase{
            {0xFF5A5A5Au, 0x5A5A5A5Au, 0xFFFFFFFFu, 0xFF0FFFFFu}, 0xFF, "ZZ", "ZZZZZ", 15, 15, 0xFFFFFFFFu, 15, 2255}
    )
);

// ---- Bring-up ----

struct BringUpCase {
    const char* name;
    bool image; // the image file exists
    bool set;   // a path is given at all
    SimCardKind kind;
    VornHalSdError result;
    std::vector<std::string> lines; // at Debug level
    // This and the two members below matter only to cards that come up. Failing cases leave out
    // the values, because the test returns before comparing them.
    VornHalSdVersion version = VornHalSdVersion1;
    VornHalSdType type = VornHalSdTypeSC;
    VornHalSdSpeed speed = VornHalSdSpeedNormal;
};

class SdmmcBringUpTest : public SdmmcTest, public testing::WithParamInterface<BringUpCase> {};

TEST_P(SdmmcBringUpTest, LinesResultAndInfo) {
    const BringUpCase& c = GetParam();
    run_on_device([&] {
        if(c.image) {
            // The block count expected further down, 300, is the size of this image.
            make_image(300);
        }
        if(c.set) {
            sim_card_set_file(path_.c_str());
        }
        sim_card_set_kind(c.kind);
        expect_bring_up(c.result, c.lines);

        VornHalSdInfo info = {};
        if(c.result != VornHalSdErrorNone) {
            EXPECT_FALSE(vorn_hal_sd_alive());
            // After a failed bring-up the two calls answer differently: the card's record is
            // reported absent, while a read gets the same result as an address out of range.
            EXPECT_EQ(vorn_hal_sdmmc_get_card_info(&info), VornHalSdErrorCardAbsent);
            uint8_t buffer[kBlock];
            EXPECT_EQ(vorn_hal_sdmmc_read_blocks(buffer, 0, 1, kTimeoutMs), VornHalSdErrorParam);
            return;
        }
        EXPECT_TRUE(vorn_hal_sd_alive());
        ASSERT_EQ(vorn_hal_sdmmc_get_card_info(&info), VornHalSdErrorNone);
        EXPECT_EQ(info.logical_block_count, 300u);
        EXPECT_EQ(info.logical_block_size, 512u);
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.speed, c.speed);
        // The identity belongs to the simulated card and is the same for the three kinds that come
        // up, so only version, type and speed vary by case.
        EXPECT_EQ(info.manufacturer_id, 0x7E);
        EXPECT_STREQ(info.oem_id, "VN");
        EXPECT_STREQ(info.product_name, "VSIM1");
        EXPECT_EQ(info.product_revision_major, 1);
        EXPECT_EQ(info.product_revision_minor, 0);
        EXPECT_EQ(info.product_serial_number, 0x2A5C0F17u);
        EXPECT_EQ(info.manufacturing_month, 2);
        EXPECT_EQ(info.manufacturing_year, 2024);
    });
}

// MMC is tried before SD, so a missing card fails twice. 0x00000004 is a command response
// time-out. No answer to CMD8 is not yet an error, as it could be a version 1 card; only the
// power-on after it settles that nothing is there.
const std::vector<std::string> kMissingCardLines = {
    "E sdmmc_mmc_power_on failed with error 0x00000004",
    "I MMC init failed, trying SD card",
    "D No response to CMD8, assume SD card v1.x",
    "E sdmmc_sd_power_on failed with error 0x00000004",
    "E SD card init failed",
};

// An SD card that comes up also logs an error first, because the MMC attempt before it gets no
// answer. That line is part of the normal output and has to be listed for the successful cases
// too.
INSTANTIATE_TEST_SUITE_P(
    Cards,
    SdmmcBringUpTest,
    testing::Values(
        BringUpCase{"MissingImage", false, true, SimCardKindSdhc, VornHalSdErrorOther, kMissingCardLines},
        BringUpCase{"NoImageGiven", false, false, SimCardKindSdhc, VornHalSdErrorOther, kMissingCardLines},
        BringUpCase{
            "Sdhc",
            true,
            true,
            SimCardKindSdhc,
            VornHalSdErrorNone,
            {"E sdmmc_mmc_power_on failed with error 0x00000004",
             "I MMC init failed, trying SD card",
             "D Response to CMD8, assume SD card v2.x"},
            VornHalSdVersion2,
            VornHalSdTypeHCXC,
            VornHalSdSpeedHigh},
        BringUpCase{
            "SdscV2",
            true,
            true,
            SimCardKindSdscV2,
            VornHalSdErrorNone,
            {"E sdmmc_mmc_power_on failed with error 0x00000004",
             "I MMC init failed, trying SD card",
             "D Response to CMD8, assume SD card v2.x"},
            VornHalSdVersion2,
            VornHalSdTypeSC,
            VornHalSdSpeedNormal},
        // No reply to CMD8: version 1, and still brought up.
        BringUpCase{
            "SdscV1",
            true,
            true,
            SimCardKindSdscV1,
            VornHalSdErrorNone,
            {"E sdmmc_mmc_power_on failed with error 0x00000004",
             "I MMC init failed, trying SD card",
             "D No response to CMD8, assume SD card v1.x"},
            VornHalSdVersion1,
            VornHalSdTypeSC,
            VornHalSdSpeedNormal}
    ),
    [](const testing::TestParamInfo<BringUpCase>& info) { return std::string(info.param.name); }
);

TEST_F(SdmmcTest, InitLeavesTheCardNotAlive) {
    run_on_device([&] {
        bring_up(8);
        // Initialises the host again with the card still in place. The liveness and the card
        // record from the earlier bring-up must not survive this; init_card is needed to get them
        // back.
        vorn_hal_sdmmc_init(false);
        EXPECT_FALSE(vorn_hal_sd_alive());
        VornHalSdInfo info;
        EXPECT_EQ(vorn_hal_sdmmc_get_card_info(&info), VornHalSdErrorCardAbsent);
    });
}

using SdmmcDeathTest = SdmmcTest;

TEST_F(SdmmcDeathTest, CardInfoNeedsARecord) {
    // Only the exit code counts here, since the empty pattern accepts any output.
    EXPECT_EXIT(vorn_hal_sdmmc_get_card_info(nullptr), testing::ExitedWithCode(2), "");
}

// ---- Bring-up against scripted cards ----

// A card on the simulated host's command line that answers as an eMMC or an
// SD v2 card would, with one command made to fail. Like a real card it
// answers application commands only after CMD55, and once it has an address
// only commands for that address.
struct ScriptedCard {
    // A case fills in the members from here to `status_bits`. Those after them are the running
    // state and start at their defaults.
    bool mmc;
    uint32_t ocr;        // operating conditions once powered up (bit 31 set)
    uint32_t busy_polls; // op-cond answers with bit 31 clear before that
    uint32_t fail_index; // this command gets `fail` (kNoFail: none)
    SimCardResult fail;
    uint32_t status_bits; // added to the status after a switch (CMD6)

    // Counts the answers given to CMD1 or CMD41, to be compared with `busy_polls`.
    uint32_t polls = 0;
    // Set by CMD55 and used up by the very next command, whatever that is.
    bool app = false;
    // Zero until CMD3 has given the card an address.
    uint32_t rca = 0;
    // Set once CMD6 is accepted. From then on `status_bits` are added to the answers of CMD7 and
    // CMD13.
    bool switched = false;
};

// Command numbers have six bits, so 0xFF matches none of them.
constexpr uint32_t kNoFail = 0xFFu;
constexpr uint32_t kSdRca = 0x1234u;
// State 4 in bits 9 to 12 and the ready flag in bit 8 make 0x900.
constexpr uint32_t kTransferStatus = 4u << 9 | 1u << 8; // transfer state, ready for data
// The same register as in the first decoding case, so a card that comes up must report
// manufacturer 0x03 and "CDEFG".
constexpr uint32_t kScriptedCid[4] = {0x03414243u, 0x44454647u, 0x80123456u, 0x78017B01u};

SimCardResult scripted_answer(uint32_t index, uint32_t argument, uint32_t response[4], void* context) {
    ScriptedCard& card = *static_cast<ScriptedCard*>(context);
    // Taken and cleared before anything else, a forced failure included, so CMD55 covers one
    // command and never a later one.
    const bool app = card.app;
    card.app = false;
    // Comes before the card's own rules and applies each time the command is sent. The number
    // alone is compared, so 6 also hits the application command sent after CMD55.
    if(index == card.fail_index) {
        return card.fail;
    }
    // The address is in the upper 16 bits of the argument. Zero means none has been given, so no
    // command counts as addressed before CMD3.
    const bool addressed = card.rca != 0 && argument >> 16 == card.rca;
    // The default answer is a plain status. Cases with another kind of response overwrite it.
    response[0] = kTransferStatus;
    switch(index) {
    case 0:
        return SimCardResultOk;
    case 1:
    case 41:
        // CMD1 is answered by an eMMC only and CMD41 by an SD card only, which also demands CMD55
        // right before it. This is what sends the host from its MMC attempt to its SD attempt.
        if(card.mmc != (index == 1) || (index == 41 && !app)) {
            return SimCardResultNoResponse;
        }
        // With `busy_polls` at 2, the first two answers have bit 31 clear and the third reports
        // ready. UINT32_MAX keeps the card busy for longer than the host keeps asking.
        response[0] = card.polls++ < card.busy_polls ? card.ocr & ~(1u << 31) : card.ocr;
        return SimCardResultOk;
    case 8:
        if(card.mmc) {
            return SimCardResultNoResponse;
        }
        // An SD v2 card echoes the voltage range and check pattern it was sent, the lower 12 bits.
        response[0] = argument & 0xFFFu;
        return SimCardResultOk;
    case 55:
        // Before it has an address an SD card accepts any CMD55; afterwards only one that carries
        // its own address.
        if(card.mmc || (card.rca != 0 && !addressed)) {
            return SimCardResultNoResponse;
        }
        card.app = true;
        return SimCardResultOk;
    case 2:
        memcpy(response, kScriptedCid, sizeof(kScriptedCid));
        return SimCardResultOk;
    case 3:
        // The two families go opposite ways: the host assigns the eMMC's address in the argument,
        // whereas an SD card picks its own and returns it in the upper half of the response.
        card.rca = card.mmc ? argument >> 16 : kSdRca;
        response[0] = card.mmc ? kTransferStatus : kSdRca << 16;
        return SimCardResultOk;
    case 6:
        // An eMMC takes CMD6 as a plain command and an SD card only as an application command, so
        // equal values mean the wrong form was sent.
        if(card.mmc == app) {
            return SimCardResultIllegalCommand;
        }
        card.switched = true;
        return SimCardResultOk;
    case 7:
    case 13:
        if(!addressed) {
            return SimCardResultNoResponse;
        }
        // An error in the switch shows only in a later status, not in the answer to CMD6 itself,
        // so the host has to ask for it.
        response[0] |= card.switched ? card.status_bits : 0u;
        return SimCardResultOk;
    case 16:
        // The host must set exactly 512-byte blocks.
        return argument == kBlock ? SimCardResultOk : SimCardResultIllegalCommand;
    default:
        return SimCardResultNoResponse;
    }
}

struct ScriptedCase {
    const char* name;
    ScriptedCard card;
    VornHalSdError result;
    std::vector<std::string> lines; // at Debug level
    VornHalSdType type = VornHalSdTypeSC;
};

class SdmmcScriptedTest : public SdmmcTest, public testing::WithParamInterface<ScriptedCase> {
  protected:
    void TearDown() override {
        // The simulator holds a pointer to the `card` inside the test's body, which no longer
        // exists here. The script is therefore removed before the shared clean-up runs.
        sim_sdmmc_set_card(nullptr, nullptr);
        SdmmcTest::TearDown();
    }
};

TEST_P(SdmmcScriptedTest, LinesResultAndInfo) {
    const ScriptedCase& c = GetParam();
    run_on_device([&] {
        make_image(300);
        sim_card_set_file(path_.c_str());
        // A copy, because the answers change the card's state and the parameter is constant.
        ScriptedCard card = c.card;
        sim_sdmmc_set_card(scripted_answer, &card);
        expect_bring_up(c.result, c.lines);

        VornHalSdInfo info = {};
        EXPECT_EQ(vorn_hal_sd_alive(), c.result == VornHalSdErrorNone);
        if(c.result != VornHalSdErrorNone) {
            EXPECT_EQ(vorn_hal_sdmmc_get_card_info(&info), VornHalSdErrorCardAbsent);
            return;
        }
        ASSERT_EQ(vorn_hal_sdmmc_get_card_info(&info), VornHalSdErrorNone);
        EXPECT_EQ(info.type, c.type);
        // Of the types in these cases only the high-capacity SD card runs at high speed; both eMMC
        // types stay at normal.
        EXPECT_EQ(info.speed, c.type == VornHalSdTypeHCXC ? VornHalSdSpeedHigh : VornHalSdSpeedNormal);
        // The script never states a capacity, so the count comes from the image file.
        EXPECT_EQ(info.logical_block_count, 300u);
        EXPECT_EQ(info.manufacturer_id, 0x03);
        EXPECT_STREQ(info.product_name, "CDEFG");
    });
}

// Bring-up lines of the SD attempt on a device that answers no SD command.
const std::vector<std::string> kSdAttemptOnEmmc = {
    "I MMC init failed, trying SD card",
    "D No response to CMD8, assume SD card v1.x",
    "E sdmmc_sd_power_on failed with error 0x00000004",
    "E SD card init failed",
};

// Takes `first` by value and extends that copy, so shared lists such as kSdAttemptOnEmmc can be
// used in several cases.
std::vector<std::string> lines_then(std::vector<std::string> first, const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// The leading 0xC sets bit 31, powered up, and bit 30, high capacity. The low-capacity case uses
// 0x80FF8080, with bit 30 clear.
constexpr uint32_t kEmmcHighOcr = 0xC0FF8080u;
constexpr uint32_t kSdHighOcr = 0xC0FF8000u;
const std::string kNoEmmc = "E sdmmc_mmc_power_on failed with error 0x00000004";

// The result is that of the last attempt. EmmcNeverReady and SdNeverReady both log 0x01000000, but
// the first goes on to an SD attempt that ends in a response time-out and so returns Other, while
// the second returns InvalidVoltRange. The failing SD cases follow the bring-up's order, from CMD8
// to the final status query, so each shows which step's error line comes out and that nothing is
// logged for the steps after it.
INSTANTIATE_TEST_SUITE_P(
    Cards,
    SdmmcScriptedTest,
    testing::Values(
        ScriptedCase{
            "EmmcHighCapacity",
            {true, kEmmcHighOcr, 2, kNoFail, SimCardResultOk, 0},
            VornHalSdErrorNone,
            {"D Found high capacity MMC"},
            VornHalSdTypeMMCHighCapacity},
        ScriptedCase{
            "EmmcLowCapacity",
            {true, 0x80FF8080u, 0, kNoFail, SimCardResultOk, 0},
            VornHalSdErrorNone,
            {"D Found low capacity MMC"},
            VornHalSdTypeMMCLowCapacity},
        // The eMMC refuses the 4-line bus; the SD attempt then finds nothing.
        ScriptedCase{
            "EmmcSwitchError",
            {true, kEmmcHighOcr, 0, kNoFail, SimCardResultOk, 1u << 7},
            VornHalSdErrorOther,
            lines_then(
                {"D Found high capacity MMC", "E sdmmc_mmc_wide_bus failed with error 0x00010000"}, kSdAttemptOnEmmc
            )},
        ScriptedCase{
            "EmmcNeverReady",
            {true, kEmmcHighOcr, UINT32_MAX, kNoFail, SimCardResultOk, 0},
            VornHalSdErrorOther,
            lines_then({"E sdmmc_mmc_power_on failed with error 0x01000000"}, kSdAttemptOnEmmc)},
        ScriptedCase{
            "SdHighCapacity",
            {false, kSdHighOcr | 1u << 30, 3, kNoFail, SimCardResultOk, 0},
            VornHalSdErrorNone,
            {kNoEmmc, "I MMC init failed, trying SD card", "D Response to CMD8, assume SD card v2.x"},
            VornHalSdTypeHCXC},
        ScriptedCase{
            "SdNeverReady",
            {false, kSdHighOcr, UINT32_MAX, kNoFail, SimCardResultOk, 0},
            VornHalSdErrorInvalidVoltRange,
            {kNoEmmc,
             "I MMC init failed, trying SD card",
             "D Response to CMD8, assume SD card v2.x",
             "E sdmmc_sd_power_on failed with error 0x01000000",
             "E SD card init failed"}},
        ScriptedCase{
            "SdInterfaceConditionRefused",
            {false, kSdHighOcr, 0, 8, SimCardResultIllegalCommand, 0},
            VornHalSdErrorIllegalCmd,
            {kNoEmmc, "I MMC init failed, trying SD card", "E Error sending CMD8", "E SD card init failed"}},
        ScriptedCase{
            "SdNoApplicationCommands",
            {false, kSdHighOcr, 0, 55, SimCardResultNoResponse, 0},
            VornHalSdErrorUnsupportedFeature,
            {kNoEmmc,
             "I MMC init failed, trying SD card",
             "D Response to CMD8, assume SD card v2.x",
             "E sdmmc_sd_power_on failed with error 0x10000000",
             "E SD card init failed"}},
        ScriptedCase{
            "SdIdentityMissing",
            {false, kSdHighOcr, 0, 2, SimCardResultNoResponse, 0},
            VornHalSdErrorOther,
            {kNoEmmc,
             "I MMC init failed, trying SD card",
             "D Response to CMD8, assume SD card v2.x",
             "E sdmmc_sd_identify failed with error 0x00000004",
             "E SD card init failed"}},
        ScriptedCase{
            "SdSelectRefused",
            {false, kSdHighOcr, 0, 7, SimCardResultIllegalCommand, 0},
            VornHalSdErrorIllegalCmd,
            {kNoEmmc,
             "I MMC init failed, trying SD card",
             "D Response to CMD8, assume SD card v2.x",
             "E sdmmc_sd_identify failed with error 0x00002000",
             "E SD card init failed"}},
        ScriptedCase{
            "SdBlockLengthRefused",
            {false, kSdHighOcr, 0, 16, SimCardResultIllegalCommand, 0},
            VornHalSdErrorIllegalCmd,
            {kNoEmmc,
             "I MMC init failed, trying SD card",
             "D Response to CMD8, assume SD card v2.x",
             "E sdmmc_set_block_length failed with error 0x00002000",
             "E SD card init failed"}},
        ScriptedCase{
            "SdWideBusRefused",
            {false, kSdHighOcr, 0, 6, SimCardResultIllegalCommand, 0},
            VornHalSdErrorIllegalCmd,
            {kNoEmmc,
             "I MMC init failed, trying SD card",
             "D Response to CMD8, assume SD card v2.x",
             "E sdmmc_sd_wide_bus failed with error 0x00002000",
             "E SD card init failed"}},
        ScriptedCase{
            "SdStatusRefused",
            {false, kSdHighOcr, 0, 13, SimCardResultIllegalCommand, 0},
            VornHalSdErrorIllegalCmd,
            {kNoEmmc,
             "I MMC init failed, trying SD card",
             "D Response to CMD8, assume SD card v2.x",
             "E sdmmc_wait_for_transfer_state failed with error 12",
             "E SD card init failed"}}
    ),
    [](const testing::TestParamInfo<ScriptedCase>& info) { return std::string(info.param.name); }
);

// ---- Range checks ----

struct RangeCase {
    uint32_t address;
    uint32_t count;
    VornHalSdError result;
};

std::string range_case_name(const testing::TestParamInfo<std::tuple<bool, RangeCase>>& info) {
    const RangeCase& c = std::get<1>(info.param);
    // Direction, address and count together make each name unique, for example Write_998_2.
    return std::string(std::get<0>(info.param) ? "Write" : "Read") + "_" + std::to_string(c.address) + "_" +
           std::to_string(c.count);
}

class SdmmcRangeTest : public SdmmcTest, public testing::WithParamInterface<std::tuple<bool, RangeCase>> {};

// On a card of 1000 blocks. Rejected ranges reach no card command and leave
// the card alive; the wrapping ones would pass a check of address + count.
TEST_P(SdmmcRangeTest, ChecksBeforeTouchingTheCard) {
    const auto& [write, c] = GetParam();
    run_on_device([&] {
        bring_up(1000);
        // Started after the bring-up, so an empty list means that the call under test sent no
        // transfer.
        trace_data_commands();
        LogCapture capture;
        capture.attach();
        // A rejected range gets a buffer of one block, whatever its count. With 0xFFFFFFFF blocks
        // the full size could not be allocated, and a rejected call has no reason to touch the
        // buffer.
        std::vector<uint8_t> buffer = pattern_blocks(c.address, c.result == VornHalSdErrorNone ? c.count : 1);
        VornHalSdError result = write ? vorn_hal_sdmmc_write_blocks(buffer.data(), c.address, c.count, kTimeoutMs)
                                      : vorn_hal_sdmmc_read_blocks(buffer.data(), c.address, c.count, kTimeoutMs);
        EXPECT_EQ(result, c.result);
        std::vector<std::string> lines = log_lines(capture.text());
        capture.detach();
        EXPECT_TRUE(vorn_hal_sd_alive());
        if(c.result == VornHalSdErrorParam) {
            EXPECT_EQ(lines, std::vector<std::string>{"E Address out of range"});
            EXPECT_TRUE(commands_.empty());
        } else if(c.count == 0) {
            // A count of zero succeeds at any address, even beyond the end of the card, and
            // neither logs nor sends anything.
            EXPECT_TRUE(lines.empty());
            EXPECT_TRUE(commands_.empty());
        } else {
            EXPECT_TRUE(lines.empty());
            EXPECT_FALSE(commands_.empty());
            EXPECT_EQ(buffer, pattern_blocks(c.address, c.count));
        }
    });
}

// The last valid block is 999, so 998 + 2 passes and 999 + 2 does not. 0xFFFFFFFF + 2, 2 +
// 0xFFFFFFFF and 0xFFFFFC19 + 1000 each wrap to 1 in 32 bits, which is why a count has to be
// checked against the space left after the address. Combining with Bool runs each range as a read
// and as a write.
INSTANTIATE_TEST_SUITE_P(
    Ranges,
    SdmmcRangeTest,
    testing::Combine(
        testing::Bool(),
        testing::Values(
            RangeCase{998, 2, VornHalSdErrorNone},
            RangeCase{999, 2, VornHalSdErrorParam},
            RangeCase{999, 1, VornHalSdErrorNone},
            RangeCase{1000, 1, VornHalSdErrorParam},
            RangeCase{0, 1000, VornHalSdErrorNone},
            RangeCase{0, 1001, VornHalSdErrorParam},
            RangeCase{0xFFFFFFFFu, 2, VornHalSdErrorParam},
            RangeCase{2, 0xFFFFFFFFu, VornHalSdErrorParam},
            RangeCase{0xFFFFFC19u, 1000, VornHalSdErrorParam}, // the sum wraps to 1
            RangeCase{1000, 0, VornHalSdErrorNone},
            RangeCase{0xFFFFFFFFu, 0, VornHalSdErrorNone}
        )
    ),
    range_case_name
);

// ---- Transfers ----

struct TransferCase {
    const char* name;
    bool write;
    size_t misalign; // buffer offset from a 4-byte boundary
    uint32_t count;
    bool have_rtos;
    std::vector<Command> commands; // at block 10
};

class SdmmcTransferTest : public SdmmcTest, public testing::WithParamInterface<TransferCase> {};

// Aligned buffers go to the card in one transfer, others block by block
// through the bounce block; bytes beside the caller's buffer stay untouched.
TEST_P(SdmmcTransferTest, MovesTheBlocks) {
    const TransferCase& c = GetParam();
    run_on_device([&] {
        bring_up(64, c.have_rtos);
        trace_data_commands();
        const size_t size = c.count * kBlock;
        // Four guard bytes stand before the buffer, and room is left behind it. At the largest
        // offset and count the buffer runs from byte 7 to 1543 of 2056. The alignment makes
        // `misalign` the true distance from a 4-byte boundary.
        alignas(4) static uint8_t storage[8 + 4 * kBlock];
        memset(storage, 0xEE, sizeof(storage));
        uint8_t* buffer = storage + 4 + c.misalign;
        std::vector<uint8_t> expected = pattern_blocks(10, c.count);
        if(c.write) {
            // Carries the pattern of block 40 to block 10, so a write that did nothing would leave
            // different data and be noticed.
            std::vector<uint8_t> data = pattern_blocks(40, c.count);
            memcpy(buffer, data.data(), size);
            EXPECT_EQ(vorn_hal_sdmmc_write_blocks(buffer, 10, c.count, kTimeoutMs), VornHalSdErrorNone);
            std::vector<uint8_t> card = image();
            EXPECT_TRUE(std::equal(data.begin(), data.end(), card.begin() + 10 * kBlock));
            // The neighbours count too: blocks 0 to 9 here, and below it the rest of the card,
            // which for three blocks is 13 to 63.
            EXPECT_TRUE(std::equal(card.begin(), card.begin() + 10 * kBlock, pattern_blocks(0, 10).begin()));
            std::vector<uint8_t> after = pattern_blocks(10 + c.count, 64 - 10 - c.count);
            EXPECT_TRUE(std::equal(after.begin(), after.end(), card.begin() + (10 + c.count) * kBlock));
        } else {
            EXPECT_EQ(vorn_hal_sdmmc_read_blocks(buffer, 10, c.count, kTimeoutMs), VornHalSdErrorNone);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer));
        }
        // The bounce block copies whole blocks, so a slip at either end would overwrite these
        // bytes.
        for(uint8_t* p = storage; p < buffer; p++) {
            EXPECT_EQ(*p, 0xEE);
        }
        for(uint8_t* p = buffer + size; p < storage + sizeof(storage); p++) {
            EXPECT_EQ(*p, 0xEE);
        }
        EXPECT_EQ(commands_, c.commands);
        EXPECT_TRUE(vorn_hal_sd_alive());
    });
}

// One block needs no stop, while an aligned run of several is a single CMD18 or CMD25 followed by
// CMD12. An unaligned run becomes single-block commands at 10, 11 and 12, with no stop. Passing
// `have_rtos` must leave the commands the same.
INSTANTIATE_TEST_SUITE_P(
    Buffers,
    SdmmcTransferTest,
    testing::Values(
        TransferCase{"ReadOne", false, 0, 1, false, {{17, 10}}},
        TransferCase{"ReadThreeAligned", false, 0, 3, false, {{18, 10}, {12, 0}}},
        TransferCase{"ReadThreeAtOffset2", false, 2, 3, false, {{17, 10}, {17, 11}, {17, 12}}},
        TransferCase{"ReadTwoAtOffset1", false, 1, 2, false, {{17, 10}, {17, 11}}},
        TransferCase{"WriteOne", true, 0, 1, false, {{24, 10}}},
        TransferCase{"WriteThreeAligned", true, 0, 3, false, {{25, 10}, {12, 0}}},
        TransferCase{"WriteThreeAtOffset3", true, 3, 3, false, {{24, 10}, {24, 11}, {24, 12}}},
        TransferCase{"ReadThreeWithEventFlag", false, 0, 3, true, {{18, 10}, {12, 0}}},
        TransferCase{"WriteThreeAtOffset2WithEventFlag", true, 2, 3, true, {{24, 10}, {24, 11}, {24, 12}}}
    ),
    [](const testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); }
);

struct AddressCase {
    const char* name;
    SimCardKind kind;
    uint32_t argument; // of the command for block 1000
};

class SdmmcAddressTest : public SdmmcTest, public testing::WithParamInterface<AddressCase> {};

TEST_P(SdmmcAddressTest, BlockOrByteAddress) {
    const AddressCase& c = GetParam();
    run_on_device([&] {
        // The card must have more than 1000 blocks for the read below to be in range.
        bring_up(1024, false, c.kind);
        trace_data_commands();
        uint8_t buffer[kBlock];
        EXPECT_EQ(vorn_hal_sdmmc_read_blocks(buffer, 1000, 1, kTimeoutMs), VornHalSdErrorNone);
        EXPECT_EQ(commands_, (std::vector<Command>{{17, c.argument}}));
        std::vector<uint8_t> expected = pattern_blocks(1000, 1);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer));
    });
}

// High-capacity cards are addressed in blocks, standard ones in bytes: 1000 * 512 = 512000.
// Sending the block number to a standard card would read from a wrong place.
INSTANTIATE_TEST_SUITE_P(
    Kinds,
    SdmmcAddressTest,
    testing::Values(
        AddressCase{"HighCapacity", SimCardKindSdhc, 1000},
        AddressCase{"StandardCapacityV2", SimCardKindSdscV2, 512000},
        AddressCase{"StandardCapacityV1", SimCardKindSdscV1, 512000}
    ),
    [](const testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); }
);

// ---- Injected faults and liveness ----

struct FaultCase {
    const char* name;
    SimCardFault fault;
    bool write;
    uint32_t count;
    bool have_rtos;
    VornHalSdError result;
    std::string line; // logged for the failing call
};

class SdmmcFaultTest : public SdmmcTest, public testing::WithParamInterface<FaultCase> {};

// Two transfers pass, the third meets the fault. A failed call leaves the
// card not alive, and later good transfers do not revive it; only a new
// bring-up does.
TEST_P(SdmmcFaultTest, FailsTheThirdTransfer) {
    const FaultCase& c = GetParam();
    run_on_device([&] {
        bring_up(64, c.have_rtos);
        // Lets two transfers of either direction pass and hits the next one.
        sim_card_inject_fault(c.fault, SimCardTransferAny, 2);
        std::vector<uint8_t> buffer(c.count * kBlock);
        auto transfer = [&](uint32_t address) {
            return c.write ? vorn_hal_sdmmc_write_blocks(buffer.data(), address, c.count, kTimeoutMs)
                           : vorn_hal_sdmmc_read_blocks(buffer.data(), address, c.count, kTimeoutMs);
        };
        EXPECT_EQ(transfer(3), VornHalSdErrorNone);
        EXPECT_EQ(transfer(4), VornHalSdErrorNone);
        EXPECT_TRUE(vorn_hal_sd_alive());

        LogCapture capture;
        capture.attach();
        // Measured around the failing call alone, since the good transfers before it would blur
        // the time.
        uint32_t start = vorn_get_tick();
        EXPECT_EQ(transfer(5), c.result);
        uint32_t took = vorn_get_tick() - start;
        // Exactly one line may be logged, so an error is not reported again at another level.
        EXPECT_EQ(log_lines(capture.text()), std::vector<std::string>{c.line}) << log_visible(capture.text());
        capture.detach();
        bool fails = c.result != VornHalSdErrorNone;
        // Liveness follows the returned result. ReadBusy logs an error but returns none, so the
        // card still counts as alive at this point.
        EXPECT_EQ(vorn_hal_sd_alive(), !fails);
        if(c.fault == SimCardFaultStall || c.fault == SimCardFaultBusy) {
            EXPECT_GE(took, kTimeoutMs); // the wait ran its full time
        }

        // A card that never left programming is dead until it is powered again.
        EXPECT_EQ(transfer(6) == VornHalSdErrorNone, c.fault != SimCardFaultBusy);
        // Transfer 6 succeeds after a one-off fault, yet the card stays not alive. After ReadBusy
        // it goes the other way: the card was alive until transfer 6 failed on it.
        EXPECT_EQ(vorn_hal_sd_alive(), !fails && c.fault != SimCardFaultBusy);
        // Bringing the card up is enough to recover, even from a card stuck in programming; the
        // host is not initialised again.
        ASSERT_EQ(vorn_hal_sdmmc_init_card(), VornHalSdErrorNone);
        EXPECT_TRUE(vorn_hal_sd_alive());
        EXPECT_EQ(transfer(7), VornHalSdErrorNone);
    });
}

// Each line names the step that failed: the start of the transfer, its end, or the wait for the
// card afterwards. The address in it is the 5 of the third transfer. A stall has no error code to
// show, because the host gave up waiting, whereas a CRC error or a data time-out shows the bit
// from the translation table above.
INSTANTIATE_TEST_SUITE_P(
    Faults,
    SdmmcFaultTest,
    testing::Values(
        FaultCase{
            "ReadCrc",
            SimCardFaultDataCrc,
            false,
            1,
            false,
            VornHalSdErrorDataCrcFail,
            "E DMA operation error 0x00000002 for 1 blocks at 0x00000005"},
        FaultCase{
            "WriteCrcMultiple",
            SimCardFaultDataCrc,
            true,
            3,
            false,
            VornHalSdErrorDataCrcFail,
            "E DMA operation error 0x00000002 for 3 blocks at 0x00000005"},
        FaultCase{
            "ReadDataTimeout",
            SimCardFaultDataTimeout,
            false,
            2,
            false,
            VornHalSdErrorDataTimeout,
            "E DMA operation error 0x00000008 for 2 blocks at 0x00000005"},
        FaultCase{
            "ReadStall",
            SimCardFaultStall,
            false,
            1,
            false,
            VornHalSdErrorTimeout,
            "E DMA operation timeout for 1 blocks at 0x00000005"},
        FaultCase{
            "WriteStallMultiple",
            SimCardFaultStall,
            true,
            2,
            false,
            VornHalSdErrorTimeout,
            "E DMA operation timeout for 2 blocks at 0x00000005"},
        FaultCase{
            "ReadStallWithEventFlag",
            SimCardFaultStall,
            false,
            1,
            true,
            VornHalSdErrorTimeout,
            "E DMA operation timeout for 1 blocks at 0x00000005"},
        FaultCase{
            "ReadCommand",
            SimCardFaultCommand,
            false,
            1,
            false,
            VornHalSdErrorOther,
            "E sdmmc_read_blocks_dma call failed for 1 blocks at 0x00000005"},
        FaultCase{
            "WriteCommand",
            SimCardFaultCommand,
            true,
            2,
            true,
            VornHalSdErrorOther,
            "E sdmmc_write_blocks_dma call failed for 2 blocks at 0x00000005"},
        // A read's data is in memory: the call succeeds and says so in the log.
        FaultCase{
            "ReadBusy",
            SimCardFaultBusy,
            false,
            1,
            false,
            VornHalSdErrorNone,
            "E sdmmc_wait_for_transfer_state failed after DMA for 1 blocks at 0x00000005: 30"},
        // A write whose card never returns to the transfer state fails.
        FaultCase{
            "WriteBusy",
            SimCardFaultBusy,
            true,
            1,
            false,
            VornHalSdErrorTimeout,
            "E sdmmc_wait_for_transfer_state failed after DMA for 1 blocks at 0x00000005"},
        FaultCase{
            "WriteBusyMultiple",
            SimCardFaultBusy,
            true,
            3,
            true,
            VornHalSdErrorTimeout,
            "E sdmmc_wait_for_transfer_state failed after DMA for 3 blocks at 0x00000005"}
    ),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); }
);

// Faults can be aimed at one direction; transfers of the other do not count.
TEST_F(SdmmcTest, FaultAimedAtWrites) {
    run_on_device([&] {
        bring_up(16);
        // One write may pass before the fault. The three reads below must not use that up, so the
        // first write succeeds and the second one fails.
        sim_card_inject_fault(SimCardFaultDataCrc, SimCardTransferWrite, 1);
        uint8_t buffer[kBlock] = {};
        for(int i = 0; i < 3; i++) {
            EXPECT_EQ(vorn_hal_sdmmc_read_blocks(buffer, 1, 1, kTimeoutMs), VornHalSdErrorNone);
        }
        EXPECT_EQ(vorn_hal_sdmmc_write_blocks(buffer, 1, 1, kTimeoutMs), VornHalSdErrorNone);
        EXPECT_EQ(vorn_hal_sdmmc_read_blocks(buffer, 1, 1, kTimeoutMs), VornHalSdErrorNone);
        EXPECT_EQ(vorn_hal_sdmmc_write_blocks(buffer, 1, 1, kTimeoutMs), VornHalSdErrorDataCrcFail);
        EXPECT_FALSE(vorn_hal_sd_alive());
    });
}

// A time limit shorter than the transfer: the late data end of the abandoned
// transfer must not land in the caller's buffer afterwards.
TEST_F(SdmmcTest, TimeLimitShorterThanTheTransfer) {
    run_on_device([&] {
        // 4096 blocks are 2 MiB, far more than can arrive within the limit of 1 ms.
        bring_up(4096);
        std::vector<uint8_t> buffer(4096 * kBlock, 0xEE);
        EXPECT_EQ(vorn_hal_sdmmc_read_blocks(buffer.data(), 0, 4096, 1), VornHalSdErrorTimeout);
        // Gives the abandoned transfer time to end, so that late data would be in the buffer by
        // the comparison below.
        vorn_delay_ms(200);
        EXPECT_EQ(buffer, std::vector<uint8_t>(4096 * kBlock, 0xEE));
        EXPECT_FALSE(vorn_hal_sd_alive());
        uint8_t block[kBlock];
        // The host has to be ready for a new transfer after giving up on one, although the card no
        // longer counts as alive.
        EXPECT_EQ(vorn_hal_sdmmc_read_blocks(block, 7, 1, kTimeoutMs), VornHalSdErrorNone);
    });
}

// Root ignores file permissions, so the check runs as an ordinary user in a
// child process.
TEST_F(SdmmcDeathTest, ReadOnlyImageIsWriteProtected) {
    make_image(8);
    // Still readable by everyone, because the child gives up root and then has to open the image
    // as another user.
    chmod(path_.c_str(), 0444);
    // Failed expectations in the child are not seen by the test process, so they are carried over
    // as exit code 1, and only 0 passes.
    EXPECT_EXIT(
        {
            if(geteuid() == 0 && setuid(65534) != 0) {
                // If root cannot be given up the test would prove nothing, so it ends with a code
                // that counts as a failure.
                exit(3);
            }
            run_on_device([&] {
                // The fixture's bring_up is not used, since it would write the image anew and the
                // file is now read-only.
                sim_card_set_file(path_.c_str());
                vorn_hal_sdmmc_init(false);
                ASSERT_EQ(vorn_hal_sdmmc_init_card(), VornHalSdErrorNone);
                uint8_t buffer[kBlock];
                EXPECT_EQ(vorn_hal_sdmmc_read_blocks(buffer, 2, 1, kTimeoutMs), VornHalSdErrorNone);
                // The card still comes up and can be read; only the write is refused, with an
                // error of its own.
                EXPECT_EQ(vorn_hal_sdmmc_write_blocks(buffer, 2, 1, kTimeoutMs), VornHalSdErrorWriteProtViolation);
                EXPECT_EQ(image(), pattern_blocks(0, 8));
            });
            exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0),
        ""
    );
}

} // namespace
