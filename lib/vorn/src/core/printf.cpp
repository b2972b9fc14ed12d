#include <vorn/core/printf.h>

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr size_t kNone = SIZE_MAX;

/* Where the text goes: at most size - 1 bytes and a terminator. `length`
 * counts every byte produced, written or not. */
struct Output {
    char* buffer;
    size_t size;
    size_t length;
};

size_t output_room(const Output& out) {
    return out.size > 0 && out.length < out.size - 1 ? out.size - 1 - out.length : 0;
}

void output_advance(Output& out, size_t count) {
    out.length = count > SIZE_MAX - out.length ? SIZE_MAX : out.length + count;
}

void output_bytes(Output& out, const char* bytes, size_t count) {
    size_t room = output_room(out);
    if(room > 0 && count > 0) {
        memcpy(out.buffer + out.length, bytes, count < room ? count : room);
    }
    output_advance(out, count);
}

void output_repeat(Output& out, char c, size_t count) {
    size_t room = output_room(out);
    if(room > 0 && count > 0) {
        memset(out.buffer + out.length, c, count < room ? count : room);
    }
    output_advance(out, count);
}

void output_char(Output& out, char c) {
    output_bytes(out, &c, 1);
}

/* One conversion's flags, width, precision and length modifier. */
struct Spec {
    bool left;
    bool plus;
    bool space;
    bool alternate;
    bool zero;
    size_t width;
    int precision; /* -1 when none was given */
    char length;   /* 0, 'H' (hh), 'h', 'l', 'q' (ll), 'z', 'j', 't' */
};

/* Starts a field of `prefix` (sign, "0x"), `zeros` leading zeros and a body
 * of `body` bytes that the caller writes next. The width is filled with
 * spaces in front, with zeros after the prefix when `zero_pad`, or with
 * spaces after the body when left-justified: returns that trailing count. */
size_t field_begin(
    Output& out, const Spec& spec, const char* prefix, size_t prefix_size, size_t zeros, size_t body, bool zero_pad
) {
    size_t used = prefix_size + zeros + body;
    size_t pad = spec.width > used ? spec.width - used : 0;
    zero_pad = zero_pad && !spec.left;
    if(!spec.left && !zero_pad) {
        output_repeat(out, ' ', pad);
    }
    output_bytes(out, prefix, prefix_size);
    output_repeat(out, '0', (zero_pad ? pad : 0) + zeros);
    return spec.left ? pad : 0;
}

/* Decimal digits of `value`, most significant first, at least `min_digits`
 * of them (zeros in front); returns the count. `out` holds 20 bytes. */
int render_decimal(char* out, uint64_t value, int min_digits) {
    char digits[20];
    int count = 0;
    if(value <= UINT32_MAX) {
        /* 32-bit division is cheap on the target. */
        for(uint32_t v = static_cast<uint32_t>(value); v != 0 || count == 0; v /= 10) {
            digits[count++] = static_cast<char>('0' + v % 10);
        }
    } else {
        for(uint64_t v = value; v != 0; v /= 10) {
            digits[count++] = static_cast<char>('0' + v % 10);
        }
    }
    while(count < min_digits) {
        digits[count++] = '0';
    }
    for(int i = 0; i < count; i++) {
        out[i] = digits[count - 1 - i];
    }
    return count;
}

/* The digits of `value` (none for 0) ending just before `end`; returns the
 * count. */
template <class Unsigned> size_t render_digits(char* end, Unsigned value, unsigned base, const char* alphabet) {
    size_t count = 0;
    for(; value != 0; value /= base) {
        *--end = alphabet[value % base];
        count++;
    }
    return count;
}

