// The USB Type-C / PD source model, met by a sink driven by hand through the
// simulated UCPD1 port.
#include <gtest/gtest.h>

#include <string>

#include "sim_power.h"
#include "usb_pd_fixture.h"
#include <vorn/core/kernel.h>

namespace {

// Sent by the source, in order: "C<type>" for control, "D<type>" for data,
// "E<type>" for extended messages, "HR" for a Hard Reset; GoodCRCs left out.
std::vector<std::string> source_log(const UsbPdSourceRecord& record, bool from_sink = false) {
    // Picks one side's messages out of the record: the source's by default, the sink's with
    // from_sink set. A single accepted Request reads D1, C3, C6: capabilities, Accept, PS_RDY.
    std::vector<std::string> log;
    for(const UsbPdSourceMessage& message : record.messages) {
        if(message.from_sink != from_sink) {
            continue;
        }
        // A Hard Reset is a bare ordered set without a header, so it has to be recognised before
        // header_of looks at the bytes.
        if(message.ordered_set == UsbPdOrderedSetHardReset) {
            log.push_back("HR");
            continue;
        }
        UsbPdHeader header = header_of(message.bytes);
        // Control and data messages share their type numbers, so the object count must be checked
        // too: type 1 without objects is GoodCRC, type 1 with objects is the Source_Capabilities
        // logged as D1.
        if(header.objects == 0 && header.type == UsbPdControlGoodCrc) {
            continue;
        }
        // The extended bit is tested first because an extended message also has a non-zero object
        // count; 5 bytes of data give 2 objects and would otherwise be logged as a data message.
        const char* kind = header.extended ? "E" : header.objects ? "D" : "C";
        log.push_back(kind + std::to_string(header.type));
    }
    return log;
}

// The first message the source sent of a type (control or data), or NULL.
const UsbPdSourceMessage* first_sent(const UsbPdSourceRecord& record, uint8_t type, bool data, size_t skip = 0) {
    // The result points into record.messages, so the caller has to keep its record alive and
    // unchanged while using the pointer.
    for(const UsbPdSourceMessage& message : record.messages) {
        // A header takes two bytes; a shorter entry, such as a Hard Reset, has none to parse.
        if(message.from_sink || message.bytes.size() < 2) {
            continue;
        }
        UsbPdHeader header = header_of(message.bytes);
        // The order of the conditions matters: skip is counted down only on a message that already
        // matches in type and kind. With skip = 1 the first match is passed over and the second
        // one returned.
        if(header.type == type && (header.objects > 0) == data && skip-- == 0) {
            return &message;
        }
    }
    return nullptr;
}

// Waits until the capabilities have been taken (with GoodCRC).
void take_caps(HandSink& sink) {
    // The source first sends its capabilities 150 ms after it is attached, so this must be called
    // right at the start of the body. The 2 ms on top leave time for the message and its GoodCRC
    // on the line.
    sink.listen(1);
    vorn_delay_ms(152);
    ASSERT_EQ(sink.messages().size(), 1u);
}

// A sink that never answers sees each try three times (the first send
// and two retries, tReceive apart), a try every 150 ms, and after 50 tries
// nothing more.
TEST(UsbPdSource, UnansweredCapabilitiesAreRetriedThenGivenUp) {
    // An ASSERT that fails inside the body returns from the lambda alone, so run_with_source still
    // removes the interrupt handler and detaches the source.
    run_with_source(UsbPdSourceOptions{}, [](HandSink& sink, UsbPdSource* source) {
        uint64_t t0 = now_ns();
        // The port goes on receiving, but no GoodCRC goes back, which makes the source treat each
        // send as lost.
        sink.auto_ack = false;
        sink.listen(1);
        // The 50 tries end about 7.5 s after the attach; the remaining half second would show a
        // 51st try if there were one.
        vorn_delay_ms(8000);
        UsbPdSourceRecord record = usb_pd_source_get_record(source);
        // 50 tries of three sends each make 150: caps_sent counts retries as well as first sends.
        EXPECT_EQ(record.caps_sent, 150u);
        EXPECT_TRUE(record.caps_given_up);
        EXPECT_TRUE(record.hard_resets.empty());
        ASSERT_EQ(record.messages.size(), 150u);
        uint64_t line = usb_pd_line_message_ns(18);
        for(size_t i = 0; i < record.messages.size(); i++) {
            // i / 3 is the try and i % 3 the send within it. Message 4 is the first retry of the
            // second try: t0 + 300 ms, plus one message time and 1 ms of waiting for the GoodCRC.
            uint64_t expected = t0 + 150 * kMsNs * (1 + i / 3) + (i % 3) * (line + kMsNs);
            EXPECT_EQ(record.messages[i].time_ns, expected) << i;
        }
        // Retries keep their id; each try takes the next.
        EXPECT_EQ(header_of(record.messages[0].bytes).message_id, 0);
        EXPECT_EQ(header_of(record.messages[2].bytes).message_id, 0);
        EXPECT_EQ(header_of(record.messages[3].bytes).message_id, 1);
        EXPECT_EQ(sink.with(VORN_HAL_UCPD_RXMSGEND).size(), 150u);
    });
}

// 5 V, then 9 V, negotiated by hand: Accept 1 ms after the GoodCRC, VBUS
// changes tSrcTransition after the Accept, PS_RDY right then.
TEST(UsbPdSource, NegotiatesFiveThenNineVolts) {
    run_with_source(UsbPdSourceOptions{}, [](HandSink& sink, UsbPdSource* source) {
        uint64_t t0 = now_ns();
        take_caps(sink);
        EXPECT_EQ(sim_power_get_options().vbus_mv, 5000u);

        // The arguments are the object position, counted from 1, then the operating and the
        // maximum current in mA.
        sink.send(UsbPdDataRequest, {usb_pd_rdo_fixed(1, 3000, 3000)});
        // 40 ms cover the 1 ms before the Accept, the 30 ms before PS_RDY and the messages on the
        // line, so the first contract is complete before the second Request goes out.
        vorn_delay_ms(40);
        sink.send(UsbPdDataRequest, {usb_pd_rdo_fixed(2, 3000, 3000)});
        vorn_delay_ms(40);

        UsbPdSourceRecord record = usb_pd_source_get_record(source);
        // One capabilities message serves both contracts; the second Request is answered without a
        // new offer.
        EXPECT_EQ(source_log(record), (std::vector<std::string>{"D1", "C3", "C6", "C3", "C6"}));
        ASSERT_EQ(record.contracts.size(), 2u);
        EXPECT_EQ(record.contracts[0].position, 1);
        EXPECT_EQ(record.contracts[0].mv, 5000u);
        EXPECT_EQ(record.contracts[1].position, 2);
        EXPECT_EQ(record.contracts[1].mv, 9000u);
        EXPECT_EQ(record.contracts[1].ma, 3000u);
        EXPECT_FALSE(record.contracts[1].pps);

        // The start value merely keeps the pointer valid. The loop overwrites it at each Request,
        // so the last one stays, here the one for 9 V.
        const UsbPdSourceMessage* request = &record.messages[0];
        for(const UsbPdSourceMessage& message : record.messages) {
            if(message.from_sink && header_of(message.bytes).type == UsbPdDataRequest) {
                request = &message; // the second one
            }
        }
        // A skip of 1 picks the Accept and the PS_RDY of the second negotiation, to go with the
        // second Request.
        const UsbPdSourceMessage* accept = first_sent(record, UsbPdControlAccept, false, 1);
        const UsbPdSourceMessage* ps_rdy = first_sent(record, UsbPdControlPsRdy, false, 1);
        ASSERT_TRUE(accept && ps_rdy);
        uint64_t request_end = request->time_ns + usb_pd_line_message_ns(6);
        uint64_t goodcrc_end = request_end + usb_pd_line_message_ns(2);
        // The 1 ms is counted from the end of the Request on the line, not from the end of the
        // GoodCRC that follows it.
        EXPECT_EQ(accept->time_ns, request_end + kMsNs);
        EXPECT_GE(goodcrc_end, request_end);
        // The 30 ms transition starts once the Accept has been acknowledged: two messages of 2
        // bytes, the Accept itself and the sink's GoodCRC.
        uint64_t accept_acked = accept->time_ns + usb_pd_line_message_ns(2) + usb_pd_line_message_ns(2);
        EXPECT_EQ(ps_rdy->time_ns, accept_acked + 30 * kMsNs);
        // The first contract adds no entry because VBUS already stood at 5 V; the list holds the
        // attach and the step to 9 V.
        ASSERT_EQ(record.vbus.size(), 2u);
        EXPECT_EQ(record.vbus[0].time_ns, t0);
        EXPECT_EQ(record.vbus[0].mv, 5000u);
        EXPECT_EQ(record.vbus[1].time_ns, ps_rdy->time_ns);
        EXPECT_EQ(record.vbus[1].mv, 9000u);
        EXPECT_EQ(sim_power_get_options().vbus_mv, 9000u);

        // Message ids count up over the conversation.
        std::vector<uint8_t> ids;
        for(const UsbPdSourceMessage& message : record.messages) {
            UsbPdHeader header = header_of(message.bytes);
            // GoodCRCs are left out because they repeat the id of the message they acknowledge and
            // take none of their own.
            if(!message.from_sink && !(header.objects == 0 && header.type == UsbPdControlGoodCrc)) {
                ids.push_back(header.message_id);
            }
        }
        EXPECT_EQ(ids, (std::vector<uint8_t>{0, 1, 2, 3, 4}));
        EXPECT_TRUE(record.hard_resets.empty());
    });
}

// One Request object, already encoded, that the source has to turn down.
struct RejectCase {
    const char* name;
    uint32_t rdo;
};

class UsbPdRejectTest : public testing::TestWithParam<RejectCase> {};

// Requests no offered object satisfies are rejected, and nothing changes.
TEST_P(UsbPdRejectTest, RequestIsRejected) {
    const RejectCase c = GetParam();
    UsbPdSourceOptions options;
    // Added behind the four default objects, so the variable one sits at position 5 and position 6
    // is the first beyond the offer.
    options.caps.push_back({UsbPdSourcePdoVariable, 5000, 12000, 2000});
    run_with_source(options, [&](HandSink& sink, UsbPdSource* source) {
        take_caps(sink);
        sink.send(UsbPdDataRequest, {c.rdo});
        vorn_delay_ms(5);
        UsbPdSourceRecord record = usb_pd_source_get_record(source);
        // C4 is Reject. The log ends there, so no PS_RDY follows.
        EXPECT_EQ(source_log(record), (std::vector<std::string>{"D1", "C4"}));
        EXPECT_EQ(record.rejects, 1u);
        EXPECT_TRUE(record.contracts.empty());
        // The one entry is the 5 V from the attach; a rejected Request must not touch VBUS.
        EXPECT_EQ(record.vbus.size(), 1u);
    });
}

// Three cases pass a limit by one step of the Request encoding: 3010 mA over 3000 (10 mA steps),
// 11020 mV over 11000 (20 mV steps) and 3050 mA over 3000 (50 mA steps). The variable object is
// refused although 1000 mA is within its 2000 mA.
INSTANTIATE_TEST_SUITE_P(
    Requests,
    UsbPdRejectTest,
    testing::Values(
        RejectCase{"PositionZero", usb_pd_rdo_fixed(0, 1000, 1000)},
        RejectCase{"PositionBeyondTheOffer", usb_pd_rdo_fixed(6, 1000, 1000)},
        RejectCase{"FixedCurrentTooHigh", usb_pd_rdo_fixed(2, 3010, 3010)},
        RejectCase{"PpsBelowRange", usb_pd_rdo_pps(4, 3200, 1000)},
        RejectCase{"PpsAboveRange", usb_pd_rdo_pps(4, 11020, 1000)},
        RejectCase{"PpsCurrentTooHigh", usb_pd_rdo_pps(4, 9000, 3050)},
        RejectCase{"VariableObject", usb_pd_rdo_fixed(5, 1000, 1000)}
    ),
    [](const testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); }
);

