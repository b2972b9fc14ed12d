// Streams for the LED panel as the panel's wiring defines them, built by
// hand: dual-line bytes (LE on the odd bits, SDI on the even bits, most
// significant pair first), 16-bit words with LE high for their last n
// clocks, the nine-word group and the register write with its Preactive
// word, and a frame placed by the stream position formula.
#pragma once

#include <cstdint>
#include <vector>

#include <sim/led_panel/led_panel_model.h>

namespace panel_stream {

constexpr uint8_t kDataLatch = 1;
constexpr uint8_t kWriteCfg1 = 4;
constexpr uint8_t kEnOp = 12;
constexpr uint8_t kDisOp = 13;
constexpr uint8_t kPreactive = 14;
constexpr uint8_t kVsyncByte = 0xA8;

// The shift-register bytes that select each scan line.
constexpr uint8_t kScanOn[LED_PANEL_SCAN_LINES] = {
    0x11, 0x09, 0x19, 0x05, 0x15, 0x0D, 0x1D, 0x02, 0x12, 0x0A, 0x1A, 0x06,
    0x16, 0x0E, 0x1E, 0x40, 0x50, 0x48, 0x58, 0x44, 0x54, 0x4C, 0x5C, 0x01,
};

using Bytes = std::vector<uint8_t>;
// Channel values by row, column and pixel byte (blue, green, red).
using Frame = std::vector<uint16_t>;

inline uint16_t& at(Frame& frame, int y, int x, int byte) {
    return frame[(y * LED_PANEL_WIDTH + x) * 3 + byte];
}

inline Frame blank_frame() {
    return Frame(LED_PANEL_WIDTH * LED_PANEL_HEIGHT * 3, 0);
}

inline void word(Bytes& out, uint16_t data, uint8_t le_clocks) {
    for(int b = 0; b < 4; b++) {
        uint8_t byte = 0;
        for(int pair = 0; pair < 4; pair++) {
            int clock = b * 4 + pair;
            bool sdi = (data >> (15 - clock)) & 1;
            bool le = clock >= 16 - le_clocks;
            byte |= static_cast<uint8_t>((le << (7 - 2 * pair)) | (sdi << (6 - 2 * pair)));
        }
        out.push_back(byte);
    }
}

// Preactive, then data[2], data[1], data[0] three times, `cmd` on the last.
inline Bytes register_write(uint8_t cmd, const uint16_t data[3]) {
    Bytes out;
    word(out, 0, kPreactive);
    for(int w = 0; w < 9; w++) {
        word(out, data[2 - w % 3], w == 8 ? cmd : 0);
    }
    return out;
}

inline Bytes command(uint8_t cmd) {
    const uint16_t zero[3] = {0, 0, 0};
    return register_write(cmd, zero);
}

// Nine words, a data latch on the last.
inline void group(Bytes& out, const uint16_t words[9]) {
    for(int w = 0; w < 9; w++) {
        word(out, words[w], w == 8 ? kDataLatch : 0);
    }
}

// Stream position t: column c = t / 48, k = (t / 3) mod 16, row 15 - k or
// k - 8, x = c + 48 - 24 (t mod 3); each group of three positions is nine
// words (blue, green, red of each pixel).
inline Bytes frame_stream(Frame frame) {
    Bytes out;
    for(int g = 0; g < LED_PANEL_FRAME_LATCHES; g++) {
        uint16_t words[9];
        for(int i = 0; i < 3; i++) {
            int t = 3 * g + i;
            int c = t / 48;
            int k = (t / 3) % 16;
            int y = k >= 8 ? k - 8 : 15 - k;
            int x = c + 48 - 24 * (t % 3);
            for(int byte = 0; byte < 3; byte++) {
                words[i * 3 + byte] = at(frame, y, x, byte);
            }
        }
        group(out, words);
    }
    return out;
}

} // namespace panel_stream
