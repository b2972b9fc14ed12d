/* Hexadecimal digits and digit pairs to numbers. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* '0'-'9', 'A'-'F' and 'a'-'f' to 0-15; false for anything else. */
bool hex_char_to_hex_nibble(char c, uint8_t* nibble);

/* Two digits to hi * 16 + low; false unless both are digits. */
bool hex_char_to_uint8(char hi, char low, uint8_t* value);

/* Converts consecutive digit pairs of `value_str` into consecutive bytes of
 * `value` (the caller provides room for strlen / 2 bytes). False at the
 * first invalid pair, or when not one pair was converted; a single trailing
 * character is ignored. */
bool hex_chars_to_uint8(const char* value_str, uint8_t* value);

#ifdef __cplusplus
}
#endif
