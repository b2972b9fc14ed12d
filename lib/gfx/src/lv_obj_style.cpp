/*
 * Keeps an ordered list of styles per object and works out property values from it. Local styles,
 * which the object owns, form the front of the list; shared styles follow and are only referenced.
 * A lookup takes the first entry that matches and has the property, then tries the ancestors for
 * inherited properties, and finally falls back to a default. Changes to an object's styles end in
 * lv_obj_refresh_style, which requests layout and redraw and sends the change event. Editing a
 * shared style directly bypasses this, so lv_obj_report_style_change has to follow.
 */
#include <gfx/lv_log.h>
#include <gfx/lv_theme.h>

#include "lv_display_private.h"
#include "lv_obj_private.h"

// Part and state are compared separately, and the ANY values in the filter accept everything.
// Otherwise the state must be equal, not merely contained: a filter for pressed doesn't match a
// selector for pressed and checked together.
static bool selector_matches(lv_style_selector_t selector, lv_style_selector_t filter) {
    lv_part_t part = filter & LV_PART_MASK;
    lv_state_t state = filter & LV_STATE_MASK;
    return (part == LV_PART_ANY || part == (selector & LV_PART_MASK)) &&
           (state == LV_STATE_ANY || state == (selector & LV_STATE_MASK));
}

// Relies on the local styles being an unbroken run at the front of the list. The count is
// therefore also the index where the shared styles begin.
static uint32_t local_count(const lv_obj_t* obj) {
    uint32_t n = 0;
    while(n < obj->style_count && obj->styles[n].is_local)
        n++;
    return n;
}

static bool insert_style(lv_obj_t* obj, uint32_t index, lv_obj_style_t entry) {
    // The result goes to a temporary first, so that on failure obj->styles still points to the
    // old, intact array.
    auto* styles = (lv_obj_style_t*)lv_realloc(obj->styles, (obj->style_count + 1) * sizeof(lv_obj_style_t));
    if(styles == NULL) {
        LV_LOG_ERROR("no memory for an object's style\n");
        return false;
    }
    obj->styles = styles;
    // Shifts from the back so that no entry is overwritten before it is copied: inserting at 1
    // into three entries moves 2 to 3, then 1 to 2.
    for(uint32_t i = obj->style_count; i > index; i--)
        obj->styles[i] = obj->styles[i - 1];
    obj->styles[index] = entry;
    obj->style_count++;
    return true;
}

static void remove_style_at(lv_obj_t* obj, uint32_t index) {
    // Only local styles were allocated by this module; a shared style belongs to the caller and
    // just loses its entry here.
    if(obj->styles[index].is_local) {
        auto* style = (lv_style_t*)obj->styles[index].style;
        lv_style_reset(style);
        lv_free(style);
    }
    for(uint32_t i = index + 1; i < obj->style_count; i++)
        obj->styles[i - 1] = obj->styles[i];
    // An empty list is kept as a NULL pointer with count 0, so the next insert_style starts with a
    // fresh allocation.
    if(--obj->style_count == 0) {
        lv_free(obj->styles);
        obj->styles = NULL;
    }
}

void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector) {
    LV_ASSERT_NULL(obj);
    LV_ASSERT_NULL(style);
    /* Newest first, behind the local styles. */
    if(insert_style(obj, local_count(obj), {style, selector, false}))
        lv_obj_refresh_style(obj, LV_STYLE_PROP_INV);
}

void lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector) {
    LV_ASSERT_NULL(obj);
    bool removed = false;
    // Runs backwards because a removal moves the later entries down, and those have been checked
    // already. A NULL style matches every shared style; local ones are skipped.
    for(uint32_t i = obj->style_count; i-- > 0;) {
        const lv_obj_style_t* s = &obj->styles[i];
        if(s->is_local || (style != NULL && s->style != style) || !selector_matches(s->selector, selector))
            continue;
        remove_style_at(obj, i);
        removed = true;
    }
    if(removed)
        lv_obj_refresh_style(obj, LV_STYLE_PROP_INV);
}

// Unlike lv_obj_remove_style, this drops the local styles too.
void lv_obj_remove_style_all(lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    lv_obj_free_styles(obj);
    lv_obj_refresh_style(obj, LV_STYLE_PROP_INV);
}

void lv_obj_free_styles(lv_obj_t* obj) {
    // Removing from the tail means no remaining entry has to be shifted.
    while(obj->style_count > 0)
        remove_style_at(obj, obj->style_count - 1);
}

static bool uses_style(const lv_obj_t* obj, const lv_style_t* style) {
    for(uint32_t i = 0; i < obj->style_count; i++)
        if(obj->styles[i].style == style)
            return true;
    return false;
}

