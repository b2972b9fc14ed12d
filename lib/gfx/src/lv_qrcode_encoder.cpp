/* QR code encoder (byte mode, level M, versions 1-10). */
#include "lv_qrcode_encoder.h"

#include <string.h>

namespace {

/* Level M block structure per version: error-correction codewords per
 * block, the blocks of the first group with their data codewords, and the
 * blocks of the second group (one data codeword more each). Modules left
 * over after the codewords (the remainder bits) stay light before masking. */
struct version_info_t {
    uint8_t ec_per_block;
    uint8_t blocks1;
    uint8_t data1;
    uint8_t blocks2;
};

constexpr version_info_t VERSIONS[QR_VERSION_MAX + 1] = {
    {0, 0, 0, 0},
    {10, 1, 16, 0},
    {16, 1, 28, 0},
    {26, 1, 44, 0},
    {18, 2, 32, 0},
    {24, 2, 43, 0},
    {16, 4, 27, 0},
    {18, 4, 31, 0},
    {22, 2, 38, 2},
    {22, 3, 36, 2},
    {26, 4, 43, 1},
};

/* Alignment pattern centres (rows and columns alike), 0-terminated. */
constexpr uint8_t ALIGNMENT[QR_VERSION_MAX + 1][4] = {
    {},
    {},
    {6, 18},
    {6, 22},
    {6, 26},
    {6, 30},
    {6, 34},
    {6, 22, 38},
    {6, 24, 42},
    {6, 26, 46},
    {6, 28, 50},
};

constexpr size_t MAX_CODEWORDS = 346; /* version 10 */

size_t data_codewords(uint8_t version) {
    const version_info_t& v = VERSIONS[version];
    return (size_t)v.blocks1 * v.data1 + (size_t)v.blocks2 * (v.data1 + 1u);
}

/* Byte-mode payload: mode, count (8 bits below version 10, else 16), data. */
size_t capacity(uint8_t version) {
    return data_codewords(version) - (version < 10 ? 2 : 3);
}

uint8_t gf_mul(uint8_t a, uint8_t b) {
    /* Multiplication modulo x^8 + x^4 + x^3 + x^2 + 1. */
    unsigned r = 0;
    for(int i = 7; i >= 0; i--) {
        r = (r << 1) ^ ((r >> 7) * 0x11Du);
        if((b >> i) & 1u)
            r ^= a;
    }
    return (uint8_t)r;
}

unsigned bch_remainder(unsigned value, unsigned poly, int poly_degree) {
    for(int i = 31 - __builtin_clz(value | 1u); i >= poly_degree && value; i--)
        if((value >> i) & 1u)
            value ^= poly << (i - poly_degree);
    return value;
}

/* Which square ring around a pattern's centre (dr, dc) lies on. */
int ring(int dr, int dc) {
    dr = dr < 0 ? -dr : dr;
    dc = dc < 0 ? -dc : dc;
    return dr > dc ? dr : dc;
}

/* While building, bit 1 of a module marks it as part of a function pattern. */
constexpr uint8_t FUNCTION = 2;

struct builder_t {
    qr_symbol_t* s;

    void set(int row, int col, bool dark) {
        s->dark[row][col] = (uint8_t)(FUNCTION | dark);
    }

    void finder(int row, int col) {
        /* 7x7 rings, centre 3x3, with the light separator around. */
        for(int dr = -4; dr <= 4; dr++)
            for(int dc = -4; dc <= 4; dc++) {
                int r = row + dr, c = col + dc;
                if(r < 0 || c < 0 || r >= s->size || c >= s->size)
                    continue;
                int d = ring(dr, dc);
                set(r, c, d != 2 && d != 4);
            }
    }

    void alignment(int row, int col) {
        for(int dr = -2; dr <= 2; dr++)
            for(int dc = -2; dc <= 2; dc++) {
                set(row + dr, col + dc, ring(dr, dc) != 1);
            }
    }

    void format(uint8_t mask) {
        uint16_t bits = qr_format_bits(mask);
        int n = s->size;
        for(int i = 0; i < 15; i++) {
            bool b = (bits >> i) & 1u;
            /* Around the top-left finder: up column 8, then along row 8. */
            if(i < 6)
                set(i, 8, b);
            else if(i == 6)
                set(7, 8, b);
            else if(i == 7)
                set(8, 8, b);
            else if(i == 8)
                set(8, 7, b);
            else
                set(8, 14 - i, b);
            /* The copy: row 8 from the right edge, then column 8 at the bottom. */
            if(i < 8)
                set(8, n - 1 - i, b);
            else
                set(n - 15 + i, 8, b);
        }
        set(n - 8, 8, true); /* the always-dark module */
    }

