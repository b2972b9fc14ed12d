/*
 * Runs the sink's Power Delivery code against a simulated source and port, and checks what it
 * reports, what it puts on the line and what it logs. In most tests the source's options are fixed
 * first, run() hands a harness and the source to the body, start() brings the sink up, and
 * simulated time must then be advanced before a result can be read. Messages reach the sink either
 * from the source over the simulated line or straight through post(), which suits cases a source
 * would not produce. Results come from the harness's update list and capabilities, the source's
 * record and the port's state. Updates are pairs of millivolts and milliamps, and they accumulate
 * over a test, so their order matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "sim_ucpd.h"
#include "usb_pd_harness.h"
#include "vorn_scenario.h"
#include <power/power_usb_pd.h>

namespace {

using namespace usb_pd_test;

// Start, the sink's Hard Reset, the source's recovery (730 ms), its
// capabilities (150 ms), Request, Accept, PS_RDY (30 ms), with room.
constexpr uint32_t kNegotiationMs = 1500;

// The advertised 1.5 A differs from the 3 A of the default offers, so the passive report {5000,
// 1500} can be told from the report of a contract, {5000, 3000}.
UsbPdSourceOptions pd_source(std::vector<UsbPdSourcePdo> caps = UsbPdSourceOptions().caps) {
    UsbPdSourceOptions options;
    options.rp = UsbPdSourceRp1500;
    options.caps = caps;
    return options;
}

// With this cable the source only shows its pull-up and negotiates nothing, so the passive current
// is all the sink gets, and a message in the port's count comes from what the test itself
// provoked.
UsbPdSourceOptions type_c_source(UsbPdSourceRp rp, uint8_t line) {
    UsbPdSourceOptions options;
    options.cable = UsbPdSourceCableTypeC;
    options.rp = rp;
    options.line = line;
    return options;
}

// The object follows the two header bytes. The message must hold at least six bytes, since the
// length is not checked here.
uint32_t request_object(const UsbPdSourceMessage& message) {
    return usb_pd_get32(message.bytes.data() + 2);
}

// --- Type-C attachment ---------------------------------------------------------

struct AttachCase {
    // Becomes the suffix of the generated test's name, so it has to be unique in the suite and
    // made of letters, digits and underscores.
    const char* name;
    // Its numeric value is also the level expected in the "CC change" log line.
    UsbPdSourceRp rp;
    // 1 or 2. The sink reports 0 for no attached line.
    uint8_t line;
    // Expected input current in mA for this pull-up. The default level gives 500, the same as
    // being detached.
    uint32_t passive_ma;
};

class UsbPdAttach : public testing::TestWithParam<AttachCase> {};

// The sink starts with nothing attached, so both changes have to be found by its polling. Each
// change gets 600 ms of simulated time, enough for a poll to notice it.
TEST_P(UsbPdAttach, PollingReportsPassiveCurrentOnAttachAndDetach) {
    const AttachCase& c = GetParam();
    UsbPdSourceOptions options = type_c_source(c.rp, c.line);
    options.attached = false;
    run(&options, [&](Harness& h, UsbPdSource* source) {
        h.start(100);
        // Even without a cable the start reports once, with 5 V and 500 mA, so users have a limit
        // from the beginning.
        ASSERT_EQ(h.updates(), (std::vector<Update>{{5000, 500}}));
        EXPECT_EQ(h.caps().cc_line, 0);

        usb_pd_source_attach(source);
        h.run_for(600);
        // The attachment adds exactly one update. For DefaultOnCc1 it equals the first one, {5000,
        // 500}, and is still expected as a second entry: a new attachment is reported even when
        // the numbers stay the same.
        ASSERT_EQ(h.updates(), (std::vector<Update>{{5000, 500}, {5000, c.passive_ma}}));
        PowerUsbPdCapability caps = h.caps();
        EXPECT_EQ(caps.cc_line, c.line);
        EXPECT_EQ(caps.passive_mode_current, c.passive_ma);
        // Passive current comes from the pull-up alone; no capability may appear without a
        // Source_Capabilities message.
        EXPECT_EQ(caps.cap_number, 0u);
        EXPECT_TRUE(
            has_line(h.log(), 'D', "CC change line:" + std::to_string(c.line) + " level:" + std::to_string(c.rp))
        ) << log_visible(h.log());

        usb_pd_source_detach(source);
        h.run_for(600);
        EXPECT_EQ(h.updates().back(), (Update{5000, 500}));
        EXPECT_EQ(h.caps().cc_line, 0);
        EXPECT_TRUE(has_line(h.log(), 'D', "CC change line:0 level:0")) << log_visible(h.log());
    });
}

INSTANTIATE_TEST_SUITE_P(
    RpLevels,
    UsbPdAttach,
    testing::Values(
        AttachCase{"DefaultOnCc1", UsbPdSourceRpDefault, 1, 500},
        AttachCase{"Rp1500OnCc2", UsbPdSourceRp1500, 2, 1500},
        AttachCase{"Rp3000OnCc1", UsbPdSourceRp3000, 1, 3000}
    ),
    [](const testing::TestParamInfo<AttachCase>& info) { return std::string(info.param.name); }
);

// A pull-up on both lines gives no single line to talk on, so the sink stays in the detached
// state. The full negotiation time is run so that a wrongly started negotiation would have shown
// itself, as would a Hard Reset.
TEST(UsbPd, BothLinesShowingRpAttachNoLine) {
    UsbPdSourceOptions options = pd_source();
    options.both_lines = true;
    run(&options, [](Harness& h, UsbPdSource*) {
        h.start(kNegotiationMs);
        EXPECT_EQ(h.updates(), (std::vector<Update>{{5000, 500}}));
        EXPECT_EQ(h.caps().cc_line, 0);
        EXPECT_EQ(sim_ucpd_get_state().hard_resets_sent, 0u);
    });
}

// A source that is already there is found by the start itself, so the first and only update is the
// 3 A one, with no 500 mA report before it. The Hard Reset makes a source that was powered earlier
// begin its negotiation again, and the receiver has to be on to hear it.
TEST(UsbPd, AttachedAtStartSendsAHardReset) {
    UsbPdSourceOptions options = type_c_source(UsbPdSourceRp3000, 2);
    run(&options, [](Harness& h, UsbPdSource*) {
        h.start(100);
        EXPECT_EQ(h.updates(), (std::vector<Update>{{5000, 3000}}));
        EXPECT_EQ(h.caps().cc_line, 2);
        EXPECT_EQ(sim_ucpd_get_state().hard_resets_sent, 1u);
        EXPECT_TRUE(sim_ucpd_get_state().receiver_enabled);
    });
}

// The transmitter can send one thing at a time. An answer that falls due during the Hard Reset
// must be held back until that is out, neither dropped nor allowed to cut it short.
TEST(UsbPd, AnswerWaitsForTheHardResetToGoOut) {
    UsbPdSourceOptions options = type_c_source(UsbPdSourceRp3000, 1);
    run(&options, [](Harness& h, UsbPdSource*) {
        // Handled right after the start, while its Hard Reset is on the line.
        power_usb_pd_start(h.pd());
        // No simulated time has passed since the start, so the Hard Reset is still being sent when
        // this message is queued. After 10 ms both counts must be 1: the reset and the one answer.
        h.post(rx_message(UsbPdOrderedSetSop, source_message(UsbPdControlGetSinkCap, {})));
        h.run_for(10);
        EXPECT_EQ(sim_ucpd_get_state().hard_resets_sent, 1u);
        EXPECT_EQ(sim_ucpd_get_state().messages_sent, 1u);
    });
}

// The start saw the 3 A source, and the cable goes before polling has confirmed it. The first poll
// must compare with what the start found; compared with "nothing attached" it would see no change,
// and 3 A would stay reported with no source.
TEST(UsbPd, CablePulledBeforeTheFirstPollIsSeen) {
    UsbPdSourceOptions options = type_c_source(UsbPdSourceRp3000, 1);
    run(&options, [](Harness& h, UsbPdSource* source) {
        h.start(100);
        usb_pd_source_detach(source);
        h.run_for(500);
        EXPECT_EQ(h.updates(), (std::vector<Update>{{5000, 3000}, {5000, 500}}));
        EXPECT_EQ(h.caps().cc_line, 0);
        EXPECT_FALSE(sim_ucpd_get_state().receiver_enabled);
    });
}

// Starting is allowed once per instance; a second start ends in a failed check. EXPECT_EXIT runs
// the statement in a child process and matches its stderr, so the log has to be sent there inside
// the statement, before the crash.
TEST(UsbPdDeathTest, StartingTwiceCrashes) {
    UsbPdSourceOptions options = type_c_source(UsbPdSourceRp3000, 1);
    EXPECT_EXIT(
        run(&options,
            [](Harness& h, UsbPdSource*) {
                log_to_stderr_visible();
                h.start(100);
                h.start(100);
            }),
        testing::ExitedWithCode(2),
        "vorn_check failed"
    );
}

// --- Negotiation ---------------------------------------------------------------

TEST(UsbPd, NegotiatesFiveVoltsAndReportsTheContractAfterPsRdy) {
    // The pull-up's 1.5 A is reported first, and 3 A only once the contract is complete. Raising
    // the limit earlier would draw current the source has not yet granted.
    UsbPdSourceOptions options = pd_source();
    run(&options, [](Harness& h, UsbPdSource* source) {
        h.start(kNegotiationMs);
        EXPECT_EQ(h.updates(), (std::vector<Update>{{5000, 1500}, {5000, 3000}}));
        PowerUsbPdCapability caps = h.caps();
        EXPECT_EQ(caps.cap_id_current, 1);
        ASSERT_EQ(caps.cap_number, 4u);
        EXPECT_TRUE(caps.cap[0].is_fixed);
        EXPECT_EQ(caps.cap[1].voltage_min, 9000u);
        EXPECT_EQ(caps.cap[3].voltage_min, 3300u);
        EXPECT_EQ(caps.cap[3].voltage_max, 11000u);
        EXPECT_FALSE(caps.cap[3].is_fixed);

        UsbPdSourceRecord record = usb_pd_source_get_record(source);
        ASSERT_EQ(record.contracts.size(), 1u);
        EXPECT_EQ(record.contracts[0].mv, 5000u);
        EXPECT_EQ(record.contracts[0].ma, 3000u);
        std::vector<UsbPdSourceMessage> requests = sink_messages_of(source, UsbPdDataRequest, true);
        ASSERT_EQ(requests.size(), 1u);
        // Position 1, USB communications capable, no suspend, 3 A twice.
        EXPECT_EQ(request_object(requests[0]), 0x1304B12Cu);
        EXPECT_TRUE(has_line(h.log(), 'D', "Request fixed cap 1")) << log_visible(h.log());
    });
}

// One protocol revision of the source and how the sink must adapt to it. Not_Supported exists only
// from PD 3.0 on, so a PD 2.0 source is refused with Reject.
struct RevisionCase {
    const char* name;
    uint8_t revision;      // the source's option
    uint8_t header_field;  // what the sink answers with
    uint8_t not_supported; // the type of its refusal
};

class UsbPdRevision : public testing::TestWithParam<RevisionCase> {};

// A Ping is added after the negotiation because the sink does not support it, which brings out a
// refusal whose type depends on the revision. The record of the line is then walked to match each
// message of the source with its acknowledgement.
TEST_P(UsbPdRevision, GoodCrcCarriesTheReceivedIdAndRevision) {
    const RevisionCase& c = GetParam();
    UsbPdSourceOptions options = pd_source();
    options.revision = c.revision;
    run(&options, [&](Harness& h, UsbPdSource* source) {
        h.start(kNegotiationMs);
        usb_pd_source_send_control(source, UsbPdControlPing);
        h.run_for(50);

        // Every message of the source is followed by the sink's GoodCRC.
        UsbPdSourceRecord record = usb_pd_source_get_record(source);
        size_t acknowledged = 0;
        for(size_t i = 0; i < record.messages.size(); i++) {
            const UsbPdSourceMessage& message = record.messages[i];
            if(message.from_sink || message.bytes.empty()) {
                continue;
            }
            UsbPdHeader header = usb_pd_header_unpack(usb_pd_get16(message.bytes.data()));
            // The source's own GoodCRCs are not acknowledged. The object count is needed as well
            // as the type, since control and data messages number their types separately: type 1
            // with objects is Source_Capabilities.
            if(header.type == UsbPdControlGoodCrc && header.objects == 0) {
                continue;
            }
            // Stops the test before the next entry is read past the end of the record, in case the
            // source's last message got no reply.
            ASSERT_LT(i + 1, record.messages.size());
            const UsbPdSourceMessage& reply = record.messages[i + 1];
            ASSERT_TRUE(reply.from_sink);
            UsbPdHeader ack = usb_pd_header_unpack(usb_pd_get16(reply.bytes.data()));
            EXPECT_EQ(ack.type, UsbPdControlGoodCrc);
            EXPECT_EQ(ack.objects, 0);
            // The id must be copied from the message being acknowledged, as the source matches the
            // GoodCRC by it. An id from the sink's own counter would make the source send again.
            EXPECT_EQ(ack.message_id, header.message_id);
            EXPECT_EQ(ack.revision, c.header_field);
            // Role 0 is sink for power and UFP for data.
            EXPECT_EQ(ack.power_role, 0);
            EXPECT_EQ(ack.data_role, 0);
            acknowledged++;
        }
        // Capabilities, Accept, PS_RDY, Ping.
        EXPECT_EQ(acknowledged, 4u);

        // The last argument tells data messages (true) from control messages (false), whose type
        // numbers overlap.
        std::vector<UsbPdSourceMessage> refusals = sink_messages_of(source, c.not_supported, false);
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_TRUE(has_line(h.log(), 'W', "Unsupported control msg 5")) << log_visible(h.log());
    });
}

INSTANTIATE_TEST_SUITE_P(
    Revisions,
    UsbPdRevision,
    testing::Values(
        RevisionCase{"Pd30", 3, USB_PD_REVISION_30, UsbPdControlNotSupported},
        RevisionCase{"Pd20", 2, USB_PD_REVISION_20, UsbPdControlReject}
    ),
    [](const testing::TestParamInfo<RevisionCase>& info) { return std::string(info.param.name); }
);

// Each kind of message has its own numbering and its own log line, but both end in the same
// refusal. The pauses between them let the first refusal go out before the next message arrives.
TEST(UsbPd, UnsupportedDataAndExtendedMessagesAreRefused) {
    UsbPdSourceOptions options = pd_source();
    run(&options, [](Harness& h, UsbPdSource* source) {
        h.start(kNegotiationMs);
        usb_pd_source_send_data(source, UsbPdDataVendorDefined, {0xFF008001u});
        h.run_for(50);
        usb_pd_source_send_extended(source, 1, {1, 2, 3, 4});
        h.run_for(50);
        EXPECT_TRUE(has_line(h.log(), 'W', "Unsupported data msg 15")) << log_visible(h.log());
        EXPECT_TRUE(has_line(h.log(), 'W', "Unsupported ext msg 1")) << log_visible(h.log());
        EXPECT_EQ(sink_messages_of(source, UsbPdControlNotSupported, false).size(), 2u);
        // Nothing else changed: still the one 5 V contract.
        EXPECT_EQ(h.updates(), (std::vector<Update>{{5000, 1500}, {5000, 3000}}));
        EXPECT_EQ(h.caps().cap_id_current, 1);
    });
}

// Both objects are fixed supplies, with voltage in 50 mV units from bit 10 and current in 10 mA
// units from bit 0. 0x0401912C holds 100 and 300, so 5 V at 3 A; 0x0402D12C holds 180 and 300, so
// 9 V at 3 A.
TEST(UsbPd, GetSinkCapAnswersTheTwoFixedObjects) {
    UsbPdSourceOptions options = pd_source();
    run(&options, [](Harness& h, UsbPdSource* source) {
        h.start(kNegotiationMs);
        usb_pd_source_send_get_sink_cap(source);
        h.run_for(50);
        EXPECT_EQ(
            usb_pd_source_get_record(source).sink_capabilities, (std::vector<uint32_t>{0x0401912Cu, 0x0402D12Cu})
        );
    });
}

// --- Capabilities --------------------------------------------------------------

TEST(UsbPd, FixedObjectAboveThreeAmpsIsStoredAsThreeAmps) {
    // The 5 A of the second object must be cut to 3 A when it is stored. The limit matters because
    // a request with current 0 takes the stored maximum, which would otherwise ask for 5 A.
    UsbPdSourceOptions options =
        pd_source({{UsbPdSourcePdoFixed, 0, 5000, 3000}, {UsbPdSourcePdoFixed, 0, 20000, 5000}});
    run(&options, [](Harness& h, UsbPdSource*) {
        h.start(kNegotiationMs);
        PowerUsbPdCapability caps = h.caps();
        ASSERT_EQ(caps.cap_number, 2u);
        EXPECT_EQ(caps.cap[1].voltage_max, 20000u);
        EXPECT_EQ(caps.cap[1].current_max, 3000u);
    });
}

TEST(UsbPd, SkippedVariableObjectKeepsThePositionsOfTheOthers) {
    // Objects 2 and 4 are of kinds the sink does not use. They are left out of the list, but
    // pdo_id keeps the place in the source's message, so list index 1 has pdo_id 3 and index 2 has
    // pdo_id 5.
    UsbPdSourceOptions options = pd_source({
        {UsbPdSourcePdoFixed, 0, 5000, 3000},
        {UsbPdSourcePdoVariable, 5000, 12000, 2000},
        {UsbPdSourcePdoFixed, 0, 9000, 2000},
        {UsbPdSourcePdoBattery, 5000, 12000, 30000},
        {UsbPdSourcePdoPps, 3300, 11000, 2000},
    });
    run(&options, [](Harness& h, UsbPdSource* source) {
        h.start(kNegotiationMs);
        PowerUsbPdCapability caps = h.caps();
        ASSERT_EQ(caps.cap_number, 3u);
        EXPECT_EQ(caps.cap[0].pdo_id, 1);
        EXPECT_EQ(caps.cap[1].pdo_id, 3);
        EXPECT_EQ(caps.cap[1].voltage_min, 9000u);
        EXPECT_EQ(caps.cap[1].current_max, 2000u);
        EXPECT_TRUE(caps.cap[1].is_fixed);
        EXPECT_EQ(caps.cap[2].pdo_id, 5);
        EXPECT_FALSE(caps.cap[2].is_fixed);

        power_usb_pd_request_power(h.pd(), 9000, 0);
        h.run_for(100);
        std::vector<UsbPdSourceMessage> requests = sink_messages_of(source, UsbPdDataRequest, true);
        ASSERT_EQ(requests.size(), 2u);
        // The top four bits of a request are the object position. It has to be pdo_id 3; counting
        // in the shortened list would give 2 and ask for the variable supply.
        EXPECT_EQ(request_object(requests[1]) >> 28, 3u);
    });
}

// The number of objects comes from the header, not from the bytes in the buffer, so that stale
// bytes never become capabilities.
TEST(UsbPd, ObjectsBeyondTheHeaderCountAreNotRead) {
    UsbPdSourceOptions options = type_c_source(UsbPdSourceRp3000, 1);
    run(&options, [](Harness& h, UsbPdSource*) {
        h.start(100);
        // Two objects announced; a third valid-looking one follows in the
        // buffer (left over from a longer message).
        std::vector<uint8_t> bytes = source_message(
            UsbPdDataSourceCapabilities,
            {usb_pd_pdo_fixed(5000, 3000), usb_pd_pdo_fixed(9000, 3000), usb_pd_pdo_fixed(15000, 3000)}
        );
        uint16_t header = usb_pd_get16(bytes.data());
        // The count sits in bits 14..12. The message was built with 3 there; those bits are
        // cleared and set to 2, while the third object's bytes stay in place.
        usb_pd_put16(bytes.data(), static_cast<uint16_t>((header & ~0x7000u) | (2u << 12)));
        h.post(rx_message(UsbPdOrderedSetSop, bytes));
        h.run_for(10);
        EXPECT_EQ(h.caps().cap_number, 2u);
    });
}

// --- Requests ------------------------------------------------------------------

TEST(UsbPd, NineVoltsWithCurrentZeroTakesTheFixedObjectsMaximum) {
    // The fixed object offers 2 A and the programmable one, whose range also covers 9 V, offers 3
    // A. The fixed one must be taken, so current 0 becomes 2000 mA.
    UsbPdSourceOptions options = pd_source({
        {UsbPdSourcePdoFixed, 0, 5000, 3000},
        {UsbPdSourcePdoFixed, 0, 9000, 2000},
        {UsbPdSourcePdoPps, 3300, 11000, 3000},
    });
    run(&options, [](Harness& h, UsbPdSource* source) {
        h.start(kNegotiationMs);
        power_usb_pd_request_power(h.pd(), 9000, 0);
        h.run_for(100);
        EXPECT_EQ(h.updates().back(), (Update{9000, 2000}));
        std::vector<UsbPdSourceMessage> requests = sink_messages_of(source, UsbPdDataRequest, true);
        ASSERT_EQ(requests.size(), 2u);
        // Position 2 in the top bits, then 2000 mA in 10 mA units, 200 or 0xC8, once from bit 10
        // and once from bit 0.
        EXPECT_EQ(request_object(requests[1]), 0x230320C8u);
        EXPECT_EQ(h.caps().cap_id_current, 2);
        EXPECT_TRUE(has_line(h.log(), 'D', "Request fixed cap 2")) << log_visible(h.log());
    });
}

TEST(UsbPd, NineVoltsWithoutAFixedObjectRequestsTheProgrammableSupply) {
    // With no fixed 9 V object, the range of 3.3 to 11 V is used, and current 0 again means the
    // maximum of the chosen object.
    UsbPdSourceOptions options =
        pd_source({{UsbPdSourcePdoFixed, 0, 5000, 3000}, {UsbPdSourcePdoPps, 3300, 11000, 3000}});
    run(&options, [](Harness& h, UsbPdSource* source) {
        h.start(kNegotiationMs);
        power_usb_pd_request_power(h.pd(), 9000, 0);
        h.run_for(100);
        std::vector<UsbPdSourceMessage> requests = sink_messages_of(source, UsbPdDataRequest, true);
        ASSERT_EQ(requests.size(), 2u);
        // Position 2, USB communications capable, no suspend, 9000 mV / 20
        // in bits 20..9, 3000 mA / 50 in bits 6..0.
        uint32_t object = request_object(requests[1]);
        EXPECT_EQ(object >> 28, 2u);
        EXPECT_EQ((object >> 24) & 3u, 3u);
        EXPECT_EQ((object >> 9) & 0xFFFu, 450u);
        EXPECT_EQ(object & 0x7Fu, 60u);
        EXPECT_EQ(object, 0x2303843Cu);
        EXPECT_EQ(h.updates().back(), (Update{9000, 3000}));
        UsbPdSourceRecord record = usb_pd_source_get_record(source);
        ASSERT_EQ(record.contracts.size(), 2u);
        EXPECT_TRUE(record.contracts[1].pps);
        EXPECT_TRUE(has_line(h.log(), 'D', "Request PPS cap 2")) << log_visible(h.log());
    });
}

// A source ends a programmable contract that is not requested again in time, so the sink has to
// repeat its request by itself. Users must not see those repeats, as nothing changed for them.
TEST(UsbPd, KeepAliveRequestsAgainWithoutReporting) {
    UsbPdSourceOptions options =
        pd_source({{UsbPdSourcePdoFixed, 0, 5000, 3000}, {UsbPdSourcePdoPps, 3300, 11000, 3000}});
    run(&options, [](Harness& h, UsbPdSource* source) {
        h.start(kNegotiationMs);
        power_usb_pd_request_power(h.pd(), 9000, 2000);
        h.run_for(100);
        std::vector<Update> reported = h.updates();
        EXPECT_EQ(reported.back(), (Update{9000, 2000}));

        // Two keep-alive periods: the same request twice more, answered,
        // unreported, and no hard reset from the source's PPS timeout.
        h.run_for(20500);
        std::vector<UsbPdSourceMessage> requests = sink_messages_of(source, UsbPdDataRequest, true);
        // The 5 V request, the 9 V request and two repeats. The repeats must be identical to the 9
        // V one, including the 2 A that was asked for, not the object's 3 A maximum.
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_EQ(request_object(requests[2]), request_object(requests[1]));
        EXPECT_EQ(request_object(requests[3]), request_object(requests[1]));
        EXPECT_EQ(usb_pd_source_get_record(source).contracts.size(), 4u);
        // The sink's own Hard Reset from the start is in this record, so the test looks at who
        // sent each one and does not expect an empty list.
        for(const UsbPdSourceHardReset& reset : usb_pd_source_get_record(source).hard_resets) {
            EXPECT_TRUE(reset.by_sink) << "source hard reset at " << reset.time_ns;
        }
        EXPECT_EQ(h.updates(), reported);
    });
}

// If a discarded message left the transmitter marked as busy, nothing could be sent afterwards.
TEST(UsbPd, DiscardedTransmissionFreesTheTransmitter) {
    UsbPdSourceOptions options = pd_source();
    run(&options, [](Harness& h, UsbPdSource* source) {
        h.start(kNegotiationMs);
        // The request starts while the source's Ping is on the line: the
        // port discards it.
        usb_pd_source_send_control(source, UsbPdControlPing);
        power_usb_pd_request_power(h.pd(), 9000, 0);
        h.run_for(50);
        // Only the 5 V request from the negotiation reached the line. The refusal of the Ping did
        // go out, which shows that the transmitter is free again.
        EXPECT_EQ(sink_messages_of(source, UsbPdDataRequest, true).size(), 1u);
        EXPECT_EQ(sink_messages_of(source, UsbPdControlNotSupported, false).size(), 1u);

        // The discarded request was not repeated within the 50 ms, so the client asks again, and
        // this time the contract follows.
        power_usb_pd_request_power(h.pd(), 9000, 0);
        h.run_for(100);
        EXPECT_EQ(sink_messages_of(source, UsbPdDataRequest, true).size(), 2u);
        EXPECT_EQ(h.updates().back(), (Update{9000, 3000}));
    });
}

struct UnsatisfiedCase {
    const char* name;
    uint32_t mv;
    // 0 asks for the maximum of the chosen object.
    uint32_t ma;
};

class UsbPdUnsatisfied : public testing::TestWithParam<UnsatisfiedCase> {};

// A request that no offer meets must leave everything as it was: nothing sent, nothing reported,
// the 5 V contract kept. Counting messages before and after also catches ones that are not
// Requests.
TEST_P(UsbPdUnsatisfied, RequestNothingOffersSendsNothing) {
    const UnsatisfiedCase& c = GetParam();
    UsbPdSourceOptions options = pd_source();
    run(&options, [&](Harness& h, UsbPdSource* source) {
        h.start(kNegotiationMs);
        size_t sent = sink_messages(source).size();
        std::vector<Update> reported = h.updates();
        power_usb_pd_request_power(h.pd(), c.mv, c.ma);
        h.run_for(100);
        EXPECT_EQ(sink_messages(source).size(), sent);
        EXPECT_EQ(h.updates(), reported);
        EXPECT_EQ(h.caps().cap_id_current, 1);
    });
}

// Against the default offers of 5, 9 and 15 V fixed and 3.3 to 11 V programmable, all at 3 A: 20 V
// is above everything, 3.5 A is more than either 9 V offer gives, and 3 V lies under the range.
INSTANTIATE_TEST_SUITE_P(
    Requests,
    UsbPdUnsatisfied,
    testing::Values(
        UnsatisfiedCase{"NoSuchVoltage", 20000, 0},
        UnsatisfiedCase{"TooMuchCurrent", 9000, 3500},
        UnsatisfiedCase{"BelowTheProgrammableRange", 3000, 0}
    ),
    [](const testing::TestParamInfo<UnsatisfiedCase>& info) { return std::string(info.param.name); }
);

// 5 V is what the source already supplies, but with no capability list there is no position to
// name in a Request, so even this one sends nothing.
TEST(UsbPd, RequestWithoutCapabilitiesSendsNothing) {
    UsbPdSourceOptions options = type_c_source(UsbPdSourceRp3000, 1);
    run(&options, [](Harness& h, UsbPdSource*) {
        h.start(100);
        power_usb_pd_request_power(h.pd(), 5000, 0);
        h.run_for(100);
        EXPECT_EQ(sim_ucpd_get_state().messages_sent, 0u);
    });
}

// --- Hard resets and errors ----------------------------------------------------

TEST(UsbPd, ThirdHardResetFallsBackToPassiveMode) {
    // The pull-up's 1.5 A matters at the end, where the fallback must report that and not the 3 A
    // of the lost contract.
    UsbPdSourceOptions options = pd_source();
    run(&options, [](Harness& h, UsbPdSource* source) {
        h.start(kNegotiationMs);
        // The first two resets are recovered from by a complete new negotiation. Success does not
        // clear the count: the third reset still leads to the fallback although a contract stood
        // before it.
        for(int i = 0; i < 2; i++) {
            usb_pd_source_send_hard_reset(source);
            h.run_for(kNegotiationMs);
            EXPECT_EQ(h.caps().cap_id_current, 1) << "after hard reset " << i + 1;
            EXPECT_EQ(h.updates().back(), (Update{5000, 3000}));
        }
        EXPECT_FALSE(has_line(h.log(), 'W', "Fallback to passive mode"));
        size_t reported = h.updates().size();

        usb_pd_source_send_hard_reset(source);
        h.run_for(kNegotiationMs);
        EXPECT_TRUE(has_line(h.log(), 'W', "HRST")) << log_visible(h.log());
        EXPECT_TRUE(has_line(h.log(), 'W', "Fallback to passive mode")) << log_visible(h.log());
        // Exactly one report, the passive one. A second would mean that the sink had negotiated
        // again.
        ASSERT_EQ(h.updates().size(), reported + 1);
        EXPECT_EQ(h.updates().back(), (Update{5000, 1500}));
        PowerUsbPdCapability caps = h.caps();
        EXPECT_EQ(caps.cc_line, 1);
        EXPECT_EQ(caps.cap_number, 0u);
        EXPECT_EQ(caps.cap_id_current, 0);
        // With the receiver off, the capabilities the source sends after its recovery go unheard.
        // The contract count therefore stays at 3: the first one and one after each of the two
        // earlier resets.
        EXPECT_FALSE(sim_ucpd_get_state().receiver_enabled);
        EXPECT_EQ(usb_pd_source_get_record(source).contracts.size(), 3u);
    });
}

TEST(UsbPd, BadCrcIsAReceiveError) {
    UsbPdSourceOptions options = pd_source();
    run(&options, [](Harness& h, UsbPdSource* source) {
        h.start(kNegotiationMs);
        // Has to come before the send, as it applies to the source's next message.
        usb_pd_source_corrupt_next(source, 1);
        usb_pd_source_send_control(source, UsbPdControlPing);
        h.run_for(50);
        EXPECT_TRUE(has_line(h.log(), 'W', "Rx error")) << log_visible(h.log());
    });
}

// SOP' addresses the cable's plug, not the sink. The same Get_Sink_Cap is answered when it comes
// as SOP, so only the ordered set makes the difference here.
TEST(UsbPd, OtherOrderedSetsAreReportedAndIgnored) {
    UsbPdSourceOptions options = type_c_source(UsbPdSourceRp3000, 1);
    run(&options, [](Harness& h, UsbPdSource*) {
        h.start(100);
        h.post(rx_message(UsbPdOrderedSetSop1, source_message(UsbPdControlGetSinkCap, {})));
        h.run_for(10);
        EXPECT_TRUE(has_line(h.log(), 'W', "Unknown Ordered Set type 1")) << log_visible(h.log());
        EXPECT_EQ(sim_ucpd_get_state().messages_sent, 0u);
    });
}

TEST(UsbPd, MessagesWhileDetachedOrNotFromASourceAreIgnored) {
    UsbPdSourceOptions options = type_c_source(UsbPdSourceRp3000, 1);
    run(&options, [](Harness& h, UsbPdSource* source) {
        h.start(100);
        std::vector<uint8_t> bytes = source_message(UsbPdControlGetSinkCap, {});
        // The power role is bit 8 of the header, the lowest bit of its second byte on the wire.
        // Cleared, it says that the sender is a sink, whose messages are not for this sink to
        // answer.
        bytes[1] &= static_cast<uint8_t>(~1u); // power role: sink
        h.post(rx_message(UsbPdOrderedSetSop, bytes));
        h.run_for(10);
        usb_pd_source_detach(source);
        h.run_for(600);
        // This message is well formed and comes from a source; it is ignored only because no line
        // is attached. The 600 ms before it let the polling see the detachment.
        h.post(rx_message(UsbPdOrderedSetSop, source_message(UsbPdControlGetSinkCap, {})));
        h.run_for(10);
        EXPECT_EQ(sim_ucpd_get_state().messages_sent, 0u);
    });
}

} // namespace
