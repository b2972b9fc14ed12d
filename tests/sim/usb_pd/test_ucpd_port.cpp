// The simulated UCPD1 port: CC lines, detectors, reception into the DMA
// buffer, transmission and misuse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <vorn_hal_dma.h>

#include "usb_pd_fixture.h"
#include <vorn/core/kernel.h>

namespace {

// Size of the default Source_Capabilities: a two-byte header and four objects of four bytes, 18 in
// all. The timing, overrun and retry checks below all build on it.
const uint64_t kCapsBytes = 2 + 4 * 4;

// With `both` set, `line` is still stored, but the source then shows its Rp on CC1 and CC2 alike,
// as the BothLinesFault case expects.
UsbPdSourceOptions options_with(UsbPdSourceCable cable, UsbPdSourceRp rp, uint8_t line, bool both = false) {
    UsbPdSourceOptions options;
    options.cable = cable;
    options.rp = rp;
    options.line = line;
    options.both_lines = both;
    return options;
}

// One source setup and the state each line must read. The expectation is checked twice, against
// what the port senses and against what the source says it shows.
struct CcCase {
    const char* name;
    UsbPdSourceOptions options;
    VornHalUcpdCcState cc1;
    VornHalUcpdCcState cc2;
};

class UcpdCcTest : public testing::TestWithParam<CcCase> {};

TEST_P(UcpdCcTest, LinesShowTheSourcesAdvertisement) {
    const CcCase c = GetParam();
    run_with_source(c.options, [&](HandSink&, UsbPdSource* source) {
        VornHalUcpdCcState cc1;
        VornHalUcpdCcState cc2;
        vorn_hal_ucpd_get_cc_states(&cc1, &cc2);
        EXPECT_EQ(cc1, c.cc1);
        EXPECT_EQ(cc2, c.cc2);
        UsbPdCc shown1;
        UsbPdCc shown2;
        usb_pd_source_get_cc(source, &shown1, &shown2);
        // The source and the HAL have separate enums for the line state. Comparing them as
        // integers works only while both number their states alike, so a state added to one has to
        // be added to the other.
        EXPECT_EQ(static_cast<int>(shown1), static_cast<int>(c.cc1));
        EXPECT_EQ(static_cast<int>(shown2), static_cast<int>(c.cc2));
    });
}

// Rp must show on the chosen line only and the other line must read open. The Type-C cable shows
// it just as the PD cable does, and without a cable the Rp setting has no effect on either line.
INSTANTIATE_TEST_SUITE_P(
    Sources,
    UcpdCcTest,
    testing::Values(
        CcCase{
            "PdCc1Default",
            options_with(UsbPdSourceCablePd, UsbPdSourceRpDefault, 1),
            VornHalUcpdCcDefault,
            VornHalUcpdCcOpen},
        CcCase{
            "PdCc1At1500",
            options_with(UsbPdSourceCablePd, UsbPdSourceRp1500, 1),
            VornHalUcpdCc1500,
            VornHalUcpdCcOpen},
        CcCase{
            "PdCc2At3000",
            options_with(UsbPdSourceCablePd, UsbPdSourceRp3000, 2),
            VornHalUcpdCcOpen,
            VornHalUcpdCc3000},
        CcCase{
            "TypeCOnlyCc2At1500",
            options_with(UsbPdSourceCableTypeC, UsbPdSourceRp1500, 2),
            VornHalUcpdCcOpen,
            VornHalUcpdCc1500},
        CcCase{
            "BothLinesFault",
            options_with(UsbPdSourceCablePd, UsbPdSourceRp3000, 1, true),
            VornHalUcpdCc3000,
            VornHalUcpdCc3000},
        CcCase{
            "NoCable", options_with(UsbPdSourceCableNone, UsbPdSourceRp3000, 1), VornHalUcpdCcOpen, VornHalUcpdCcOpen}
    ),
    [](const testing::TestParamInfo<CcCase>& info) { return std::string(info.param.name); }
);

// A line reads open unless the port senses it: on, line enabled, Rd set.
TEST(UcpdPort, LinesReadOpenUntilSensed) {
    // HandSink::start() would do all the steps at once, so this test brings the port up by hand
    // and reads the lines after each step.
    board_run([] {
        sim_usb_pd_attach_source(UsbPdSourceOptions{});
        VornHalUcpdConfig config = {};
        vorn_hal_ucpd_configure(&config);
        VornHalUcpdCcState cc1;
        VornHalUcpdCcState cc2;
        vorn_hal_ucpd_get_cc_states(&cc1, &cc2);
        // The source is attached and the port configured, but not yet on.
        EXPECT_EQ(cc1, VornHalUcpdCcOpen);
        vorn_hal_ucpd_set_enabled(true);
        vorn_hal_ucpd_set_cc_enabled(true, true);
        vorn_hal_ucpd_get_cc_states(&cc1, &cc2);
        // Port and lines are on, but without Rd there is still nothing to read.
        EXPECT_EQ(cc1, VornHalUcpdCcOpen);
        vorn_hal_ucpd_set_sink(1);
        vorn_hal_ucpd_get_cc_states(&cc1, &cc2);
        // The default source advertises 3 A on CC1, which shows as soon as Rd is set.
        EXPECT_EQ(cc1, VornHalUcpdCc3000);
        // Turning off CC1 alone is enough to make it read open again, although port and Rd stay
        // on.
        vorn_hal_ucpd_set_cc_enabled(false, true);
        vorn_hal_ucpd_get_cc_states(&cc1, &cc2);
        EXPECT_EQ(cc1, VornHalUcpdCcOpen);
        sim_usb_pd_detach_source();
    });
}

// Detectors flag each enabled line a settle time after being enabled and
// after a change; disabled they flag nothing.
TEST(UcpdPort, DetectorsFlagAfterEnableAndAfterChanges) {
    UsbPdSourceOptions options;
    options.cable = UsbPdSourceCableTypeC;
    run_with_source(options, [](HandSink& sink, UsbPdSource* source) {
        // The start time is taken right before the call because the events are compared with it
        // exactly; a delay between the two lines would break the check.
        uint64_t enabled_at = now_ns();
        vorn_hal_ucpd_set_detectors_enabled(true);
        vorn_delay_ms(5);
        // Each line's detector on its own, both at the end of the settle time.
        auto events = sink.with(VORN_HAL_UCPD_TYPECEVT1 | VORN_HAL_UCPD_TYPECEVT2);
        // Flags are gathered across events, so it does not matter whether the two detectors arrive
        // in one interrupt or in two. The check after the loop also fails if no event came at all.
        uint32_t flagged = 0;
        for(const SinkEvent& event : events) {
            EXPECT_EQ(event.time_ns, enabled_at + SIM_UCPD_SETTLE_NS);
            flagged |= event.flags & (VORN_HAL_UCPD_TYPECEVT1 | VORN_HAL_UCPD_TYPECEVT2);
        }
        EXPECT_EQ(flagged, VORN_HAL_UCPD_TYPECEVT1 | VORN_HAL_UCPD_TYPECEVT2);

        // Dropping the events of the enable leaves only those the detach causes.
        sink.events.clear();
        uint64_t pulled_at = now_ns();
        usb_pd_source_detach(source);
        vorn_delay_ms(5);
        events = sink.with(VORN_HAL_UCPD_TYPECEVT1 | VORN_HAL_UCPD_TYPECEVT2);
        // The source sat on CC1. CC2 was open before and stays open, so its detector has no change
        // to report.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].time_ns, pulled_at + SIM_UCPD_SETTLE_NS);
        EXPECT_EQ(events[0].flags & (VORN_HAL_UCPD_TYPECEVT1 | VORN_HAL_UCPD_TYPECEVT2), VORN_HAL_UCPD_TYPECEVT1);

        sink.events.clear();
        // With the detectors off, attaching raises no event, yet the line state below still reads
        // 3 A: detectors control the flags, not the sensing.
        vorn_hal_ucpd_set_detectors_enabled(false);
        usb_pd_source_attach(source);
        vorn_delay_ms(5);
        EXPECT_TRUE(sink.with(VORN_HAL_UCPD_TYPECEVT1 | VORN_HAL_UCPD_TYPECEVT2).empty());
        VornHalUcpdCcState cc1;
        VornHalUcpdCcState cc2;
        vorn_hal_ucpd_get_cc_states(&cc1, &cc2);
        EXPECT_EQ(cc1, VornHalUcpdCc3000);
    });
}

// A status read costs simulated time, so spinning on a flag ends.
TEST(UcpdPort, SpinningOnTheStatusSeesTheDetectorEvent) {
    // No interrupt handler is installed here; HandSink's would clear the flag before the loop
    // could see it.
    board_run([] {
        VornHalUcpdConfig config = {};
        vorn_hal_ucpd_configure(&config);
        vorn_hal_ucpd_set_enabled(true);
        vorn_hal_ucpd_set_cc_enabled(true, true);
        vorn_hal_ucpd_set_sink(1);
        uint64_t start = now_ns();
        vorn_hal_ucpd_set_detectors_enabled(true);
        while(!(vorn_hal_ucpd_get_status() & VORN_HAL_UCPD_TYPECEVT1)) {
        }
        // Only a lower bound holds, since the loop notices the flag at the first status read after
        // it was set.
        EXPECT_GE(now_ns(), start + SIM_UCPD_SETTLE_NS);
        vorn_hal_ucpd_clear_status(VORN_HAL_UCPD_TYPECEVT1 | VORN_HAL_UCPD_TYPECEVT2);
        // The lines have not changed since, so a cleared detector flag must stay clear.
        EXPECT_EQ(vorn_hal_ucpd_get_status() & (VORN_HAL_UCPD_TYPECEVT1 | VORN_HAL_UCPD_TYPECEVT2), 0u);
    });
}

// The first Source_Capabilities: RXORDDET after the ordered set, then
// RXMSGEND with the bytes in the DMA buffer, each through the interrupt.
TEST(UcpdPort, SourceCapabilitiesArriveInTheDmaBuffer) {
    run_with_source(UsbPdSourceOptions{}, [](HandSink& sink, UsbPdSource*) {
        uint64_t t0 = now_ns();
        sink.listen(1);
        vorn_delay_ms(160);
        // The source sends its first capabilities 150 ms after the test body starts. Both event
        // times below are measured from this point, one to the end of the ordered set and one to
        // the end of the message.
        uint64_t caps_at = t0 + 150 * kMsNs;
        auto ordered = sink.with(VORN_HAL_UCPD_RXORDDET);
        auto ended = sink.with(VORN_HAL_UCPD_RXMSGEND);
        // Exactly one message arrives because the handler's GoodCRC reaches the source in time;
        // without it, retries would add events within the 160 ms.
        ASSERT_EQ(ordered.size(), 1u);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ordered[0].time_ns, caps_at + usb_pd_line_ordered_set_ns());
        EXPECT_EQ(ordered[0].ordered_set, VornHalUcpdOrderedSetSop);
        EXPECT_EQ(ended[0].time_ns, caps_at + usb_pd_line_message_ns(kCapsBytes));
        EXPECT_EQ(ended[0].payload_size, kCapsBytes);
        EXPECT_FALSE(ended[0].flags & (VORN_HAL_UCPD_RXERR | VORN_HAL_UCPD_RXOVR));

        UsbPdHeader header = header_of(ended[0].data);
        EXPECT_EQ(header.type, UsbPdDataSourceCapabilities);
        EXPECT_EQ(header.objects, 4);
        // In a USB PD header, power role 1 means source and data role 1 means DFP, the opposite of
        // what the hand sink sends.
        EXPECT_EQ(header.power_role, 1);
        EXPECT_EQ(header.data_role, 1);
        EXPECT_EQ(header.revision, USB_PD_REVISION_30);
        EXPECT_EQ(header.message_id, 0);
        EXPECT_EQ(objects_of(ended[0].data), default_pdos());

        // The handler's GoodCRC went out at once and took its line time.
        auto sent = sink.with(VORN_HAL_UCPD_TXMSGSENT);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].time_ns, ended[0].time_ns + usb_pd_line_message_ns(2));
        SimUcpdState state = sim_ucpd_get_state();
        EXPECT_EQ(state.messages_received, 1u);
        EXPECT_EQ(state.messages_sent, 1u);
        EXPECT_EQ(state.rx_ordered_set, VornHalUcpdOrderedSetSop);
    });
}