// A fixed object may advertise more than 3 A; a request within it is
// accepted.
TEST(UsbPdSource, FixedObjectAboveThreeAmps) {
    UsbPdSourceOptions options;
    // The assignment replaces the default list, so 20 V is at position 2. The third field is the
    // voltage and the last one the current.
    options.caps = {{UsbPdSourcePdoFixed, 0, 5000, 3000}, {UsbPdSourcePdoFixed, 0, 20000, 5000}};
    run_with_source(options, [](HandSink& sink, UsbPdSource* source) {
        take_caps(sink);
        EXPECT_EQ(objects_of(sink.messages()[0])[1], usb_pd_pdo_fixed(20000, 5000));
        sink.send(UsbPdDataRequest, {usb_pd_rdo_fixed(2, 4500, 5000)});
        vorn_delay_ms(40);
        UsbPdSourceRecord record = usb_pd_source_get_record(source);
        ASSERT_EQ(record.contracts.size(), 1u);
        EXPECT_EQ(record.contracts[0].mv, 20000u);
        // The contract takes the operating current, 4500 mA, not the maximum of 5000 mA given in
        // the same Request.
        EXPECT_EQ(record.contracts[0].ma, 4500u);
    });
}

// A Hard Reset from the sink: VBUS off tPSHardReset later, back after
// tSrcRecover, then the capabilities again.
TEST(UsbPdSource, SinkHardResetDropsVbusAndStartsOver) {
    run_with_source(UsbPdSourceOptions{}, [](HandSink& sink, UsbPdSource* source) {
        take_caps(sink);
        sink.send(UsbPdDataRequest, {usb_pd_rdo_fixed(2, 3000, 3000)});
        vorn_delay_ms(40);
        // Drops the first capabilities, so that messages() below holds only what arrives after the
        // Hard Reset.
        sink.events.clear();
        uint64_t sent_at = now_ns();
        sink.send_hard_reset();
        // A Hard Reset from the sink counts from the end of its signalling on the line, and the
        // VBUS times below are measured from there.
        uint64_t reset_at = sent_at + usb_pd_line_hard_reset_ns();
        // The new capabilities start at 880 ms. Stopping at 900 ms keeps clear of the source's own
        // Hard Reset, which would follow 30 ms after their GoodCRC as this sink sends no Request.
        vorn_delay_ms(900);

        UsbPdSourceRecord record = usb_pd_source_get_record(source);
        ASSERT_EQ(record.hard_resets.size(), 1u);
        EXPECT_TRUE(record.hard_resets[0].by_sink);
        EXPECT_EQ(record.hard_resets[0].time_ns, reset_at);
        // The four entries are 5 V at the attach, 9 V from the contract, VBUS off, and 5 V again.
        ASSERT_EQ(record.vbus.size(), 4u);
        EXPECT_EQ(record.vbus[1].mv, 9000u);
        EXPECT_FALSE(record.vbus[2].present);
        EXPECT_EQ(record.vbus[2].time_ns, reset_at + 30 * kMsNs);
        EXPECT_TRUE(record.vbus[3].present);
        EXPECT_EQ(record.vbus[3].mv, 5000u);
        // 30 ms until VBUS goes off plus 700 ms until it returns make 730 ms. The capabilities
        // follow the usual 150 ms later, at 880 ms.
        EXPECT_EQ(record.vbus[3].time_ns, reset_at + 730 * kMsNs);

        auto messages = sink.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(header_of(messages[0]).type, UsbPdDataSourceCapabilities);
        // The id starts from 0 again, although the source had already used ids for the
        // capabilities, the Accept and the PS_RDY.
        EXPECT_EQ(header_of(messages[0]).message_id, 0);
        auto ended = sink.with(VORN_HAL_UCPD_RXMSGEND);
        EXPECT_EQ(ended[0].time_ns, reset_at + 880 * kMsNs + usb_pd_line_message_ns(18));
        EXPECT_EQ(sink.with(VORN_HAL_UCPD_HRSTSENT).size(), 1u);
    });
}

