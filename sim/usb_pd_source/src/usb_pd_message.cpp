/*
 * Packs message headers and power and request objects into their bit layouts, and works out how
 * long messages occupy the CC line. The functions are pure: the results depend on the arguments
 * and constant tables alone, so no order of calls or locking is needed. Values too large for a
 * power or request field are clipped, while header fields and object positions are masked.
 */
#include <sim/usb_pd_source/usb_pd_message.h>

#include <algorithm>
#include <iterator>

namespace {

constexpr uint64_t kBitRate = 300000;
constexpr uint64_t kPreambleBits = 64;
constexpr uint64_t kOrderedSetBits = 20;
constexpr uint64_t kCrcBytes = 4;
constexpr uint64_t kBitsPerByte = 10; /* two 4b5b symbols */
constexpr uint64_t kEopBits = 5;

// Rounds up, so that a step timed with the result does not run before the last bit is over: 149
// bits are 496666.67 ns and give 496667.
uint64_t bits_ns(uint64_t bits) {
    return (bits * 1000000000u + kBitRate - 1) / kBitRate;
}

// The clip keeps a large value from spilling into the neighbouring field: 12000 mA in 10 mA units
// is 1200, which ten bits cannot hold, so 1023 results.
uint32_t field(uint32_t value, uint32_t unit, uint32_t bits) {
    return std::min<uint32_t>(value / unit, (1u << bits) - 1u);
}

/* The 5-bit K-codes that ordered sets are made of. */
constexpr uint32_t kSync1 = 0x18;
constexpr uint32_t kSync2 = 0x11;
constexpr uint32_t kSync3 = 0x06;
constexpr uint32_t kRst1 = 0x07;
constexpr uint32_t kRst2 = 0x19;

// The first K-code sits in the lowest five bits. For SOP: 0x18 + 0x300 + 0x6000 + 0x88000 =
// 0x8E318.
constexpr uint32_t kcodes(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth) {
    return first | (second << 5) | (third << 10) | (fourth << 15);
}

// Indexed by UsbPdOrderedSet in both directions, so the entries must stay in the order of that
// enum; the assertion below checks the SOP entry alone.
constexpr uint32_t kOrderedSetCodes[] = {
    kcodes(kSync1, kSync1, kSync1, kSync2), /* SOP */
    kcodes(kSync1, kSync1, kSync3, kSync3), /* SOP' */
    kcodes(kSync1, kSync3, kSync1, kSync3), /* SOP'' */
    kcodes(kRst1, kRst1, kRst1, kRst2),     /* Hard Reset */
    kcodes(kRst1, kSync1, kRst1, kSync3),   /* Cable Reset */
    kcodes(kSync1, kRst2, kRst2, kSync3),   /* SOP' Debug */
    kcodes(kSync1, kRst2, kSync3, kSync2),  /* SOP'' Debug */
};
static_assert(kOrderedSetCodes[UsbPdOrderedSetSop] == 0x8E318u);

} // namespace

// Masking makes an oversized value wrap: message id 8 becomes 0. Type 1 with both roles 1,
// revision 2, id 0 and four objects packs to 0x41A1.
uint16_t usb_pd_header_pack(UsbPdHeader header) {
    return static_cast<uint16_t>(
        (header.type & 0x1Fu) | ((header.data_role & 1u) << 5) | ((header.revision & 3u) << 6) |
        ((header.power_role & 1u) << 8) | ((header.message_id & 7u) << 9) | ((header.objects & 7u) << 12) |
        ((header.extended & 1u) << 15)
    );
}

UsbPdHeader usb_pd_header_unpack(uint16_t value) {
    UsbPdHeader header;
    header.type = value & 0x1Fu;
    header.data_role = (value >> 5) & 1u;
    header.revision = (value >> 6) & 3u;
    header.power_role = (value >> 8) & 1u;
    header.message_id = (value >> 9) & 7u;
    header.objects = (value >> 12) & 7u;
    header.extended = (value >> 15) & 1u;
    return header;
}

uint16_t usb_pd_get16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t usb_pd_get32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void usb_pd_put16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

void usb_pd_put32(uint8_t* bytes, uint32_t value) {
    for(int i = 0; i < 4; i++) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Type bits 31..30 stay 0 for a fixed supply. 9000 mV and 3000 mA become 180 and 300, giving
// 0x2D12C.
uint32_t usb_pd_pdo_fixed(uint32_t mv, uint32_t ma) {
    return (field(mv, 50, 10) << 10) | field(ma, 10, 10);
}

uint32_t usb_pd_pdo_pps(uint32_t min_mv, uint32_t max_mv, uint32_t ma) {
    return (3u << 30) | (field(max_mv, 100, 8) << 17) | (field(min_mv, 100, 8) << 8) | field(ma, 50, 7);
}

uint32_t usb_pd_pdo_variable(uint32_t min_mv, uint32_t max_mv, uint32_t ma) {
    return (2u << 30) | (field(max_mv, 50, 10) << 20) | (field(min_mv, 50, 10) << 10) | field(ma, 10, 10);
}

uint32_t usb_pd_pdo_battery(uint32_t min_mv, uint32_t max_mv, uint32_t mw) {
    return (1u << 30) | (field(max_mv, 50, 10) << 20) | (field(min_mv, 50, 10) << 10) | field(mw, 250, 10);
}

uint32_t usb_pd_rdo_fixed(uint8_t position, uint32_t operating_ma, uint32_t max_ma) {
    return (static_cast<uint32_t>(position & 0xFu) << 28) | (1u << 25) | (1u << 24) |
           (field(operating_ma, 10, 10) << 10) | field(max_ma, 10, 10);
}

// Voltage counts in 20 mV steps and current in 50 mA steps, so 9010 mV is sent as 450, which reads
// back as 9000 mV.
uint32_t usb_pd_rdo_pps(uint8_t position, uint32_t mv, uint32_t ma) {
    return (static_cast<uint32_t>(position & 0xFu) << 28) | (1u << 25) | (1u << 24) | (field(mv, 20, 12) << 9) |
           field(ma, 50, 7);
}

uint8_t usb_pd_rdo_position(uint32_t rdo) {
    return static_cast<uint8_t>((rdo >> 28) & 0xFu);
}

uint32_t usb_pd_tx_ordered_set_code(UsbPdOrderedSet ordered_set) {
    size_t index = static_cast<size_t>(ordered_set);
    return index < std::size(kOrderedSetCodes) ? kOrderedSetCodes[index] : 0;
}

// On an unknown code `*ordered_set` is left as it was.
bool usb_pd_tx_ordered_set_from_code(uint32_t code, UsbPdOrderedSet* ordered_set) {
    for(size_t i = 0; i < std::size(kOrderedSetCodes); i++) {
        if(kOrderedSetCodes[i] == code) {
            *ordered_set = static_cast<UsbPdOrderedSet>(i);
            return true;
        }
    }
    return false;
}

uint64_t usb_pd_line_ordered_set_ns(void) {
    return bits_ns(kPreambleBits + kOrderedSetBits);
}

// `payload` excludes the CRC, which is added here. A bare two-byte header takes 64 + 20 + 60 + 5 =
// 149 bits, about 0.5 ms.
uint64_t usb_pd_line_message_ns(size_t payload) {
    return bits_ns(kPreambleBits + kOrderedSetBits + (payload + kCrcBytes) * kBitsPerByte + kEopBits);
}

uint64_t usb_pd_line_hard_reset_ns(void) {
    return bits_ns(kPreambleBits + kOrderedSetBits);
}