// Without room for the whole message the rest is lost and RXOVR is set.
TEST(UcpdPort, ShortBufferOverruns) {
    run_with_source(UsbPdSourceOptions{}, [](HandSink& sink, UsbPdSource* source) {
        // Of the 18 bytes, 8 fit and 10 are lost. The size reported still has to be the full 18,
        // while the data stops at 8.
        sink.listen(1, 8);
        vorn_delay_ms(152);
        auto ended = sink.with(VORN_HAL_UCPD_RXMSGEND);
        // An overrun message gets no GoodCRC from the handler, so retries may follow; only the
        // first event is looked at.
        ASSERT_FALSE(ended.empty());
        EXPECT_TRUE(ended[0].flags & VORN_HAL_UCPD_RXOVR);
        EXPECT_EQ(ended[0].payload_size, kCapsBytes);
        ASSERT_EQ(ended[0].data.size(), 8u);
        UsbPdSourceRecord record = usb_pd_source_get_record(source);
        ASSERT_FALSE(record.messages.empty());
        // The part that was kept must be the beginning of the message, as the source recorded it.
        EXPECT_EQ(
            ended[0].data, std::vector<uint8_t>(record.messages[0].bytes.begin(), record.messages[0].bytes.begin() + 8)
        );
    });
}

// The DMA keeps its place: an unacknowledged message and its two retries
// land one after the other, the third beyond the buffer's end.
TEST(UcpdPort, UnstoppedDmaWritesOnAfterTheFirstMessage) {
    run_with_source(UsbPdSourceOptions{}, [](HandSink&, UsbPdSource*) {
        // With every interrupt masked, HandSink's handler neither acknowledges the message nor
        // re-arms the DMA, and both are needed for the retries to pile up in the buffer.
        vorn_hal_ucpd_set_interrupt_mask(0);
        vorn_hal_ucpd_select_phy_line(1);
        // 40 bytes hold two messages of 18 and the first 4 bytes of the third. The other 14 bytes
        // are lost, which sets RXOVR.
        uint8_t buffer[40] = {};
        vorn_hal_ucpd_dma_rx_start(buffer, sizeof(buffer));
        vorn_hal_ucpd_set_receiver_enabled(true);
        vorn_delay_ms(160);
        SimUcpdState state = sim_ucpd_get_state();
        EXPECT_EQ(state.rx_count, sizeof(buffer));
        EXPECT_EQ(state.messages_received, 3u);
        EXPECT_TRUE(state.status & VORN_HAL_UCPD_RXOVR);
        EXPECT_EQ(memcmp(buffer, buffer + kCapsBytes, kCapsBytes), 0);
        // Only the 4 bytes of the third message that fitted can be compared: 40 - 2 * 18.
        EXPECT_EQ(memcmp(buffer, buffer + 2 * kCapsBytes, sizeof(buffer) - 2 * kCapsBytes), 0);
        // The receiver is still on and the buffer is a local, so the DMA has to let go of it
        // before it leaves scope.
        vorn_hal_ucpd_dma_rx_stop();
    });
}

