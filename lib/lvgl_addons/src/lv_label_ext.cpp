/* Label helpers: marquee speed and a height in lines. */
#include <lvgl_addons/lv_label_ext.h>

#include <gfx/lv_event.h>
#include <gfx/lv_font.h>
#include <gfx/lv_log.h>
#include <gfx/lv_obj_style.h>
#include <vorn/core/check.h>

#define LV_LABEL_EXT_MS_PER_MIN 60000u
/* The gap in spaces the text scrolls on by before it repeats. */
#define LV_LABEL_EXT_GAP_SPACES 3u

void lv_label_ext_set_anim_speed(lv_obj_t* label, uint32_t px_per_min) {
    LV_ASSERT_NULL(label);
    vorn_check(px_per_min != 0);
    const lv_font_t* font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
    lv_point_t text = {0, 0};
    lv_obj_send_event(label, LV_EVENT_GET_SELF_SIZE, &text);
    uint64_t distance = (uint64_t)LV_LABEL_EXT_GAP_SPACES * lv_font_get_glyph_width(font, ' ') + (uint64_t)text.x;
    uint32_t duration = (uint32_t)(LV_LABEL_EXT_MS_PER_MIN * distance / px_per_min);
    if(duration != lv_obj_get_style_anim_duration(label, LV_PART_MAIN)) {
        /* A local property: setting it tells the label its style changed. */
        lv_obj_set_style_anim_duration(label, duration, LV_PART_MAIN);
    }
}

void lv_label_ext_set_max_lines(lv_obj_t* label, uint32_t max_lines) {
    LV_ASSERT_NULL(label);
    vorn_check(max_lines != 0);
    const lv_font_t* font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
    int32_t line_space = lv_obj_get_style_text_line_space(label, LV_PART_MAIN);
    int32_t lines = (int32_t)max_lines;
    lv_obj_set_style_max_height(label, line_space * (lines - 1) + lines * lv_font_get_line_height(font), LV_PART_MAIN);
}