static void report_in_tree(lv_obj_t* obj, const lv_style_t* style) {
    // A NULL style refreshes every object visited, whether or not it has styles.
    if(style == NULL || uses_style(obj, style))
        lv_obj_refresh_style(obj, LV_STYLE_PROP_INV);
    for(uint32_t i = 0; i < obj->child_count; i++)
        report_in_tree(obj->children[i], style);
}

// Finds objects only through the screen lists of the displays, so an object tree whose root isn't
// in such a list isn't told.
void lv_obj_report_style_change(const lv_style_t* style) {
    for(lv_display_t* d = lv_display_get_next(NULL); d != NULL; d = lv_display_get_next(d))
        for(uint32_t i = 0; i < d->screen_count; i++)
            report_in_tree(d->screens[i], style);
}

/* Tells obj (and, for inherited properties, its descendants) about the
 * change. Stops at a deleted object. */
static bool notify_style_change(lv_obj_t* obj, bool descendants) {
    if(lv_obj_send_event(obj, LV_EVENT_STYLE_CHANGED, NULL) != LV_RESULT_OK)
        return false;
    if(descendants)
        for(uint32_t i = 0; i < obj->child_count; i++)
            if(!notify_style_change(obj->children[i], true))
                return false;
    return true;
}

void lv_obj_refresh_style(lv_obj_t* obj, lv_style_prop_t prop) {
    // With LV_STYLE_PROP_INV the changed property is unknown, so it is treated as both inherited
    // and layout-relevant.
    uint32_t flags =
        prop == LV_STYLE_PROP_INV ? LV_STYLE_PROP_INHERIT | LV_STYLE_PROP_LAYOUT : lv_style_prop_get_flags(prop);
    if(flags & LV_STYLE_PROP_LAYOUT)
        lv_obj_mark_layout_as_dirty(obj);
    lv_obj_invalidate(obj);
    // The event comes last because a handler may delete obj, and nothing in this function uses obj
    // afterwards.
    notify_style_change(obj, (flags & LV_STYLE_PROP_INHERIT) != 0);
}

void lv_obj_set_local_style_prop(
    lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value, lv_style_selector_t selector
) {
    LV_ASSERT_NULL(obj);
    uint32_t locals = local_count(obj);
    lv_style_t* style = NULL;
    // There is one local style per exact selector, so further properties for the same part and
    // state go into the existing one.
    for(uint32_t i = 0; i < locals && style == NULL; i++)
        if(obj->styles[i].selector == selector)
            style = (lv_style_t*)obj->styles[i].style;
    if(style == NULL) {
        style = (lv_style_t*)lv_malloc(sizeof(lv_style_t));
        if(style == NULL) {
            LV_LOG_ERROR("no memory for a local style\n");
            return;
        }
        lv_style_init(style);
        /* State-specific local styles come before the default-state ones. */
        uint32_t index = (selector & LV_STATE_MASK) != 0 ? 0 : locals;
        // On failure the list never took ownership of the new style, so it has to be freed here.
        // At index 0 the newest state-specific style wins over older ones; a default-state style
        // goes after the other locals but still ahead of all shared styles.
        if(!insert_style(obj, index, {style, selector, true})) {
            lv_free(style);
            return;
        }
    }
    lv_style_set_prop(style, prop, value);
    lv_obj_refresh_style(obj, prop);
}

static bool find_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop, lv_style_value_t* value) {
    // The first match in list order wins, however many states its selector names. That is why the
    // insertion order in the other functions decides precedence.
    for(uint32_t i = 0; i < obj->style_count; i++) {
        lv_style_selector_t sel = obj->styles[i].selector;
        // Every state bit of the selector must be set on the object, while extra object states
        // don't matter. On a pressed and checked object, a pressed selector matches, but a pressed
        // and focused one leaves the focused bit over and is skipped.
        if((sel & LV_PART_MASK) != part || (sel & LV_STATE_MASK & ~obj->state) != 0)
            continue;
        if(lv_style_get_prop(obj->styles[i].style, prop, value))
            return true;
    }
    return false;
}

// A zero in a class means that it sets no default, so the nearest base class with a nonzero value
// decides.
static int32_t class_size_default(const lv_obj_class_t* class_p, bool width) {
    for(; class_p != NULL; class_p = class_p->base_class) {
        int32_t v = width ? class_p->width_def : class_p->height_def;
        if(v != 0)
            return v;
    }
    return 0;
}

