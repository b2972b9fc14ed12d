/* Text drawing: the lines of lv_text, top to bottom, glyph by glyph. */
#include <gfx/lv_draw.h>

#include "lv_text_private.h"

/* The line's left edge for its alignment within the box's width. */
static int32_t line_x(const lv_draw_label_dsc_t* dsc, const lv_area_t* coords, int32_t line_width) {
    // Negative when the line is wider than the box, so centred and right-aligned text then starts
    // left of coords->x1. In a box of 100 a line of 60 leaves 40: centred it starts at x1 + 20,
    // right-aligned at x1 + 40.
    int32_t room = lv_area_get_width(coords) - line_width;
    if(dsc->align == LV_TEXT_ALIGN_CENTER)
        return coords->x1 + room / 2;
    if(dsc->align == LV_TEXT_ALIGN_RIGHT)
        return coords->x1 + room;
    return coords->x1;
}

void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords, const char* text) {
    const lv_font_t* font = dsc->font;
    if(text == NULL || font == NULL)
        return;
    const int32_t max_width = lv_area_get_width(coords);
    const int32_t line_pitch = font->line_height + dsc->line_space;
    /* The base line's distance below the line's top. */
    const int32_t base_line_y = font->line_height - font->base_line;
    lv_text_line_walk_t walk;
    lv_text_line_walk_init(&walk);
    uint32_t start;
    uint32_t length;
    for(int32_t y = coords->y1;
        y <= layer->clip_area.y2 &&
        lv_text_line_walk_next(&walk, text, font, dsc->letter_space, max_width, &start, &length);
        y += line_pitch) {
        // The line covers rows y to y + line_height - 1, so on equality its last row lies just
        // above the clip. The loop still adds line_pitch.
        if(y + font->line_height <= layer->clip_area.y1)
            continue;
        const char* line = text + start;
        int32_t x = line_x(dsc, coords, lv_text_get_width(line, length, font, dsc->letter_space));
        uint32_t index = 0;
        while(index < length) {
            lv_font_glyph_dsc_t glyph;
            // index has already moved on, so a letter without a glyph takes no room at all.
            if(!lv_font_get_glyph_dsc(font, &glyph, lv_text_utf8_next(line, &index)))
                continue;
            // ofs_y counts upwards from the base line to the box's bottom: with base_line_y 16,
            // box_h 10 and ofs_y -2 the box's top lands at y + 8.
            if(glyph.box_w > 0)
                lv_draw_glyph(
                    layer,
                    &glyph,
                    x + glyph.ofs_x,
                    y + base_line_y - (glyph.ofs_y + glyph.box_h),
                    dsc->color,
                    dsc->opa,
                    dsc->blend_mode
                );
            x += glyph.adv_w + dsc->letter_space;
        }
    }
}
