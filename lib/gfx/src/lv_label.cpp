/* Labels: a copied or static text, sized to the text and drawn from the
 * text styles of the main part. */
#include <gfx/lv_label.h>
#include <gfx/lv_log.h>
#include <gfx/lv_text.h>

#include <string.h>

namespace {

struct lv_label_t {
    lv_obj_t obj;
    const char* text; /* lv_malloc'd unless text_static */
    bool text_static;
    lv_label_long_mode_t long_mode;
};

lv_label_t* label_of(const lv_obj_t* obj) {
    LV_ASSERT_MSG(lv_obj_has_class(obj, &lv_label_class), "not a label");
    return (lv_label_t*)obj;
}

void free_text(lv_label_t* label) {
    if(!label->text_static)
        lv_free((void*)label->text);
    label->text = "";
    label->text_static = true;
}

/* The text changed: redraw the old area now, and size and redraw the label
 * in the next layout pass. */
void text_changed(lv_obj_t* obj) {
    lv_obj_invalidate(obj);
    lv_obj_mark_layout_as_dirty(obj);
}

/* Whether the lines wrap to the label's width as laid out. */
bool wraps_to_width(const lv_label_t* label) {
    const lv_obj_t* obj = &label->obj;
    return label->long_mode == LV_LABEL_LONG_WRAP &&
           (lv_obj_get_style_width(obj, LV_PART_MAIN) != LV_SIZE_CONTENT || lv_obj_is_width_set_by_layout(obj));
}

/* The width lines wrap to: none in clip mode and for a label sized to its
 * content (up to its maximum width in pixels), else the content width. */
int32_t wrap_width(const lv_label_t* label) {
    const lv_obj_t* obj = &label->obj;
    if(label->long_mode == LV_LABEL_LONG_CLIP)
        return LV_COORD_MAX;
    int32_t pad = lv_obj_get_style_pad_left(obj, LV_PART_MAIN) + lv_obj_get_style_pad_right(obj, LV_PART_MAIN);
    if(!wraps_to_width(label)) {
        int32_t max_width = lv_obj_get_style_max_width(obj, LV_PART_MAIN);
        if(max_width == LV_COORD_MAX || lv_coord_is_pct(max_width))
            return LV_COORD_MAX;
        return max_width - pad;
    }
    return lv_area_get_width(&obj->coords) - pad;
}

void text_size(const lv_label_t* label, int32_t max_width, lv_point_t* size) {
    const lv_obj_t* obj = &label->obj;
    const lv_font_t* font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    size->x = 0;
    size->y = 0;
    if(!font)
        return;
    lv_text_get_size(
        size,
        label->text,
        font,
        lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN),
        lv_obj_get_style_text_line_space(obj, LV_PART_MAIN),
        max_width
    );
}

void draw(lv_label_t* label, lv_layer_t* layer) {
    lv_obj_t* obj = &label->obj;
    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    dsc.font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    dsc.opa = lv_obj_get_style_text_opa(obj, LV_PART_MAIN);
    if(!dsc.font || dsc.opa == LV_OPA_TRANSP || label->text[0] == 0)
        return;
    dsc.color = lv_obj_get_style_text_color(obj, LV_PART_MAIN);
    dsc.letter_space = lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN);
    dsc.line_space = lv_obj_get_style_text_line_space(obj, LV_PART_MAIN);
    dsc.align = lv_obj_get_style_text_align(obj, LV_PART_MAIN);
    dsc.blend_mode = lv_obj_get_style_blend_mode(obj, LV_PART_MAIN);
    lv_area_t area;
    lv_obj_get_content_coords(obj, &area);
    if(label->long_mode == LV_LABEL_LONG_CLIP) {
        /* Wide enough for the longest line, so nothing wraps; the layer
         * clips at the label's edge. */
        lv_point_t size;
        text_size(label, LV_COORD_MAX, &size);
        if(size.x > lv_area_get_width(&area))
            area.x2 = area.x1 + size.x - 1;
    }
    lv_draw_label(layer, &dsc, &area, label->text);
}

void constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_label_t* label = (lv_label_t*)obj;
    label->text = "";
    label->text_static = true;
    label->long_mode = LV_LABEL_LONG_WRAP;
}

void destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    free_text((lv_label_t*)obj);
}

void event(const lv_obj_class_t*, lv_event_t* e) {
    if(lv_obj_event_base(&lv_label_class, e) != LV_RESULT_OK)
        return;
    lv_label_t* label = (lv_label_t*)lv_event_get_current_target_obj(e);
    switch(lv_event_get_code(e)) {
    case LV_EVENT_GET_SELF_SIZE: {
        lv_point_t* self = lv_event_get_self_size_info(e);
        lv_point_t size;
        text_size(label, wrap_width(label), &size);
        if(size.x > self->x)
            self->x = size.x;
        if(size.y > self->y)
            self->y = size.y;
        break;
    }
    case LV_EVENT_SIZE_CHANGED: {
        /* The height was measured at the old width: measure again. */
        const lv_area_t* old = (const lv_area_t*)lv_event_get_param(e);
        if(wraps_to_width(label) && lv_area_get_width(old) != lv_area_get_width(&label->obj.coords))
            lv_obj_mark_layout_as_dirty(&label->obj);
        break;
    }
    case LV_EVENT_DRAW_MAIN:
        draw(label, lv_event_get_layer(e));
        break;
    default:
        break;
    }
}

} // namespace

const lv_obj_class_t lv_label_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = constructor,
    .destructor_cb = destructor,
    .event_cb = event,
    .user_data = NULL,
    .name = "label",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .instance_size = sizeof(lv_label_t),
};

lv_obj_t* lv_label_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_label_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_label_set_text(lv_obj_t* obj, const char* text) {
    lv_label_t* label = label_of(obj);
    if(!text)
        text = "";
    size_t size = strlen(text) + 1;
    char* copy = (char*)lv_malloc(size);
    memcpy(copy, text, size); /* before freeing: text may be the label's own */
    free_text(label);
    label->text = copy;
    label->text_static = false;
    text_changed(obj);
}

void lv_label_set_text_static(lv_obj_t* obj, const char* text) {
    lv_label_t* label = label_of(obj);
    free_text(label);
    if(text)
        label->text = text;
    text_changed(obj);
}

const char* lv_label_get_text(const lv_obj_t* obj) {
    return label_of(obj)->text;
}

void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t mode) {
    label_of(obj)->long_mode = mode;
    text_changed(obj);
}

lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj) {
    return label_of(obj)->long_mode;
}
