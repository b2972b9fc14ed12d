// The Kermit sender against a scripted receiver: packet layouts, the whole
// packet sequence, the receive parser's errors and the parameter exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kermit_peer.h"
#include "log_capture.h"
#include "vorn_scenario.h"
#include <updater/helpers/kermit.h>

namespace {

using kermit_test::Bytes;
using kermit_test::Packet;

// A sender over a source in memory that records every packet it sends.
class Sender {
  public:
    // The sender gets `this` as the callback context, so read() and send() reach this object's
    // source and packet list. That is also why copying is deleted: a copy would free the same
    // Kermit twice, and its callbacks would still point at the first object.
    explicit Sender(Bytes source = {}) : source_(std::move(source)) {
        kermit_ = kermit_alloc(&kIo, this);
    }
    ~Sender() {
        kermit_free(kermit_);
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    Kermit* get() const {
        return kermit_;
    }
    // An empty `bytes` must not be passed here: the death tests below show that a feed of size 0
    // stops the system.
    bool feed(const Bytes& bytes) {
        return kermit_feed_serial_data(kermit_, bytes.data(), bytes.size());
    }
    bool start() {
        return kermit_start(kermit_, 2);
    }
    // Needs at least one recorded packet, because back() on an empty vector is undefined. A
    // malformed packet comes back with `valid` false and mostly default fields, so tests that care
    // about framing check `valid` themselves.
    Packet last() const {
        return kermit_test::parse(sent.back());
    }
    // Answers every packet with its acknowledgement until the transfer is
    // done; the Send-Init one carries `init`.
    bool run_to_end(const Bytes& init) {
        if(!start()) {
            return false;
        }
        // One acknowledgement per round moves the sender one packet on, so the longest transfer
        // here (70 data packets plus S, F, Z and B) takes 74 rounds. The cap keeps a sender that
        // never finishes from hanging the test; the return value then reports failure.
        for(size_t guard = 0; kermit_is_active(kermit_) && guard < 10000; guard++) {
            Packet p = last();
            if(!feed(kermit_test::ack(p.seq, p.type == 'S' ? init : Bytes{}))) {
                return false;
            }
        }
        return !kermit_is_active(kermit_);
    }

    std::vector<Bytes> sent;
    size_t read_chunk = 0;     // the largest read asked for
    int32_t read_result = 0;   // returned instead of data when non-zero and negative
    // The packet is still recorded whole in `sent`; just the count reported back to the sender is
    // lowered.
    size_t send_shortfall = 0; // bytes the link fails to send

  private:
    static int32_t read(void* context, uint8_t* buffer, size_t size) {
        Sender* s = static_cast<Sender*>(context);
        // Noted before the error check, so a read that is made to fail still counts towards the
        // largest request.
        s->read_chunk = std::max(s->read_chunk, size);
        if(s->read_result < 0) {
            return s->read_result;
        }
        // position_ never passes the end of source_, so the subtraction cannot wrap. At the end n
        // is 0, which the sender takes as the end of the file.
        size_t n = std::min(size, s->source_.size() - s->position_);
        // Skipping the copy matters for an empty source, whose data() may be null; memcpy must not
        // get a null pointer even for zero bytes.
        if(n > 0) {
            memcpy(buffer, s->source_.data() + s->position_, n);
        }
        s->position_ += n;
        return static_cast<int32_t>(n);
    }
    static int32_t send(void* context, const uint8_t* data, size_t size) {
        Sender* s = static_cast<Sender*>(context);
        s->sent.emplace_back(data, data + size);
        // The inner min keeps the unsigned subtraction from wrapping when the shortfall is larger
        // than the packet: the result is then 0.
        return static_cast<int32_t>(size - std::min(size, s->send_shortfall));
    }
    // Static, so the pointer given to kermit_alloc outlives each Sender. The order is read, then
    // send.
    static constexpr KermitIo kIo = {read, send};

    Bytes source_;
    size_t position_ = 0;
    Kermit* kermit_;
};

// The largest lengths a receiver can state in printable characters: tochar(94) is '~', and two
// such characters make 94 * 95 + 94 = 9024.
const Bytes kInit = kermit_test::init_parameters(94, 9024);

// The log lines of a capture, without tick and colour: "E Text".
std::vector<std::string> log_lines(const LogCapture& capture) {
    std::vector<std::string> lines;
    std::string text = capture.text();
    size_t pos = 0;
    while((pos = text.find("[Kermit] \033[0m", pos)) != std::string::npos) {
        // The level letter stands two characters before the tag, with one character between them.
        char level = text[pos - 2];
        size_t start = pos + strlen("[Kermit] \033[0m");
        size_t end = text.find("\r\n", start);
        lines.push_back(std::string(1, level) + " " + text.substr(start, end - start));
        // If the closing line break is missing, `end` is npos: substr takes the rest of the text,
        // and the next find from npos fails, which ends the loop.
        pos = end;
    }
    return lines;
}

// Runs `body` in a scenario with the log captured.
void run(const std::function<void(LogCapture&)>& body) {
    vorn_scenario_run([&] {
        LogCapture capture;
        capture.attach();
        // An ASSERT that fails inside `body` returns from that lambda alone, so the capture is
        // still detached. For the same reason a test's checks belong inside the body, not after
        // run().
        body(capture);
        capture.detach();
    });
}

TEST(KermitSendInit, MatchesTheExampleByteForByte) {
    run([](LogCapture&) {
        Sender sender;
        // Starts directly instead of through Sender::start(), because the timeout is part of the
        // expected bytes: 15 + 32 = 0x2F, the fifth byte of 0x01 0x30 0x20 0x53 0x7E 0x2F once the
        // leading mark is set aside.
        ASSERT_TRUE(kermit_start(sender.get(), 15));
        ASSERT_EQ(sender.sent.size(), 1u);
        // The length byte 0x30 is 48 - 32 = 16: sequence, type, 13 parameters and the check. The
        // two 0x7E near the end offer 94 * 95 + 94 = 9024 as the extended length. For the check,
        // the bytes from 0x30 to the last 0x7E add up to 989; 989 >> 6 is 15, its low two bits
        // give 3, and (989 + 3) & 63 = 32, which is sent as 0x40.
        EXPECT_EQ(
            sender.sent[0],
            (Bytes{
                0x01,
                0x30,
                0x20,
                0x53,
                0x7E,
                0x2F,
                0x20,
                0x40,
                0x2D,
                0x23,
                0x4E,
                0x31,
                0x20,
                0x22,
                0x20,
                0x7E,
                0x7E,
                0x40,
                0x0D})
        );
        EXPECT_TRUE(kermit_is_active(sender.get()));
    });
}

// Sources of several sizes go through whole: the packet types and sequence
// numbers in order, and the data packets decode to the source.
struct TransferCase {
    const char* name;
    size_t size;
    uint8_t fill; // 0: bytes 0, 1, 2, ... 255, 0, ...
    // The size divided by 4511, rounded up: 20000 bytes make four full packets (18044) and a fifth
    // with the rest. A source that ends exactly on a packet boundary gets no empty packet after
    // it.
    size_t data_packets;
};

class KermitTransferTest : public testing::TestWithParam<TransferCase> {};

TEST_P(KermitTransferTest, SendsEveryPacketInOrder) {
    const TransferCase c = GetParam();
    // Parentheses are needed here: with braces the vector would hold the two values instead of
    // `size` copies of `fill`.
    Bytes source(c.size, c.fill);
    if(c.fill == 0) {
        for(size_t i = 0; i < c.size; i++) {
            source[i] = static_cast<uint8_t>(i);
        }
    }
    run([&](LogCapture& capture) {
        Sender sender(source);
        ASSERT_TRUE(sender.run_to_end(kInit));
        std::string types;
        Bytes received;
        for(size_t i = 0; i < sender.sent.size(); i++) {
            Packet p = kermit_test::parse(sender.sent[i]);
            ASSERT_TRUE(p.valid) << i;
            // Sequence numbers are six bits wide. In the SequenceWraps case 74 packets are sent,
            // so packet 64 carries number 0 again.
            EXPECT_EQ(p.seq, i % 64) << i;
            EXPECT_EQ(p.extended, p.type == 'D') << i;
            types += p.type;
            if(p.type == 'D') {
                // The extended length of 9024 also counts the check byte, which leaves 9023 for
                // data.
                EXPECT_LE(p.data.size(), 9023u);
                Bytes chunk = kermit_test::decode(p.data);
                received.insert(received.end(), chunk.begin(), chunk.end());
            }
        }
        // For the empty source this is "SFZB": the file header is followed at once by the
        // end-of-file packet, with no data packet between.
        EXPECT_EQ(types, "SF" + std::string(c.data_packets, 'D') + "ZB");
        // The - 1 drops the literal's terminating zero. The name is compared as sent, without
        // decode(), since none of its characters needs a prefix.
        EXPECT_EQ(kermit_test::parse(sender.sent[1]).data, Bytes(std::begin("FIRMWA.RPS"), std::end("FIRMWA.RPS") - 1));
        EXPECT_EQ(received, source);
        // The whole log is compared, so an extra warning or error during a transfer that otherwise
        // works also fails the test.
        EXPECT_EQ(
            log_lines(capture),
            (std::vector<std::string>{
                "I Established max len: 94, max ext len: 9024", "I EOF packet", "I File transfer done"})
        );
    });
}

INSTANTIATE_TEST_SUITE_P(
    Sources,
    KermitTransferTest,
    testing::Values(
        TransferCase{"Empty", 0, 0, 0},
        TransferCase{"OneByte", 1, 'a', 1},
        // 4511 bytes per packet whatever their encoding.
        TransferCase{"TwoPacketsOfText", 4513, 'a', 2},
        TransferCase{"EveryByteValue", 20000, 0, 5},
        // More than 64 packets: the sequence numbers wrap.
        TransferCase{"SequenceWraps", 70 * 4511, '#', 70}
    ),
    [](const testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); }
);

TEST(KermitData, EveryControlByteIsPrefixed) {
    run([](LogCapture&) {
        // One byte more than a packet can hold, and 0x01 always needs a prefix, so this is the
        // worst case for the size of the encoded data.
        Sender sender(Bytes(4512, 0x01));
        ASSERT_TRUE(sender.start());
        ASSERT_TRUE(sender.feed(kermit_test::ack(0, kInit)));
        ASSERT_TRUE(sender.feed(kermit_test::ack(1)));
        // S, F and the first data packet. The extended framing adds nine bytes to the data: mark,
        // length, sequence, type, two length digits and header check in front, then the data check
        // and CR behind.
        ASSERT_EQ(sender.sent.size(), 3u);
        // A packet holds at most 9023 bytes of data and check: 4511 bytes,
        // every one prefixed, fill 9022.
        EXPECT_EQ(sender.sent[2].size(), 9022u + 9u);
        Packet p = sender.last();
        ASSERT_TRUE(p.valid);
        EXPECT_EQ(p.type, 'D');
        Bytes expected;
        for(int i = 0; i < 4511; i++) {
            expected.push_back('#');
            // 0x01 with bit 6 flipped is 0x41, the letter 'A'.
            expected.push_back('A');
        }
        EXPECT_EQ(p.data, expected);
        // The length fields count the data and the check byte.
        EXPECT_EQ(sender.sent[2][4], kermit_test::tochar(9023 / 95));
        // 9023 is 94 * 95 + 93, so the two digits are sent as 0x7E and 0x7D.
        EXPECT_EQ(sender.sent[2][5], kermit_test::tochar(9023 % 95));
        // The sender asks for half of the 9023 available bytes, rounded down, so the data still
        // fits when each byte doubles.
        EXPECT_EQ(sender.read_chunk, 4511u);
        // The last byte follows in a packet of its own.
        ASSERT_TRUE(sender.feed(kermit_test::ack(2)));
        EXPECT_EQ(sender.last().type, 'D');
        EXPECT_EQ(sender.last().data, (Bytes{'#', 'A'}));
    });
}

struct EncodingCase {
    uint8_t byte;
    Bytes encoded;
};

class KermitEncodingTest : public testing::TestWithParam<EncodingCase> {};

TEST_P(KermitEncodingTest, PrefixesControlBytesOnly) {
    const EncodingCase c = GetParam();
    run([&](LogCapture&) {
        // Braces make a source of exactly this one byte, so the first data packet holds its
        // encoding and nothing else.
        Sender sender(Bytes{c.byte});
        ASSERT_TRUE(sender.start());
        ASSERT_TRUE(sender.feed(kermit_test::ack(0, kInit)));
        ASSERT_TRUE(sender.feed(kermit_test::ack(1)));
        EXPECT_EQ(sender.last().data, c.encoded);
    });
}

// The values sit on the edges of the prefixed ranges: 0x00 to 0x1F, 0x7F, and 0x80 to 0x9F. A
// prefixed control byte has bit 6 flipped, as 0x7F to 0x3F or 0x9F to 0xDF, while '#' is doubled
// unchanged. The high bit does not count for '#' and 0x7F: 0xA3 and 0xFF go out plain.
INSTANTIATE_TEST_SUITE_P(
    Bytes,
    KermitEncodingTest,
    testing::Values(
        EncodingCase{0x00, {'#', 0x40}},
        EncodingCase{0x1F, {'#', 0x5F}},
        EncodingCase{0x20, {0x20}},
        EncodingCase{'#', {'#', '#'}},
        EncodingCase{0x7E, {0x7E}},
        EncodingCase{0x7F, {'#', 0x3F}},
        EncodingCase{0x80, {'#', 0xC0}},
        EncodingCase{0x9F, {'#', 0xDF}},
        EncodingCase{0xA0, {0xA0}},
        EncodingCase{0xA3, {0xA3}},
        EncodingCase{0xFF, {0xFF}}
    )
);

// A NAK of the last packet sends it again, byte for byte, at every stage.
TEST(KermitNak, ResendsTheIdenticalPacket) {
    run([](LogCapture& capture) {
        // 5000 bytes need two data packets (4511 and 489), so the four answers below lead through
        // S, F, D and D to Z.
        Sender sender(Bytes(5000, 0x55));
        ASSERT_TRUE(sender.start());
        const std::vector<Bytes> answers = {
            kermit_test::ack(0, kInit), kermit_test::ack(1), kermit_test::ack(2), kermit_test::ack(3)};
        // Runs once more than there are answers, so that the packet sent after the last answer is
        // also refused and compared.
        for(size_t i = 0; i <= answers.size(); i++) {
            // A copy, not a reference: the resend appends to `sent`, which may move its elements.
            Bytes before = sender.sent.back();
            ASSERT_TRUE(sender.feed(kermit_test::nak(kermit_test::parse(before).seq)));
            EXPECT_EQ(sender.sent.back(), before) << i;
            if(i < answers.size()) {
                ASSERT_TRUE(sender.feed(answers[i]));
            }
        }
        EXPECT_EQ(log_lines(capture)[0], "W NAK received, retransmitting last packet");
    });
}

// Bytes outside packets are skipped: before the mark and after the CR.
TEST(KermitParser, IgnoresGarbageAroundPackets) {
    run([](LogCapture& capture) {
        Sender sender;
        ASSERT_TRUE(sender.start());
        // The stray bytes include a CR and a packet type letter but no 0x01, the one byte that
        // opens a packet.
        Bytes stream = {'x', 0x0D, 0x00, 0xFF, 'Y', '~'};
        Bytes a = kermit_test::ack(0, kInit);
        stream.insert(stream.end(), a.begin(), a.end());
        stream.insert(stream.end(), {'t', 'r', 'a', 'i', 'l', 0x0D, 0x0A});
        ASSERT_TRUE(sender.feed(stream));
        EXPECT_EQ(sender.last().type, 'F');
        ASSERT_TRUE(sender.feed(Bytes{'>', ' '}));
        ASSERT_TRUE(sender.feed(kermit_test::ack(1)));
        // The source is empty, so the acknowledged file header leads straight to the end-of-file
        // packet.
        EXPECT_EQ(sender.last().type, 'Z');
        // The two lines are those for the established lengths and the end of the file; the stray
        // bytes leave no trace in the log.
        EXPECT_EQ(log_lines(capture).size(), 2u) << log_visible(capture.text());
    });
}

// A packet whose check byte is wrong is dropped; the parser takes the next.
TEST(KermitParser, DropsAPacketWithABadCheck) {
    run([](LogCapture& capture) {
        Sender sender;
        ASSERT_TRUE(sender.start());
        Bytes bad = kermit_test::ack(0, kInit);
        // The check is the last byte but one, before the CR. Flipping its lowest bit keeps it
        // printable, so the framing stays right and just the check fails.
        bad[bad.size() - 2] ^= 1;
        // A damaged packet is not a failure of the feed: it returns true, and the next line shows
        // that nothing is sent in reply, not even a resend.
        ASSERT_TRUE(sender.feed(bad));
        EXPECT_EQ(sender.sent.size(), 1u);
        ASSERT_TRUE(sender.feed(kermit_test::ack(0, kInit)));
        EXPECT_EQ(sender.last().type, 'F');
        EXPECT_EQ(log_lines(capture)[0], "E Checksum mismatch");
    });
}

// Answers that fail the attempt, each with its log line; the parser's own
// errors leave it failing every later byte.
struct FailureCase {
    const char* name;
    // May be empty, for the cases where nothing has been sent yet; the test looks before calling
    // it, as calling an empty std::function throws.
    std::function<void(Sender&)> setup;
    Bytes input;
    std::vector<std::string> lines;
    bool sticky; // the parser stays in its error state
};

class KermitFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(KermitFailureTest, FailsWithItsLogLine) {
    const FailureCase& c = GetParam();
    run([&](LogCapture& capture) {
        Sender sender;
        if(c.setup) {
            c.setup(sender);
        }
        // Drops what the setup logged, so that the comparison covers the lines of the failing
        // input alone.
        capture.clear();
        EXPECT_FALSE(sender.feed(c.input));
        EXPECT_EQ(log_lines(capture), c.lines);
        capture.clear();
        Bytes next = kermit_test::ack(0, kInit);
        if(c.sticky) {
            EXPECT_FALSE(sender.feed(next));
            // A valid packet of many bytes yields just this one pair of lines, so the feed gives
            // up at its first refused byte.
            EXPECT_EQ(log_lines(capture), (std::vector<std::string>{"E Error state", "E Invalid state: 0"}));
        }
    });
}

auto started = [](Sender& s) { ASSERT_TRUE(s.start()); };
// Leaves the file header, number 1, waiting for its answer; hence numbers 0 and 2 are both out of
// sequence in the cases below.
auto past_init = [](Sender& s) {
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.feed(kermit_test::ack(0, kInit)));
};
// With the empty source the packets are S, F, Z and B, numbered 0 to 3. An acknowledgement of 3
// therefore still has the expected number and is refused for the state instead.
auto done = [](Sender& s) { ASSERT_TRUE(s.run_to_end(kInit)); };

