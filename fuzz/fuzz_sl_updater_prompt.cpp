// Feeds arbitrary bytes to the co-processor session's text handling as the
// bootloader's receive events would: each piece (cut at 0xFE) is appended,
// matched against every prompt in turn, and the unmatched text is limited.
// Checks that a match empties the text, that the text never exceeds the
// limit by more than one piece, and that the matcher agrees with a plain
// search. Any crash, hang or out-of-bounds access is a bug.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sl_updater_i.h"
#include <vorn/core/string.h>

namespace {

const char* const kPrompts[] = {
    "Enter 'U'",
    "Change UART Baud Rate\r\n",
    "5 115200\r\n",
    "Baud Rate was updated successfully!",
    "Enter Next Command",
    "Enter Wireless Image No(0-f)",
    "Enter M4 Image No(1-f)",
    "Send NWP firmware(*.rps) ",
    "Send MCU firmware(*.rps)",
    "Upgradation Successful",
    "Upgradation Failed",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VornString* rx = vorn_string_alloc();
    size_t start = 0;
    size_t prompt = 0;
    while(start < size) {
        const uint8_t* end = static_cast<const uint8_t*>(memchr(data + start, 0xFE, size - start));
        size_t length = end ? static_cast<size_t>(end - data) - start : size - start;
        for(size_t i = 0; i < length; i++) {
            vorn_string_push_back(rx, static_cast<char>(data[start + i]));
        }
        const std::string text(vorn_string_get_cstr(rx), vorn_string_size(rx));
        const char* wanted = kPrompts[prompt];
        const bool expected = text.find(wanted) != std::string::npos;
        if(sl_updater_prompt_match(rx, wanted) != expected) {
            abort();
        }
        if(expected) {
            if(!vorn_string_empty(rx)) {
                abort();
            }
            prompt = (prompt + 1) % (sizeof(kPrompts) / sizeof(kPrompts[0]));
        }
        sl_updater_rx_text_limit(rx);
        if(vorn_string_size(rx) > SL_UPDATER_RX_TEXT_LIMIT) {
            abort();
        }
        start += length + 1;
    }
    vorn_string_free(rx);
    return 0;
}