// The source's own Hard Resets: without a Request after its capabilities,
// for requests it is told to ignore (30 ms after the capabilities' GoodCRC)
// and on command (at once).
struct SourceResetCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    // Returns the time the Hard Reset is due.
    std::function<uint64_t(HandSink&, UsbPdSource*, uint64_t caps_acked)> provoke;
};

class UsbPdSourceResetTest : public testing::TestWithParam<SourceResetCase> {};

TEST_P(UsbPdSourceResetTest, SinkSeesHardReset) {
    const SourceResetCase c = GetParam();
    run_with_source(UsbPdSourceOptions{}, [&](HandSink& sink, UsbPdSource* source) {
        uint64_t t0 = now_ns();
        sink.listen(1);
        vorn_delay_ms(151);
        // Worked out rather than measured: 150 ms after the attach come 18 bytes of capabilities
        // (a 2-byte header and four 4-byte objects), then the 2-byte GoodCRC.
        uint64_t caps_acked = t0 + 150 * kMsNs + usb_pd_line_message_ns(18) + usb_pd_line_message_ns(2);
        // A case may let time pass itself; the time it returns, not the moment it returns, is what
        // the checks below are based on.
        uint64_t due = c.provoke(sink, source, caps_acked);
        // Where the reset waits for the missing Request, it is still about 30 ms away at this
        // point. With the 730 ms until VBUS is back, that fits into 800 ms.
        vorn_delay_ms(800);
        auto resets = sink.with(VORN_HAL_UCPD_RXHRSTDET);
        ASSERT_EQ(resets.size(), 1u);
        // The sink detects the Hard Reset at the end of its signalling, one signalling time after
        // the source began it.
        EXPECT_EQ(resets[0].time_ns, due + usb_pd_line_hard_reset_ns());
        UsbPdSourceRecord record = usb_pd_source_get_record(source);
        ASSERT_EQ(record.hard_resets.size(), 1u);
        EXPECT_FALSE(record.hard_resets[0].by_sink);
        // Nothing may be sent after the Hard Reset within this window; the capabilities have not
        // been repeated yet.
        EXPECT_EQ(source_log(record).back(), "HR");
        EXPECT_EQ(sim_ucpd_get_state().hard_resets_received, 1u);
        // VBUS off tPSHardReset after the Hard Reset, back after tSrcRecover.
        ASSERT_EQ(record.vbus.size(), 3u);
        EXPECT_FALSE(record.vbus[1].present);
        // For the source's own Hard Reset the VBUS times count from its start, unlike those for a
        // sink's, which count from its end.
        EXPECT_EQ(record.vbus[1].time_ns, due + 30 * kMsNs);
        EXPECT_EQ(record.vbus[2].mv, 5000u);
        EXPECT_EQ(record.vbus[2].time_ns, due + 730 * kMsNs);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Causes,
    UsbPdSourceResetTest,
    testing::Values(
        SourceResetCase{"NoRequest", [](HandSink&, UsbPdSource*, uint64_t acked) { return acked + 30 * kMsNs; }},
        SourceResetCase{
            "IgnoredRequest",
            [](HandSink& sink, UsbPdSource* source, uint64_t acked) {
                // This has to be set before the Request goes out. The ignored Request does not
                // move the deadline, which still counts from the capabilities' GoodCRC.
                usb_pd_source_set_ignore_requests(source, true);
                sink.send(UsbPdDataRequest, {usb_pd_rdo_fixed(1, 3000, 3000)});
                return acked + 30 * kMsNs;
            }},
        SourceResetCase{
            "Command",
            [](HandSink&, UsbPdSource* source, uint64_t) {
                // Lets the capabilities and their GoodCRC finish, while staying well inside the 30
                // ms after which the source would reset by itself.
                vorn_delay_ms(10);
                usb_pd_source_send_hard_reset(source);
                return now_ns();
            }}
    ),
    [](const testing::TestParamInfo<SourceResetCase>& info) { return std::string(info.param.name); }
);

// A PPS contract needs a new Request within 15 s; a re-request keeps it.
TEST(UsbPdSource, PpsContractTimesOutWithoutARequest) {
    // Both passes start from a fresh board and share one timeline; they differ only in the Request
    // sent after 10 s.
    for(bool keep_alive : {false, true}) {
        SCOPED_TRACE(keep_alive ? "re-requested" : "left alone");
        run_with_source(UsbPdSourceOptions{}, [&](HandSink& sink, UsbPdSource* source) {
            take_caps(sink);
            sink.send(UsbPdDataRequest, {usb_pd_rdo_pps(4, 9000, 2000)});
            vorn_delay_ms(40);
            UsbPdSourceRecord record = usb_pd_source_get_record(source);
            ASSERT_EQ(record.contracts.size(), 1u);
            EXPECT_TRUE(record.contracts[0].pps);
            EXPECT_EQ(record.contracts[0].mv, 9000u);
            EXPECT_EQ(record.contracts[0].ma, 2000u);
            EXPECT_EQ(record.vbus.back().mv, 9000u);
            const UsbPdSourceMessage* ps_rdy = first_sent(record, UsbPdControlPsRdy, false);
            ASSERT_TRUE(ps_rdy);
            // The 15 s run from the moment the sink has acknowledged PS_RDY, so that GoodCRC is
            // part of the sum.
            uint64_t ps_rdy_acked = ps_rdy->time_ns + usb_pd_line_message_ns(2) + usb_pd_line_message_ns(2);
            vorn_delay_ms(10000);
            if(keep_alive) {
                sink.send(UsbPdDataRequest, {usb_pd_rdo_pps(4, 9000, 2000)});
            }
            // This ends past 16 s, beyond the first deadline. With a new Request after about 10 s
            // the deadline moves to about 25 s, so no reset may be seen.
            vorn_delay_ms(6000);
            auto resets = sink.with(VORN_HAL_UCPD_RXHRSTDET);
            if(keep_alive) {
                EXPECT_TRUE(resets.empty());
                // A Request for the same voltage and current is still recorded as a contract of
                // its own.
                EXPECT_EQ(usb_pd_source_get_record(source).contracts.size(), 2u);
            } else {
                // Only the first reset is timed. The sink does not answer the capabilities sent
                // after it, so a second reset may follow about 910 ms later (730 + 150 + 30) and
                // still fall into the window.
                ASSERT_FALSE(resets.empty());
                EXPECT_EQ(resets[0].time_ns, ps_rdy_acked + 15000 * kMsNs + usb_pd_line_hard_reset_ns());
            }
        });
    }
}

// What the source does not know gets Not_Supported (PD 3.0) or Reject
// (PD 2.0), with the revision in every header.
struct UnknownCase {
    const char* name;
    uint8_t revision;
    uint8_t type;
    // Empty for a control message; with objects, the same type number is sent as a data message.
    std::vector<uint32_t> objects;
    uint8_t reply;
};

class UsbPdUnknownTest : public testing::TestWithParam<UnknownCase> {};

TEST_P(UsbPdUnknownTest, AnswersNotSupported) {
    const UnknownCase c = GetParam();
    UsbPdSourceOptions options;
    options.revision = c.revision;
    run_with_source(options, [&](HandSink& sink, UsbPdSource* source) {
        take_caps(sink);
        // The option takes the major revision, 2 or 3, while the header has its own encoding for
        // it.
        uint8_t revision = c.revision == 3 ? USB_PD_REVISION_30 : USB_PD_REVISION_20;
        EXPECT_EQ(header_of(sink.messages()[0]).revision, revision);
        sink.send(c.type, c.objects);
        vorn_delay_ms(5);
        auto messages = sink.messages();
        ASSERT_EQ(messages.size(), 3u); // caps, GoodCRC, the answer
        EXPECT_EQ(header_of(messages[1]).type, UsbPdControlGoodCrc);
        // The GoodCRC repeats the id of the message it answers, and this is the first one the sink
        // has sent.
        EXPECT_EQ(header_of(messages[1]).message_id, 0);
        EXPECT_EQ(header_of(messages[2]).type, c.reply);
        EXPECT_EQ(header_of(messages[2]).objects, 0);
        EXPECT_EQ(header_of(messages[2]).revision, revision);
        (void)source;
    });
}

// Each revision is tried with one control and one data message, as the answer must depend on the
// revision and not on the kind of message.
INSTANTIATE_TEST_SUITE_P(
    Messages,
    UsbPdUnknownTest,
    testing::Values(
        UnknownCase{"ControlPd3", 3, UsbPdControlGetSinkCap, {}, UsbPdControlNotSupported},
        UnknownCase{"ControlPd2", 2, UsbPdControlDrSwap, {}, UsbPdControlReject},
        UnknownCase{"DataPd3", 3, UsbPdDataBist, {0x50000000u}, UsbPdControlNotSupported},
        UnknownCase{"VendorDefinedPd2", 2, UsbPdDataVendorDefined, {0xFF008001u}, UsbPdControlReject}
    ),
    [](const testing::TestParamInfo<UnknownCase>& info) { return std::string(info.param.name); }
);

// Get_Sink_Cap from the source; the answer is recorded.
TEST(UsbPdSource, RecordsTheSinkCapabilities) {
    run_with_source(UsbPdSourceOptions{}, [](HandSink& sink, UsbPdSource* source) {
        take_caps(sink);
        // The contract comes first, so that the 30 ms limit for a Request cannot end the
        // conversation with a Hard Reset halfway through.
        sink.send(UsbPdDataRequest, {usb_pd_rdo_fixed(1, 3000, 3000)});
        vorn_delay_ms(40);
        usb_pd_source_send_get_sink_cap(source);
        vorn_delay_ms(2);
        auto messages = sink.messages();
        EXPECT_EQ(header_of(messages.back()).type, UsbPdControlGetSinkCap);
        sink.send(UsbPdDataSinkCapabilities, {0x0401912Cu, 0x0402D12Cu});
        vorn_delay_ms(5);
        UsbPdSourceRecord record = usb_pd_source_get_record(source);
        // The objects are kept as raw words in the order they were sent.
        EXPECT_EQ(record.sink_capabilities, (std::vector<uint32_t>{0x0401912Cu, 0x0402D12Cu}));
        // C8 is Get_Sink_Cap. It stays the last entry because the source answers the sink's
        // capabilities with no more than a GoodCRC.
        EXPECT_EQ(source_log(record).back(), "C8");
        EXPECT_TRUE(record.hard_resets.empty());
    });
}

// Messages of the test's choosing, with the wire layout of each kind.
TEST(UsbPdSource, SendsExtendedAndUnknownMessages) {
    run_with_source(UsbPdSourceOptions{}, [](HandSink& sink, UsbPdSource* source) {
        take_caps(sink);
        // The three sends are queued without waiting in between and must reach the sink in this
        // order. No Request is needed, since the 10 ms below end before the 30 ms limit.
        usb_pd_source_send_extended(source, 2, {1, 2, 3, 4, 5});
        usb_pd_source_send_data(source, 9, {0x12345678u});
        usb_pd_source_send_control(source, 20);
        vorn_delay_ms(10);
        auto messages = sink.messages();
        ASSERT_EQ(messages.size(), 4u);
        UsbPdHeader extended = header_of(messages[1]);
        EXPECT_EQ(extended.extended, 1);
        EXPECT_EQ(extended.type, 2);
        EXPECT_EQ(extended.objects, 2); // extended header and 5 bytes, padded
        // Bytes 2 and 3 are the extended header, low byte first: 0x8005 holds the size 5 and the
        // chunked bit. These 2 bytes and 5 of data make 7, padded with one zero to 8, or two
        // objects.
        EXPECT_EQ(messages[1], (std::vector<uint8_t>{messages[1][0], messages[1][1], 5, 0x80, 1, 2, 3, 4, 5, 0}));
        EXPECT_EQ(objects_of(messages[2]), (std::vector<uint32_t>{0x12345678u}));
        EXPECT_EQ(header_of(messages[2]).type, 9);
        EXPECT_EQ(header_of(messages[3]).type, 20);
        EXPECT_EQ(header_of(messages[3]).objects, 0);
    });
}

// A repeated message id is acknowledged again but not acted on.
TEST(UsbPdSource, RepeatedMessageIdIsAcknowledgedOnly) {
    run_with_source(UsbPdSourceOptions{}, [](HandSink& sink, UsbPdSource* source) {
        take_caps(sink);
        sink.send(UsbPdDataRequest, {usb_pd_rdo_fixed(1, 3000, 3000)});
        // Again once the GoodCRC is in, before the Accept.
        kernel_host_busy_wait_ns(usb_pd_line_message_ns(6) + usb_pd_line_message_ns(2) + 10000);
        // Takes the sink's counter back, so that the second Request carries the same id as the
        // first and looks like a retry whose GoodCRC was lost.
        sink.tx_id = 0;
        sink.send(UsbPdDataRequest, {usb_pd_rdo_fixed(1, 3000, 3000)});
        vorn_delay_ms(40);
        UsbPdSourceRecord record = usb_pd_source_get_record(source);
        // One Accept and one PS_RDY: the repeated Request must not start a second negotiation.
        EXPECT_EQ(source_log(record), (std::vector<std::string>{"D1", "C3", "C6"}));
        size_t goodcrcs = 0;
        for(const auto& message : sink.messages()) {
            // The comparison adds 1 for a GoodCRC and 0 otherwise. The object count keeps the
            // capabilities out, which have the same type number.
            goodcrcs += header_of(message).type == UsbPdControlGoodCrc && header_of(message).objects == 0;
        }
        EXPECT_EQ(goodcrcs, 2u);
    });
}

// Soft_Reset: Accept, message ids from 0, the capabilities again.
TEST(UsbPdSource, SoftResetRestartsTheNegotiation) {
    run_with_source(UsbPdSourceOptions{}, [](HandSink& sink, UsbPdSource* source) {
        take_caps(sink);
        // An id out of sequence; the source has to accept Soft_Reset whatever the count so far.
        sink.tx_id = 5;
        sink.send(UsbPdControlSoftReset);
        vorn_delay_ms(10);
        auto messages = sink.messages();
        // The capabilities, the GoodCRC for Soft_Reset, the Accept and the capabilities again.
        ASSERT_EQ(messages.size(), 4u);
        EXPECT_EQ(header_of(messages[2]).type, UsbPdControlAccept);
        // The counter is cleared before the Accept is sent, so the Accept has id 0 and the new
        // capabilities id 1. Without that the Accept would have id 1, as the first capabilities
        // took 0.
        EXPECT_EQ(header_of(messages[2]).message_id, 0);
        EXPECT_EQ(header_of(messages[3]).type, UsbPdDataSourceCapabilities);
        EXPECT_EQ(header_of(messages[3]).message_id, 1);
        EXPECT_TRUE(usb_pd_source_get_record(source).hard_resets.empty());
    });
}

// A Type-C-only source: Rp and 5 V, and no PD at all.
TEST(UsbPdSource, TypeCOnlyHasNoPd) {
    UsbPdSourceOptions options;
    options.cable = UsbPdSourceCableTypeC;
    options.rp = UsbPdSourceRp1500;
    run_with_source(options, [](HandSink& sink, UsbPdSource* source) {
        sink.listen(1);
        // Even a direct request for the capabilities must stay unanswered, without so much as a
        // GoodCRC.
        sink.send(UsbPdControlGetSourceCap);
        vorn_delay_ms(1000);
        // One second would have room for several tries at 150 ms intervals. Neither an ordered set
        // nor a complete message may show up.
        EXPECT_TRUE(sink.with(VORN_HAL_UCPD_RXORDDET | VORN_HAL_UCPD_RXMSGEND).empty());
        bool present = false;
        uint32_t mv = 0;
        usb_pd_source_get_vbus(source, &present, &mv);
        EXPECT_TRUE(present);
        EXPECT_EQ(mv, 5000u);
        EXPECT_TRUE(usb_pd_source_get_record(source).messages.empty());
    });
}

// Pulled out and plugged in again: VBUS follows, the PD conversation starts
// over.
TEST(UsbPdSource, DetachAndAttachAtRunTime) {
    UsbPdSourceOptions options;
    // The source exists but is unplugged, so the body starts without VBUS and the 150 ms have not
    // begun.
    options.attached = false;
    run_with_source(options, [](HandSink& sink, UsbPdSource* source) {
        EXPECT_FALSE(sim_power_get_options().vbus_present);
        sink.listen(1);
        vorn_delay_ms(500);
        EXPECT_TRUE(sink.messages().empty());
        uint64_t plugged = now_ns();
        usb_pd_source_attach(source);
        EXPECT_TRUE(sim_power_get_options().vbus_present);
        vorn_delay_ms(152);
        ASSERT_EQ(sink.messages().size(), 1u);
        // The delay counts from the attach, not from the creation of the source. The event comes
        // once the ordered set is through, before the rest of the message.
        EXPECT_EQ(sink.with(VORN_HAL_UCPD_RXORDDET)[0].time_ns, plugged + 150 * kMsNs + usb_pd_line_ordered_set_ns());
        usb_pd_source_detach(source);
        EXPECT_FALSE(sim_power_get_options().vbus_present);
        vorn_delay_ms(500);
        // The detach falls into the 30 ms in which the source waits for a Request. That wait has
        // to end with it, or a Hard Reset would be recorded during these 500 ms.
        EXPECT_EQ(sink.messages().size(), 1u);
        EXPECT_FALSE(usb_pd_source_get_record(source).hard_resets.size());
    });
}

// A source on CC2 talks on CC2 only.
TEST(UsbPdSource, TalksOnItsOwnLine) {
    UsbPdSourceOptions options;
    options.line = 2;
    run_with_source(options, [](HandSink& sink, UsbPdSource*) {
        // The sink has to listen on the line the source was given, here CC2, to receive the
        // capabilities.
        sink.listen(2);
        vorn_delay_ms(152);
        EXPECT_EQ(sink.messages().size(), 1u);
    });
}

} // namespace
