// Character conversions and the formatter's up-case table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fatfs/fatfs_unicode.h>

// Checks the conversions against literal values and against each other. The upper-case mapping is
// pinned by examples here and then serves as the reference for the up-case table, which is decoded
// and compared over all 65536 code units. The tests share no state and can run in any order.
TEST(FatfsUnicode, UpperCase) {
    struct Case {
        uint16_t in, out;
    } cases[] = {
        {'a', 'A'},
        {'z', 'Z'},
        {'A', 'A'},
        {'1', '1'},
        {0xE9, 0xC9},   // é
        {0xFF, 0x178},  // ÿ
        {0x3B1, 0x391}, // Greek alpha
        {0x430, 0x410}, // Cyrillic a
        {0x101, 0x100},
        {0x100, 0x100},   // alternating runs
        {0xFF41, 0xFF21}, // full-width a
        {0xDF, 0xDF},     // ß has no one-unit upper case
        {0xD800, 0xD800},
    };
    for(const auto& c : cases)
        EXPECT_EQ(fatfs_wtoupper(c.in), c.out) << std::hex << c.in;
}

TEST(FatfsUnicode, CodePage850RoundTrip) {
    EXPECT_EQ(fatfs_oem2uni(0x90), 0xC9); // É
    EXPECT_EQ(fatfs_uni2oem(0xC9), 0x90);
    EXPECT_EQ(fatfs_uni2oem(0x20AC), 0); // € is not in the page
    // b is an int because a uint8_t could never reach 0x100 and the loop would not end.
    for(int b = 0x80; b < 0x100; b++) {
        EXPECT_EQ(fatfs_uni2oem(fatfs_oem2uni(uint8_t(b))), b);
    }
}

TEST(FatfsUnicode, Utf8) {
    const char* s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::vector<uint32_t> cps;
    while(*s)
        cps.push_back(fatfs_utf8_next(&s));
    EXPECT_EQ(cps, (std::vector<uint32_t>{'a', 0xE9, 0x20AC, 0x1F600}));
    // In order: a lone continuation byte, a lead byte cut off by the end, an overlong zero, an
    // encoded surrogate and a five-byte form.
    for(const char* bad : {"\x80", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF8\x80\x80\x80\x80"}) {
        const char* p = bad;
        EXPECT_EQ(fatfs_utf8_next(&p), 0xFFFFFFFFu) << bad;
    }
    uint16_t units[] = {'a', 0xE9, 0xD83D, 0xDE00};
    char out[16];
    // 1 byte for a, 2 for é and 4 for the surrogate pair; the final zero is not counted but needs
    // room, so 8 bytes are the minimum.
    EXPECT_EQ(fatfs_utf16_to_utf8(units, 4, out, sizeof(out)), 7u);
    EXPECT_STREQ(out, "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(fatfs_utf16_to_utf8(units, 4, out, 7), 0u); // no room for the zero
    uint16_t lone[] = {0xDC00};
    EXPECT_EQ(fatfs_utf16_to_utf8(lone, 1, out, sizeof(out)), 0u);
}

TEST(FatfsUnicode, UpcaseTableDecodesToTheMapping) {
    UpcaseWriter w;
    fatfs_upcase_writer_init(&w);
    std::vector<uint16_t> table;
    uint16_t u;
    while(fatfs_upcase_writer_next(&w, &u))
        table.push_back(u);
    EXPECT_LT(table.size() * 2, 8000u); // compressed
    std::vector<uint16_t> map;
    for(size_t i = 0; i < table.size(); i++) {
        // 0xFFFF and a count stand for a run of units that map to themselves. FFFF 0061 at the
        // start covers 0 to 0x60, and the next entry belongs to 0x61.
        if(table[i] == 0xFFFF) {
            ASSERT_LT(i + 1, table.size());
            for(uint32_t k = 0; k < table[i + 1]; k++)
                map.push_back(uint16_t(map.size()));
            i++;
        } else {
            map.push_back(table[i]);
        }
    }
    ASSERT_EQ(map.size(), 0x10000u);
    for(uint32_t c = 0; c < 0x10000; c++)
        ASSERT_EQ(map[c], fatfs_wtoupper(uint16_t(c))) << c;
}