void format_unsigned(Output& out, const Spec& spec, uint64_t value, char sign, char conversion) {
    const char* alphabet = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X' || conversion == 'p') ? 16 : 10;
    char digits[22]; /* 64 bits in octal */
    char* end = digits + sizeof(digits);
    /* 32-bit division is cheap on the target. */
    size_t count = value <= UINT32_MAX ? render_digits(end, static_cast<uint32_t>(value), base, alphabet)
                                       : render_digits(end, value, base, alphabet);
    size_t precision = spec.precision < 0 ? 1 : static_cast<size_t>(spec.precision);
    size_t zeros = precision > count ? precision - count : 0;
    if(conversion == 'o' && spec.alternate && zeros == 0) {
        zeros = 1;
    }
    char prefix[3];
    size_t prefix_size = 0;
    if(sign) {
        prefix[prefix_size++] = sign;
    }
    if(conversion == 'p' || ((conversion == 'x' || conversion == 'X') && spec.alternate && value != 0)) {
        prefix[prefix_size++] = '0';
        prefix[prefix_size++] = conversion == 'X' ? 'X' : 'x';
    }
    size_t pad = field_begin(out, spec, prefix, prefix_size, zeros, count, spec.zero && spec.precision < 0);
    output_bytes(out, end - count, count);
    output_repeat(out, ' ', pad);
}

/* Digits come in chunks of nine. */
constexpr uint32_t kChunk = 1000000000u;
/* 2^1024 needs 35 chunks of nine digits; a fraction of 2^-1074, 34 words. */
constexpr int kWords = 36;

/* The exact decimal expansion of mantissa * 2^exponent, digit by digit: the
 * integer digits without leading zeros, then the fraction digits for ever. */
class DecimalDigits {
  public:
    void init(uint64_t mantissa, int exponent);

    /* Digits before the decimal point; 0 when the integer part is 0. */
    size_t integer_digits() const {
        return integer_digits_;
    }

    char next() {
        if(chunk_pos_ == chunk_size_) {
            refill();
        }
        return chunk_[chunk_pos_++];
    }

    void skip(size_t count) {
        while(count-- > 0) {
            next();
        }
    }

    /* Whether every digit not yet taken is 0. Costs a pass over the words,
     * so loops ask only between chunks. */
    bool rest_is_zero() const;
    bool between_chunks() const {
        return chunk_pos_ == chunk_size_;
    }

  private:
    void refill();

    /* Integer mode: the value in chunks, least significant first. Fraction
     * mode: the fraction in binary words, least significant first, with the
     * binary point above the last word. */
    uint32_t words_[kWords];
    int count_;
    int next_chunk_; /* integer mode: the next chunk to render, -1 when done */
    bool fraction_;
    char chunk_[20];
    int chunk_size_;
    int chunk_pos_;
    size_t integer_digits_;
};

void DecimalDigits::init(uint64_t mantissa, int exponent) {
    count_ = 0;
    next_chunk_ = -1;
    /* Zero is a fraction without words: all its digits are 0. */
    fraction_ = exponent < 0 || mantissa == 0;
    chunk_size_ = 0;
    chunk_pos_ = 0;
    integer_digits_ = 0;
    if(!fraction_) {
        words_[0] = static_cast<uint32_t>(mantissa % kChunk);
        words_[1] = static_cast<uint32_t>(mantissa / kChunk % kChunk);
        words_[2] = static_cast<uint32_t>(mantissa / kChunk / kChunk);
        count_ = 3;
        while(count_ > 1 && words_[count_ - 1] == 0) {
            count_--;
        }
        /* Multiply by 2^exponent, at most 29 bits at a time so that a chunk
         * times the factor fits in 64 bits. */
        while(exponent > 0) {
            int shift = exponent < 29 ? exponent : 29;
            exponent -= shift;
            uint64_t carry = 0;
            for(int i = 0; i < count_; i++) {
                uint64_t t = (static_cast<uint64_t>(words_[i]) << shift) + carry;
                words_[i] = static_cast<uint32_t>(t % kChunk);
                carry = t / kChunk;
            }
            while(carry != 0) {
                words_[count_++] = static_cast<uint32_t>(carry % kChunk);
                carry /= kChunk;
            }
        }
        chunk_size_ = render_decimal(chunk_, words_[count_ - 1], 1);
        next_chunk_ = count_ - 2;
        integer_digits_ = static_cast<size_t>(chunk_size_) + 9u * static_cast<size_t>(count_ - 1);
        return;
    }
    if(mantissa == 0) {
        return;
    }
    unsigned bits = static_cast<unsigned>(-exponent);
    uint64_t integer = bits < 64 ? mantissa >> bits : 0;
    uint64_t fraction = bits < 64 ? mantissa & ((uint64_t{1} << bits) - 1) : mantissa;
    if(integer != 0) {
        chunk_size_ = render_decimal(chunk_, integer, 1);
        integer_digits_ = static_cast<size_t>(chunk_size_);
    }
    /* Align the binary point with a word boundary. */
    count_ = static_cast<int>((bits + 31) / 32);
    unsigned shift = 32u * static_cast<unsigned>(count_) - bits;
    uint32_t low = static_cast<uint32_t>(fraction);
    uint32_t high = static_cast<uint32_t>(fraction >> 32);
    uint32_t shifted[3] = {
        low << shift,
        (high << shift) | (shift ? low >> (32 - shift) : 0),
        shift ? high >> (32 - shift) : 0,
    };
    memset(words_, 0, sizeof(words_));
    for(int i = 0; i < 3 && i < count_; i++) {
        words_[i] = shifted[i];
    }
}

