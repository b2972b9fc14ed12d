/*
 * Receives one file over Kermit, a byte at a time. siwx917_kermit_rx_feed assembles a packet field
 * by field; an intact one goes to process, which checks its sequence number, acts on its type and
 * answers, while an unreadable one goes to drop, which asks for it again. Replies pass through
 * answer, which keeps a copy in last_answer for lost replies and timeouts. The expected sequence
 * number moves on only when a packet is accepted, so repeated data is not stored twice. Progress,
 * counters and the file itself land in the caller's session.
 */
#include <sim/siwx917/siwx917_kermit_rx.h>

#include <string>
#include <vector>

namespace {

constexpr uint8_t kMark = 0x01;
constexpr uint8_t kCr = 0x0D;
constexpr uint32_t kNormalMax = 94; /* the longest normal packet's LEN */
constexpr uint32_t kExtMax = 9024;
constexpr uint32_t kDefaultTimeoutS = 5;
constexpr uint32_t kMaxTimeouts = 5;
constexpr uint8_t kCapasLongPackets = 2;

uint8_t tochar(uint32_t value) {
    return static_cast<uint8_t>(value + 32);
}
// A character below 32 would wrap to a huge number, so callers check the range first.
uint32_t unchar(uint8_t c) {
    return static_cast<uint32_t>(c) - 32;
}
bool printable(uint8_t c) {
    return c >= 0x20 && c != 0x7F;
}
// Folds bits 6 and 7 of the sum into the low six bits. A sum of 200 gives (200 + 3) & 63 = 11,
// sent as '+'.
uint8_t block_check(uint32_t sum) {
    return tochar((sum + ((sum >> 6) & 3)) & 63);
}

enum class Field { Mark, Len, Seq, Type, LenX1, LenX2, HeaderCheck, Data, Check };

} // namespace

struct Siwx917KermitRx {
    Siwx917KermitRxConfig config;
    Siwx917KermitRxSend send;
    void* context;
    Siwx917Session* session;
    Siwx917KermitRxStatus status = Siwx917KermitRxReceiving;

    /* Negotiated from the sender's Send-Init. */
    bool initialised = false;
    uint8_t qctl = '#';
    uint8_t eol = kCr;
    uint32_t npad = 0;
    uint8_t padc = 0;
    uint32_t timeout_s = kDefaultTimeoutS;

    /* The packet being parsed. */
    Field field = Field::Mark;
    bool extended = false;
    // Runs from LEN up to the last data byte; the mark and the final check stay out.
    uint32_t sum = 0;
    uint32_t data_length = 0;
    uint32_t lenx1 = 0;
    uint8_t seq = 0;
    uint8_t type = 0;
    std::vector<uint8_t> data;

    uint8_t expected = 0; /* sequence number of the next new packet */
    bool in_file = false;
    // Set only by the deliberate NAKs of nak_every; those sent by drop leave it alone.
    bool naked_expected = false; /* the expected packet got its NAK already */
    uint32_t new_packets = 0;
    uint32_t new_answers = 0;
    uint32_t timeouts_in_row = 0;
    std::vector<uint8_t> last_answer;
};