// A bad CRC on the source's side: RXMSGEND with RXERR, no GoodCRC, and the
// source retries after tReceive.
TEST(UcpdPort, BadCrcEndsInRxErrorAndARetry) {
    run_with_source(UsbPdSourceOptions{}, [](HandSink& sink, UsbPdSource* source) {
        // Only the next message is damaged, so its retry arrives intact.
        usb_pd_source_corrupt_next(source, 1);
        sink.listen(1);
        vorn_delay_ms(155);
        auto ended = sink.with(VORN_HAL_UCPD_RXMSGEND);
        ASSERT_EQ(ended.size(), 2u);
        EXPECT_TRUE(ended[0].flags & VORN_HAL_UCPD_RXERR);
        EXPECT_FALSE(ended[1].flags & VORN_HAL_UCPD_RXERR);
        // The handler clears the whole status it read, RXERR included, although that flag is not
        // in its mask.
        EXPECT_EQ(sim_ucpd_get_state().status & VORN_HAL_UCPD_RXERR, 0u);
        // The retry starts 1 ms after the first one ended.
        EXPECT_EQ(ended[1].time_ns - ended[0].time_ns, 1 * kMsNs + usb_pd_line_message_ns(kCapsBytes));
        // A retry repeats the message ID, which is how a receiver can tell it from a new message.
        EXPECT_EQ(header_of(ended[1].data).message_id, header_of(ended[0].data).message_id);
        // The damaged message was left without an answer, so the one GoodCRC belongs to the retry.
        EXPECT_EQ(sink.with(VORN_HAL_UCPD_TXMSGSENT).size(), 1u);
    });
}