void DecimalDigits::refill() {
    if(fraction_) {
        /* The next nine digits are what moves above the binary point. */
        uint64_t carry = 0;
        for(int i = 0; i < count_; i++) {
            uint64_t t = static_cast<uint64_t>(words_[i]) * kChunk + carry;
            words_[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        chunk_size_ = render_decimal(chunk_, carry, 9);
    } else if(next_chunk_ >= 0) {
        chunk_size_ = render_decimal(chunk_, words_[next_chunk_--], 9);
    } else {
        memset(chunk_, '0', 9);
        chunk_size_ = 9;
    }
    chunk_pos_ = 0;
}

bool DecimalDigits::rest_is_zero() const {
    for(int i = chunk_pos_; i < chunk_size_; i++) {
        if(chunk_[i] != '0') {
            return false;
        }
    }
    int last = fraction_ ? count_ - 1 : next_chunk_;
    for(int i = 0; i <= last; i++) {
        if(words_[i] != 0) {
            return false;
        }
    }
    return true;
}

/* How the first `kept` digits of an expansion round: to nearest, ties to
 * even. */
struct Rounding {
    bool up;
    size_t last_non_nine; /* index of the last kept digit that is not 9, or kNone */
    size_t last_nonzero;  /* index of the last nonzero kept digit after rounding, or kNone */
    bool carry;           /* rounding up made every kept digit 0: a leading 1 comes first */
};

Rounding plan_rounding(DecimalDigits& digits, size_t kept) {
    Rounding rounding{false, kNone, kNone, false};
    char last = '0';
    for(size_t i = 0; i < kept; i++) {
        if(digits.between_chunks() && digits.rest_is_zero()) {
            rounding.last_non_nine = kept - 1;
            return rounding;
        }
        char c = digits.next();
        if(c != '9') {
            rounding.last_non_nine = i;
        }
        if(c != '0') {
            rounding.last_nonzero = i;
        }
        last = c;
    }
    char c = digits.next();
    rounding.up = c > '5' || (c == '5' && (!digits.rest_is_zero() || (last - '0') % 2 == 1));
    if(rounding.up) {
        rounding.carry = rounding.last_non_nine == kNone;
        rounding.last_nonzero = rounding.last_non_nine;
    }
    return rounding;
}

/* Writes the kept digits from index `begin` up to `end` as rounded; `digits`
 * stands at `begin`. */
void output_rounded(Output& out, DecimalDigits& digits, const Rounding& rounding, size_t begin, size_t end) {
    for(size_t i = begin; i < end; i++) {
        if(!rounding.up && digits.between_chunks() && digits.rest_is_zero()) {
            output_repeat(out, '0', end - i);
            return;
        }
        char c = digits.next();
        if(rounding.up && (rounding.carry || i >= rounding.last_non_nine)) {
            c = !rounding.carry && i == rounding.last_non_nine ? static_cast<char>(c + 1) : '0';
        }
        output_char(out, c);
    }
}

/* Positions `digits` at the first significant digit and rounds to `kept`
 * digits from there; `exponent` is that digit's power of ten after rounding
 * and `skip` the zeros before it. A zero value has exponent 0. */
Rounding plan_scientific(
    DecimalDigits& digits, uint64_t mantissa, int binary_exponent, size_t kept, long* exponent, size_t* skip
) {
    digits.init(mantissa, binary_exponent);
    *exponent = 0;
    *skip = 0;
    if(mantissa != 0) {
        if(digits.integer_digits() > 0) {
            *exponent = static_cast<long>(digits.integer_digits()) - 1;
        } else {
            while(digits.next() == '0') {
                ++*skip;
            }
            *exponent = -static_cast<long>(*skip) - 1;
            digits.init(mantissa, binary_exponent);
            digits.skip(*skip);
        }
    }
    Rounding rounding = plan_rounding(digits, kept);
    if(rounding.carry) {
        ++*exponent;
    }
    return rounding;
}

/* A finite value for %f, %e or %g: `style` is 'f' or 'e' (%g has chosen),
 * `strip` drops trailing fraction zeros. */
struct FloatJob {
    const Spec* spec;
    char sign;
    bool upper;
    uint64_t mantissa;
    int exponent;
    size_t precision;
    bool strip;
};

void format_fixed(Output& out, const FloatJob& job, DecimalDigits& digits) {
    digits.init(job.mantissa, job.exponent);
    size_t integer = digits.integer_digits();
    Rounding rounding = plan_rounding(digits, integer + job.precision);
    size_t integer_size = integer == 0 ? 1 : integer + (rounding.carry ? 1 : 0);
    size_t fraction = job.precision;
    if(job.strip) {
        bool any = rounding.last_nonzero != kNone && rounding.last_nonzero >= integer;
        fraction = any ? rounding.last_nonzero - integer + 1 : 0;
    }
    bool point = fraction > 0 || job.spec->alternate;
    size_t pad = field_begin(
        out, *job.spec, &job.sign, job.sign ? 1 : 0, 0, integer_size + (point ? 1 : 0) + fraction, job.spec->zero
    );
    digits.init(job.mantissa, job.exponent);
    if(integer == 0 || rounding.carry) {
        output_char(out, rounding.carry ? '1' : '0');
    }
    output_rounded(out, digits, rounding, 0, integer);
    if(point) {
        output_char(out, '.');
    }
    output_rounded(out, digits, rounding, integer, integer + fraction);
    output_repeat(out, ' ', pad);
}

void format_exponential(Output& out, const FloatJob& job, DecimalDigits& digits) {
    long exponent;
    size_t skip;
    Rounding rounding = plan_scientific(digits, job.mantissa, job.exponent, job.precision + 1, &exponent, &skip);
    size_t fraction = job.precision;
    if(job.strip) {
        fraction = rounding.last_nonzero == kNone ? 0 : rounding.last_nonzero;
    }
    bool point = fraction > 0 || job.spec->alternate;
    char exponent_text[8];
    size_t exponent_size = 0;
    exponent_text[exponent_size++] = job.upper ? 'E' : 'e';
    exponent_text[exponent_size++] = exponent < 0 ? '-' : '+';
    exponent_size += static_cast<size_t>(
        render_decimal(exponent_text + exponent_size, static_cast<uint64_t>(exponent < 0 ? -exponent : exponent), 2)
    );
    size_t pad = field_begin(
        out, *job.spec, &job.sign, job.sign ? 1 : 0, 0, 1 + (point ? 1 : 0) + fraction + exponent_size, job.spec->zero
    );
    digits.init(job.mantissa, job.exponent);
    digits.skip(skip);
    if(rounding.carry) {
        output_char(out, '1');
    } else {
        output_rounded(out, digits, rounding, 0, 1);
    }
    if(point) {
        output_char(out, '.');
    }
    if(rounding.carry) {
        output_repeat(out, '0', fraction);
    } else {
        output_rounded(out, digits, rounding, 1, 1 + fraction);
    }
    output_bytes(out, exponent_text, exponent_size);
    output_repeat(out, ' ', pad);
}

/* Kept out of line: only the floating-point conversions pay for its stack. */
__attribute__((noinline)) void format_float(Output& out, const Spec& spec, double value, char conversion) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof(bits));
    FloatJob job{};
    job.spec = &spec;
    job.sign = (bits >> 63) ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;
    job.upper = conversion == 'F' || conversion == 'E' || conversion == 'G';
    unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7FFu;
    job.mantissa = bits & ((uint64_t{1} << 52) - 1);
    if(biased == 0x7FF) {
        const char* text = job.mantissa ? (job.upper ? "NAN" : "nan") : (job.upper ? "INF" : "inf");
        size_t pad = field_begin(out, spec, &job.sign, job.sign ? 1 : 0, 0, 3, false);
        output_bytes(out, text, 3);
        output_repeat(out, ' ', pad);
        return;
    }
    job.exponent = biased ? static_cast<int>(biased) - 1075 : -1074;
    if(biased) {
        job.mantissa |= uint64_t{1} << 52;
    }
    while(job.mantissa != 0 && (job.mantissa & 1) == 0) {
        job.mantissa >>= 1;
        job.exponent++;
    }
    job.precision = spec.precision < 0 ? 6 : static_cast<size_t>(spec.precision);

    DecimalDigits digits;
    char style = conversion == 'f' || conversion == 'F' ? 'f' : conversion == 'e' || conversion == 'E' ? 'e' : 'g';
    if(style == 'g') {
        /* Fixed when the exponent X of the rounded value is in [-4, P). */
        size_t significant = job.precision == 0 ? 1 : job.precision;
        long exponent;
        size_t skip;
        plan_scientific(digits, job.mantissa, job.exponent, significant, &exponent, &skip);
        if(exponent >= -4 && exponent < static_cast<long>(significant)) {
            style = 'f';
            job.precision = static_cast<size_t>(static_cast<long>(significant) - 1 - exponent);
        } else {
            style = 'e';
            job.precision = significant - 1;
        }
        job.strip = !spec.alternate;
    }
    if(style == 'f') {
        format_fixed(out, job, digits);
    } else {
        format_exponential(out, job, digits);
    }
}