// Length bytes are read as the value minus 32: 0x22 gives 2, 0x7F gives 95, and 0x01 wraps in
// eight bits to 225. In CrInsideData the length 0x26 means 6, which leaves three data bytes, so
// the CR after 'a' comes too early. Errors in the packet's framing are sticky; a well-formed
// packet that is refused for its number, type or state leaves the parser usable.
INSTANTIATE_TEST_SUITE_P(
    Answers,
    KermitFailureTest,
    testing::Values(
        FailureCase{"LengthTwo", started, {0x01, 0x22}, {"E Invalid packet length: 2 < 3"}, true},
        FailureCase{"LengthZero", started, {0x01, 0x20}, {"E Invalid packet length: 0 < 3"}, true},
        FailureCase{"LengthAboveMaximum", started, {0x01, 0x7F}, {"E Invalid packet length: 95 > 94"}, true},
        // unchar of a control character wraps around.
        FailureCase{"LengthControlCharacter", started, {0x01, 0x01}, {"E Invalid packet length: 225 > 94"}, true},
        FailureCase{"BadEnd", started, {0x01, 0x23, 0x20, 'Y', 0x29, 'x'}, {"E Invalid end of packet"}, true},
        FailureCase{
            "CrInsideData",
            started,
            {0x01, 0x26, 0x20, 'Y', 'a', 0x0D},
            {"E Unexpected end of line in packet data"},
            true},
        FailureCase{"EarlierSequence", past_init, kermit_test::ack(0), {"E Broken sequencing"}, false},
        FailureCase{"LaterSequence", past_init, kermit_test::ack(2), {"E Broken sequencing"}, false},
        FailureCase{"NakOfAnEarlierPacket", past_init, kermit_test::nak(0), {"E Broken sequencing"}, false},
        FailureCase{
            "ErrorPacket",
            started,
            kermit_test::packet(0, 'E', {'n', 'o'}),
            {"E Unsupported packet type: 'E' (45h)"},
            false},
        // Nothing sent yet: the expected sequence number is 63.
        FailureCase{
            "NakBeforeAnything", nullptr, kermit_test::nak(63), {"E NAK received with no packet to retransmit"}, false},
        FailureCase{"AckBeforeAnything", nullptr, kermit_test::ack(63), {"E Invalid state for ACK packet: 0"}, false},
        FailureCase{"AckAfterTheEnd", done, kermit_test::ack(3), {"E Invalid state for ACK packet: 6"}, false}
    ),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); }
);

