/* The QR code encoder against values worked out in the standard, and a
 * round trip through a small reader written here: it finds the function
 * modules, reads the format bits, unmasks, walks the codewords, checks
 * every block's Reed-Solomon syndromes and parses the byte-mode segment;
 * and the mask choice against the penalty rules worked out here. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "lv_qrcode_encoder.h"

namespace {

/* Field arithmetic of the reader, by log and antilog tables of 2 modulo
 * x^8 + x^4 + x^3 + x^2 + 1. */
struct Field {
    // The powers repeat after 255, and storing them twice lets mul add two logs, at most 254 + 254
    // = 508, without a modulo. log[0] is never set, as 0 is no power of 2.
    uint8_t exp[512];
    uint8_t log[256];
    Field() {
        unsigned x = 1;
        for(int i = 0; i < 255; i++) {
            exp[i] = exp[i + 255] = (uint8_t)x;
            log[x] = (uint8_t)i;
            x <<= 1;
            // Bit 8 has left the byte and is reduced by the field polynomial: 0x80 doubled is
            // 0x100, which becomes 0x1D.
            if(x & 0x100)
                x ^= 0x11D;
        }
    }
    uint8_t mul(uint8_t a, uint8_t b) const {
        // Zero has no logarithm, so a zero factor must be caught before the tables are used.
        return a && b ? exp[log[a] + log[b]] : 0;
    }
};

/* Level M block layout, versions 1 to 10: data codewords per block. */
const std::vector<std::vector<int>> BLOCKS_M = {
    {},
    {16},
    {28},
    {44},
    {32, 32},
    {43, 43},
    {27, 27, 27, 27},
    {31, 31, 31, 31},
    {38, 38, 39, 39},
    {36, 36, 36, 37, 37},
    {43, 43, 43, 43, 44},
};
// Error correction codewords per block, the same for each block of a version. The index is the
// version, so entry 0 is filler.
const int EC_M[] = {0, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26};
// Centre coordinates of the alignment patterns by version, used for rows and columns alike.
// Version 7 gives 3 x 3 pairs, of which three fall on finders, leaving six patterns.
const std::vector<std::vector<int>> ALIGN = {
    {}, {}, {6, 18}, {6, 22}, {6, 26}, {6, 30}, {6, 34}, {6, 22, 38}, {6, 24, 42}, {6, 26, 46}, {6, 28, 50}};

/* Where format bits 0 to 14 sit around the top-left finder. */
const int FORMAT_ROWS[15] = {0, 1, 2, 3, 4, 5, 7, 8, 8, 8, 8, 8, 8, 8, 8};
const int FORMAT_COLS[15] = {8, 8, 8, 8, 8, 8, 8, 8, 7, 5, 4, 3, 2, 1, 0};

// A view of a symbol that tells data modules from function modules. It keeps a reference, so the
// symbol must outlive it.
struct Reader {
    const qr_symbol_t& s;
    int n;
    // True where a module carries no data, including the format and version areas. Declared after
    // n, as its initializer uses n.
    std::vector<std::vector<bool>> function;

    explicit Reader(const qr_symbol_t& sym) : s(sym), n(sym.size), function(n, std::vector<bool>(n)) {
        auto mark = [&](int r0, int c0, int h, int w) {
            for(int r = r0; r < r0 + h; r++)
                for(int c = c0; c < c0 + w; c++)
                    function[r][c] = true;
        };
        mark(0, 0, 9, 9); /* finder, separator, format */
        // Nine rows but eight columns, since the format bits run below this finder; the
        // bottom-left area is the same turned around and takes in the dark module at (n - 8, 8).
        mark(0, n - 8, 9, 8);
        mark(n - 8, 0, 8, 9);
        mark(6, 0, 1, n);
        mark(0, 6, n, 1);
        const std::vector<int>& al = ALIGN[sym.version];
        for(int r : al)
            for(int c : al) {
                bool at_finder = (r == al.front() && c == al.front()) || (r == al.front() && c == al.back()) ||
                                 (r == al.back() && c == al.front());
                if(!at_finder)
                    mark(r - 2, c - 2, 5, 5);
            }
        // From version 7 on, two 18-module areas beside the finders hold the version number.
        if(sym.version >= 7) {
            mark(0, n - 11, 6, 3);
            mark(n - 11, 0, 3, 6);
        }
    }

