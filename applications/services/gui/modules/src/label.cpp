/*
 * Wraps an LVGL label in a widget that owns the text buffer, the loaded font and the animation
 * template the label uses. Setters for text rewrite the buffer and hand its pointer to the label,
 * while the other setters write styles or modes on the inner label. A size event on the widget
 * decides whether the label shrinks to its text or fills the widget. The constructor opens the
 * font registry record, and the destructor closes it after giving back the font.
 */
#include <gui/modules/label.h>

#include <stdarg.h>

#include <font_registry/font_registry.h>
#include <vorn/core/check.h>
#include <vorn/core/record.h>
#include <vorn/core/string.h>

#include "widget_i.h"

struct Label {
    Widget widget;
    lv_obj_t* label;
    VornString* text;
    FontRegistry* font_registry;
    // Null until label_set_font is first called, since LVGL zeroes new instances. At most one font
    // is held at a time.
    const lv_font_t* loaded_font;
    lv_anim_t long_content_anim_template;
};

namespace {

void label_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    Label* instance = reinterpret_cast<Label*>(obj);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    instance->font_registry = static_cast<FontRegistry*>(vorn_record_open(RECORD_FONT_REGISTRY));
    // The style keeps a pointer to the template, not a copy, so the template has to live in the
    // instance as long as the label does.
    lv_anim_t* tmpl = &instance->long_content_anim_template;
    lv_anim_init(tmpl);
    lv_anim_set_delay(tmpl, 0);
    lv_anim_set_repeat_delay(tmpl, 0);
    lv_anim_set_repeat_count(tmpl, LV_ANIM_REPEAT_INFINITE);
    instance->label = lv_label_create(obj);
    lv_obj_set_style_anim(instance->label, tmpl, LV_PART_MAIN);
    instance->text = vorn_string_alloc();
}

// The font goes back before the record is closed, because unloading still needs the registry.
void label_destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    Label* instance = reinterpret_cast<Label*>(obj);
    if(instance->loaded_font)
        font_registry_unload_font(instance->font_registry, instance->loaded_font);
    vorn_string_free(instance->text);
    vorn_record_close(RECORD_FONT_REGISTRY);
}

/* The inner label follows the widget: sized to its text while the widget
 * is, filling it otherwise (so a width given or grown by a layout wraps the
 * text to it). */
void label_event(const lv_obj_class_t*, lv_event_t* e) {
    if(lv_obj_event_base(&label_lvgl_class, e) != LV_RESULT_OK)
        return;
    if(lv_event_get_code(e) != LV_EVENT_SIZE_CHANGED)
        return;
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    lv_obj_t* label = reinterpret_cast<Label*>(obj)->label;
    // True only if the style asks for content size and no layout has set the width. A label grown
    // by a flex row therefore counts as having a fixed width: the inner label gets 100 percent of
    // it and wraps, although the style still says content.
    const bool content_width =
        lv_obj_get_style_width(obj, LV_PART_MAIN) == LV_SIZE_CONTENT && !lv_obj_is_width_set_by_layout(obj);
    const bool content_height =
        lv_obj_get_style_height(obj, LV_PART_MAIN) == LV_SIZE_CONTENT && !lv_obj_is_height_set_by_layout(obj);
    lv_obj_set_width(label, content_width ? LV_SIZE_CONTENT : WIDGET_PCT(100));
    lv_obj_set_height(label, content_height ? LV_SIZE_CONTENT : WIDGET_PCT(100));
}

// The label keeps the pointer without copying the text. This must run after each change to the
// buffer, both because the string may have moved when it grew and because the label has to measure
// and redraw the new text.
void show_text(Label* instance) {
    lv_label_set_text_static(instance->label, vorn_string_get_cstr(instance->text));
}

} // namespace

const lv_obj_class_t label_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = label_constructor,
    .destructor_cb = label_destructor,
    .event_cb = label_event,
    .user_data = NULL,
    .name = "widget-label",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .instance_size = sizeof(Label),
};

Label* label_alloc(Widget* parent) {
    return reinterpret_cast<Label*>(widget_create(&label_lvgl_class, parent));
}

void label_free(Label* instance) {
    widget_free(label_get_base(instance));
}

Widget* label_get_base(Label* instance) {
    vorn_check(instance);
    return &instance->widget;
}

void label_set_text(Label* instance, const char* text) {
    vorn_check(instance);
    vorn_check(text);
    vorn_string_set_str(instance->text, text);
    show_text(instance);
}

void label_set_text_fmt(Label* instance, const char* fmt, ...) {
    vorn_check(instance);
    vorn_check(fmt);
    va_list args;
    va_start(args, fmt);
    vorn_string_vprintf(instance->text, fmt, args);
    va_end(args);
    show_text(instance);
}

void label_set_text_color(Label* instance, Color color) {
    vorn_check(instance);
    lv_obj_set_style_text_color(instance->label, lv_color_make(color.r, color.g, color.b), LV_PART_MAIN);
    lv_obj_set_style_text_opa(instance->label, color.a, LV_PART_MAIN);
}

// Gives back the font held so far and then records the new one, so that the destructor or the next
// call unloads the right font.
void label_set_font(Label* instance, const char* font_path) {
    vorn_check(instance);
    vorn_check(font_path);
    if(instance->loaded_font)
        font_registry_unload_font(instance->font_registry, instance->loaded_font);
    instance->loaded_font = font_registry_load_font(instance->font_registry, font_path);
    lv_obj_set_style_text_font(instance->label, instance->loaded_font, LV_PART_MAIN);
}

void label_set_text_align(Label* instance, TextAlign align) {
    vorn_check(instance);
    // Indexed directly by the enum value, so the order of the entries must follow TextAlign. The
    // check below keeps values past the last entry out.
    static const lv_text_align_t aligns[] = {LV_TEXT_ALIGN_LEFT, LV_TEXT_ALIGN_CENTER, LV_TEXT_ALIGN_RIGHT};
    vorn_check(align <= TextAlignRight);
    lv_obj_set_style_text_align(instance->label, aligns[align], LV_PART_MAIN);
}

void label_set_line_spacing(Label* instance, int32_t spacing) {
    vorn_check(instance);
    lv_obj_set_style_text_line_space(instance->label, spacing, LV_PART_MAIN);
}

// Clip cuts the text at the label's edge; any other mode below the maximum wraps it.
void label_set_long_content_mode(Label* instance, LabelLongContentMode mode) {
    vorn_check(instance);
    vorn_check(mode < LabelLongContentModeMax);
    lv_label_set_long_mode(instance->label, mode == LabelLongContentModeClip ? LV_LABEL_LONG_CLIP : LV_LABEL_LONG_WRAP);
}