// Receivers answer Send-Init with as many fields as they know (22 is
// common): 13 or more are read by position.
struct InitAckCase {
    const char* name;
    Bytes parameters;
    bool accepted;
    // Separate from `accepted`, because an answer with too few fields makes the feed fail although
    // the file header goes out.
    bool file_header_sent;
    std::string line;
    // Half of the extended length less its check byte, rounded down: (9024 - 1) / 2 = 4511 and
    // (4000 - 1) / 2 = 1999.
    size_t read_chunk; // of the first data packet
};

class KermitInitAckTest : public testing::TestWithParam<InitAckCase> {};

TEST_P(KermitInitAckTest, AdoptsTheReceiversLengths) {
    const InitAckCase& c = GetParam();
    run([&](LogCapture& capture) {
        // Longer than the largest read, so the first one is filled completely; and 'x' needs no
        // prefix, so the data size below equals the number of bytes read.
        Sender sender(Bytes(10000, 'x'));
        ASSERT_TRUE(sender.start());
        EXPECT_EQ(sender.feed(kermit_test::ack(0, c.parameters)), c.accepted);
        EXPECT_EQ(log_lines(capture), std::vector<std::string>{c.line});
        ASSERT_EQ(sender.sent.size(), c.file_header_sent ? 2u : 1u);
        if(!c.file_header_sent) {
            return;
        }
        EXPECT_EQ(sender.last().type, 'F');
        sender.feed(kermit_test::ack(1));
        EXPECT_EQ(sender.read_chunk, c.read_chunk);
        EXPECT_EQ(sender.last().data.size(), c.read_chunk);
    });
}

