/* Glyph lookup: a binary search over the font's sorted code-point ranges. */
#include <gfx/lv_font.h>

static const lv_font_glyph_t* font_find_glyph(const lv_font_t* font, uint32_t letter) {
    if(font == NULL)
        return NULL;
    uint32_t low = 0;
    uint32_t high = font->range_count;
    // A match can only lie in [low, high). The first test ensures letter >= range_start, so the
    // unsigned subtraction after it cannot wrap. A range starting at 32 with glyph_id_start 1 maps
    // letter 65 to glyph 34.
    while(low < high) {
        uint32_t mid = low + (high - low) / 2;
        const lv_font_range_t* range = &font->ranges[mid];
        if(letter < range->range_start)
            high = mid;
        else if(letter - range->range_start >= range->range_length)
            low = mid + 1;
        else
            return &font->glyphs[range->glyph_id_start + (letter - range->range_start)];
    }
    return NULL;
}

bool lv_font_get_glyph_dsc(const lv_font_t* font, lv_font_glyph_dsc_t* dsc, uint32_t letter) {
    const lv_font_glyph_t* glyph = font_find_glyph(font, letter);
    // Also covers a NULL font, so font is valid below; dsc stays unset on failure.
    if(glyph == NULL)
        return false;
    dsc->adv_w = glyph->adv_w;
    dsc->box_w = glyph->box_w;
    dsc->box_h = glyph->box_h;
    dsc->ofs_x = glyph->ofs_x;
    dsc->ofs_y = glyph->ofs_y;
    dsc->bpp = font->bpp;
    // Points into the font's own data, so the font must outlive the descriptor.
    dsc->bitmap = font->bitmaps + glyph->bitmap_index;
    return true;
}

uint16_t lv_font_get_glyph_width(const lv_font_t* font, uint32_t letter) {
    const lv_font_glyph_t* glyph = font_find_glyph(font, letter);
    // A missing glyph has width 0, in line with lv_draw_label, which does not advance for it.
    return glyph != NULL ? glyph->adv_w : 0;
}

int32_t lv_font_get_line_height(const lv_font_t* font) {
    return font != NULL ? font->line_height : 0;
}