// Only what is armed hears: otherwise the message is lost without a flag
// and the source, without GoodCRC, sends again.
struct LostCase {
    const char* name;
    // Runs after the sink has been started, so the port is on, both lines are enabled and the
    // interrupt is in place. Each case then arms reception with one condition missing.
    std::function<void()> arm;
};

class UcpdLostTest : public testing::TestWithParam<LostCase> {};

TEST_P(UcpdLostTest, MessageIsLost) {
    const LostCase c = GetParam();
    run_with_source(UsbPdSourceOptions{}, [&](HandSink& sink, UsbPdSource* source) {
        c.arm();
        // The wait has to cover exactly two tries; a longer one could let in a third and change
        // both counts below.
        vorn_delay_ms(400);
        EXPECT_TRUE(sink.with(VORN_HAL_UCPD_RXORDDET | VORN_HAL_UCPD_RXMSGEND).empty());
        SimUcpdState state = sim_ucpd_get_state();
        UsbPdSourceRecord record = usb_pd_source_get_record(source);
        EXPECT_EQ(record.caps_sent, 6u); // two tries of three transmissions
        EXPECT_EQ(state.messages_lost, 6u);
        // A GoodCRC from the sink would show up in the source's record, so its absence proves that
        // nothing was answered.
        for(const UsbPdSourceMessage& message : record.messages) {
            EXPECT_FALSE(message.from_sink);
        }
    });
}