// The shortest usable lengths follow from the packets: the ten-character file name needs 10 + 3 =
// 13 in a normal packet, so 9 is refused, and one prefixed byte with its check needs 3 in an
// extended packet, so 2 is refused.
INSTANTIATE_TEST_SUITE_P(
    Parameters,
    KermitInitAckTest,
    testing::Values(
        InitAckCase{
            "Thirteen",
            kermit_test::init_parameters(94, 9024),
            true,
            true,
            "I Established max len: 94, max ext len: 9024",
            4511},
        InitAckCase{
            "TwentyTwo",
            kermit_test::init_parameters(90, 4000, 9),
            true,
            true,
            "I Established max len: 90, max ext len: 4000",
            1999},
        // Fewer than 13 fails, with the file header still sent and the
        // offered lengths kept.
        InitAckCase{
            "Nine",
            Bytes{'~', '%', ' ', '@', '-', '#', 'Y', '1', '~'},
            false,
            true,
            "E Invalid ACK packet size: 9",
            4511},
        InitAckCase{"Empty", Bytes{}, false, true, "E Invalid ACK packet size: 0", 4511},
        // Never more than this side offered.
        InitAckCase{
            "AboveTheOffer",
            [] {
                Bytes p = kermit_test::init_parameters(94, 9024);
                // 0xF0 reads as 240 - 32 = 208, far above 94. The same value in both extended
                // digits would give 208 * 95 + 208 = 19968, and the sender must cut these down to
                // 94 and 9024.
                p[0] = 0xF0;
                p[11] = 0xF0;
                p[12] = 0xF0;
                return p;
            }(),
            true,
            true,
            "I Established max len: 94, max ext len: 9024",
            4511},
        // Lengths that cannot carry the file header or one encoded byte.
        InitAckCase{
            "NormalTooShort",
            kermit_test::init_parameters(9, 9024),
            false,
            false,
            "E Unusable receiver lengths: max len 9, max ext len 9024",
            0},
        InitAckCase{
            "ExtendedTooShort",
            kermit_test::init_parameters(94, 2),
            false,
            false,
            "E Unusable receiver lengths: max len 94, max ext len 2",
            0},
        InitAckCase{
            "ControlCharacters",
            [] {
                Bytes p = kermit_test::init_parameters(94, 9024);
                // Below 32, so not a valid digit. The expected log shows an extended length of 0:
                // these fields do not wrap to a large number the way a packet's length byte does.
                p[11] = 0x05;
                p[12] = 0x05;
                return p;
            }(),
            false,
            false,
            "E Unusable receiver lengths: max len 94, max ext len 0",
            0}
    ),
    [](const testing::TestParamInfo<InitAckCase>& info) { return std::string(info.param.name); }
);