/* Reads a decimal number of at most INT_MAX; false on overflow. */
bool parse_number(const char** cursor, int* value) {
    long long number = 0;
    while(**cursor >= '0' && **cursor <= '9') {
        number = number * 10 + (**cursor - '0');
        if(number > INT_MAX) {
            return false;
        }
        ++*cursor;
    }
    *value = static_cast<int>(number);
    return true;
}

uint64_t read_unsigned(va_list* args, char length) {
    switch(length) {
    case 'H':
        return static_cast<unsigned char>(va_arg(*args, unsigned int));
    case 'h':
        return static_cast<unsigned short>(va_arg(*args, unsigned int));
    case 'l':
        return va_arg(*args, unsigned long);
    case 'q':
        return va_arg(*args, unsigned long long);
    case 'z':
        return va_arg(*args, size_t);
    case 'j':
        return va_arg(*args, uintmax_t);
    case 't':
        return static_cast<size_t>(va_arg(*args, ptrdiff_t));
    default:
        return va_arg(*args, unsigned int);
    }
}

int64_t read_signed(va_list* args, char length) {
    switch(length) {
    case 'H':
        return static_cast<signed char>(va_arg(*args, int));
    case 'h':
        return static_cast<short>(va_arg(*args, int));
    case 'l':
        return va_arg(*args, long);
    case 'q':
        return va_arg(*args, long long);
    case 'z':
        /* The signed type of size_t's width. */
        return static_cast<ptrdiff_t>(va_arg(*args, size_t));
    case 'j':
        return va_arg(*args, intmax_t);
    case 't':
        return va_arg(*args, ptrdiff_t);
    default:
        return va_arg(*args, int);
    }
}