// The DMA keeps using this buffer after the `arm` function has returned, so it cannot be a local
// there.
uint8_t lost_buffer[32];

INSTANTIATE_TEST_SUITE_P(
    Arming,
    UcpdLostTest,
    testing::Values(
        LostCase{
            "ReceiverOff",
            [] {
                vorn_hal_ucpd_select_phy_line(1);
                vorn_hal_ucpd_dma_rx_start(lost_buffer, sizeof(lost_buffer));
            }},
        LostCase{
            "NoDmaArmed",
            [] {
                vorn_hal_ucpd_select_phy_line(1);
                vorn_hal_ucpd_set_receiver_enabled(true);
            }},
        LostCase{
            "OtherLine",
            [] {
                vorn_hal_ucpd_select_phy_line(2);
                vorn_hal_ucpd_dma_rx_start(lost_buffer, sizeof(lost_buffer));
                vorn_hal_ucpd_set_receiver_enabled(true);
            }},
        LostCase{
            "LineDisabled",
            [] {
                // Everything else is armed correctly; only CC1, which start() had enabled and the
                // source uses, is turned off.
                vorn_hal_ucpd_set_cc_enabled(false, true);
                vorn_hal_ucpd_select_phy_line(1);
                vorn_hal_ucpd_dma_rx_start(lost_buffer, sizeof(lost_buffer));
                vorn_hal_ucpd_set_receiver_enabled(true);
            }}
    ),
    [](const testing::TestParamInfo<LostCase>& info) { return std::string(info.param.name); }
);