// A link that cannot take a whole packet fails the step, and the packet is
// not kept for a retransmission.
TEST(KermitLink, ShortSendFails) {
    run([](LogCapture& capture) {
        Sender sender;
        sender.send_shortfall = 1;
        EXPECT_FALSE(sender.start());
        capture.clear();
        // The NAK carries the number of the packet that failed to go out. It passes the sequence
        // check and is refused only because no packet was kept.
        EXPECT_FALSE(sender.feed(kermit_test::nak(0)));
        EXPECT_EQ(log_lines(capture), std::vector<std::string>{"E NAK received with no packet to retransmit"});
    });
}

// A read error ends the transfer instead of passing for the end of the file.
TEST(KermitLink, ReadErrorFails) {
    run([](LogCapture& capture) {
        Sender sender(Bytes(100, 'a'));
        // Takes effect at the first read, which comes with the acknowledgement of the file header;
        // the start and the first answer therefore still succeed.
        sender.read_result = -1;
        ASSERT_TRUE(sender.start());
        ASSERT_TRUE(sender.feed(kermit_test::ack(0, kInit)));
        EXPECT_FALSE(sender.feed(kermit_test::ack(1)));
        // Neither a data packet nor an end-of-file packet follows the failed read, so the receiver
        // cannot mistake a cut file for a complete one.
        EXPECT_EQ(sender.last().type, 'F');
        EXPECT_EQ(log_lines(capture).back(), "E Source read failed");
        // A failed transfer still counts as active, so the caller has to go by the result of the
        // feed and not wait for the active flag to drop.
        EXPECT_TRUE(kermit_is_active(sender.get()));
    });
}