    void functions() {
        int n = s->size;
        finder(3, 3);
        finder(3, n - 4);
        finder(n - 4, 3);
        for(int i = 8; i < n - 8; i++) {
            set(6, i, i % 2 == 0);
            set(i, 6, i % 2 == 0);
        }
        const uint8_t* al = ALIGNMENT[s->version];
        for(int i = 0; i < 4 && al[i]; i++)
            for(int j = 0; j < 4 && al[j]; j++) {
                bool on_finder = (i == 0 && j == 0) || (i == 0 && (j + 1 == 4 || !al[j + 1])) ||
                                 (j == 0 && (i + 1 == 4 || !al[i + 1]));
                if(!on_finder)
                    alignment(al[i], al[j]);
            }
        format(0); /* reserves the format areas; rewritten per mask */
        if(s->version >= 7) {
            uint32_t bits = qr_version_bits(s->version);
            for(int i = 0; i < 18; i++) {
                bool b = (bits >> i) & 1u;
                set(i / 3, n - 11 + i % 3, b);
                set(n - 11 + i % 3, i / 3, b);
            }
        }
    }

    /* Codewords in the zigzag order: column pairs from the right, up and
     * down in turn, skipping the vertical timing column. */
    void place(const uint8_t* codewords, size_t count) {
        int n = s->size;
        size_t bit = 0;
        for(int right = n - 1; right >= 1; right -= 2) {
            if(right == 6)
                right = 5;
            bool upward = ((right + 1) & 2) == 0;
            for(int v = 0; v < n; v++)
                for(int j = 0; j < 2; j++) {
                    int col = right - j;
                    int row = upward ? n - 1 - v : v;
                    if(s->dark[row][col] & FUNCTION)
                        continue;
                    bool b = false;
                    if(bit < count * 8)
                        b = (codewords[bit >> 3] >> (7 - (bit & 7))) & 1u;
                    s->dark[row][col] = b;
                    bit++;
                }
        }
    }

    void apply_mask(uint8_t mask) {
        int n = s->size;
        for(int r = 0; r < n; r++)
            for(int c = 0; c < n; c++) {
                if(s->dark[r][c] & FUNCTION)
                    continue;
                bool flip;
                switch(mask) {
                case 0:
                    flip = (r + c) % 2 == 0;
                    break;
                case 1:
                    flip = r % 2 == 0;
                    break;
                case 2:
                    flip = c % 3 == 0;
                    break;
                case 3:
                    flip = (r + c) % 3 == 0;
                    break;
                case 4:
                    flip = (r / 2 + c / 3) % 2 == 0;
                    break;
                case 5:
                    flip = (r * c) % 2 + (r * c) % 3 == 0;
                    break;
                case 6:
                    flip = ((r * c) % 2 + (r * c) % 3) % 2 == 0;
                    break;
                default:
                    flip = ((r + c) % 2 + (r * c) % 3) % 2 == 0;
                    break;
                }
                s->dark[r][c] ^= flip;
            }
    }

    bool at(int r, int c, bool transpose) const {
        return (transpose ? s->dark[c][r] : s->dark[r][c]) & 1u;
    }

    /* Whether the 11 modules from (r, c) along the line match `pattern`. */
    bool matches(int r, int c, bool t, const uint8_t* pattern) const {
        for(int k = 0; k < 11; k++)
            if(at(r, c + k, t) != pattern[k])
                return false;
        return true;
    }

    long penalty() const {
        static const uint8_t finder_then_light[11] = {1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0};
        static const uint8_t light_then_finder[11] = {0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1};
        int n = s->size;
        long score = 0;
        /* Runs of five or more, and the finder-like 1:1:3:1:1 with four
         * light modules on one side, along rows (t = 0) and columns. */
        for(int t = 0; t < 2; t++)
            for(int r = 0; r < n; r++) {
                int run = 0;
                for(int c = 0; c < n; c++) {
                    run = c > 0 && at(r, c, t) == at(r, c - 1, t) ? run + 1 : 1;
                    if(run == 5)
                        score += 3;
                    else if(run > 5)
                        score++;
                    if(c + 11 <= n)
                        score += 40 * (matches(r, c, t, finder_then_light) + matches(r, c, t, light_then_finder));
                }
            }
        int dark = 0;
        for(int r = 0; r < n; r++)
            for(int c = 0; c < n; c++) {
                bool d = at(r, c, false);
                dark += d;
                if(r + 1 < n && c + 1 < n && d == at(r, c + 1, false) && d == at(r + 1, c, false) &&
                   d == at(r + 1, c + 1, false))
                    score += 3;
            }
        int total = n * n;
        int deviation = 20 * dark - 10 * total;
        if(deviation < 0)
            deviation = -deviation;
        score += 10L * (deviation / total);
        return score;
    }
};

} // namespace