// A transmission started while the source's message is on the line is
// discarded at once.
TEST(UcpdPort, TransmitOverTheSourcesMessageIsDiscarded) {
    run_with_source(UsbPdSourceOptions{}, [](HandSink& sink, UsbPdSource* source) {
        uint64_t t0 = now_ns();
        // The source's message still arrives intact, and an automatic GoodCRC would set the
        // TXMSGSENT that must not appear.
        sink.auto_ack = false;
        sink.listen(1);
        vorn_delay_ms(149);
        // Waits for the exact moment 150.1 ms after t0, which is 0.1 ms into the source's message.
        // The arithmetic is unsigned, so the delay before it must end short of that moment, or the
        // wait would wrap to a huge value.
        kernel_host_busy_wait_ns(t0 + 150 * kMsNs + 100000 - now_ns());
        sink.send(UsbPdControlGetSinkCap);
        vorn_delay_ms(2);
        auto discarded = sink.with(VORN_HAL_UCPD_TXMSGDISC);
        ASSERT_EQ(discarded.size(), 1u);
        EXPECT_TRUE(sink.with(VORN_HAL_UCPD_TXMSGSENT).empty());
        for(const UsbPdSourceMessage& message : usb_pd_source_get_record(source).messages) {
            EXPECT_FALSE(message.from_sink);
        }
    });
}

// A misuse of the port and the text it must stop with. googletest treats `message` as a regular
// expression to be found in the error output.
struct MisuseCase {
    const char* name;
    std::function<void()> misuse;
    const char* message;
};

class UcpdMisuseDeathTest : public testing::TestWithParam<MisuseCase> {};

TEST_P(UcpdMisuseDeathTest, StopsWithAMessage) {
    const MisuseCase c = GetParam();
    // googletest runs the statement in a child process, so stopping the whole program does not end
    // the test run. Exit code 2 is part of what is checked.
    EXPECT_EXIT(board_run_logged([c] { c.misuse(); }), testing::ExitedWithCode(2), c.message);
}

// Switches the port on with DMA requested in the configuration but no channels set up, which is
// the state TransmitWithoutDma needs.
void enable_plain() {
    VornHalUcpdConfig config = {};
    config.tx_dma = true;
    config.rx_dma = true;
    vorn_hal_ucpd_configure(&config);
    vorn_hal_ucpd_set_enabled(true);
}

// The DMA channels set up and the port on, no PHY line chosen yet.
void enable_with_dma_no_line() {
    uint32_t rx = 0;
    uint32_t tx = 0;
    vorn_hal_dma_allocate_gpdma_channel(&rx);
    vorn_hal_dma_allocate_gpdma_channel(&tx);
    vorn_hal_ucpd_dma_setup(rx, tx);
    enable_plain();
}

void enable_with_dma() {
    enable_with_dma_no_line();
    vorn_hal_ucpd_select_phy_line(1);
}

// Two bytes, a bare header, are enough for a valid transmission; ShortMessage passes a length of 1
// to fall below that. Static storage keeps them readable while a transmission is in flight.
const uint8_t kGoodCrc[2] = {0x41, 0x00};

