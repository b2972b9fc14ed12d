#include <updater/helpers/kermit.h>

#include <stdlib.h>
#include <string.h>

#include <vorn/core/check.h>
#include <vorn/core/log.h>

#define TAG "Kermit"

#define KERMIT_SOH 0x01u
#define KERMIT_CR 0x0Du
#define KERMIT_QCTL '#'
#define KERMIT_SEQ_MODULO 64u
#define KERMIT_MAX_TIMEOUT 94u

/* What this side offers: data bytes of a normal and of an extended packet. */
#define KERMIT_MAX_PACKET_LENGTH 94u
#define KERMIT_MAX_EXT_PACKET_LENGTH 9024u

#define KERMIT_INIT_PARAMETERS 13u
#define KERMIT_CAPAS_LONG_PACKETS 2u

/* The receiver never learns the source's name. */
#define KERMIT_FILE_NAME "FIRMWA.RPS"

static uint8_t tochar(uint32_t x) {
    return static_cast<uint8_t>(x + 32u);
}

static uint8_t unchar(uint8_t c) {
    return static_cast<uint8_t>(c - 32u);
}

static uint8_t ctl(uint8_t c) {
    return static_cast<uint8_t>(c ^ 64u);
}

typedef struct {
    uint8_t mark;
    uint8_t length;
    uint8_t seq;
    uint8_t type;
} KermitPacketHeader;

typedef struct {
    uint8_t mark;
    uint8_t blank;
    uint8_t seq;
    uint8_t type;
    uint8_t length1;
    uint8_t length2;
    uint8_t header_checksum;
} KermitPacketExtHeader;

typedef struct {
    uint8_t checksum;
    uint8_t end;
} KermitPacketFooter;

typedef struct {
    uint8_t maxl;
    uint8_t timo;
    uint8_t npad;
    uint8_t padc;
    uint8_t eol;
    uint8_t qctl;
    uint8_t ebq;
    uint8_t bct;
    uint8_t rpt;
    uint8_t capas;
    uint8_t wslots;
    uint8_t maxlx1;
    uint8_t maxlx2;
} KermitInitPacket;

static_assert(sizeof(KermitPacketHeader) == 4, "packet header layout");
static_assert(sizeof(KermitPacketExtHeader) == 7, "extended header layout");
static_assert(sizeof(KermitPacketFooter) == 2, "packet footer layout");
static_assert(sizeof(KermitInitPacket) == KERMIT_INIT_PARAMETERS, "Send-Init layout");

typedef struct {
    uint8_t* data; /* NULL when sz is 0 */
    int32_t sz;
} KermitPacket;

typedef enum {
    KermitPacketStateError = 0,
    KermitPacketStateWaitMark = 1,
    KermitPacketStateWaitLen = 2,
    KermitPacketStateWaitSeq = 3,
    KermitPacketStateWaitType = 4,
    KermitPacketStateWaitContents = 5,
    KermitPacketStateWaitChecksum = 6,
    KermitPacketStateWaitEnd = 7,
} KermitPacketState;

typedef struct {
    KermitPacket* contents;
    uint8_t type;
    KermitPacketState state;
    uint8_t seq;
    uint8_t len; /* data bytes still expected */
    uint32_t sum;
    uint8_t checksum;
} KermitRx;

typedef enum {
    KermitFileTransferStateIdle = 0,
    KermitFileTransferStateSyncParams = 1,
    KermitFileTransferStateSendFileName = 2,
    KermitFileTransferStateSendFileData = 3,
    KermitFileTransferStateSendFileEof = 4,
    KermitFileTransferStateSendBreak = 5,
    KermitFileTransferStateDone = 6,
} KermitFileTransferState;

struct Kermit {
    uint32_t max_packet_length;
    uint32_t max_ext_packet_length;
    uint8_t seq_counter;
    const KermitIo* io;
    void* io_context;
    KermitRx rx;
    KermitPacket* last_packet;
    KermitFileTransferState file_transfer_state;
};

uint8_t kermit_checksum(uint32_t sum) {
    return tochar((sum + ((sum >> 6) & 3u)) & 63u);
}

static uint32_t kermit_sum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for(size_t i = 0; i < size; i++) {
        sum += data[i];
    }
    return sum;
}

