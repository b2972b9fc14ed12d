#include <toolbox/strint.h>

#include <vorn/core/check.h>

static bool strint_is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/* The value of a digit in any base up to 36, or 36 for anything else. */
static uint8_t strint_digit_value(char c) {
    if(c >= '0' && c <= '9') {
        return static_cast<uint8_t>(c - '0');
    }
    if(c >= 'a' && c <= 'z') {
        return static_cast<uint8_t>(c - 'a' + 10);
    }
    if(c >= 'A' && c <= 'Z') {
        return static_cast<uint8_t>(c - 'A' + 10);
    }
    return 36;
}

StrintParseError strint_to_uint64_internal(
    const char* str,
    char** end,
    uint64_t* abs_out,
    bool* negative_out,
    uint8_t base,
    uint64_t max_abs_negative,
    uint64_t max_positive
) {
    vorn_check(str);
    vorn_check(abs_out);
    vorn_check(negative_out);
    vorn_check(base == 0 || (base >= 2 && base <= 36));

    const char* p = str;
    while(strint_is_space(*p)) {
        p++;
    }

    bool negative = false;
    if(*p == '-' || *p == '+') {
        negative = *p == '-';
        p++;
        if(*p == '-' || *p == '+') {
            return StrintParseSignError;
        }
    }
    if(negative && max_abs_negative == 0) {
        return StrintParseSignError;
    }

    /* The prefix is skipped even when the caller gives the base. */
    uint8_t prefix_base = 10;
    bool octal_zero = false;
    if(p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        prefix_base = 16;
        p += 2;
    } else if(p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        prefix_base = 2;
        p += 2;
    } else if(p[0] == '0') {
        prefix_base = 8;
        octal_zero = true;
        p += 1;
    }
    if(base == 0) {
        base = prefix_base;
    }

    const uint64_t limit = negative ? max_abs_negative : max_positive;
    uint64_t value = 0;
    bool digits = false;
    for(uint8_t digit = strint_digit_value(*p); digit < base; digit = strint_digit_value(*++p)) {
        if(digit > limit || value > (limit - digit) / base) {
            return StrintParseOverflowError;
        }
        value = value * base + digit;
        digits = true;
    }
    if(!digits && !octal_zero) {
        return StrintParseAbsentError;
    }

    *abs_out = value;
    *negative_out = negative;
    if(end) {
        *end = const_cast<char*>(p);
    }
    return StrintParseNoError;
}

StrintParseError strint_to_uint32(const char* str, char** end, uint32_t* out, uint8_t base) {
    vorn_check(out);
    uint64_t value;
    bool negative;
    StrintParseError error = strint_to_uint64_internal(str, end, &value, &negative, base, 0, UINT32_MAX);
    if(error == StrintParseNoError) {
        *out = static_cast<uint32_t>(value);
    }
    return error;
}