uint16_t qr_format_bits(uint8_t mask) {
    unsigned data = (0u << 3) | (mask & 7u); /* level M is 00 */
    unsigned bits = (data << 10) | bch_remainder(data << 10, 0x537, 10);
    return (uint16_t)(bits ^ 0x5412);
}

uint32_t qr_version_bits(uint8_t version) {
    return ((uint32_t)version << 12) | bch_remainder((unsigned)version << 12, 0x1F25, 12);
}

void qr_reed_solomon(const uint8_t* data, size_t len, uint8_t* ec, size_t ec_len) {
    /* Generator: the product of (x - 2^i) for i below ec_len, highest
     * coefficient (1) left out; gen[0] is that of x^(ec_len-1). */
    uint8_t gen[30] = {};
    gen[ec_len - 1] = 1;
    uint8_t root = 1;
    for(size_t i = 0; i < ec_len; i++) {
        for(size_t j = 0; j < ec_len; j++) {
            gen[j] = gf_mul(gen[j], root);
            if(j + 1 < ec_len)
                gen[j] ^= gen[j + 1];
        }
        root = gf_mul(root, 2);
    }
    memset(ec, 0, ec_len);
    for(size_t i = 0; i < len; i++) {
        uint8_t factor = data[i] ^ ec[0];
        memmove(ec, ec + 1, ec_len - 1);
        ec[ec_len - 1] = 0;
        for(size_t j = 0; j < ec_len; j++)
            ec[j] ^= gf_mul(gen[j], factor);
    }
}

size_t qr_capacity_max(void) {
    return capacity(QR_VERSION_MAX);
}

bool qr_encode(const uint8_t* data, size_t len, qr_symbol_t* out) {
    uint8_t version = 1;
    while(version <= QR_VERSION_MAX && capacity(version) < len)
        version++;
    if(version > QR_VERSION_MAX)
        return false;
    const version_info_t& info = VERSIONS[version];

    /* The bit stream: mode 0100, count, bytes, terminator, pad codewords. */
    uint8_t stream[MAX_CODEWORDS] = {};
    size_t total_data = data_codewords(version);
    size_t bit = 0;
    auto put = [&](unsigned value, int bits) {
        for(int i = bits - 1; i >= 0; i--, bit++)
            if((value >> i) & 1u)
                stream[bit >> 3] |= (uint8_t)(0x80u >> (bit & 7));
    };
    put(4, 4);
    put((unsigned)len, version < 10 ? 8 : 16);
    for(size_t i = 0; i < len; i++)
        put(data[i], 8);
    size_t used = (bit + 4 + 7) / 8; /* terminator, then up to the byte */
    if(used > total_data)
        used = total_data;
    for(size_t i = used; i < total_data; i++)
        stream[i] = (i - used) % 2 == 0 ? 0xEC : 0x11;

    /* Blocks, each followed by its error correction, then interleaved. */
    size_t blocks = (size_t)info.blocks1 + info.blocks2;
    uint8_t ec[8][30];
    size_t start[8];
    for(size_t b = 0, at = 0; b < blocks; b++) {
        size_t n = info.data1 + (b >= info.blocks1);
        start[b] = at;
        qr_reed_solomon(stream + at, n, ec[b], info.ec_per_block);
        at += n;
    }
    uint8_t codewords[MAX_CODEWORDS];
    size_t count = 0;
    for(size_t i = 0; i <= info.data1; i++)
        for(size_t b = 0; b < blocks; b++)
            if(i < info.data1 + (size_t)(b >= info.blocks1))
                codewords[count++] = stream[start[b] + i];
    for(size_t i = 0; i < info.ec_per_block; i++)
        for(size_t b = 0; b < blocks; b++)
            codewords[count++] = ec[b][i];

    builder_t builder;
    qr_symbol_t& s = *out;
    memset(&s, 0, sizeof s);
    s.version = version;
    s.size = (uint8_t)(17 + 4 * version);
    builder.s = &s;
    builder.functions();
    builder.place(codewords, count);

    long best = -1;
    uint8_t best_mask = 0;
    for(uint8_t mask = 0; mask < 8; mask++) {
        builder.apply_mask(mask);
        builder.format(mask);
        long p = builder.penalty();
        if(best < 0 || p < best) {
            best = p;
            best_mask = mask;
        }
        builder.apply_mask(mask); /* masking twice restores the data */
    }
    builder.apply_mask(best_mask);
    builder.format(best_mask);
    for(int r = 0; r < s.size; r++)
        for(int c = 0; c < s.size; c++)
            s.dark[r][c] &= 1u;
    s.mask = best_mask;
    return true;
}
