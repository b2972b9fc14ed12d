/*
 * The base for the GUI's widgets: an LVGL object with its own fading scrollbar, key input passed
 * down the tree, and styling chosen by display. Derived classes may put a WidgetClassData in the
 * LVGL class's user_data, and the code here reads the thumb hook, input callback and style
 * callbacks from it. Scroll events start the fade by animating a style value, and the post-draw
 * event reads that value to paint the bar. Most setters are thin wrappers that write to the
 * object's main part.
 */
#include "widget_i.h"

#include <vorn/core/check.h>

namespace {

/* The scrollbar stays fully visible this long after the last scroll, then
 * fades out. */
constexpr uint32_t kScrollbarHoldMs = 2000;
constexpr uint32_t kScrollbarFadeMs = 350;

// Has the signature of an animation callback and, together with the object, is also the key by
// which a running fade is found and deleted.
void scrollbar_set_opa(void* var, int32_t value) {
    lv_obj_set_style_bg_opa(static_cast<lv_obj_t*>(var), static_cast<lv_opa_t>(value), LV_PART_SCROLLBAR);
}

void scrollbar_show(lv_obj_t* obj) {
    // Set directly because the animation waits out its delay before it changes the value; without
    // this the bar would stay faded during the hold.
    scrollbar_set_opa(obj, LV_OPA_COVER);
    lv_anim_t anim;
    lv_anim_init(&anim);
    lv_anim_set_var(&anim, obj);
    lv_anim_set_exec_cb(&anim, scrollbar_set_opa);
    lv_anim_set_values(&anim, LV_OPA_COVER, LV_OPA_TRANSP);
    lv_anim_set_delay(&anim, kScrollbarHoldMs);
    lv_anim_set_duration(&anim, kScrollbarFadeMs);
    lv_anim_set_path_cb(&anim, lv_anim_path_ease_out);
    // Drops a fade still pending for this object, so each scroll event starts the full 2000 ms
    // hold afresh and an older fade can't dim the bar midway.
    lv_anim_delete(obj, scrollbar_set_opa);
    lv_anim_start(&anim);
}

const WidgetClassData* class_data(const lv_obj_class_t* class_p) {
    return static_cast<const WidgetClassData*>(class_p->user_data);
}

/* The first thumb hook from the object's own class up, NULL for none. */
WidgetDrawScrollbarThumbCallback thumb_hook(const lv_obj_t* obj) {
    // Stops at lv_obj_class, because from there on user_data is not known to hold a
    // WidgetClassData.
    for(const lv_obj_class_t* c = obj->class_p; c && c != &lv_obj_class; c = c->base_class) {
        const WidgetClassData* data = class_data(c);
        if(data && data->draw_scrollbar_thumb)
            return data->draw_scrollbar_thumb;
    }
    return NULL;
}

/* Where the thumb sits in the track: its length follows the visible share
 * of the content, its offset how far the content is scrolled. */
lv_area_t default_thumb(const lv_obj_t* obj, const lv_area_t* track, int32_t above, int32_t below) {
    const int32_t total = above + below;
    const int32_t height = lv_obj_get_height(obj);
    const int32_t track_height = lv_area_get_height(track);
    int32_t length = height * track_height / (total + height);
    // The style's length serves as a lower limit, so that very long content doesn't shrink the
    // thumb to nothing.
    const int32_t min_length = lv_obj_get_style_length(obj, LV_PART_SCROLLBAR);
    if(min_length >= length)
        length = min_length;
    lv_area_t thumb = *track;
    if(total > 0) {
        const int32_t travel = above * (track_height - length);
        /* Rounded up (division truncates towards zero, which is up for a
         * negative travel). */
        thumb.y1 = track->y1 + (travel > 0 ? (travel + total - 1) / total : travel / total);
        thumb.y2 = thumb.y1 + length - 1;
    }
    return thumb;
}

void scrollbar_draw(lv_obj_t* obj, lv_layer_t* layer) {
    const int32_t above = lv_obj_get_scroll_top(obj);
    const int32_t below = lv_obj_get_scroll_bottom(obj);
    // Content that fits has nothing above or below, so neither track nor thumb is drawn.
    if(above < 1 && below < 1)
        return;

    lv_area_t track;
    track.x2 = obj->coords.x2 - lv_obj_get_style_pad_right(obj, LV_PART_SCROLLBAR);
    // Area coordinates include both ends, hence the + 1: a width of 4 with x2 at 99 gives x1 = 96.
    track.x1 = track.x2 - lv_obj_get_style_width(obj, LV_PART_SCROLLBAR) + 1;
    track.y1 = obj->coords.y1 + lv_obj_get_style_pad_top(obj, LV_PART_SCROLLBAR);
    track.y2 = obj->coords.y2 - lv_obj_get_style_pad_bottom(obj, LV_PART_SCROLLBAR);

    // This is the value the fade animates. The track multiplies it by its own outline opacity, so
    // track and thumb vanish together.
    const lv_opa_t bg_opa = lv_obj_get_style_bg_opa(obj, LV_PART_SCROLLBAR);
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_color = lv_obj_get_style_outline_color(obj, LV_PART_SCROLLBAR);
    dsc.bg_opa = static_cast<lv_opa_t>(bg_opa * lv_obj_get_style_outline_opa(obj, LV_PART_SCROLLBAR) / 256);
    lv_draw_rect(layer, &dsc, &track);

    const WidgetDrawScrollbarThumbCallback hook = thumb_hook(obj);
    // A hook that returns true has taken over the thumb; false falls through to the default one.
    // The track is already drawn in either case.
    if(hook && hook(obj, layer, &track))
        return;
    const lv_area_t thumb = default_thumb(obj, &track, above, below);
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_color = lv_obj_get_style_bg_color(obj, LV_PART_SCROLLBAR);
    dsc.bg_opa = bg_opa;
    dsc.radius = lv_obj_get_style_radius(obj, LV_PART_SCROLLBAR);
    lv_draw_rect(layer, &dsc, &thumb);
}

void set_flag(Widget* widget, lv_obj_flag_t flag, bool on) {
    vorn_check(widget);
    if(on)
        lv_obj_add_flag(&widget->base, flag);
    else
        lv_obj_remove_flag(&widget->base, flag);
}

void widget_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    /* The widget draws its own scrollbar. */
    lv_obj_set_scrollbar_mode(obj, LV_SCROLLBAR_MODE_OFF);
    reinterpret_cast<Widget*>(obj)->is_scrollbar_enabled = false;
}

