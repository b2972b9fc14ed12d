/*
 * Keeps a style as a growable array of property and value pairs, at most one per property, found
 * by linear search. The generated setters and the size, padding and margin shorthands all end in
 * lv_style_set_prop, the one place where the array grows. A style has to be initialised first,
 * since setting and resetting hand its entries pointer to the allocator.
 */
#include <gfx/lv_log.h>

#include "lv_obj_private.h"

// Indexed by property id: slot 0 has no flags and the rest follow LV_STYLE_PROPS, so the ids must
// count up from 1 in that order.
static const uint8_t prop_flags[LV_STYLE_PROP_COUNT] = {
    0,
#define PROP_FLAGS_(NAME, name, type, def, flags) flags,
    LV_STYLE_PROPS(PROP_FLAGS_)
#undef PROP_FLAGS_
};

uint32_t lv_style_prop_get_flags(lv_style_prop_t prop) {
    return prop < LV_STYLE_PROP_COUNT ? prop_flags[prop] : 0;
}

// Drops the entries pointer without freeing it; a style that already holds properties needs
// lv_style_reset instead.
void lv_style_init(lv_style_t* style) {
    *style = {};
}

void lv_style_reset(lv_style_t* style) {
    lv_free(style->entries);
    *style = {};
}

void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value) {
    for(uint32_t i = 0; i < style->count; i++) {
        if(style->entries[i].prop == prop) {
            style->entries[i].value = value;
            return;
        }
    }
    auto* entries = (lv_style_entry_t*)lv_realloc(style->entries, (style->count + 1) * sizeof(lv_style_entry_t));
    if(entries == NULL) {
        LV_LOG_ERROR("no memory for a style property\n");
        return;
    }
    // The style changes only from here on, so a failed allocation leaves its pointer and count as
    // they were.
    style->entries = entries;
    style->entries[style->count++] = {prop, value};
}

bool lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value) {
    for(uint32_t i = 0; i < style->count; i++) {
        if(style->entries[i].prop == prop) {
            *value = style->entries[i].value;
            return true;
        }
    }
    return false;
}

bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop) {
    for(uint32_t i = 0; i < style->count; i++) {
        if(style->entries[i].prop == prop) {
            // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves
            // C, B. The block keeps its size until the next new property.
            style->entries[i] = style->entries[--style->count];
            return true;
        }
    }
    return false;
}

#define STYLE_SETTER_(NAME, name, type, def, flags)                                                                    \
    void lv_style_set_##name(lv_style_t* style, type value) {                                                          \
        lv_style_set_prop(style, LV_STYLE_##NAME, lv_style_value_from<type>(value));                                   \
    }
LV_STYLE_PROPS(STYLE_SETTER_)
#undef STYLE_SETTER_

/* Sets two number properties to one value. */
static void set_both(lv_style_t* style, lv_style_prop_t a, lv_style_prop_t b, int32_t value) {
    lv_style_set_prop(style, a, lv_style_value_from(value));
    lv_style_set_prop(style, b, lv_style_value_from(value));
}

void lv_style_set_size(lv_style_t* style, int32_t width, int32_t height) {
    lv_style_set_width(style, width);
    lv_style_set_height(style, height);
}

// Each side is stored separately, so running out of memory can leave some sides unchanged.
void lv_style_set_pad_all(lv_style_t* style, int32_t pad) {
    set_both(style, LV_STYLE_PAD_LEFT, LV_STYLE_PAD_RIGHT, pad);
    set_both(style, LV_STYLE_PAD_TOP, LV_STYLE_PAD_BOTTOM, pad);
}

void lv_style_set_pad_hor(lv_style_t* style, int32_t pad) {
    set_both(style, LV_STYLE_PAD_LEFT, LV_STYLE_PAD_RIGHT, pad);
}

void lv_style_set_pad_ver(lv_style_t* style, int32_t pad) {
    set_both(style, LV_STYLE_PAD_TOP, LV_STYLE_PAD_BOTTOM, pad);
}

void lv_style_set_margin_hor(lv_style_t* style, int32_t margin) {
    set_both(style, LV_STYLE_MARGIN_LEFT, LV_STYLE_MARGIN_RIGHT, margin);
}

void lv_style_set_margin_ver(lv_style_t* style, int32_t margin) {
    set_both(style, LV_STYLE_MARGIN_TOP, LV_STYLE_MARGIN_BOTTOM, margin);
}
