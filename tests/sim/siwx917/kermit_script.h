// A scripted Kermit sender for the model's tests on simulated time: block
// check 1, '#' control prefixing, extended-length data packets, stop and
// wait; it resends on a NAK and when no intact answer comes in time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "siwx917_rig.h"

namespace script {

inline char tochar(uint32_t value) {
    return static_cast<char>(value + 32);
}
inline uint32_t unchar(char c) {
    return static_cast<uint8_t>(c) - 32u;
}
inline char block_check(const std::string& covered) {
    uint32_t sum = 0;
    for(char c : covered) {
        sum += static_cast<uint8_t>(c);
    }
    return tochar((sum + ((sum >> 6) & 3)) & 63);
}

inline std::string packet(char type, uint32_t seq, const std::string& data, bool extended) {
    std::string body;
    if(extended) {
        uint32_t lenx = static_cast<uint32_t>(data.size()) + 1;
        body = std::string(1, tochar(0)) + tochar(seq) + type + tochar(lenx / 95) + tochar(lenx % 95);
        body += block_check(body);
    } else {
        body = std::string(1, tochar(static_cast<uint32_t>(data.size()) + 3)) + tochar(seq) + type;
    }
    body += data;
    return "\x01" + body + block_check(body) + "\r";
}

inline std::string encode(const std::vector<uint8_t>& raw, size_t from, size_t count) {
    std::string out;
    for(size_t i = from; i < from + count && i < raw.size(); i++) {
        uint8_t c = raw[i];
        if((c & 0x60) == 0 || c == 0x7F) {
            out += '#';
            out += static_cast<char>(c ^ 0x40);
        } else if(c == '#') {
            out += "##";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The Send-Init parameters: MAXL 94, `timeout_s`, no padding, CR, '#', no
// eighth-bit prefix, check 1, no repeats, extended packets, no windows,
// MAXLX 9024.
inline std::string send_init(uint32_t timeout_s) {
    return std::string("~") + tochar(timeout_s) + " @-#N1 \" ~~";
}

struct Answer {
    char type = 0;
    uint32_t seq = 0;
    std::string data;
};

// The next intact normal packet in `text` from `*pos`; moves `*pos` past it.
inline bool next_answer(const std::string& text, size_t* pos, Answer* answer) {
    for(;;) {
        size_t mark = text.find('\x01', *pos);
        if(mark == std::string::npos || mark + 2 > text.size()) {
            return false;
        }
        uint32_t len = unchar(text[mark + 1]);
        if(mark + 2 + len > text.size()) {
            return false;
        }
        *pos = mark + 2 + len;
        if(len < 3) {
            continue;
        }
        std::string covered = text.substr(mark + 1, len);
        if(block_check(covered) != text[mark + 1 + len]) {
            continue;
        }
        answer->seq = unchar(text[mark + 2]);
        answer->type = text[mark + 3];
        answer->data = text.substr(mark + 4, len - 3);
        return true;
    }
}

struct Result {
    bool ok = false;
    uint32_t resends = 0;
    Answer init_ack; // the answer to Send-Init
};

// Sends `data` as file `name` in data packets of `chunk` file bytes; gives
// up after ten resends of one packet.
inline Result send_file(
    rig::Device& device, const std::string& name, const std::vector<uint8_t>& data, size_t chunk, uint32_t timeout_s = 2
) {
    Result result;
    std::vector<std::string> packets = {packet('S', 0, send_init(timeout_s), false), packet('F', 1, name, false)};
    uint32_t seq = 2;
    for(size_t at = 0; at < data.size(); at += chunk) {
        packets.push_back(packet('D', seq++ & 63, encode(data, at, chunk), true));
    }
    packets.push_back(packet('Z', seq++ & 63, "", false));
    packets.push_back(packet('B', seq & 63, "", false));
    size_t pos = device.received().size();
    for(size_t i = 0; i < packets.size(); i++) {
        uint32_t expected = static_cast<uint32_t>(i) & 63;
        bool acked = false;
        for(uint32_t attempt = 0; !acked && attempt <= 10; attempt++) {
            if(attempt) {
                result.resends++;
            }
            device.send(packets[i]);
            for(uint32_t waited = 0; waited < timeout_s * 1000 && !acked; waited++) {
                Answer answer;
                bool nak = false;
                while(!acked && !nak && next_answer(device.received(), &pos, &answer)) {
                    acked = answer.type == 'Y' && answer.seq == expected;
                    nak = answer.type == 'N';
                    if(acked && i == 0) {
                        result.init_ack = answer;
                    }
                }
                if(nak) {
                    break;
                }
                if(!acked) {
                    vorn_delay_ms(1);
                }
            }
        }
        if(!acked) {
            return result;
        }
    }
    result.ok = true;
    return result;
}

} // namespace script