static KermitPacket* kermit_packet_alloc(size_t size) {
    KermitPacket* packet = static_cast<KermitPacket*>(calloc(1, sizeof(KermitPacket)));
    if(size > 0) {
        packet->data = static_cast<uint8_t*>(malloc(size));
    }
    packet->sz = static_cast<int32_t>(size);
    return packet;
}

static void kermit_packet_free(KermitPacket* packet) {
    if(packet != nullptr) {
        free(packet->data);
        free(packet);
    }
}

static uint8_t kermit_take_seq(Kermit* kermit) {
    uint8_t seq = kermit->seq_counter;
    kermit->seq_counter = static_cast<uint8_t>((seq + 1u) % KERMIT_SEQ_MODULO);
    return seq;
}

static KermitPacket* kermit_create_packet(Kermit* kermit, KermitPacketType type, const uint8_t* data, size_t size) {
    vorn_check(size == 0 || data != nullptr);
    vorn_check(size <= kermit->max_packet_length);
    KermitPacket* packet = kermit_packet_alloc(sizeof(KermitPacketHeader) + size + sizeof(KermitPacketFooter));
    KermitPacketHeader* header = reinterpret_cast<KermitPacketHeader*>(packet->data);
    header->mark = KERMIT_SOH;
    header->length = tochar(static_cast<uint32_t>(size) + 3u);
    header->seq = tochar(kermit_take_seq(kermit));
    header->type = static_cast<uint8_t>(type);
    if(size > 0) {
        memcpy(packet->data + sizeof(KermitPacketHeader), data, size);
    }
    KermitPacketFooter* footer =
        reinterpret_cast<KermitPacketFooter*>(packet->data + sizeof(KermitPacketHeader) + size);
    footer->checksum = kermit_checksum(kermit_sum(packet->data + 1, sizeof(KermitPacketHeader) - 1 + size));
    footer->end = KERMIT_CR;
    return packet;
}

static KermitPacket* kermit_create_ext_packet(Kermit* kermit, KermitPacketType type, const uint8_t* data, size_t size) {
    vorn_check(size > 0 && data != nullptr);
    /* The receiver's limit counts the check byte too. */
    vorn_check(size < kermit->max_ext_packet_length);
    KermitPacket* packet = kermit_packet_alloc(sizeof(KermitPacketExtHeader) + size + sizeof(KermitPacketFooter));
    KermitPacketExtHeader* header = reinterpret_cast<KermitPacketExtHeader*>(packet->data);
    header->mark = KERMIT_SOH;
    header->blank = tochar(0);
    header->seq = tochar(kermit_take_seq(kermit));
    header->type = static_cast<uint8_t>(type);
    /* The length counts the data and the check byte. */
    header->length1 = tochar(static_cast<uint32_t>(size + 1) / 95u);
    header->length2 = tochar(static_cast<uint32_t>(size + 1) % 95u);
    header->header_checksum = kermit_checksum(kermit_sum(packet->data + 1, 5));
    memcpy(packet->data + sizeof(KermitPacketExtHeader), data, size);
    KermitPacketFooter* footer =
        reinterpret_cast<KermitPacketFooter*>(packet->data + sizeof(KermitPacketExtHeader) + size);
    footer->checksum = kermit_checksum(kermit_sum(packet->data + 1, sizeof(KermitPacketExtHeader) - 1 + size));
    footer->end = KERMIT_CR;
    return packet;
}

static bool kermit_transmit(Kermit* kermit, const KermitPacket* packet) {
    int32_t sent = kermit->io->comms_send(kermit->io_context, packet->data, static_cast<size_t>(packet->sz));
    return sent == packet->sz;
}

/* A sent packet becomes the one kept for retransmission. */
static bool kermit_send_packet(Kermit* kermit, KermitPacket* packet) {
    if(!kermit_transmit(kermit, packet)) {
        kermit_packet_free(packet);
        return false;
    }
    kermit_packet_free(kermit->last_packet);
    kermit->last_packet = packet;
    return true;
}

static bool kermit_send_normal(Kermit* kermit, KermitPacketType type, const uint8_t* data, size_t size) {
    return kermit_send_packet(kermit, kermit_create_packet(kermit, type, data, size));
}

/* Control prefixing only: C0, C1 and DEL go as '#' and the byte XOR 0x40, '#'
 * is doubled, everything else (0xFF included) goes as it is. */