    bool dark(int r, int c) const {
        return s.dark[r][c] != 0;
    }

    /* Format bits as the standard numbers them, from the copy by the
     * top-left finder and from the split one. */
    unsigned format_top_left() const {
        unsigned v = 0;
        for(int i = 0; i < 15; i++)
            v |= (unsigned)dark(FORMAT_ROWS[i], FORMAT_COLS[i]) << i;
        return v;
    }
    // Bits 0 to 7 run leftwards from the right edge in row 8. Bits 8 to 14 run down column 8 from
    // n - 7 to the bottom edge, which leaves out the dark module at n - 8.
    unsigned format_split() const {
        unsigned v = 0;
        for(int i = 0; i < 8; i++)
            v |= (unsigned)dark(8, n - 1 - i) << i;
        for(int i = 8; i < 15; i++)
            v |= (unsigned)dark(n - 15 + i, 8) << i;
        return v;
    }

    // True where the mask flips a module; i is the row and j the column. The same test puts a mask
    // on and takes it off, as flipping twice changes nothing.
    static bool masked(int mask, int i, int j) {
        switch(mask) {
        case 0:
            return (i + j) % 2 == 0;
        case 1:
            return i % 2 == 0;
        case 2:
            return j % 3 == 0;
        case 3:
            return (i + j) % 3 == 0;
        case 4:
            return (i / 2 + j / 3) % 2 == 0;
        case 5:
            // Both remainders must be 0, so this holds just where i * j is a multiple of 6.
            return (i * j) % 2 + (i * j) % 3 == 0;
        case 6:
            return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        default:
            return ((i * j) % 3 + (i + j) % 2) % 2 == 0;
        }
    }

    /* The codewords in placement order, unmasked with `mask`. */
    std::vector<uint8_t> codewords(int mask) const {
        std::vector<uint8_t> out;
        int bits = 0, acc = 0;
        bool up = true;
        // Data runs in strips two columns wide from the right edge to the left, alternately
        // upwards and downwards.
        for(int right = n - 1; right > 0; right -= 2, up = !up) {
            // Column 6 is all timing pattern and belongs to no strip. Moving on to 5 makes the
            // remaining pairs 5-4, 3-2 and 1-0; without it they would be off by one column.
            if(right == 6)
                right = 5;
            for(int k = 0; k < n; k++) {
                int r = up ? n - 1 - k : k;
                // Within a strip the right module comes before the left one.
                for(int c = right; c > right - 2; c--) {
                    if(function[r][c])
                        continue;
                    // Highest bit first; the XOR removes the mask from the module's colour.
                    acc = acc << 1 | (dark(r, c) ^ masked(mask, r, c));
                    // Only full bytes are kept. Versions 2 to 6 have seven modules left over at
                    // the end, and these are dropped here.
                    if(++bits == 8) {
                        out.push_back((uint8_t)acc);
                        bits = acc = 0;
                    }
                }
            }
        }
        return out;
    }
};

const Field GF;

/* Every syndrome of a block (data then error correction) is 0. */
bool syndromes_zero(const std::vector<uint8_t>& block, int ec) {
    // Horner's scheme evaluates the block as a polynomial, first byte at the highest power, at
    // 2^0, 2^1 and so on up to 2^(ec - 1). These are the roots of the generator polynomial, so an
    // intact block gives 0 at each of them.
    for(int i = 0; i < ec; i++) {
        uint8_t x = GF.exp[i], sum = 0;
        for(uint8_t b : block)
            sum = GF.mul(sum, x) ^ b;
        if(sum)
            return false;
    }
    return true;
}