/* Formats one conversion (after its '%'); false on a format error. */
bool format_conversion(
    Output& out, const char** cursor, va_list* args, const char* excluded, size_t excluded_size, int* status
) {
    const char* p = *cursor;
    Spec spec{};
    spec.precision = -1;
    for(;; p++) {
        if(*p == '-') {
            spec.left = true;
        } else if(*p == '+') {
            spec.plus = true;
        } else if(*p == ' ') {
            spec.space = true;
        } else if(*p == '#') {
            spec.alternate = true;
        } else if(*p == '0') {
            spec.zero = true;
        } else {
            break;
        }
    }
    int number;
    if(*p == '*') {
        p++;
        number = va_arg(*args, int);
        if(number < 0) {
            if(number == INT_MIN) {
                return false;
            }
            spec.left = true;
            number = -number;
        }
    } else if(!parse_number(&p, &number)) {
        return false;
    }
    spec.width = static_cast<size_t>(number);
    if(*p == '.') {
        p++;
        if(*p == '*') {
            p++;
            number = va_arg(*args, int);
            spec.precision = number < 0 ? -1 : number;
        } else if(parse_number(&p, &number)) {
            spec.precision = number;
        } else {
            return false;
        }
    }
    if(p[0] == 'h' && p[1] == 'h') {
        spec.length = 'H';
        p += 2;
    } else if(p[0] == 'l' && p[1] == 'l') {
        spec.length = 'q';
        p += 2;
    } else if(*p == 'h' || *p == 'l' || *p == 'z' || *p == 'j' || *p == 't') {
        spec.length = *p++;
    }
    char conversion = *p;
    if(conversion == '\0') {
        return false;
    }
    *cursor = p + 1;
    switch(conversion) {
    case '%':
        output_char(out, '%');
        return true;
    case 'd':
    case 'i': {
        int64_t value = read_signed(args, spec.length);
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        char sign = value < 0 ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;
        format_unsigned(out, spec, magnitude, sign, 'd');
        return true;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        format_unsigned(out, spec, read_unsigned(args, spec.length), 0, conversion);
        return true;
    case 'p':
        if(spec.length) {
            return false;
        }
        format_unsigned(out, spec, reinterpret_cast<uintptr_t>(va_arg(*args, void*)), 0, 'p');
        return true;
    case 'c': {
        if(spec.length) {
            return false;
        }
        char c = static_cast<char>(va_arg(*args, int));
        size_t pad = field_begin(out, spec, NULL, 0, 0, 1, false);
        output_char(out, c);
        output_repeat(out, ' ', pad);
        return true;
    }
    case 's': {
        if(spec.length) {
            return false;
        }
        const char* text = va_arg(*args, const char*);
        uintptr_t at = reinterpret_cast<uintptr_t>(text);
        uintptr_t begin = reinterpret_cast<uintptr_t>(excluded);
        if(text && excluded && at >= begin && at - begin < excluded_size) {
            *status = VORN_PRINTF_EXCLUDED_ARGUMENT;
            return false;
        }
        if(!text) {
            text = "(null)";
        }
        size_t limit = spec.precision < 0 ? SIZE_MAX : static_cast<size_t>(spec.precision);
        size_t size = 0;
        while(size < limit && text[size] != '\0') {
            size++;
        }
        size_t pad = field_begin(out, spec, NULL, 0, 0, size, false);
        output_bytes(out, text, size);
        output_repeat(out, ' ', pad);
        return true;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        /* %lf is %f; long double is not supported. */
        if(spec.length && spec.length != 'l') {
            return false;
        }
        format_float(out, spec, va_arg(*args, double), conversion);
        return true;
    default:
        return false;
    }
}

} // namespace

int vorn_printf_vformat(
    char* buffer, size_t size, const void* excluded, size_t excluded_size, const char* format, va_list args
) {
    Output out{buffer, buffer ? size : 0, 0};
    va_list copy;
    va_copy(copy, args);
    int status = 0;
    const char* p = format;
    while(status == 0 && *p != '\0') {
        if(*p != '%') {
            const char* start = p;
            while(*p != '\0' && *p != '%') {
                p++;
            }
            output_bytes(out, start, static_cast<size_t>(p - start));
        } else {
            p++;
            if(!format_conversion(out, &p, &copy, static_cast<const char*>(excluded), excluded_size, &status) &&
               status == 0) {
                status = -1;
            }
        }
        if(out.length > INT_MAX && status == 0) {
            status = -1;
        }
    }
    va_end(copy);
    if(out.size > 0) {
        out.buffer[out.length < out.size - 1 ? out.length : out.size - 1] = '\0';
    }
    return status != 0 ? status : static_cast<int>(out.length);
}

extern "C" int vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
    return vorn_printf_vformat(buffer, size, NULL, 0, format, args);
}

extern "C" int snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vsnprintf(buffer, size, format, args);
    va_end(args);
    return result;
}

extern "C" int sprintf(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vsnprintf(buffer, SIZE_MAX, format, args);
    va_end(args);
    return result;
}