// Each case does everything right up to the call under test, so that the expected check is the one
// that answers and not an earlier one.
INSTANTIATE_TEST_SUITE_P(
    Calls,
    UcpdMisuseDeathTest,
    testing::Values(
        MisuseCase{
            "TransmitWithoutDma",
            [] {
                enable_plain();
                // The line is chosen so that only the missing DMA setup can be reported.
                vorn_hal_ucpd_select_phy_line(1);
                vorn_hal_ucpd_transmit(VORN_HAL_UCPD_TX_ORDSET_SOP, kGoodCrc, 2);
            },
            "UCPD: transmit DMA not set up"},
        MisuseCase{
            "TransmitWhileInFlight",
            [] {
                enable_with_dma();
                // This first transmission is valid. No time passes before the second call, so it
                // is still on the line then.
                vorn_hal_ucpd_transmit(VORN_HAL_UCPD_TX_ORDSET_SOP, kGoodCrc, 2);
                vorn_hal_ucpd_transmit(VORN_HAL_UCPD_TX_ORDSET_SOP, kGoodCrc, 2);
            },
            "UCPD: transmit while a transmission is in flight"},
        MisuseCase{
            "HardResetWhileHardReset",
            [] {
                enable_with_dma();
                vorn_hal_ucpd_send_hard_reset();
                vorn_hal_ucpd_send_hard_reset();
            },
            "UCPD: Hard Reset while one is in flight"},
        MisuseCase{
            "UnknownOrderedSet",
            [] {
                enable_with_dma();
                vorn_hal_ucpd_transmit(0x12345u, kGoodCrc, 2);
            },
            "UCPD: unknown transmit ordered set"},
        MisuseCase{
            "TransmitWithoutLine",
            [] {
                enable_with_dma_no_line();
                vorn_hal_ucpd_transmit(VORN_HAL_UCPD_TX_ORDSET_SOP, kGoodCrc, 2);
            },
            "UCPD: transmit without a PHY line"},
        MisuseCase{
            "ShortMessage",
            [] {
                enable_with_dma();
                vorn_hal_ucpd_transmit(VORN_HAL_UCPD_TX_ORDSET_SOP, kGoodCrc, 1);
            },
            "UCPD: bad transmit length"},
        MisuseCase{"DmaChannelsNotReserved", [] { vorn_hal_ucpd_dma_setup(3, 4); }, "GPDMA channel is not allocated"},
        MisuseCase{
            "ArmBeforeDmaSetup",
            [] {
                static uint8_t buffer[32];
                vorn_hal_ucpd_dma_rx_start(buffer, sizeof(buffer));
            },
            "UCPD: receive DMA not set up"},
        MisuseCase{
            "ConfigureWhileOn",
            [] {
                // A second configuration is refused because the port is already on, whatever
                // values it carries.
                enable_plain();
                VornHalUcpdConfig config = {};
                vorn_hal_ucpd_configure(&config);
            },
            "UCPD: configured while on"},
        MisuseCase{
            "EnableUnconfigured", [] { vorn_hal_ucpd_set_enabled(true); }, "UCPD: switched on before configuration"},
        MisuseCase{"ReceiverWhileOff", [] { vorn_hal_ucpd_set_receiver_enabled(true); }, "UCPD: the port is off"},
        MisuseCase{
            "BadPhyLine",
            [] {
                enable_plain();
                // The PHY lines are numbered 1 and 2.
                vorn_hal_ucpd_select_phy_line(3);
            },
            "UCPD: bad PHY line"}
    ),
    [](const testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.name); }
);

// A Hard Reset from the sink cuts its own message short.
TEST(UcpdPort, HardResetAbortsTheMessageInFlight) {
    run_with_source(UsbPdSourceOptions{}, [](HandSink& sink, UsbPdSource*) {
        // Transmitting needs a PHY line too, and listen() chooses it.
        sink.listen(1);
        sink.send(UsbPdControlGetSourceCap);
        uint64_t at = now_ns();
        // Follows the send without a delay, so the message is still on its way when the reset cuts
        // in.
        sink.send_hard_reset();
        vorn_delay_ms(1);
        auto aborted = sink.with(VORN_HAL_UCPD_TXMSGABT);
        auto sent = sink.with(VORN_HAL_UCPD_HRSTSENT);
        ASSERT_EQ(aborted.size(), 1u);
        ASSERT_EQ(sent.size(), 1u);
        // The reset takes the line from the moment it was requested; aborting the message adds no
        // time.
        EXPECT_EQ(sent[0].time_ns, at + usb_pd_line_hard_reset_ns());
        EXPECT_TRUE(sink.with(VORN_HAL_UCPD_TXMSGSENT).empty());
        EXPECT_EQ(sim_ucpd_get_state().hard_resets_sent, 1u);
    });
}

} // namespace
