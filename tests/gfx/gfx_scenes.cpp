/*
 * Builds the install screen on both displays and holds its three icons, which are encoded from
 * character drawings while the program's statics are initialised. Building creates the objects
 * once and hands back pointers to those that change; later progress updates go through these
 * pointers alone, so the build has to come first. Both percentage labels read one shared text
 * buffer, which ties all install screens to the same percentage.
 */
#include "gfx_scenes.h"

#include <gfx/lv_bar.h>
#include <gfx/lv_font_builtin.h>
#include <gfx/lv_image.h>
#include <gfx/lv_label.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// An image drawn as text: each character is a key whose position in keys
// is the palette index (I1, I4) or picks the pixel from argb (ARGB8888).
lv_image_dsc_t
art(std::vector<uint8_t>& data,
    lv_color_format_t cf,
    const char* keys,
    const uint32_t* argb,
    std::initializer_list<const char*> rows) {
    // The first row sets the width for all. Rows must be at least that long and use only
    // characters found in keys, because the loops below index by both without checking.
    int32_t w = int32_t(strlen(*rows.begin()));
    int32_t h = int32_t(rows.size());
    uint32_t bpp = lv_color_format_get_bpp(cf);
    // Rows are padded to whole bytes: 12 pixels at 1 bit give (12 + 7) / 8 = 2 bytes, 8 pixels at
    // 4 bits give 4.
    uint32_t stride = (uint32_t(w) * bpp + 7) / 8;
    uint32_t palette = lv_color_format_get_palette_size(cf);
    // The palette precedes the pixels in the data, four bytes per entry with blue first. It must
    // have its full size for the format, so entries beyond the keys are filled with zero rather
    // than read past the end of argb.
    for(uint32_t i = 0; i < palette; i++) {
        uint32_t c = i < strlen(keys) ? argb[i] : 0;
        data.insert(data.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
    }
    for(const char* row : rows) {
        std::vector<uint8_t> line(stride);
        for(int32_t x = 0; x < w; x++) {
            uint32_t key = uint32_t(strchr(keys, row[x]) - keys);
            if(palette) {
                // Packs pixels from the high bits down. In I4, pixel 0 is shifted by 4 and pixel 1
                // by 0; in I1, pixel 9 goes to byte 1 with a shift of 6.
                uint32_t shift = 8 - bpp - (uint32_t(x) * bpp) % 8;
                line[uint32_t(x) * bpp / 8] |= uint8_t(key << shift);
            } else {
                // Without a palette the key picks the colour itself, stored in the same blue,
                // green, red, alpha order as a palette entry.
                uint32_t c = argb[key];
                line[size_t(x) * 4 + 0] = uint8_t(c);
                line[size_t(x) * 4 + 1] = uint8_t(c >> 8);
                line[size_t(x) * 4 + 2] = uint8_t(c >> 16);
                line[size_t(x) * 4 + 3] = uint8_t(c >> 24);
            }
        }
        data.insert(data.end(), line.begin(), line.end());
    }
    lv_image_dsc_t dsc = {};
    dsc.header.magic = LV_IMAGE_HEADER_MAGIC;
    dsc.header.cf = cf;
    dsc.header.w = uint16_t(w);
    dsc.header.h = uint16_t(h);
    dsc.header.stride = uint16_t(stride);
    dsc.data_size = uint32_t(data.size());
    // The descriptor only points into data, so the vector must outlive it and must not grow
    // afterwards.
    dsc.data = data.data();
    return dsc;
}

// Defined above the icons because statics of one file are initialised in order, and art() fills
// these vectors while the icons are being initialised.
std::vector<uint8_t> chip_data, error_data, check_data;

const uint32_t chip_colours[] = {0x00000000, 0xFFFFFFFF};
// Colours are 0xAARRGGBB in the order of the icon's keys: with ".rwe", 'e' has index 3 and so
// takes the red with alpha 0x80.
const uint32_t error_colours[] = {0x00000000, 0xFFFF0000, 0xFFFFFFFF, 0x80FF0000};
const uint32_t check_colours[] = {0x00000000, 0x4022C55E, 0x9022C55E, 0xFF22C55E};

// The front bar's fill: dark to light green from left to right.
const lv_grad_dsc_t front_fill = {
    {{lv_color_make(0x10, 0x42, 0x24), LV_OPA_COVER, 0}, {lv_color_make(0x16, 0xA3, 0x4A), LV_OPA_COVER, 255}},
    2,
    LV_GRAD_DIR_HOR,
};

// Both percentage labels show this text (static: it is not copied).
char percent_text[8];

void black_screen(lv_obj_t* screen) {
    lv_obj_set_style_bg_color(screen, lv_color_black(), 0);
    lv_obj_set_style_bg_opa(screen, LV_OPA_COVER, 0);
}

lv_obj_t* flex(lv_obj_t* parent, lv_flex_flow_t flow, int32_t w, int32_t h) {
    lv_obj_t* obj = lv_obj_create(parent);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_size(obj, w, h);
    lv_obj_set_flex_flow(obj, flow);
    return obj;
}

lv_obj_t* label(lv_obj_t* parent, const lv_font_t* font, uint32_t colour, const char* text) {
    lv_obj_t* obj = lv_label_create(parent);
    lv_obj_set_style_text_font(obj, font, 0);
    lv_obj_set_style_text_color(obj, lv_color_hex(colour), 0);
    lv_label_set_text(obj, text);
    return obj;
}

} // namespace

