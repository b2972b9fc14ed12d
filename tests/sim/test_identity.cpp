// Hardware identity: the OTP record rules and the identity derived from the
// records, on the simulated device's OTP area.
#include <gtest/gtest.h>

#include <kernel/kernel.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <vorn_hal_version.h>

#include "log_capture.h"
#include "sim_identity.h"
#include "vorn_hal_version_core.h"
#include <sim/system_memory.h>
#include <vorn/vorn.h>

namespace {

// The blocks are 0x80 bytes apart. A record is valid only in the block whose number its header
// carries.
constexpr uint32_t kOtp1 = 0x0BFA0000u;
constexpr uint32_t kOtp2 = 0x0BFA0080u;
constexpr uint32_t kOtp3 = 0x0BFA0100u;
constexpr uint32_t kOtp4 = 0x0BFA0180u;

// Builds a record that passes as block 1. Cases that need an invalid one change a single header
// field afterwards.
Otp1Data otp1(uint8_t version, uint8_t target, uint8_t body, uint8_t connect) {
    Otp1Data record;
    // Clearing the whole record first gives a defined value to the bytes that are not set below,
    // padding included.
    std::memset(&record, 0, sizeof(record));
    record.header = {0x3713, 1, 1};
    record.hw_timestamp = 1700000000u;
    const uint8_t mac[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    std::memcpy(record.u5_usb_mac, mac, sizeof(mac));
    // Eight characters are copied without a terminating zero, yet the derived model code is
    // compared as a C string, so the derivation has to end it.
    std::memcpy(record.hw_model, "ABCDEFGH", 8);
    record.hw_version = version;
    record.hw_target = target;
    record.hw_body = body;
    record.hw_connect = connect;
    return record;
}

void write_otp1(const Otp1Data& record) {
    // Only the record's own bytes are passed on, not a full 128-byte block.
    sim_identity_write_otp(kOtp1, &record, sizeof(record));
}

// The MAC made from the unique id when block 1 is not valid.
std::array<uint8_t, 6> fallback_mac() {
    uint32_t uid[3];
    sim_system_memory_read(0x0BFA0700u, uid, sizeof(uid));
    // The first byte, 0x02, marks a locally administered address. The last three come from the
    // unique id: a first word of 0x00120034 gives 0x12 and 0x34, and a second word of 0x00560078
    // gives 0x56.
    return {
        0x02,
        0x56,
        0x4E,
        static_cast<uint8_t>(uid[0] >> 16),
        static_cast<uint8_t>(uid[0]),
        static_cast<uint8_t>(uid[1] >> 16),
    };
}

struct IdentityCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. They run
    // inside the test and not when the table is built.
    void (*setup)();
    // The expected validity of blocks 1 to 4, in that order.
    std::array<bool, 4> valid;
    const char* model;
    const char* version_code;
    uint8_t target;
    bool otp_mac; // the MAC is block 1's, else the fallback
};

class IdentityTest : public testing::TestWithParam<IdentityCase> {
  protected:
    void SetUp() override {
        kernel_init();
        vorn_init();
        // The OTP contents are shared by the whole process, so each case starts from the default
        // device and the teardown restores it.
        sim_identity_reset();
        // The capture starts after the system init, because the test compares the complete
        // captured text and earlier messages would spoil it.
        capture_.attach();
    }
    void TearDown() override {
        capture_.detach();
        sim_identity_reset();
    }
    LogCapture capture_;
};

TEST_P(IdentityTest, DerivesTheIdentityFromTheRecords) {
    const IdentityCase c = GetParam();
    // The records must be in place before the init, which reads them and derives the state.
    c.setup();
    vorn_hal_version_init();
    const VornHalVersionState* state = vorn_hal_version_get_state();

    EXPECT_EQ(state->otp1_valid, c.valid[0]);
    EXPECT_EQ(state->otp2_valid, c.valid[1]);
    EXPECT_EQ(state->otp3_valid, c.valid[2]);
    EXPECT_EQ(state->otp4_valid, c.valid[3]);
    EXPECT_STREQ(state->model_code, c.model);
    EXPECT_STREQ(state->hw_version_code, c.version_code);
    EXPECT_EQ(vorn_hal_version_get_hw_target(), c.target);
    // The firmware's own target is 22. An empty or invalid block 1 falls back to that value and so
    // counts as a match too.
    EXPECT_EQ(vorn_hal_version_check_target_match(), c.target == 22);
    std::array<uint8_t, 6> mac;
    std::memcpy(mac.data(), state->usb_mac, mac.size());
    if(c.otp_mac) {
        Otp1Data record;
        // The expected address is read back from the OTP area, so the same check serves the
        // default record and the ones written by a case.
        sim_system_memory_read(kOtp1, &record, sizeof(record));
        std::array<uint8_t, 6> expected;
        std::memcpy(expected.data(), record.u5_usb_mac, expected.size());
        EXPECT_EQ(mac, expected);
    } else {
        EXPECT_EQ(mac, fallback_mac());
    }

    // Every block that is not valid is reported as empty, even when it holds a record with a wrong
    // magic or index.
    std::string summary = "OTP1: " + std::string(c.valid[0] ? "valid" : "empty") +
                          ", OTP2: " + (c.valid[1] ? "valid" : "empty") +
                          ", OTP3: " + (c.valid[2] ? "valid" : "empty") + ", OTP4: " + (c.valid[3] ? "valid" : "empty");
    // The comparison is exact, so the init may log this one line and nothing else.
    EXPECT_EQ(capture_.text(), "0 \033[0;32m[I][VornHalVersion] \033[0m" + summary + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Otp,
    IdentityTest,
    testing::Values(
        // The simulated device as it leaves the factory.
        IdentityCase{"Default", [] {}, {true, true, false, false}, "SIMDEVU5", "1.F22.B1.C1", 22, true},
        IdentityCase{
            "Target7",
            [] { sim_identity_set_target(7); },
            {true, true, false, false},
            "SIMDEVU5",
            "1.F7.B1.C1",
            7,
            true},
        // An all-0xFF OTP area: the firmware's own target.
        IdentityCase{
            "Empty",
            [] { sim_identity_set_otp_empty(true); },
            {false, false, false, false},
            "Unknown",
            "Unknown",
            22,
            false},
        IdentityCase{
            "Fields",
            [] { write_otp1(otp1(12, 7, 9, 1)); },
            {true, true, false, false},
            "ABCDEFGH",
            "12.F7.B9.C1",
            7,
            true},
        IdentityCase{
            "WidestFields",
            [] { write_otp1(otp1(255, 22, 255, 255)); },
            {true, true, false, false},
            "ABCDEFGH",
            "255.F22.B255.C255",
            22,
            true},
        // Invalid records fall back to the firmware's target, which is not 7.
        IdentityCase{
            "WrongIndex",
            [] {
                Otp1Data record = otp1(12, 7, 9, 1);
                // Everything but the index is right, so this case shows that the index alone makes
                // the record invalid. Block 2 was not touched and stays valid.
                record.header.index = 2;
                write_otp1(record);
            },
            {false, true, false, false},
            "Unknown",
            "Unknown",
            22,
            false},
        IdentityCase{
            "WrongMagic",
            [] {
                Otp1Data record = otp1(12, 7, 9, 1);
                // The magic differs from 0x3713 in its lowest bit only, which is enough to drop
                // the record and all its fields.
                record.header.magic = 0x3712;
                write_otp1(record);
            },
            {false, true, false, false},
            "Unknown",
            "Unknown",
            22,
            false},
        // The layout version is not examined.
        IdentityCase{
            "AnyLayoutVersion",
            [] {
                Otp1Data record = otp1(12, 7, 9, 1);
                // An extreme value, yet the fields are still taken from the record.
                record.header.version = 0xFF;
                write_otp1(record);
            },
            {true, true, false, false},
            "ABCDEFGH",
            "12.F7.B9.C1",
            7,
            true},
        IdentityCase{
            "AllBlocks",
            [] {
                Otp3Data three;
                // The filler goes in before the header, since the other order would overwrite the
                // header.
                std::memset(&three, 0x33, sizeof(three));
                three.header = {0x3713, 3, 1};
                // The filler would leave 0x33 in the curve field, so it is set to a named curve.
                three.hw_otp3_curve = VornHalVersionKeyCurveSecp224r1;
                sim_identity_write_otp(kOtp3, &three, sizeof(three));
                Otp4Data four;
                std::memset(&four, 0x44, sizeof(four));
                four.header = {0x3713, 4, 1};
                // Blocks 3 and 4 add nothing to the model, version code or MAC, so the expected
                // values equal those of the default device.
                sim_identity_write_otp(kOtp4, &four, sizeof(four));
            },
            {true, true, true, true},
            "SIMDEVU5",
            "1.F22.B1.C1",
            22,
            true},
        // A block-3 record in block 2's place belongs elsewhere.
        IdentityCase{
            "RecordInTheWrongBlock",
            [] {
                Otp3Data three;
                std::memset(&three, 0, sizeof(three));
                three.header = {0x3713, 3, 1};
                // Index 3 does not fit block 2, so that block becomes invalid. Block 3 stays empty
                // too, because a record counts only in the place where it is stored.
                sim_identity_write_otp(kOtp2, &three, sizeof(three));
            },
            {true, false, false, false},
            "SIMDEVU5",
            "1.F22.B1.C1",
            22,
            true}
    ),
    [](const testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.name); }
);

struct RecordCase {
    const char* name;
    std::vector<uint8_t> bytes; // the record's first bytes, 0xFF after
    // The size given to the check, which may be smaller than the 128-byte buffer behind it.
    size_t size;
    // The block number that the index in the header must equal.
    uint8_t block;
    bool valid;
};

class OtpRecordTest : public testing::TestWithParam<RecordCase> {};

TEST_P(OtpRecordTest, Validity) {
    const RecordCase c = GetParam();
    // The buffer starts out like an erased block, so a case lists only the bytes that matter to
    // it.
    std::vector<uint8_t> record(128, 0xFF);
    std::copy(c.bytes.begin(), c.bytes.end(), record.begin());
    EXPECT_EQ(vorn_hal_version_otp_is_valid(record.data(), c.size, c.block), c.valid);
}

// The magic 0x3713 is stored low byte first, as 0x13 0x37, and the swapped pair must fail. After
// the magic comes the index, then the layout version. The valid cases leave the rest at 0xFF, so
// the contents after the header do not decide.
INSTANTIATE_TEST_SUITE_P(
    Records,
    OtpRecordTest,
    testing::Values(
        RecordCase{"Erased", {}, 26, 1, false},
        RecordCase{"Provisioned", {0x13, 0x37, 1, 0}, 26, 1, true},
        RecordCase{"HeaderOnly", {0x13, 0x37, 2, 0xFF}, 10, 2, true},
        RecordCase{"MagicBytesSwapped", {0x37, 0x13, 1, 0}, 26, 1, false},
        RecordCase{"IndexOfAnotherBlock", {0x13, 0x37, 2, 0}, 26, 1, false},
        RecordCase{"IndexZero", {0x13, 0x37, 0, 0}, 128, 4, false},
        RecordCase{"Block4", {0x13, 0x37, 4, 7}, 128, 4, true}
    ),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); }
);