/* Decodes a symbol back to its bytes; failures are test failures. */
std::string read_back(const qr_symbol_t& s) {
    Reader reader(s);
    unsigned format = reader.format_top_left();
    EXPECT_EQ(format, reader.format_split());
    // Removes the fixed pattern laid over the format bits. What is left is two bits of level, 00
    // for M, three of mask and ten check bits: 0x5B4B becomes 0x0F59, whose bits 10 to 12 give
    // mask 3.
    format ^= 0x5412;
    EXPECT_EQ(format >> 13, 0u) << "level M";
    int mask = (int)(format >> 10) & 7;
    EXPECT_EQ(mask, s.mask);
    std::vector<uint8_t> all = reader.codewords(mask);

    const std::vector<int>& blocks = BLOCKS_M[s.version];
    int ec = EC_M[s.version];
    size_t total_data = 0;
    for(int d : blocks)
        total_data += d;
    // For version 8 this is 154 data codewords and 4 * 22 = 88 for error correction, 242 together.
    EXPECT_EQ(all.size(), total_data + blocks.size() * ec);
    std::vector<std::vector<uint8_t>> split(blocks.size());
    size_t at = 0;
    // Codewords are interleaved: the first of each block, then the second of each, and so on. 44
    // is the longest block in the table. Shorter blocks drop out early; in version 8, round 38
    // takes bytes from the last two blocks only.
    for(int i = 0; i < 44; i++)
        for(size_t b = 0; b < blocks.size(); b++)
            if(i < blocks[b])
                split[b].push_back(all[at++]);
    // The error correction parts are equally long, so no block is skipped here.
    for(int i = 0; i < ec; i++)
        for(size_t b = 0; b < blocks.size(); b++)
            split[b].push_back(all[at++]);
    std::vector<uint8_t> data;
    for(size_t b = 0; b < blocks.size(); b++) {
        EXPECT_TRUE(syndromes_zero(split[b], ec)) << "block " << b;
        // Only the data part is joined on, block after block, which restores the order the message
        // had before interleaving.
        data.insert(data.end(), split[b].begin(), split[b].begin() + blocks[b]);
    }

    size_t bit = 0;
    // Takes bits from the highest down and moves the shared position on, so a field may cross byte
    // borders, as the message bytes do after the 4-bit mode.
    auto take = [&](int count) {
        unsigned v = 0;
        for(int i = 0; i < count; i++, bit++)
            v = v << 1 | ((data[bit / 8] >> (7 - bit % 8)) & 1);
        return v;
    };
    EXPECT_EQ(take(4), 4u) << "byte mode";
    // The length field widens at version 10. Up to version 9 the header is 12 bits, so the 16 data
    // bytes of version 1 hold 14 bytes of text.
    unsigned len = take(s.version < 10 ? 8 : 16);
    std::string out;
    // The second condition keeps a wrongly read length from running past the data.
    for(unsigned i = 0; i < len && bit + 8 <= data.size() * 8; i++)
        out.push_back((char)take(8));
    return out;
}

/* The symbol's rows and columns as strings of '1' (dark) and '0'. */
std::vector<std::string> lines(const std::vector<std::vector<bool>>& m) {
    int n = (int)m.size();
    std::vector<std::string> out;
    // First round the rows, second the columns, so that penalty can judge both directions with the
    // same string search.
    for(int t = 0; t < 2; t++)
        for(int a = 0; a < n; a++) {
            std::string line;
            for(int b = 0; b < n; b++)
                line += (t ? m[b][a] : m[a][b]) ? '1' : '0';
            out.push_back(line);
        }
    return out;
}

/* The standard's four penalty rules: runs of 5 + k modules (3 + k), 2 x 2
 * blocks of one colour (3), 1:1:3:1:1 with four light modules before or
 * after (40), 10 per whole 5 % the dark share lies away from half. */
long penalty(const std::vector<std::vector<bool>>& m) {
    int n = (int)m.size();
    long score = 0;
    for(const std::string& line : lines(m)) {
        for(size_t i = 0; i < line.size();) {
            // The next character of the other colour ends the run; if there is none, the run goes
            // to the end of the line. The loop then jumps a whole run, so each is scored once.
            size_t j = line.find_first_not_of(line[i], i);
            size_t run = (j == std::string::npos ? line.size() : j) - i;
            if(run >= 5)
                score += 3 + (long)(run - 5);
            i += run;
        }
        // The search resumes one character after a hit, so overlapping patterns count separately.
        for(const char* pattern : {"10111010000", "00001011101"})
            for(size_t at = line.find(pattern); at != std::string::npos; at = line.find(pattern, at + 1))
                score += 40;
    }
    int dark = 0;
    for(int r = 0; r < n; r++)
        for(int c = 0; c < n; c++) {
            dark += m[r][c];
            // Each module is tried as the top left of a square, and squares may overlap: a 3 x 3
            // area of one colour holds four and costs 12.
            if(r + 1 < n && c + 1 < n && m[r][c] == m[r + 1][c] && m[r][c] == m[r][c + 1] && m[r][c] == m[r + 1][c + 1])
                score += 3;
        }
    // Scaled by 100 to stay in whole numbers. With n = 21 and 250 dark modules it is 25000 - 22050
    // = 2950, and a 5 % step is 2205, so one full step costs 10.
    int percent_away = std::abs(dark * 100 - n * n * 50); /* in hundredths of a module share */
    score += 10L * (percent_away / (5 * n * n));
    return score;
}

