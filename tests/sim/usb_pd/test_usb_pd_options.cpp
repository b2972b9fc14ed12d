// The source's KEY=VALUE options and updater_sim's --usb-opt.
#include <gtest/gtest.h>

#include <string>

#include <sim/usb_pd_source/usb_pd_source.h>

#include "program_run.h"

namespace {

// Other tests lean on these defaults: the bad-option test below recognises untouched options by
// the four capabilities and the PD cable. The last capability is a PPS range from 3.3 V to 11 V.
TEST(UsbPdSourceOptions, DefaultIsThePdSourceOfTheSimulatedBoard) {
    UsbPdSourceOptions options;
    EXPECT_EQ(options.cable, UsbPdSourceCablePd);
    EXPECT_EQ(options.line, 1);
    ASSERT_EQ(options.caps.size(), 4u);
    EXPECT_EQ(options.caps[3].kind, UsbPdSourcePdoPps);
    EXPECT_EQ(options.caps[3].min_mv, 3300u);
    EXPECT_EQ(options.caps[3].max_mv, 11000u);
}

// All texts go into the same options object, one key per call, so each call must also leave the
// keys set earlier alone.
TEST(UsbPdSourceOptions, ParsesEveryKey) {
    UsbPdSourceOptions options;
    std::string error;
    for(const char* text :
        {"cable=typec",
         "rp=1.5",
         "orientation=cc2",
         "revision=2",
         "caps-delay-ms=300",
         "attach-delay-ms=20",
         "ignore-requests=yes",
         "caps=5000:3000,20000:5000,pps:3300-21000:5000,var:5000-12000:2000,bat:5000-12000:30000"}) {
        ASSERT_TRUE(usb_pd_source_options_parse(&options, text, &error)) << text << ": " << error;
    }
    EXPECT_EQ(options.cable, UsbPdSourceCableTypeC);
    EXPECT_EQ(options.rp, UsbPdSourceRp1500);
    EXPECT_EQ(options.line, 2);
    EXPECT_EQ(options.revision, 2);
    EXPECT_EQ(options.caps_delay_ms, 300u);
    EXPECT_EQ(options.attach_delay_ms, 20u);
    EXPECT_TRUE(options.ignore_requests);
    // A caps list replaces the four defaults instead of adding to them, which would give nine.
    ASSERT_EQ(options.caps.size(), 5u);
    EXPECT_EQ(options.caps[1].kind, UsbPdSourcePdoFixed);
    EXPECT_EQ(options.caps[1].max_mv, 20000u);
    EXPECT_EQ(options.caps[1].max_ma, 5000u);
    EXPECT_EQ(options.caps[2].kind, UsbPdSourcePdoPps);
    EXPECT_EQ(options.caps[2].max_mv, 21000u);
    EXPECT_EQ(options.caps[3].kind, UsbPdSourcePdoVariable);
    EXPECT_EQ(options.caps[4].kind, UsbPdSourcePdoBattery);
    // USB PD batteries advertise power, not current, but the last number of the entry is kept in
    // max_ma for them as well.
    EXPECT_EQ(options.caps[4].max_ma, 30000u);

    // Parsed after orientation=cc2 on purpose: `line` has to go back from 2 to 1 while both_lines
    // is set.
    ASSERT_TRUE(usb_pd_source_options_parse(&options, "orientation=both", &error));
    EXPECT_EQ(options.line, 1);
    EXPECT_TRUE(options.both_lines);
}

class UsbPdSourceBadOptionTest : public testing::TestWithParam<const char*> {};

// A refused text must change nothing, even when it starts well: "caps=5000:3000," has one valid
// entry before the error, and the list must still hold its four defaults.
TEST_P(UsbPdSourceBadOptionTest, IsRefusedAndLeavesTheOptions) {
    UsbPdSourceOptions options;
    std::string error;
    EXPECT_FALSE(usb_pd_source_options_parse(&options, GetParam(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(options.caps.size(), 4u);
    EXPECT_EQ(options.cable, UsbPdSourceCablePd);
}

// The texts cover a missing value, unknown keys and words, reversed or missing ranges, and zero or
// negative voltages. The list of eight entries fails on its length, as a USB PD message carries at
// most seven objects.
INSTANTIATE_TEST_SUITE_P(
    Texts,
    UsbPdSourceBadOptionTest,
    testing::Values(
        "cable",
        "cable=usb",
        "rp=2.0",
        "orientation=cc3",
        "revision=1",
        "caps=",
        "caps=5000",
        "caps=5000:3000,",
        "caps=pps:9000-5000:3000",
        "caps=pps:5000:3000",
        "caps=xyz:1-2:3",
        "caps=1:1,2:2,3:3,4:4,5:5,6:6,7:7,8:8",
        "caps=-5000:3000",
        "caps=0:3000",
        "ignore-requests=1",
        "caps-delay-ms=abc",
        "speed=fast"
    )
);

// Transmit ordered-set codes: SOP as the port's contract has it, and every
// code maps back to its set.
TEST(UsbPdWire, OrderedSetCodes) {
    EXPECT_EQ(usb_pd_tx_ordered_set_code(UsbPdOrderedSetSop), 0x8E318u);
    // Counting through the sets relies on the enum having no gaps between its first and last
    // value.
    for(int set = UsbPdOrderedSetSop; set <= UsbPdOrderedSetSop2Debug; set++) {
        uint32_t code = usb_pd_tx_ordered_set_code(static_cast<UsbPdOrderedSet>(set));
        UsbPdOrderedSet back;
        ASSERT_TRUE(usb_pd_tx_ordered_set_from_code(code, &back)) << set;
        EXPECT_EQ(back, set);
    }
    UsbPdOrderedSet unused;
    EXPECT_FALSE(usb_pd_tx_ordered_set_from_code(0x12345u, &unused));
}

TEST(UpdaterSimUsbOption, BadValueIsAUsageError) {
    ProgramRun run = run_program(UPDATER_SIM_PATH, {"--usb-opt", "rp=9"});
    // 64 is the conventional exit code for a usage error, EX_USAGE in sysexits.h.
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_NE(run.err.find("invalid rp '9' (default, 1.5 or 3.0)"), std::string::npos) << run.err;
}

TEST(UpdaterSimUsbOption, HelpNamesTheKeys) {
    ProgramRun run = run_program(UPDATER_SIM_PATH, {"--help"});
    EXPECT_EQ(run.exit_code, 0);
    const std::string& out = run.out;
    // Only these fragments are looked for, so the wording around them can change freely.
    for(const char* key :
        {"--usb-opt",
         "cable=none|typec|pd",
         "rp=default|1.5|3.0",
         "orientation=cc1|cc2",
         "caps=LIST",
         "revision=2|3"}) {
        EXPECT_NE(out.find(key), std::string::npos) << key;
    }
}

} // namespace