// Reset leaves a transfer anywhere, even a failed parser, and starts over
// at sequence 0 with the offered lengths.
TEST(KermitReset, StartsOver) {
    run([](LogCapture&) {
        Sender sender(Bytes(10, 'a'));
        ASSERT_TRUE(sender.start());
        // Small but usable lengths, different from the offer, so the reset has something to undo.
        ASSERT_TRUE(sender.feed(kermit_test::ack(0, kermit_test::init_parameters(50, 100))));
        // A length of 1 is below the minimum of 3 and puts the parser into its sticky error state.
        EXPECT_FALSE(sender.feed(Bytes{0x01, 0x21}));
        kermit_reset_state(sender.get());
        // True although nothing has been started since the reset: active means not finished, and
        // does not tell a waiting sender from one in the middle of a transfer.
        EXPECT_TRUE(kermit_is_active(sender.get()));
        // Makes sent[0] below the first packet of the new transfer.
        sender.sent.clear();
        ASSERT_TRUE(sender.run_to_end(kInit));
        EXPECT_EQ(kermit_test::parse(sender.sent[0]).seq, 0);
        // S, F, one data packet, Z and B. The file header was never acknowledged before the reset,
        // so the source had not been read and its ten bytes are still there.
        EXPECT_EQ(sender.sent.size(), 5u);
    });
}

