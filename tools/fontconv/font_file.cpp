#include "font_file.h"

#include <cstdio>

#include <gfx/lv_binfont_format.h>

namespace {

// Each glyph's rows packed most significant bits first, rows starting on a
// byte boundary, glyph after glyph; index[i] is glyph i's first byte.
struct PackedBitmaps {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> index;
};

PackedBitmaps pack_bitmaps(const FontData& font) {
    PackedBitmaps packed;
    for(const Glyph& glyph : font.glyphs) {
        packed.index.push_back(static_cast<uint32_t>(packed.bytes.size()));
        const size_t stride = (static_cast<size_t>(glyph.box_w) * font.bpp + 7) / 8;
        for(int y = 0; y < glyph.box_h; y++) {
            const size_t row = packed.bytes.size();
            packed.bytes.resize(row + stride, 0);
            for(int x = 0; x < glyph.box_w; x++) {
                const size_t bit = static_cast<size_t>(x) * font.bpp;
                const int shift = 8 - font.bpp - static_cast<int>(bit % 8);
                packed.bytes[row + bit / 8] |= static_cast<uint8_t>(glyph.pixels[y * glyph.box_w + x] << shift);
            }
        }
    }
    return packed;
}

void put_u8(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
}

void put_u16(std::vector<uint8_t>& out, uint32_t value) {
    put_u8(out, value & 0xFF);
    put_u8(out, (value >> 8) & 0xFF);
}

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

} // namespace

std::string code_point_name(uint32_t code_point) {
    char text[16];
    snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
    return text;
}

std::vector<uint8_t> font_file_bytes(const FontData& font) {
    const PackedBitmaps packed = pack_bitmaps(font);
    const uint32_t range_offset = LV_BINFONT_HEADER_SIZE;
    const uint32_t glyph_offset = range_offset + static_cast<uint32_t>(font.ranges.size()) * LV_BINFONT_RANGE_SIZE;
    const uint32_t bitmap_offset = glyph_offset + static_cast<uint32_t>(font.glyphs.size()) * LV_BINFONT_GLYPH_SIZE;

    std::vector<uint8_t> out;
    put_u32(out, LV_BINFONT_MAGIC);
    put_u16(out, LV_BINFONT_VERSION);
    put_u16(out, LV_BINFONT_HEADER_SIZE);
    put_u16(out, static_cast<uint32_t>(font.line_height));
    put_u16(out, static_cast<uint32_t>(font.base_line));
    put_u32(out, static_cast<uint32_t>(font.bpp)); // bpp and three reserved bytes
    put_u32(out, static_cast<uint32_t>(font.ranges.size()));
    put_u32(out, range_offset);
    put_u32(out, static_cast<uint32_t>(font.glyphs.size()));
    put_u32(out, glyph_offset);
    put_u32(out, static_cast<uint32_t>(packed.bytes.size()));
    put_u32(out, bitmap_offset);

    uint32_t glyph_id = 0;
    for(const CodePointRange& range : font.ranges) {
        put_u32(out, range.start);
        put_u32(out, range.length);
        put_u32(out, glyph_id);
        glyph_id += range.length;
    }
    for(size_t i = 0; i < font.glyphs.size(); i++) {
        const Glyph& glyph = font.glyphs[i];
        put_u32(out, packed.index[i]);
        put_u16(out, static_cast<uint32_t>(glyph.adv_w));
        put_u16(out, static_cast<uint32_t>(glyph.box_w));
        put_u16(out, static_cast<uint32_t>(glyph.box_h));
        put_u16(out, static_cast<uint16_t>(glyph.ofs_x));
        put_u16(out, static_cast<uint16_t>(glyph.ofs_y));
        put_u16(out, 0);
    }
    out.insert(out.end(), packed.bytes.begin(), packed.bytes.end());
    return out;
}

std::string font_cpp_source(const FontData& font, const std::string& name, const std::string& origin) {
    const PackedBitmaps packed = pack_bitmaps(font);
    std::string out = "// The font " + name + ", made by fontconv from " + origin +
                      ".\n// Generated: do not edit, run fontconv again.\n#include <gfx/lv_font.h>\n\n"
                      "// clang-format off\nnamespace {\n\nconst uint8_t bitmaps[] = {\n";
    char text[160];
    for(size_t i = 0; i < font.glyphs.size(); i++) {
        const uint32_t end = i + 1 < font.glyphs.size() ? packed.index[i + 1] : packed.bytes.size();
        if(end == packed.index[i])
            continue;
        out += "    /* " + code_point_name(font.glyphs[i].code_point) + " */";
        for(uint32_t b = packed.index[i]; b < end; b++) {
            snprintf(text, sizeof text, " 0x%02X,", packed.bytes[b]);
            out += text;
        }
        out += "\n";
    }
    if(packed.bytes.empty())
        out += "    0, /* no glyph has ink */\n";
    out += "};\n\n/* bitmap_index, adv_w, box_w, box_h, ofs_x, ofs_y */\nconst lv_font_glyph_t glyphs[] = {\n";
    for(size_t i = 0; i < font.glyphs.size(); i++) {
        const Glyph& glyph = font.glyphs[i];
        snprintf(
            text,
            sizeof text,
            "    {%u, %d, %d, %d, %d, %d}, /* %s */\n",
            static_cast<unsigned>(packed.index[i]),
            glyph.adv_w,
            glyph.box_w,
            glyph.box_h,
            glyph.ofs_x,
            glyph.ofs_y,
            code_point_name(glyph.code_point).c_str()
        );
        out += text;
    }
    out += "};\n\nconst lv_font_range_t ranges[] = {\n";
    uint32_t glyph_id = 0;
    for(const CodePointRange& range : font.ranges) {
        snprintf(
            text,
            sizeof text,
            "    {0x%04X, %u, %u},\n",
            static_cast<unsigned>(range.start),
            static_cast<unsigned>(range.length),
            static_cast<unsigned>(glyph_id)
        );
        out += text;
        glyph_id += range.length;
    }
    const auto field = [](const char* member, size_t value) {
        return std::string("    .") + member + " = " + std::to_string(value) + ",\n";
    };
    out += "};\n\n} // namespace\n\nextern \"C\" const lv_font_t " + name + " = {\n";
    out += field("line_height", font.line_height) + field("base_line", font.base_line) + field("bpp", font.bpp);
    out += field("range_count", font.ranges.size()) + "    .ranges = ranges,\n";
    out += field("glyph_count", font.glyphs.size()) + "    .glyphs = glyphs,\n";
    out += field("bitmap_size", packed.bytes.size()) + "    .bitmaps = bitmaps,\n";
    out += "    .user_data = nullptr,\n};\n";
    return out + "// clang-format on\n";
}