TEST(QrEncoder, FormatBitsMatchTheStandardsTableForLevelM) {
    const uint16_t expected[8] = {0x5412, 0x5125, 0x5E7C, 0x5B4B, 0x45F9, 0x40CE, 0x4F97, 0x4AA0};
    for(uint8_t mask = 0; mask < 8; mask++)
        EXPECT_EQ(qr_format_bits(mask), expected[mask]) << "mask " << (int)mask;
}

// Symbols below version 7 carry no version bits, so the table starts there.
TEST(QrEncoder, VersionBitsMatchTheStandardsTable) {
    const struct {
        uint8_t version;
        uint32_t bits;
    } cases[] = {{7, 0x07C94}, {8, 0x085BC}, {9, 0x09A99}, {10, 0x0A4D3}};
    for(const auto& c : cases)
        EXPECT_EQ(qr_version_bits(c.version), c.bits) << "version " << (int)c.version;
}

TEST(QrEncoder, ReedSolomonGivesTheStandardsWorkedExample) {
    /* "01234567" as version 1-M numeric data, and its ten codewords. */
    const uint8_t data[16] = {
        0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11};
    const uint8_t expected[10] = {0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55};
    uint8_t ec[10];
    qr_reed_solomon(data, sizeof data, ec, sizeof ec);
    EXPECT_EQ(0, memcmp(ec, expected, sizeof ec));
}

TEST(QrEncoder, PicksTheSmallestVersionAndRefusesTooMuchData) {
    /* Byte capacities at level M: 14 for version 1, 180 for 9, 213 for 10. */
    const struct {
        size_t len;
        int version; /* 0: refused */
    } cases[] = {{0, 1}, {14, 1}, {15, 2}, {180, 9}, {181, 10}, {213, 10}, {214, 0}, {5000, 0}};
    for(const auto& c : cases) {
        std::vector<uint8_t> data(c.len, 'a');
        qr_symbol_t s;
        // A marker value: after a refusal it must still be there, which shows that the version was
        // left alone.
        s.version = 99;
        EXPECT_EQ(qr_encode(data.data(), data.size(), &s), c.version != 0) << c.len;
        EXPECT_EQ(s.version, c.version ? c.version : 99) << c.len;
        if(c.version) {
            // Version 1 has 21 modules a side and each further version four more, up to 57 for
            // version 10.
            EXPECT_EQ(s.size, 17 + 4 * c.version);
        }
    }
    EXPECT_EQ(qr_capacity_max(), 213u);
}