static lv_style_value_t default_value(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop) {
    // These cases must come before the switch, whose table also has entries for the properties and
    // would return its fixed default. Class sizes apply to the main part only; other parts get the
    // table value.
    if(part == LV_PART_MAIN && prop == LV_STYLE_WIDTH)
        return lv_style_value_from<int32_t>(class_size_default(obj->class_p, true));
    if(part == LV_PART_MAIN && prop == LV_STYLE_HEIGHT)
        return lv_style_value_from<int32_t>(class_size_default(obj->class_p, false));
    if(prop == LV_STYLE_TEXT_FONT)
        return lv_style_value_from<const lv_font_t*>(lv_theme_get_font_normal(obj));
    switch(prop) {
// Expands to one case per entry of LV_STYLE_PROPS, so a property added to that list gets its
// default here without further edits.
#define PROP_DEFAULT_(NAME, name, type, def, flags)                                                                    \
    case LV_STYLE_##NAME:                                                                                              \
        return lv_style_value_from<type>(def);
        LV_STYLE_PROPS(PROP_DEFAULT_)
#undef PROP_DEFAULT_
    default:
        return {};
    }
}

lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop) {
    lv_style_value_t value;
    bool inherit = (lv_style_prop_get_flags(prop) & LV_STYLE_PROP_INHERIT) != 0;
    // For a property that isn't inherited the loop ends after the object itself. Ancestors are
    // asked for their main part whatever part was requested: an inherited property of another part
    // is looked up in that part of obj, then in the parent's main part, but not in obj's own main
    // part.
    for(const lv_obj_t* o = obj; o != NULL; o = inherit ? o->parent : NULL) {
        if(find_prop(o, o == obj ? part : LV_PART_MAIN, prop, &value))
            return value;
    }
    // The default is taken for obj itself, not for the last ancestor tried.
    return default_value(obj, part, prop);
}

int32_t lv_obj_style_num(const lv_obj_t* obj, lv_style_prop_t prop) {
    return lv_obj_get_style_prop(obj, LV_PART_MAIN, prop).num;
}

// Generates a setter and getter per property. The setter writes to the object's local style, while
// the getter runs the full lookup, so it can return an inherited or default value, or one from a
// state-specific style that takes precedence over the value just set.
#define OBJ_STYLE_ACCESS_(NAME, name, type, def, flags)                                                                \
    void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector) {                            \
        lv_obj_set_local_style_prop(obj, LV_STYLE_##NAME, lv_style_value_from<type>(value), selector);                 \
    }                                                                                                                  \
    type lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part) {                                                \
        return lv_style_value_to<type>(lv_obj_get_style_prop(obj, part, LV_STYLE_##NAME));                             \
    }
LV_STYLE_PROPS(OBJ_STYLE_ACCESS_)
#undef OBJ_STYLE_ACCESS_

/* Sets two local number properties to one value. */
static void set_both(lv_obj_t* obj, lv_style_prop_t a, lv_style_prop_t b, int32_t value, lv_style_selector_t sel) {
    // Each call refreshes the object on its own, so one pair sends two change events and
    // lv_obj_set_style_pad_all sends four.
    lv_obj_set_local_style_prop(obj, a, lv_style_value_from(value), sel);
    lv_obj_set_local_style_prop(obj, b, lv_style_value_from(value), sel);
}

void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t pad, lv_style_selector_t selector) {
    set_both(obj, LV_STYLE_PAD_LEFT, LV_STYLE_PAD_RIGHT, pad, selector);
    set_both(obj, LV_STYLE_PAD_TOP, LV_STYLE_PAD_BOTTOM, pad, selector);
}

void lv_obj_set_style_pad_hor(lv_obj_t* obj, int32_t pad, lv_style_selector_t selector) {
    set_both(obj, LV_STYLE_PAD_LEFT, LV_STYLE_PAD_RIGHT, pad, selector);
}

void lv_obj_set_style_pad_ver(lv_obj_t* obj, int32_t pad, lv_style_selector_t selector) {
    set_both(obj, LV_STYLE_PAD_TOP, LV_STYLE_PAD_BOTTOM, pad, selector);
}

void lv_obj_set_style_margin_hor(lv_obj_t* obj, int32_t margin, lv_style_selector_t selector) {
    set_both(obj, LV_STYLE_MARGIN_LEFT, LV_STYLE_MARGIN_RIGHT, margin, selector);
}

void lv_obj_set_style_margin_ver(lv_obj_t* obj, int32_t margin, lv_style_selector_t selector) {
    set_both(obj, LV_STYLE_MARGIN_TOP, LV_STYLE_MARGIN_BOTTOM, margin, selector);
}

void lv_obj_set_style_pad_gap(lv_obj_t* obj, int32_t gap, lv_style_selector_t selector) {
    set_both(obj, LV_STYLE_PAD_ROW, LV_STYLE_PAD_COLUMN, gap, selector);
}
