// The receiver's side of the Kermit tests: packets as a receiver sends them,
// and the sender's packets taken apart with their checks verified.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kermit_test {

using Bytes = std::vector<uint8_t>;

inline uint8_t tochar(uint32_t x) {
    return static_cast<uint8_t>(x + 32);
}

inline uint8_t block_check(const uint8_t* data, size_t size) {
    uint32_t s = 0;
    for(size_t i = 0; i < size; i++) {
        s += data[i];
    }
    return tochar((s + ((s >> 6) & 3)) & 63);
}

// A normal packet: SOH, length, sequence, type, data, check, CR.
inline Bytes packet(uint8_t seq, char type, const Bytes& data = {}) {
    Bytes p = {0x01, tochar(static_cast<uint32_t>(data.size()) + 3), tochar(seq), static_cast<uint8_t>(type)};
    p.insert(p.end(), data.begin(), data.end());
    p.push_back(block_check(p.data() + 1, p.size() - 1));
    p.push_back(0x0D);
    return p;
}

inline Bytes ack(uint8_t seq, const Bytes& data = {}) {
    return packet(seq, 'Y', data);
}

inline Bytes nak(uint8_t seq) {
    return packet(seq, 'N');
}

// A receiver's Send-Init parameters: MAXL, 10 fields, MAXLX1 and MAXLX2,
// then `extra` more fields.
inline Bytes init_parameters(uint32_t maxl, uint32_t max_ext, size_t extra = 0) {
    Bytes p = {tochar(maxl), tochar(5), ' ', '@', '-', '#', 'Y', '1', '~', tochar(2), ' '};
    p.push_back(tochar(max_ext / 95));
    p.push_back(tochar(max_ext % 95));
    for(size_t i = 0; i < extra; i++) {
        p.push_back(tochar(static_cast<uint32_t>(i)));
    }
    return p;
}

struct Packet {
    bool extended = false;
    uint8_t seq = 0;
    char type = 0;
    Bytes data;
    bool valid = false; // framing and both checks right
};

inline Packet parse(const Bytes& p) {
    Packet out;
    if(p.size() < 6 || p[0] != 0x01 || p.back() != 0x0D) {
        return out;
    }
    out.seq = static_cast<uint8_t>(p[2] - 32);
    out.type = static_cast<char>(p[3]);
    size_t data_start;
    size_t data_size;
    if(p[1] == ' ') {
        out.extended = true;
        if(p.size() < 9 || block_check(p.data() + 1, 5) != p[6]) {
            return out;
        }
        size_t length = static_cast<size_t>(p[4] - 32) * 95 + static_cast<size_t>(p[5] - 32);
        data_start = 7;
        data_size = length - 1;
    } else {
        data_start = 4;
        data_size = static_cast<size_t>(p[1] - 32) - 3;
    }
    if(data_start + data_size + 2 != p.size() || block_check(p.data() + 1, p.size() - 3) != p[p.size() - 2]) {
        return out;
    }
    out.data.assign(p.begin() + static_cast<long>(data_start), p.begin() + static_cast<long>(data_start + data_size));
    out.valid = true;
    return out;
}

// Undoes the control prefixing of data packets.
inline Bytes decode(const Bytes& data) {
    Bytes out;
    for(size_t i = 0; i < data.size(); i++) {
        if(data[i] == '#' && i + 1 < data.size()) {
            uint8_t c = data[++i];
            out.push_back(c == '#' ? c : static_cast<uint8_t>(c ^ 64));
        } else {
            out.push_back(data[i]);
        }
    }
    return out;
}

} // namespace kermit_test