static size_t kermit_encode(const uint8_t* raw, size_t size, uint8_t* encoded) {
    size_t out = 0;
    for(size_t i = 0; i < size; i++) {
        uint8_t c = raw[i];
        if((c & 0x60u) == 0 || c == 0x7Fu) {
            encoded[out++] = KERMIT_QCTL;
            encoded[out++] = ctl(c);
        } else if(c == KERMIT_QCTL) {
            encoded[out++] = KERMIT_QCTL;
            encoded[out++] = KERMIT_QCTL;
        } else {
            encoded[out++] = c;
        }
    }
    return out;
}

static bool kermit_encode_file_data_packet(Kermit* kermit) {
    vorn_check(kermit->file_transfer_state == KermitFileTransferStateSendFileData);
    vorn_check(kermit->max_ext_packet_length > 2);
    /* Every byte encodes into at most two, and the packet's length field
     * counts the data and the check byte: the encoded data must stay below
     * the receiver's limit (9024 itself would need an unencodable length). */
    const size_t encoded_max = kermit->max_ext_packet_length - 1;
    const size_t raw_size = encoded_max / 2;
    uint8_t* raw = static_cast<uint8_t*>(malloc(raw_size));
    uint8_t* encoded = static_cast<uint8_t*>(malloc(encoded_max));
    int32_t read = kermit->io->src_file_read(kermit->io_context, raw, raw_size);
    vorn_check(read <= static_cast<int32_t>(raw_size));
    if(read < 0) {
        free(encoded);
        free(raw);
        VORN_LOG_E(TAG, "Source read failed");
        return false;
    }
    if(read == 0) {
        free(encoded);
        free(raw);
        VORN_LOG_I(TAG, "EOF packet");
        kermit->file_transfer_state = KermitFileTransferStateSendFileEof;
        return kermit_send_normal(kermit, KermitPacketTypeEof, nullptr, 0);
    }
    size_t size = kermit_encode(raw, static_cast<size_t>(read), encoded);
    KermitPacket* packet = kermit_create_ext_packet(kermit, KermitPacketTypeData, encoded, size);
    free(encoded);
    free(raw);
    return kermit_send_packet(kermit, packet);
}

/* A parameter character as a count; anything below the printable range
 * counts as 0. */
static uint32_t kermit_param(uint8_t c) {
    return c >= 32u ? unchar(c) : 0u;
}

/* Adopts the receiver's lengths from its Send-Init acknowledgement: MAXL
 * first, MAXLX1 and MAXLX2 12th and 13th; further fields are ignored. The
 * lengths never exceed what this side offered, and lengths too small for
 * the file header or for one encoded byte are refused. */
static bool kermit_adopt_parameters(Kermit* kermit, const KermitPacket* ack) {
    if(ack->sz < static_cast<int32_t>(KERMIT_INIT_PARAMETERS)) {
        VORN_LOG_E(TAG, "Invalid ACK packet size: %ld", static_cast<long>(ack->sz));
        return false;
    }
    const KermitInitPacket* init = reinterpret_cast<const KermitInitPacket*>(ack->data);
    uint32_t max_len = kermit_param(init->maxl);
    uint32_t max_ext_len = kermit_param(init->maxlx1) * 95u + kermit_param(init->maxlx2);
    max_len = max_len < KERMIT_MAX_PACKET_LENGTH ? max_len : KERMIT_MAX_PACKET_LENGTH;
    max_ext_len = max_ext_len < KERMIT_MAX_EXT_PACKET_LENGTH ? max_ext_len : KERMIT_MAX_EXT_PACKET_LENGTH;
    if(max_len < strlen(KERMIT_FILE_NAME) || max_ext_len < 3) {
        VORN_LOG_E(
            TAG,
            "Unusable receiver lengths: max len %lu, max ext len %lu",
            static_cast<unsigned long>(max_len),
            static_cast<unsigned long>(max_ext_len)
        );
        return false;
    }
    kermit->max_packet_length = max_len;
    kermit->max_ext_packet_length = max_ext_len;
    VORN_LOG_I(
        TAG,
        "Established max len: %ld, max ext len: %ld",
        static_cast<long>(kermit->max_packet_length),
        static_cast<long>(kermit->max_ext_packet_length)
    );
    return true;
}