namespace {

void transmit(Siwx917KermitRx* rx, const std::vector<uint8_t>& packet) {
    // Padding is added at each sending and is not part of last_answer, so a resend is padded once,
    // not twice.
    std::vector<uint8_t> bytes(rx->npad, rx->padc);
    bytes.insert(bytes.end(), packet.begin(), packet.end());
    rx->send(rx->context, bytes.data(), bytes.size());
}

/* A normal packet; a new answer becomes the last answer, and every
 * corrupt_every-th goes out with its block check off by one. */
void answer(Siwx917KermitRx* rx, uint8_t type, uint8_t seq, const std::vector<uint8_t>& data) {
    // LEN counts the sequence number, type and check besides the data, hence the 3. An empty 'Y'
    // with sequence 0 is the mark, '#', a blank, 'Y', '>' and the terminator: 35 + 32 + 89 = 156
    // gives check value 30.
    std::vector<uint8_t> packet = {kMark, tochar(static_cast<uint32_t>(data.size()) + 3), tochar(seq), type};
    packet.insert(packet.end(), data.begin(), data.end());
    uint32_t sum = 0;
    for(size_t i = 1; i < packet.size(); i++) {
        sum += packet[i];
    }
    uint8_t check = block_check(sum);
    packet.push_back(check);
    packet.push_back(rx->eol);
    // Copied before the check is spoiled, so a resend of this answer goes out intact.
    rx->last_answer = packet;
    rx->new_answers++;
    if(rx->config.corrupt_every && rx->new_answers % rx->config.corrupt_every == 0) {
        packet[packet.size() - 2] = tochar((unchar(check) + 1) & 63);
        rx->session->corrupted_sent++;
    }
    transmit(rx, packet);
}

void nak(Siwx917KermitRx* rx, uint8_t seq) {
    rx->session->naks_sent++;
    answer(rx, 'N', seq, {});
}

Siwx917KermitRxStatus fail(Siwx917KermitRx* rx, const char* message) {
    std::string text(message);
    answer(rx, 'E', rx->expected, std::vector<uint8_t>(text.begin(), text.end()));
    rx->session->transfer_aborted = true;
    rx->status = Siwx917KermitRxAborted;
    return rx->status;
}

/* Undoes control prefixing; false for a prefix at the end. */
bool decode(const Siwx917KermitRx* rx, const std::vector<uint8_t>& data, std::vector<uint8_t>* out) {
    for(size_t i = 0; i < data.size(); i++) {
        uint8_t c = data[i];
        if(c == rx->qctl) {
            if(++i == data.size()) {
                return false;
            }
            c = data[i];
            // Only 0x3F to 0x5F stand for control characters, whatever the top bit: with prefix
            // '#', "#M" becomes 0x0D and "#?" becomes 0x7F. Other characters are literal, so "##"
            // is a single '#'.
            uint8_t low = c & 0x7F;
            if(low >= 0x3F && low <= 0x5F) {
                c ^= 0x40;
            }
        }
        out->push_back(c);
    }
    return true;
}

/* Takes the sender's parameters and answers with ours. */
void send_init(Siwx917KermitRx* rx) {
    const std::vector<uint8_t>& p = rx->data;
    // A short Send-Init is allowed: a parameter past its end reads as -1, which fails the tests
    // below and keeps the default.
    auto field = [&](size_t i) -> int32_t { return i < p.size() ? p[i] : -1; };
    // A blank means zero seconds, so the 5 s default stays, while the session records the 0.
    if(field(1) > 0x20) {
        rx->timeout_s = unchar(static_cast<uint8_t>(field(1)));
    }
    if(field(2) >= 0x20) {
        rx->npad = unchar(static_cast<uint8_t>(field(2)));
    }
    if(field(3) >= 0) {
        rx->padc = static_cast<uint8_t>(field(3) ^ 0x40);
    }
    if(field(4) > 0x20) {
        rx->eol = static_cast<uint8_t>(unchar(static_cast<uint8_t>(field(4))));
    }
    /* A prefix is a printable character other than the blank. */
    if(field(5) > 0x20 && field(5) != 0x7F) {
        rx->qctl = static_cast<uint8_t>(field(5));
    }
    rx->session->sender_timeout_s = field(1) >= 0x20 ? unchar(static_cast<uint8_t>(field(1))) : 0;
    rx->session->transfer_started = true;
    rx->initialised = true;
    // Sent as two base-95 digits: 9024 is 94 * 95 + 94, the most they can hold. The answer already
    // uses the sender's padding and terminator, set above.
    uint32_t maxlx = rx->config.max_ext_length;
    std::vector<uint8_t> ours = {
        tochar(kNormalMax),
        tochar(kDefaultTimeoutS),
        tochar(0),
        0x40,
        tochar(kCr),
        '#',
        'N',
        '1',
        ' ',
        tochar(kCapasLongPackets),
        tochar(0),
        tochar(maxlx / 95),
        tochar(maxlx % 95),
    };
    answer(rx, 'Y', rx->seq, ours);
}

Siwx917KermitRxStatus process(Siwx917KermitRx* rx) {
    Siwx917Session* session = rx->session;
    session->packets++;
    rx->timeouts_in_row = 0;
    // Tested before the sequence number, so an error packet ends the transfer whatever number it
    // carries.
    if(rx->type == 'E') {
        session->transfer_aborted = true;
        rx->status = Siwx917KermitRxAborted;
        return rx->status;
    }
    // Numbers run modulo 64: with 0 expected, 63 is the previous packet and gets the last answer
    // again. Other numbers are dropped without a reply.
    if(rx->seq != rx->expected) {
        /* Our answer to the previous packet was lost. */
        if(rx->seq == ((rx->expected + 63) & 63) && !rx->last_answer.empty()) {
            transmit(rx, rx->last_answer);
        }
        return rx->status;
    }
    // naked_expected is tested before the count goes up, so a resend is neither counted nor
    // refused again. With nak_every 3, packets 1 and 2 pass, 3 is refused once, and its resend is
    // taken.
    if(rx->config.nak_every && !rx->naked_expected && ++rx->new_packets % rx->config.nak_every == 0) {
        rx->naked_expected = true;
        nak(rx, rx->seq);
        return rx->status;
    }
    if(!rx->initialised && rx->type != 'S') {
        return fail(rx, "Send-Init expected");
    }
    switch(rx->type) {
    case 'S':
        if(rx->initialised) {
            return fail(rx, "Unexpected Send-Init");
        }
        send_init(rx);
        break;
    case 'F': {
        std::vector<uint8_t> name;
        if(!decode(rx, rx->data, &name)) {
            return fail(rx, "Bad prefix");
        }
        session->file_name.assign(name.begin(), name.end());
        // A second file header discards the first file's data; the record holds the latest file.
        session->image.clear();
        rx->in_file = true;
        answer(rx, 'Y', rx->seq, {});
        break;
    }
    case 'A':
        answer(rx, 'Y', rx->seq, {});
        break;
    case 'D':
        if(!rx->in_file) {
            return fail(rx, "Data outside a file");
        }
        if(!decode(rx, rx->data, &session->image)) {
            return fail(rx, "Bad prefix");
        }
        answer(rx, 'Y', rx->seq, {});
        break;
    case 'Z':
        rx->in_file = false;
        answer(rx, 'Y', rx->seq, {});
        break;
    case 'B':
        answer(rx, 'Y', rx->seq, {});
        session->transfer_complete = true;
        rx->status = Siwx917KermitRxComplete;
        break;
    default:
        return fail(rx, "Unsupported packet type");
    }
    // Reached only by accepted packets; a refused one leaves the number as it was, so its resend
    // still matches.
    rx->expected = (rx->expected + 1) & 63;
    rx->naked_expected = false;
    return rx->status;
}

/* A packet that cannot be read: NAK the one expected. */
void drop(Siwx917KermitRx* rx) {
    rx->session->bad_packets++;
    // The rest of the bad packet is then skipped, up to the next mark.
    rx->field = Field::Mark;
    nak(rx, rx->expected);
}

} // namespace