const lv_image_dsc_t gfx_icon_chip_i1 =
    art(chip_data,
        LV_COLOR_FORMAT_I1,
        ".#",
        chip_colours,
        {
            "...#.##.#...",
            "...#.##.#...",
            "..########..",
            "###......###",
            "..#.####.#..",
            "###.####.###",
            "###.####.###",
            "..#.####.#..",
            "###......###",
            "..########..",
            "...#.##.#...",
            "...#.##.#...",
        });

const lv_image_dsc_t gfx_icon_error_i4 =
    art(error_data,
        LV_COLOR_FORMAT_I4,
        ".rwe",
        error_colours,
        {
            ".errrre.",
            "errwwrre",
            "rrrwwrrr",
            "rrrwwrrr",
            "rrrwwrrr",
            "rrrrrrrr",
            "errwwrre",
            ".errrre.",
        });

const lv_image_dsc_t gfx_icon_check_argb =
    art(check_data,
        LV_COLOR_FORMAT_ARGB8888,
        ".abc",
        check_colours,
        {
            "........",
            "......cc",
            ".....cc.",
            "a...cc..",
            "ab.cc...",
            ".bcc....",
            "..c.....",
            "........",
        });

// Sets all five pointers in screen; the objects themselves belong to the active screens of the two
// displays. Styles are applied to the local part by default, while the bars style their track
// (main) and their fill (indicator) separately.
void install_screen_build(lv_display_t* front, lv_display_t* back, InstallScreen* screen) {
    // Front: a title row above a bar with a green gradient.
    lv_obj_t* scr = lv_display_get_screen_active(front);
    black_screen(scr);
    lv_obj_t* layout = flex(scr, LV_FLEX_FLOW_COLUMN, lv_pct(100), lv_pct(100));
    lv_obj_set_style_pad_row(layout, 1, 0);
    lv_obj_t* row = flex(layout, LV_FLEX_FLOW_ROW, lv_pct(100), 9);
    // The title takes all width the percentage leaves over, which keeps the percentage at the
    // right edge as its text grows from "0%" to "100%".
    lv_obj_set_flex_grow(label(row, &lv_font_nolt_regular_5, 0xFFFFFF, "Installing update"), 1);
    screen->front_percent = label(row, &lv_font_nolt_regular_5, 0xFFFFFF, "0%");
    screen->front_bar = lv_bar_create(layout);
    lv_obj_set_size(screen->front_bar, lv_pct(100), 4);
    lv_obj_set_style_bg_color(screen->front_bar, lv_color_hex(0x333333), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(screen->front_bar, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(screen->front_bar, LV_OPA_COVER, LV_PART_INDICATOR);
    lv_obj_set_style_bg_grad(screen->front_bar, &front_fill, LV_PART_INDICATOR);

    // Back: in the 148 pixels left of the scroll bar's margin, from the
    // bottom up: the detail line, a rounded bar, the icon and title row.
    scr = lv_display_get_screen_active(back);
    black_screen(scr);
    lv_obj_t* root = lv_obj_create(scr);
    lv_obj_remove_flag(root, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_size(root, 148, 80);
    layout = flex(root, LV_FLEX_FLOW_COLUMN, lv_pct(100), lv_pct(100));
    // Packing towards the end of the column stacks the children against the bottom edge in their
    // order of creation, so bottom margins and paddings below decide how high each one sits.
    lv_obj_set_flex_align(layout, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER);
    lv_obj_set_style_pad_hor(layout, 2, 0);
    row = flex(layout, LV_FLEX_FLOW_ROW, lv_pct(100), LV_SIZE_CONTENT);
    lv_obj_set_flex_align(row, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START);
    lv_obj_set_style_pad_column(row, 4, 0);
    lv_obj_set_style_margin_bottom(row, 7, 0);
    lv_obj_t* icon = lv_image_create(row);
    lv_image_set_src(icon, &gfx_icon_chip_i1);
    lv_obj_set_style_pad_bottom(icon, 1, 0);
    label(row, &lv_font_nolt_regular_9, 0xFFFFFF, "Installing update");
    screen->back_percent = label(row, &lv_font_nolt_regular_9, 0xFFFFFF, "0%");
    // Taken out of the row's flow so that the alignment on the next line holds; the title's place
    // then does not depend on the width of the percentage.
    lv_obj_add_flag(screen->back_percent, LV_OBJ_FLAG_IGNORE_LAYOUT);
    lv_obj_align(screen->back_percent, LV_ALIGN_RIGHT_MID, 0, 0);
    screen->back_bar = lv_bar_create(layout);
    lv_obj_set_size(screen->back_bar, lv_pct(100), 6);
    lv_obj_set_style_margin_bottom(screen->back_bar, 15, 0);
    lv_obj_set_style_bg_opa(screen->back_bar, LV_OPA_20, LV_PART_MAIN);
    lv_obj_set_style_radius(screen->back_bar, 3, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(screen->back_bar, LV_OPA_COVER, LV_PART_INDICATOR);
    // A radius of 3 is half the bar's height of 6, which makes the ends fully round; the fill
    // needs its own to match the track.
    lv_obj_set_style_radius(screen->back_bar, 3, LV_PART_INDICATOR);
    row = flex(layout, LV_FLEX_FLOW_ROW, lv_pct(100), LV_SIZE_CONTENT);
    lv_obj_set_flex_align(row, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START);
    lv_obj_set_style_pad_bottom(row, 8, 0);
    screen->back_detail = label(row, &lv_font_nolt_regular_7, 0x888888, "");
}

// Rewrites the shared buffer first, then sets it on both labels again, since a label has no other
// way to learn that its static text changed. "100%" takes five of the eight bytes with its
// terminator, and snprintf cuts off anything longer.
void install_screen_set_progress(InstallScreen* screen, int32_t percent, const char* detail) {
    snprintf(percent_text, sizeof(percent_text), "%d%%", int(percent));
    lv_label_set_text_static(screen->front_percent, percent_text);
    lv_label_set_text_static(screen->back_percent, percent_text);
    lv_bar_set_value(screen->front_bar, percent);
    lv_bar_set_value(screen->back_bar, percent);
    lv_label_set_text(screen->back_detail, detail);
}