static bool kermit_process_ack(Kermit* kermit, const KermitPacket* ack) {
    kermit_packet_free(kermit->last_packet);
    kermit->last_packet = nullptr;
    switch(kermit->file_transfer_state) {
    case KermitFileTransferStateSyncParams: {
        kermit->file_transfer_state = KermitFileTransferStateSendFileData;
        bool adopted = kermit_adopt_parameters(kermit, ack);
        if(!adopted && ack->sz >= static_cast<int32_t>(KERMIT_INIT_PARAMETERS)) {
            return false;
        }
        /* A short parameter block fails, with the file header still sent. */
        bool sent = kermit_send_normal(
            kermit, KermitPacketTypeFile, reinterpret_cast<const uint8_t*>(KERMIT_FILE_NAME), strlen(KERMIT_FILE_NAME)
        );
        return adopted && sent;
    }
    case KermitFileTransferStateSendFileData:
        return kermit_encode_file_data_packet(kermit);
    case KermitFileTransferStateSendFileEof:
        kermit->file_transfer_state = KermitFileTransferStateSendBreak;
        return kermit_send_normal(kermit, KermitPacketTypeBreak, nullptr, 0);
    case KermitFileTransferStateSendBreak:
        kermit->file_transfer_state = KermitFileTransferStateDone;
        VORN_LOG_I(TAG, "File transfer done");
        return true;
    default:
        VORN_LOG_E(TAG, "Invalid state for ACK packet: %d", static_cast<int>(kermit->file_transfer_state));
        return false;
    }
}

static bool kermit_process_packet(Kermit* kermit) {
    const KermitRx* rx = &kermit->rx;
    if(rx->seq != (kermit->seq_counter + KERMIT_SEQ_MODULO - 1u) % KERMIT_SEQ_MODULO) {
        VORN_LOG_E(TAG, "Broken sequencing");
        return false;
    }
    switch(rx->type) {
    case KermitPacketTypeNak:
        if(kermit->last_packet == nullptr) {
            VORN_LOG_E(TAG, "NAK received with no packet to retransmit");
            return false;
        }
        VORN_LOG_W(TAG, "NAK received, retransmitting last packet");
        return kermit_transmit(kermit, kermit->last_packet);
    case KermitPacketTypeAck:
        return kermit_process_ack(kermit, rx->contents);
    default:
        VORN_LOG_E(TAG, "Unsupported packet type: '%c' (%02xh)", rx->type, rx->type);
        return false;
    }
}

static void kermit_rx_drop(KermitRx* rx) {
    kermit_packet_free(rx->contents);
    rx->contents = nullptr;
}

static bool kermit_rx_error(KermitRx* rx) {
    rx->state = KermitPacketStateError;
    return false;
}

static bool kermit_feed_byte(Kermit* kermit, uint8_t c) {
    KermitRx* rx = &kermit->rx;
    switch(rx->state) {
    case KermitPacketStateWaitMark:
        if(c == KERMIT_SOH) {
            rx->state = KermitPacketStateWaitLen;
        }
        return true;
    case KermitPacketStateWaitLen: {
        uint8_t length = unchar(c);
        if(length > kermit->max_packet_length) {
            VORN_LOG_E(
                TAG,
                "Invalid packet length: %u > %lu",
                static_cast<unsigned>(length),
                static_cast<unsigned long>(kermit->max_packet_length)
            );
            return kermit_rx_error(rx);
        }
        if(rx->contents != nullptr) {
            VORN_LOG_E(TAG, "Packet already allocated but not processed");
            return kermit_rx_error(rx);
        }
        if(length < 3) {
            VORN_LOG_E(TAG, "Invalid packet length: %u < 3", static_cast<unsigned>(length));
            return kermit_rx_error(rx);
        }
        rx->len = static_cast<uint8_t>(length - 3);
        rx->contents = kermit_packet_alloc(rx->len);
        rx->sum = c;
        rx->state = KermitPacketStateWaitSeq;
        return true;
    }
    case KermitPacketStateWaitSeq:
        rx->seq = unchar(c);
        rx->sum += c;
        rx->state = KermitPacketStateWaitType;
        return true;
    case KermitPacketStateWaitType:
        rx->type = c;
        rx->sum += c;
        rx->state = rx->len > 0 ? KermitPacketStateWaitContents : KermitPacketStateWaitChecksum;
        return true;
    case KermitPacketStateWaitContents:
        /* Control characters never appear inside well-formed data: a CR
         * before the last data byte ends a truncated packet. */
        if(c == KERMIT_CR && rx->len != 1) {
            VORN_LOG_E(TAG, "Unexpected end of line in packet data");
            return kermit_rx_error(rx);
        }
        rx->contents->data[rx->contents->sz - rx->len] = c;
        rx->sum += c;
        rx->len--;
        if(rx->len == 0) {
            rx->state = KermitPacketStateWaitChecksum;
        }
        return true;
    case KermitPacketStateWaitChecksum:
        rx->checksum = c;
        rx->state = KermitPacketStateWaitEnd;
        return true;
    case KermitPacketStateWaitEnd: {
        if(c != KERMIT_CR) {
            VORN_LOG_E(TAG, "Invalid end of packet");
            return kermit_rx_error(rx);
        }
        bool result = true;
        if(rx->checksum != kermit_checksum(rx->sum)) {
            VORN_LOG_E(TAG, "Checksum mismatch");
        } else {
            result = kermit_process_packet(kermit);
        }
        kermit_rx_drop(rx);
        rx->state = KermitPacketStateWaitMark;
        return result;
    }
    default:
        VORN_LOG_E(TAG, "Error state");
        VORN_LOG_E(TAG, "Invalid state: %d", static_cast<int>(rx->state));
        return false;
    }
}