TEST(QrEncoder, SymbolsHaveTheFunctionPatterns) {
    // These lengths give versions 1, 3, 6 and 10, so only the last one reaches the version bits
    // checked at the end.
    for(size_t len : {3u, 40u, 100u, 200u}) {
        std::string text(len, 'q');
        qr_symbol_t s;
        ASSERT_TRUE(qr_encode((const uint8_t*)text.data(), len, &s));
        int n = s.size;
        SCOPED_TRACE(testing::Message() << "version " << (int)s.version);
        /* Finders: rings dark, light, dark 3x3 centre; separators light. */
        const int corners[3][2] = {{0, 0}, {0, n - 7}, {n - 7, 0}};
        for(const auto& corner : corners)
            for(int r = -1; r <= 7; r++)
                for(int c = -1; c <= 7; c++) {
                    int row = corner[0] + r, col = corner[1] + c;
                    if(row < 0 || col < 0 || row >= n || col >= n)
                        continue;
                    // The larger of the two distances from the centre numbers the square rings: 0
                    // and 1 are the core, 2 the light ring, 3 the dark ring and 4 the light
                    // separator.
                    int d = std::max(std::abs(r - 3), std::abs(c - 3));
                    EXPECT_EQ(s.dark[row][col], d == 0 || d == 1 || d == 3) << row << "," << col;
                }
        // Alignment patterns lying on the timing line do not disturb this, as their centres are
        // even: around 28, the middle row is dark at 26, 28 and 30.
        for(int i = 8; i < n - 8; i++) {
            EXPECT_EQ(s.dark[6][i], i % 2 == 0) << "timing row " << i;
            EXPECT_EQ(s.dark[i][6], i % 2 == 0) << "timing column " << i;
        }
        EXPECT_TRUE(s.dark[n - 8][8]) << "dark module";
        Reader reader(s);
        EXPECT_EQ(reader.format_top_left(), qr_format_bits(s.mask));
        EXPECT_EQ(reader.format_split(), qr_format_bits(s.mask));
        if(s.version >= 7)
            for(int i = 0; i < 18; i++) {
                // Bit 0 sits at the corner nearest the symbol's origin, three bits to a row. The
                // bottom-left copy is the same with row and column swapped.
                bool bit = (qr_version_bits(s.version) >> i) & 1;
                EXPECT_EQ(s.dark[i / 3][n - 11 + i % 3], bit) << "top right " << i;
                EXPECT_EQ(s.dark[n - 11 + i % 3][i / 3], bit) << "bottom left " << i;
            }
    }
}

TEST(QrEncoder, ReadsBackWhatItEncoded) {
    // As 37 is odd, the 213 bytes all differ. They include a zero at index 145 (145 * 37 + 11 =
    // 5376 = 21 * 256), so data cut at a zero byte would show.
    std::string all;
    for(int i = 0; i < 213; i++)
        all.push_back((char)(i * 37 + 11));
    // The lengths reach each version from 1 to 10, most of them filling it to the last byte, where
    // an error in the header's size or the padding would show.
    for(size_t len : {0u, 1u, 14u, 15u, 42u, 60u, 84u, 106u, 122u, 152u, 180u, 181u, 213u}) {
        std::string text = all.substr(0, len);
        qr_symbol_t s;
        ASSERT_TRUE(qr_encode((const uint8_t*)text.data(), len, &s));
        SCOPED_TRACE(testing::Message() << len << " bytes, version " << (int)s.version);
        EXPECT_EQ(read_back(s), text);
    }
}

TEST(QrEncoder, ChoosesTheMaskWithTheLowestPenalty) {
    for(const char* text :
        {"", "vorn", "https://example.org/pair?code=7Q2X", "0000000000000000000000000000000000000000"}) {
        qr_symbol_t s;
        ASSERT_TRUE(qr_encode((const uint8_t*)text, strlen(text), &s));
        SCOPED_TRACE(text);
        Reader reader(s);
        long scores[8];
        for(int mask = 0; mask < 8; mask++) {
            /* The same data under `mask`, with that mask's format bits. */
            std::vector<std::vector<bool>> m(s.size, std::vector<bool>(s.size));
            // Function modules carry no mask and are copied. For data modules the first XOR takes
            // the chosen mask off and the second puts the tried one on; when both are the same
            // they cancel and the symbol itself comes back.
            for(int r = 0; r < s.size; r++)
                for(int c = 0; c < s.size; c++)
                    m[r][c] = reader.function[r][c]
                                  ? reader.dark(r, c)
                                  : reader.dark(r, c) ^ Reader::masked(s.mask, r, c) ^ Reader::masked(mask, r, c);
            unsigned format = qr_format_bits((uint8_t)mask);
            // The penalty covers the whole symbol, so both copies of the format bits have to
            // change along with the mask.
            for(int i = 0; i < 15; i++) {
                bool bit = (format >> i) & 1;
                m[FORMAT_ROWS[i]][FORMAT_COLS[i]] = bit;
                if(i < 8)
                    m[8][s.size - 1 - i] = bit;
                else
                    m[s.size - 15 + i][8] = bit;
            }
            scores[mask] = penalty(m);
        }
        // Equal scores pass, so the test does not settle which mask wins a tie.
        for(int mask = 0; mask < 8; mask++)
            EXPECT_LE(scores[s.mask], scores[mask]) << "mask " << mask << " beats the chosen " << (int)s.mask;
    }
}

} // namespace