void widget_event(const lv_obj_class_t*, lv_event_t* e) {
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    const bool scrollbar = reinterpret_cast<Widget*>(obj)->is_scrollbar_enabled;
    switch(lv_event_get_code(e)) {
    case LV_EVENT_SCROLL_BEGIN:
    case LV_EVENT_SCROLL:
        if(scrollbar)
            scrollbar_show(obj);
        break;
    // Sent after the children have been drawn, so the bar lies on top of the content.
    case LV_EVENT_DRAW_POST:
        if(scrollbar)
            scrollbar_draw(obj, lv_event_get_layer(e));
        break;
    default:
        break;
    }
    // Hands the event on to lv_obj_class whatever was done above, so that the ordinary object
    // behaviour stays intact.
    lv_obj_event_base(&widget_lvgl_class, e);
}

} // namespace

const lv_obj_class_t widget_lvgl_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = widget_constructor,
    .destructor_cb = NULL,
    .event_cb = widget_event,
    .user_data = NULL,
    .name = "widget",
    .width_def = WIDGET_PCT(100),
    .height_def = WIDGET_PCT(100),
    .instance_size = sizeof(Widget),
};

// Creating only allocates the object and links it to its parent; the init call runs the
// constructors from the base class down. A derived constructor can therefore count on the Widget
// part being set up already.
lv_obj_t* widget_create(const lv_obj_class_t* class_p, Widget* parent) {
    vorn_check(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(class_p, &parent->base);
    lv_obj_class_init_obj(obj);
    return obj;
}

// In a column the children follow one another downwards, so the space between them is the row
// padding; otherwise it is the column padding.
void widget_set_flex_gap(lv_obj_t* obj, int32_t gap) {
    if(lv_obj_get_style_flex_flow(obj, LV_PART_MAIN) == LV_FLEX_FLOW_COLUMN)
        lv_obj_set_style_pad_row(obj, gap, LV_PART_MAIN);
    else
        lv_obj_set_style_pad_column(obj, gap, LV_PART_MAIN);
}

// Accepts null and classes derived from widget. Check with this before casting an LVGL object to
// Widget.
bool widget_is_widget(const lv_obj_t* obj) {
    return obj && lv_obj_has_class(obj, &widget_lvgl_class);
}

Widget* widget_alloc(Widget* parent) {
    return reinterpret_cast<Widget*>(widget_create(&widget_lvgl_class, parent));
}

// LVGL deletes the children along with the object, so pointers to widgets inside this one are
// invalid afterwards.
void widget_free(Widget* widget) {
    vorn_check(widget);
    lv_obj_delete(&widget->base);
}

void widget_set_width(Widget* widget, int32_t width) {
    vorn_check(widget);
    lv_obj_set_width(&widget->base, width);
}

void widget_set_height(Widget* widget, int32_t height) {
    vorn_check(widget);
    lv_obj_set_height(&widget->base, height);
}

void widget_set_size(Widget* widget, int32_t width, int32_t height) {
    vorn_check(widget);
    lv_obj_set_size(&widget->base, width, height);
}

void widget_set_size_content(Widget* widget) {
    widget_set_size(widget, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
}

void widget_set_max_size(Widget* widget, int32_t width, int32_t height) {
    vorn_check(widget);
    lv_obj_set_style_max_width(&widget->base, width, LV_PART_MAIN);
    lv_obj_set_style_max_height(&widget->base, height, LV_PART_MAIN);
}

void widget_set_pos(Widget* widget, int32_t x, int32_t y) {
    vorn_check(widget);
    lv_obj_set_pos(&widget->base, x, y);
}

// The value is cast without a table, so Align has to keep the numbering of lv_align_t.
void widget_set_align(Widget* widget, Align align) {
    vorn_check(widget);
    vorn_check(align < AlignMax);
    lv_obj_set_align(&widget->base, static_cast<lv_align_t>(align));
}

void widget_set_ignore_layout(Widget* widget, bool ignore) {
    set_flag(widget, LV_OBJ_FLAG_IGNORE_LAYOUT, ignore);
}

void widget_set_padding(Widget* widget, int32_t left, int32_t right, int32_t top, int32_t bottom) {
    vorn_check(widget);
    lv_obj_set_style_pad_left(&widget->base, left, LV_PART_MAIN);
    lv_obj_set_style_pad_right(&widget->base, right, LV_PART_MAIN);
    lv_obj_set_style_pad_top(&widget->base, top, LV_PART_MAIN);
    lv_obj_set_style_pad_bottom(&widget->base, bottom, LV_PART_MAIN);
}

void widget_set_margin(Widget* widget, int32_t left, int32_t right, int32_t top, int32_t bottom) {
    vorn_check(widget);
    lv_obj_set_style_margin_left(&widget->base, left, LV_PART_MAIN);
    lv_obj_set_style_margin_right(&widget->base, right, LV_PART_MAIN);
    lv_obj_set_style_margin_top(&widget->base, top, LV_PART_MAIN);
    lv_obj_set_style_margin_bottom(&widget->base, bottom, LV_PART_MAIN);
}

// A hidden widget also gets no input, and neither do the widgets inside it, as widget_input
// returns early for it.
void widget_set_visible(Widget* widget, bool visible) {
    set_flag(widget, LV_OBJ_FLAG_HIDDEN, !visible);
}

// Applies to the widget together with its children, unlike the alpha of the background color.
void widget_set_opacity(Widget* widget, uint8_t opacity) {
    vorn_check(widget);
    lv_obj_set_style_opa(&widget->base, opacity, LV_PART_MAIN);
}

void widget_set_background_color(Widget* widget, Color color) {
    vorn_check(widget);
    lv_obj_set_style_bg_color(&widget->base, lv_color_make(color.r, color.g, color.b), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(&widget->base, color.a, LV_PART_MAIN);
}

void widget_set_blend_mode(Widget* widget, WidgetBlendMode mode) {
    vorn_check(widget);
    /* The graphics library blends normally or additively only. */
    vorn_check(mode == WidgetBlendModeNormal || mode == WidgetBlendModeAdditive);
    lv_obj_set_style_blend_mode(
        &widget->base, mode == WidgetBlendModeAdditive ? LV_BLEND_MODE_ADDITIVE : LV_BLEND_MODE_NORMAL, LV_PART_MAIN
    );
}

// The flag gates the fade, the drawing and the scrolling by keys in widget_input. The bar is
// painted by hand, so a redraw must be requested for it to appear or go away.
void widget_set_scrollbar_enabled(Widget* widget, bool enabled) {
    vorn_check(widget);
    widget->is_scrollbar_enabled = enabled;
    lv_obj_invalidate(&widget->base);
}

void widget_move_to_foreground(Widget* widget) {
    vorn_check(widget);
    lv_obj_move_foreground(&widget->base);
}

void widget_move_to_background(Widget* widget) {
    vorn_check(widget);
    lv_obj_move_background(&widget->base);
}

// Stores just the pointer; the caller keeps ownership of what it points to.
void widget_set_context(Widget* widget, void* context) {
    vorn_check(widget);
    lv_obj_set_user_data(&widget->base, context);
}

// Offers the event to the widget's own callback, then to its children, and last to its own
// scrolling. Returns true as soon as one of these stages has consumed it.
bool widget_input(Widget* widget, const InputEvent* event) {
    vorn_check(widget);
    vorn_check(event);
    lv_obj_t* obj = &widget->base;
    if(lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN))
        return false;

    // Looks at the object's own class only. Unlike the thumb hook and the style callbacks, an
    // input callback isn't inherited from a base class.
    const WidgetClassData* data = class_data(obj->class_p);
    if(data && data->input_callback && data->input_callback(widget, event))
        return true;

    bool consumed = false;
    // The loop goes on after a child has consumed the event, so siblings see it too. The count is
    // read again on each pass, since a callback may add or remove children.
    for(uint32_t i = 0; i < lv_obj_get_child_count(obj); i++) {
        lv_obj_t* child = lv_obj_get_child(obj, static_cast<int32_t>(i));
        // Plain LVGL children, such as the inner object of a label, are skipped and not searched
        // for widgets further down.
        if(widget_is_widget(child) && widget_input(reinterpret_cast<Widget*>(child), event))
            consumed = true;
    }
    if(consumed)
        return true;

    /* Up and Down scroll by an eighth of the display's height. */
    if(!widget->is_scrollbar_enabled || event->type != InputTypeShort)
        return false;
    if(event->key != InputKeyUp && event->key != InputKeyDown)
        return false;
    // On a display 64 pixels high a press moves 8 pixels. The scroll is bounded to the content,
    // and the key counts as consumed even if nothing could move.
    const int32_t step = lv_display_get_vertical_resolution(lv_obj_get_display(obj)) / 8;
    lv_obj_scroll_by_bounded(obj, 0, event->key == InputKeyUp ? -step : step, LV_ANIM_OFF);
    return true;
}

// Runs the first style callback found for the widget's display and then stops. With a null class
// the search starts at the widget's own class; otherwise it starts at the base of the given one. A
// callback can therefore pass on the class it received to apply the next style up the chain,
// without being called again itself.
void widget_style(const lv_obj_class_t* class_p, Widget* widget) {
    vorn_check(widget);
    const GuiDisplayId display_id = gui_get_display_id(widget);
    // The id indexes style_callbacks below, so it must be in range.
    vorn_check(display_id < GuiDisplayIdMax);
    for(const lv_obj_class_t* c = class_p ? class_p->base_class : widget->base.class_p; c && c != &lv_obj_class;
        c = c->base_class) {
        const WidgetClassData* data = class_data(c);
        if(data && data->style_callbacks[display_id]) {
            data->style_callbacks[display_id](c, widget);
            return;
        }
    }
}