Kermit* kermit_alloc(const KermitIo* io, void* context) {
    vorn_check(io != nullptr && io->src_file_read != nullptr && io->comms_send != nullptr);
    Kermit* kermit = static_cast<Kermit*>(calloc(1, sizeof(Kermit)));
    kermit->io = io;
    kermit->io_context = context;
    kermit_reset_state(kermit);
    return kermit;
}

void kermit_free(Kermit* kermit) {
    vorn_check(kermit != nullptr);
    kermit_reset_state(kermit);
    free(kermit);
}

void kermit_reset_state(Kermit* kermit) {
    vorn_check(kermit != nullptr);
    kermit->seq_counter = 0;
    kermit->max_packet_length = KERMIT_MAX_PACKET_LENGTH;
    kermit->max_ext_packet_length = KERMIT_MAX_EXT_PACKET_LENGTH;
    kermit_rx_drop(&kermit->rx);
    memset(&kermit->rx, 0, sizeof(kermit->rx));
    kermit->rx.state = KermitPacketStateWaitMark;
    kermit_packet_free(kermit->last_packet);
    kermit->last_packet = nullptr;
    kermit->file_transfer_state = KermitFileTransferStateIdle;
}

bool kermit_start(Kermit* kermit, uint8_t timeout_seconds) {
    vorn_check(kermit != nullptr);
    vorn_check(kermit->file_transfer_state == KermitFileTransferStateIdle);
    vorn_check(timeout_seconds <= KERMIT_MAX_TIMEOUT);
    kermit->file_transfer_state = KermitFileTransferStateSyncParams;
    KermitInitPacket init = {
        .maxl = tochar(KERMIT_MAX_PACKET_LENGTH),
        .timo = tochar(timeout_seconds),
        .npad = tochar(0),
        .padc = ctl(0),
        .eol = tochar(KERMIT_CR),
        .qctl = KERMIT_QCTL,
        .ebq = 'N',
        .bct = '1',
        .rpt = ' ',
        .capas = tochar(KERMIT_CAPAS_LONG_PACKETS),
        .wslots = tochar(0),
        .maxlx1 = tochar(KERMIT_MAX_EXT_PACKET_LENGTH / 95u),
        .maxlx2 = tochar(KERMIT_MAX_EXT_PACKET_LENGTH % 95u),
    };
    return kermit_send_normal(kermit, KermitPacketTypeInit, reinterpret_cast<const uint8_t*>(&init), sizeof(init));
}

bool kermit_feed_serial_data(Kermit* kermit, const uint8_t* data, size_t length) {
    vorn_check(kermit != nullptr);
    vorn_check(data != nullptr && length != 0);
    for(size_t i = 0; i < length; i++) {
        if(!kermit_feed_byte(kermit, data[i])) {
            return false;
        }
    }
    return true;
}

bool kermit_is_active(Kermit* kermit) {
    vorn_check(kermit != nullptr);
    return kermit->file_transfer_state != KermitFileTransferStateDone;
}