struct MisuseCase {
    const char* name;
    std::function<void(Sender&)> misuse;
};

class KermitDeathTest : public testing::TestWithParam<MisuseCase> {};

TEST_P(KermitDeathTest, StopsTheSystem) {
    const MisuseCase& c = GetParam();
    // The call runs in a child process, which must end with status 2 and print the message; if the
    // misuse returns normally, the test fails.
    EXPECT_EXIT(
        vorn_scenario_run([&] {
            // The expected text is matched against the child's stderr, so the log has to be sent
            // there before the misuse.
            log_to_stderr_visible();
            Sender sender;
            c.misuse(sender);
        }),
        testing::ExitedWithCode(2),
        "vorn_check failed"
    );
}

// The cases break one rule at a time: FeedNothing has a valid pointer with size 0, FeedNull a null
// pointer with size 1. A timeout of 95 is one above 94, the largest value that tochar turns into a
// printable character.
INSTANTIATE_TEST_SUITE_P(
    Calls,
    KermitDeathTest,
    testing::Values(
        MisuseCase{
            "StartTwice",
            [](Sender& s) {
                s.start();
                s.start();
            }},
        MisuseCase{"TimeoutTooLong", [](Sender& s) { kermit_start(s.get(), 95); }},
        MisuseCase{
            "FeedNothing",
            [](Sender& s) { kermit_feed_serial_data(s.get(), reinterpret_cast<const uint8_t*>("x"), 0); }},
        MisuseCase{"FeedNull", [](Sender& s) { kermit_feed_serial_data(s.get(), nullptr, 1); }}
    ),
    [](const testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.name); }
);

} // namespace
