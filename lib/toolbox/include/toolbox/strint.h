/* Integer parsing with explicit errors: white space, one optional sign,
 * an optional prefix ("0x" / "0X" hex, "0b" / "0B" binary, "0" octal) that
 * chooses the base when `base` is 0, digits '0'-'9', 'a'-'z', 'A'-'Z'. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    StrintParseNoError = 0,
    StrintParseSignError = 1,     /* two signs, or a negative value where none is allowed */
    StrintParseAbsentError = 2,   /* no digits */
    StrintParseOverflowError = 3, /* above the maximum for its sign */
} StrintParseError;

/* Parses `str` in `base` (0 or 2 to 36, checked). The absolute value may
 * reach `max_abs_negative` for a negative number (0: no negative numbers)
 * and `max_positive` otherwise. On success stores the absolute value, the
 * sign and, if `end` is given, the first character not read; on error
 * nothing is stored. `str`, `abs_out` and `negative_out` must be given
 * (checked). */
StrintParseError strint_to_uint64_internal(
    const char* str,
    char** end,
    uint64_t* abs_out,
    bool* negative_out,
    uint8_t base,
    uint64_t max_abs_negative,
    uint64_t max_positive
);

/* An unsigned value up to 0xFFFFFFFF; `out` must be given (checked). */
StrintParseError strint_to_uint32(const char* str, char** end, uint32_t* out, uint8_t base);

#ifdef __cplusplus
}
#endif