Siwx917KermitRx* siwx917_kermit_rx_alloc(
    const Siwx917KermitRxConfig* config, Siwx917KermitRxSend send, void* context, Siwx917Session* session
) {
    Siwx917KermitRx* rx = new Siwx917KermitRx;
    // Copied, so the caller's structure need not live on.
    rx->config = *config;
    // Keeps both base-95 digits of the offer within 0 to 94.
    if(rx->config.max_ext_length > kExtMax) {
        rx->config.max_ext_length = kExtMax;
    }
    if(rx->config.max_ext_length < 95) {
        rx->config.max_ext_length = 95;
    }
    rx->send = send;
    rx->context = context;
    rx->session = session;
    return rx;
}

void siwx917_kermit_rx_free(Siwx917KermitRx* rx) {
    delete rx;
}

Siwx917KermitRxStatus siwx917_kermit_rx_feed(Siwx917KermitRx* rx, uint8_t c) {
    if(rx->status != Siwx917KermitRxReceiving) {
        return rx->status;
    }
    /* A mark anywhere starts a packet anew. */
    if(c == kMark) {
        // An abandoned packet is counted but not NAKed, since the new one will draw its own
        // answer.
        if(rx->field != Field::Mark) {
            rx->session->bad_packets++;
        }
        rx->field = Field::Len;
        return rx->status;
    }
    if(rx->field == Field::Mark) {
        return rx->status;
    }
    /* The length is known, so data may hold any byte but the mark (some
     * senders leave harmless control characters unprefixed); the other
     * fields are printable. */
    if(rx->field != Field::Data && !printable(c)) {
        drop(rx);
        return rx->status;
    }
    if(rx->field != Field::Check) {
        rx->sum += c;
    }
    switch(rx->field) {
    case Field::Mark:
        break;
    case Field::Len: {
        uint32_t len = unchar(c);
        rx->sum = c;
        rx->data.clear();
        rx->extended = len == 0;
        // LEN 0 marks an extended packet and 3 a normal one without data; 1 and 2 could not even
        // cover sequence number, type and check.
        if(!rx->extended && len < 3) {
            drop(rx);
            break;
        }
        rx->data_length = rx->extended ? 0 : len - 3;
        rx->field = Field::Seq;
        break;
    }
    case Field::Seq:
        rx->seq = static_cast<uint8_t>(unchar(c) & 63);
        rx->field = Field::Type;
        break;
    case Field::Type:
        rx->type = c;
        rx->field = rx->extended ? Field::LenX1 : rx->data_length ? Field::Data : Field::Check;
        break;
    case Field::LenX1:
        rx->lenx1 = unchar(c);
        rx->field = Field::LenX2;
        break;
    case Field::LenX2: {
        /* LENX counts the data and the block check. */
        uint32_t lenx = rx->lenx1 * 95 + unchar(c);
        // LENX digits 10 and 50 make 1000, which is 999 data bytes and the check.
        if(lenx < 1 || lenx > rx->config.max_ext_length) {
            drop(rx);
            break;
        }
        rx->data_length = lenx - 1;
        rx->field = Field::HeaderCheck;
        break;
    }
    case Field::HeaderCheck:
        // The sum already includes this character, as the final check needs, so it is taken out
        // for the comparison. Testing here keeps a garbled length from swallowing the packets that
        // follow.
        if(block_check(rx->sum - c) != c) {
            drop(rx);
            break;
        }
        rx->field = rx->data_length ? Field::Data : Field::Check;
        break;
    case Field::Data:
        rx->data.push_back(c);
        if(rx->data.size() == rx->data_length) {
            rx->field = Field::Check;
        }
        break;
    case Field::Check:
        // Back to Mark before the check is judged, so the packet's terminator is skipped as noise
        // between packets.
        rx->field = Field::Mark;
        if(block_check(rx->sum) != c) {
            drop(rx);
            break;
        }
        return process(rx);
    }
    return rx->status;
}

Siwx917KermitRxStatus siwx917_kermit_rx_timeout(Siwx917KermitRx* rx) {
    if(rx->status != Siwx917KermitRxReceiving) {
        return rx->status;
    }
    rx->session->timeouts++;
    // Four timeouts in a row bring a resend and the fifth gives up. Only an intact packet resets
    // the count; stray bytes and bad packets do not.
    if(++rx->timeouts_in_row >= kMaxTimeouts) {
        return fail(rx, "Too many timeouts");
    }
    if(rx->last_answer.empty()) {
        nak(rx, rx->expected);
    } else {
        transmit(rx, rx->last_answer);
    }
    return rx->status;
}

uint32_t siwx917_kermit_rx_timeout_ms(const Siwx917KermitRx* rx) {
    return rx->timeout_s * 1000u;
}
