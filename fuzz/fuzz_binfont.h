// Font-file inputs shared by the font fuzz targets. The first input byte
// chooses how the rest is served: bits 0-3 limit each driver read to that
// many bytes (0: no limit), and bit 7 repairs the header (magic, version,
// sizes and offsets made to agree with the counts and the input's length) so
// that runs reach the range and glyph tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mem_fs.h"
#include <gfx/lv_binfont_format.h>
#include <gfx/lv_font.h>

inline void fuzz_binfont_put32(uint8_t* at, uint32_t value) {
    for(int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void fuzz_binfont_repair_header(std::vector<uint8_t>& bytes) {
    if(bytes.size() < LV_BINFONT_HEADER_SIZE)
        return;
    uint8_t* h = bytes.data();
    fuzz_binfont_put32(h + LV_BINFONT_HDR_MAGIC, LV_BINFONT_MAGIC);
    h[LV_BINFONT_HDR_VERSION] = LV_BINFONT_VERSION;
    h[LV_BINFONT_HDR_VERSION + 1] = 0;
    h[LV_BINFONT_HDR_HEADER_SIZE] = LV_BINFONT_HEADER_SIZE;
    h[LV_BINFONT_HDR_HEADER_SIZE + 1] = 0;
    const uint32_t ranges = h[LV_BINFONT_HDR_RANGE_COUNT] % 8;
    const uint32_t glyphs = h[LV_BINFONT_HDR_GLYPH_COUNT];
    const uint32_t glyph_offset = LV_BINFONT_HEADER_SIZE + ranges * LV_BINFONT_RANGE_SIZE;
    const uint32_t bitmap_offset = glyph_offset + glyphs * LV_BINFONT_GLYPH_SIZE;
    fuzz_binfont_put32(h + LV_BINFONT_HDR_RANGE_COUNT, ranges);
    fuzz_binfont_put32(h + LV_BINFONT_HDR_RANGE_OFFSET, LV_BINFONT_HEADER_SIZE);
    fuzz_binfont_put32(h + LV_BINFONT_HDR_GLYPH_COUNT, glyphs);
    fuzz_binfont_put32(h + LV_BINFONT_HDR_GLYPH_OFFSET, glyph_offset);
    fuzz_binfont_put32(h + LV_BINFONT_HDR_BITMAP_OFFSET, bitmap_offset);
    fuzz_binfont_put32(h + LV_BINFONT_HDR_BITMAP_SIZE, bytes.size() > bitmap_offset ? bytes.size() - bitmap_offset : 0);
}

// Puts the input (after its first byte) on `drive` at `path`, served as the
// first byte says. False for an empty input.
inline bool fuzz_binfont_put(MemFs& drive, const std::string& path, const uint8_t* data, size_t size) {
    if(size == 0)
        return false;
    drive.limit_reads_to(data[0] & 0x0F);
    std::vector<uint8_t> bytes(data + 1, data + size);
    if(data[0] & 0x80)
        fuzz_binfont_repair_header(bytes);
    drive.put(path, std::string(bytes.begin(), bytes.end()));
    return true;
}

// Reads every glyph of a loaded font, every bitmap byte; a code point of a
// range without its glyph traps.
inline void fuzz_binfont_walk(const lv_font_t* font) {
    volatile uint32_t sum = 0;
    for(uint32_t r = 0; r < font->range_count; r++) {
        const lv_font_range_t& range = font->ranges[r];
        for(uint32_t i = 0; i < range.range_length; i++) {
            lv_font_glyph_dsc_t glyph;
            if(!lv_font_get_glyph_dsc(font, &glyph, range.range_start + i))
                __builtin_trap();
            const uint32_t bytes = glyph.box_h * ((glyph.box_w * glyph.bpp + 7u) / 8u);
            for(uint32_t b = 0; b < bytes; b++)
                sum = sum + glyph.bitmap[b];
        }
    }
}