// The unique id's bytes, the one at the highest address first.
TEST(Identity, UniqueIdBytesAreReversed) {
    kernel_init();
    vorn_init();
    sim_identity_reset();
    vorn_hal_version_init();
    uint8_t uid[12];
    sim_system_memory_read(0x0BFA0700u, uid, sizeof(uid));
    const VornHalVersionState* state = vorn_hal_version_get_state();
    for(size_t i = 0; i < sizeof(uid); i++) {
        // Index 0 of the state must equal byte 11 of the memory, and index 11 byte 0.
        EXPECT_EQ(state->hw_uid[i], uid[11 - i]) << i;
    }
}

// The simulator's settings reach a whole start of the device.
struct ProbeCase {
    std::vector<std::string> arguments;
    // Kept as text because it is searched for in the probe's output.
    const char* target;
};

class IdentityProbeTest : public testing::TestWithParam<ProbeCase> {};

TEST_P(IdentityProbeTest, TheStartSeesTheTarget) {
    std::string out_path = testing::TempDir() + "sim_identity_probe_" + std::to_string(getpid());
    std::string command = std::string(SIM_BOOT_PROBE_PATH);
    for(const std::string& argument : GetParam().arguments) {
        command += " " + argument;
    }
    // A probe that fails ends the case here, before its output is judged.
    ASSERT_EQ(std::system((command + " > " + out_path).c_str()), 0);
    std::ifstream file(out_path);
    std::stringstream out;
    out << file.rdbuf();
    // The text is already in memory, so the file can go before the expectation, and a mismatch
    // leaves nothing behind.
    unlink(out_path.c_str());
    // The leading space and the newline pin down the whole value, so an expected 7 does not match
    // a target of 72.
    EXPECT_NE(out.str().find(std::string(" target=") + GetParam().target + "\n"), std::string::npos) << out.str();
}

// The last case gives both options: with an empty OTP area the chosen target 7 is not seen, and
// the firmware's 22 applies.
INSTANTIATE_TEST_SUITE_P(
    Settings,
    IdentityProbeTest,
    testing::Values(
        ProbeCase{{}, "22"}, ProbeCase{{"--target", "7"}, "7"}, ProbeCase{{"--target", "7", "--otp-empty"}, "22"}
    )
);

} // namespace
