/* Sizes, alignment and the layout pass. */
#include <gfx/lv_log.h>

#include "lv_display_private.h"
#include "lv_obj_private.h"

/* A listener that keeps changing the layout cannot hang the pass. */
#define LAYOUT_MAX_PASSES 8

// Row 0 is horizontal and row 1 vertical. The columns must stay in the order of the LV_AXIS_
// constants that lv_obj_axis_style takes as its index; this table is what lets the code below
// handle both axes in one loop.
static const lv_style_prop_t axis_props[2][10] = {
    {LV_STYLE_WIDTH,
     LV_STYLE_MIN_WIDTH,
     LV_STYLE_MAX_WIDTH,
     LV_STYLE_X,
     LV_STYLE_PAD_LEFT,
     LV_STYLE_PAD_RIGHT,
     LV_STYLE_MARGIN_LEFT,
     LV_STYLE_MARGIN_RIGHT,
     LV_STYLE_PAD_COLUMN,
     LV_STYLE_TRANSLATE_X},
    {LV_STYLE_HEIGHT,
     LV_STYLE_MIN_HEIGHT,
     LV_STYLE_MAX_HEIGHT,
     LV_STYLE_Y,
     LV_STYLE_PAD_TOP,
     LV_STYLE_PAD_BOTTOM,
     LV_STYLE_MARGIN_TOP,
     LV_STYLE_MARGIN_BOTTOM,
     LV_STYLE_PAD_ROW,
     LV_STYLE_TRANSLATE_Y},
};

/* Where an object goes along one axis relative to a reference span. */
enum { AT_START, AT_CENTER, AT_END, BEFORE, AFTER };

/* Horizontal and vertical placement of every lv_align_t. */
static const uint8_t align_modes[][2] = {
    {AT_START, AT_START},   /* DEFAULT */
    {AT_START, AT_START},   /* TOP_LEFT */
    {AT_CENTER, AT_START},  /* TOP_MID */
    {AT_END, AT_START},     /* TOP_RIGHT */
    {AT_START, AT_END},     /* BOTTOM_LEFT */
    {AT_CENTER, AT_END},    /* BOTTOM_MID */
    {AT_END, AT_END},       /* BOTTOM_RIGHT */
    {AT_START, AT_CENTER},  /* LEFT_MID */
    {AT_END, AT_CENTER},    /* RIGHT_MID */
    {AT_CENTER, AT_CENTER}, /* CENTER */
    {AT_START, BEFORE},     /* OUT_TOP_LEFT */
    {AT_CENTER, BEFORE},    /* OUT_TOP_MID */
    {AT_END, BEFORE},       /* OUT_TOP_RIGHT */
    {AT_START, AFTER},      /* OUT_BOTTOM_LEFT */
    {AT_CENTER, AFTER},     /* OUT_BOTTOM_MID */
    {AT_END, AFTER},        /* OUT_BOTTOM_RIGHT */
    {BEFORE, AT_START},     /* OUT_LEFT_TOP */
    {BEFORE, AT_CENTER},    /* OUT_LEFT_MID */
    {BEFORE, AT_END},       /* OUT_LEFT_BOTTOM */
    {AFTER, AT_START},      /* OUT_RIGHT_TOP */
    {AFTER, AT_CENTER},     /* OUT_RIGHT_MID */
    {AFTER, AT_END},        /* OUT_RIGHT_BOTTOM */
};

// Non-NULL while a pass runs, which also keeps a nested call from starting another one.
static lv_obj_t* pass_screen; /* the screen a layout pass runs over */
static bool pass_stopped;     /* an object of it was deleted during the pass */
// The number of objects with an align-to base. Each switch of align_to_base between NULL and a
// base must adjust it, because passes and deletions skip their tree walks when it is 0.
static uint32_t align_to_users;

int32_t lv_obj_axis_style(const lv_obj_t* obj, int axis, int which) {
    return lv_obj_style_num(obj, axis_props[axis][which]);
}

// Pixels pass through unchanged. A percentage of an unknown (-1) or empty length gives 0, and 50
// percent of 301 gives 150, cut towards zero. The product is taken in 64 bits so that it cannot
// overflow.
int32_t lv_coord_resolve(int32_t value, int32_t of) {
    if(!lv_coord_is_pct(value))
        return value;
    return of > 0 ? (int32_t)((int64_t)of * lv_coord_get_pct(value) / 100) : 0;
}

int32_t lv_obj_clamp_size(const lv_obj_t* obj, int axis, int32_t size, int32_t parent_content) {
    int32_t max = lv_obj_axis_style(obj, axis, LV_AXIS_MAX);
    // A percentage maximum is ignored while the parent's size is unknown; resolved as usual it
    // would become 0 and squash the object.
    max = lv_coord_is_pct(max) && parent_content < 0 ? LV_COORD_MAX : lv_coord_resolve(max, parent_content);
    int32_t min = lv_coord_resolve(lv_obj_axis_style(obj, axis, LV_AXIS_MIN), parent_content);
    if(size > max)
        size = max;
    // The minimum is applied last and so wins a conflict: size 70 with maximum 60 and minimum 80
    // becomes 60, then 80.
    return size < min ? min : size;
}

// Works on the current area without starting a layout pass, so the pass itself can use it.
void lv_obj_content_area(const lv_obj_t* obj, lv_area_t* area) {
    *area = obj->coords;
    area->x1 += lv_obj_axis_style(obj, 0, LV_AXIS_PAD_START);
    area->x2 -= lv_obj_axis_style(obj, 0, LV_AXIS_PAD_END);
    area->y1 += lv_obj_axis_style(obj, 1, LV_AXIS_PAD_START);
    area->y2 -= lv_obj_axis_style(obj, 1, LV_AXIS_PAD_END);
}

static int32_t margins(const lv_obj_t* obj, int axis) {
    return lv_obj_axis_style(obj, axis, LV_AXIS_MARGIN_START) + lv_obj_axis_style(obj, axis, LV_AXIS_MARGIN_END);
}

// Declared early because content_size and calc_size call each other, one level further down the
// tree each time.
static void calc_size(lv_obj_t* obj, const int32_t parent_content[2], int32_t size[2]);

/* The content's extent along both axes for LV_SIZE_CONTENT, without padding. */
static void content_size(lv_obj_t* obj, int32_t extent[2]) {
    lv_point_t self = {0, 0};
    // Widgets report the size of their own content, such as a label's text, through this event.
    // The children can only enlarge it.
    lv_obj_send_event(obj, LV_EVENT_GET_SELF_SIZE, &self);
    extent[0] = self.x;
    extent[1] = self.y;
    int flow = -1; /* the axis a flex layout lines the children up along */
    if(lv_obj_style_num(obj, LV_STYLE_LAYOUT) == LV_LAYOUT_FLEX)
        flow = lv_obj_style_num(obj, LV_STYLE_FLEX_FLOW) == LV_FLEX_FLOW_COLUMN ? 1 : 0;
    int32_t track = 0;
    int32_t tracked = 0;
    // The parent's size is just being worked out, so percentages of it are unknown here.
    // Percentage sizes of children count as 0, which avoids a circular dependency.
    const int32_t unknown[2] = {-1, -1};
    for(uint32_t i = 0; i < obj->child_count; i++) {
        lv_obj_t* child = obj->children[i];
        if(child->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING))
            continue;
        int32_t size[2];
        calc_size(child, unknown, size);
        bool positioned = lv_obj_is_layout_positioned(child);
        for(int a = 0; a < 2; a++) {
            int32_t outer = size[a] + margins(child, a);
            // Along the flow axis flex children add up, across it the largest one counts. In a
            // row, widths 30 and 40 with a gap of 5 give 75, while heights 10 and 20 give 20.
            if(positioned && a == flow) {
                track += outer;
                tracked++;
                continue;
            }
            // A child the flex layout does not place reaches as far as its offset plus its size. A
            // percentage offset counts as 0 here.
            if(!positioned)
                outer += lv_coord_resolve(lv_obj_axis_style(child, a, LV_AXIS_POS), -1);
            if(outer > extent[a])
                extent[a] = outer;
        }
    }
    if(tracked > 0) {
        track += lv_obj_axis_style(obj, flow, LV_AXIS_GAP) * (tracked - 1);
        if(track > extent[flow])
            extent[flow] = track;
    }
}

/* Both sizes of obj; parent_content: what percentages are of (-1: unknown). */
static void calc_size(lv_obj_t* obj, const int32_t parent_content[2], int32_t size[2]) {
    int32_t value[2] = {lv_obj_style_num(obj, LV_STYLE_WIDTH), lv_obj_style_num(obj, LV_STYLE_HEIGHT)};
    int32_t content[2] = {0, 0};
    // One call measures both axes, so it runs when either needs it; the value for a fixed axis is
    // simply not used.
    if(value[0] == LV_SIZE_CONTENT || value[1] == LV_SIZE_CONTENT)
        content_size(obj, content);
    for(int a = 0; a < 2; a++) {
        if(value[a] == LV_SIZE_CONTENT)
            size[a] =
                content[a] + lv_obj_axis_style(obj, a, LV_AXIS_PAD_START) + lv_obj_axis_style(obj, a, LV_AXIS_PAD_END);
        else
            size[a] = lv_coord_resolve(value[a], parent_content[a]);
        // The limits apply to the full size, with the padding already included.
        size[a] = lv_obj_clamp_size(obj, a, size[a], parent_content[a]);
    }
}

// With start 10, length 100 and size 20, centre gives 10 + 80 / 2 = 50, end gives 90, before gives
// -10 and after gives 110. A size larger than the length makes centre and end start before the
// span.
static int32_t place(int mode, int32_t start, int32_t len, int32_t size) {
    switch(mode) {
    case AT_CENTER:
        return start + (len - size) / 2;
    case AT_END:
        return start + len - size;
    case BEFORE:
        return start - size;
    case AFTER:
        return start + len;
    default:
        return start;
    }
}

// The value becomes an index into align_modes, so anything out of range falls back to the default.
static lv_align_t checked_align(int32_t align) {
    return align >= 0 && align <= LV_ALIGN_OUT_RIGHT_BOTTOM ? (lv_align_t)align : LV_ALIGN_DEFAULT;
}

/* Aligned in the parent's content area with the x/y offsets. */
static void align_in_parent(const lv_obj_t* obj, lv_layout_item_t* item, const lv_area_t* content) {
    lv_align_t align = checked_align(lv_obj_style_num(obj, LV_STYLE_ALIGN));
    for(int a = 0; a < 2; a++) {
        int32_t len = lv_area_len(content, a);
        // Percentage offsets refer to the parent's content length, whereas translate takes them
        // from the object's own size.
        int32_t ofs = lv_coord_resolve(lv_obj_axis_style(obj, a, LV_AXIS_POS), len);
        item->pos[a] = place(align_modes[align][a], lv_area_start(content, a), len, item->size[a]) + ofs;
    }
}

/* Aligned to the align-to base as it lies now. */
static void align_to_base(const lv_obj_t* obj, lv_layout_item_t* item) {
    // The base may be laid out later in the same pass, in which case realign_tree corrects the
    // position afterwards.
    const lv_area_t* base = &obj->align_to_base->coords;
    int32_t ofs[2] = {obj->align_to_x, obj->align_to_y};
    for(int a = 0; a < 2; a++)
        item->pos[a] =
            place(align_modes[obj->align_to][a], lv_area_start(base, a), lv_area_len(base, a), item->size[a]) + ofs[a];
}

static void translate(const lv_obj_t* obj, lv_layout_item_t* item) {
    for(int a = 0; a < 2; a++)
        item->pos[a] += lv_coord_resolve(lv_obj_axis_style(obj, a, LV_AXIS_TRANSLATE), item->size[a]);
}

/* Gives obj its new area; true when it changed. */
static bool apply_area(lv_obj_t* obj, const lv_layout_item_t* item) {
    lv_area_t area;
    lv_area_set(&area, item->pos[0], item->pos[1], item->pos[0] + item->size[0] - 1, item->pos[1] + item->size[1] - 1);
    lv_area_t old = obj->coords;
    if(area.x1 == old.x1 && area.y1 == old.y1 && area.x2 == old.x2 && area.y2 == old.y2)
        return false;
    // Invalidated before and after the change, so that both the old and the new place are redrawn.
    lv_obj_invalidate(obj);
    obj->coords = area;
    lv_obj_invalidate(obj);
    // A mere move sends no event. The listener gets the old area to compare with, and a result
    // other than OK ends the pass, since the object may be gone.
    if((lv_area_get_width(&old) != item->size[0] || lv_area_get_height(&old) != item->size[1]) &&
       lv_obj_send_event(obj, LV_EVENT_SIZE_CHANGED, &old) != LV_RESULT_OK)
        pass_stopped = true;
    return true;
}

/* Sizes and places obj's children, then lays out each of them. */
static void layout_children(lv_obj_t* obj) {
    // Items and children are matched by index, so the count is remembered and compared again after
    // events that could add or remove children.
    uint32_t count = obj->child_count;
    if(count == 0)
        return;
    auto* items = (lv_layout_item_t*)lv_malloc(count * sizeof(lv_layout_item_t));
    if(items == NULL) {
        LV_LOG_ERROR("no memory for a layout pass\n");
        pass_stopped = true;
        return;
    }
    lv_area_t content;
    lv_obj_content_area(obj, &content);
    const int32_t avail[2] = {lv_area_len(&content, 0), lv_area_len(&content, 1)};
    // All sizes are known before anything is placed, because the flex placement works on the whole
    // set of items.
    for(uint32_t i = 0; i < count; i++)
        calc_size(obj->children[i], avail, items[i].size);
    /* Children move against the content area by the scroll offset. */
    content.x1 -= obj->scroll.x;
    content.x2 -= obj->scroll.x;
    content.y1 -= obj->scroll.y;
    content.y2 -= obj->scroll.y;
    bool flex = lv_flex_place(obj, items, &content);
    for(uint32_t i = 0; i < count; i++) {
        lv_obj_t* child = obj->children[i];
        // Children outside the flex flow take their size from their own styles, so marks left by
        // an earlier flex pass are cleared.
        if(!flex || !lv_obj_is_layout_positioned(child)) {
            child->w_set_by_layout = false;
            child->h_set_by_layout = false;
            align_in_parent(child, &items[i], &content);
        }
        // Replaces the position found so far, whether it came from flex or from the parent, but
        // keeps the size.
        if(child->align_to_base != NULL)
            align_to_base(child, &items[i]);
        translate(child, &items[i]);
    }
    bool placed_changed = false;
    // Listeners run inside apply_area. If one adds or removes a child, the items no longer match,
    // so the loop ends; such changes mark the layout dirty, and another round picks them up.
    for(uint32_t i = 0; i < count && !pass_stopped && obj->child_count == count; i++) {
        lv_obj_t* child = obj->children[i];
        bool changed = apply_area(child, &items[i]);
        if(changed && !pass_stopped && lv_obj_is_layout_positioned(child))
            placed_changed = true;
    }
    lv_free(items);
    if(pass_stopped || obj->child_count != count)
        return;
    if(flex && placed_changed && lv_obj_send_event(obj, LV_EVENT_LAYOUT_CHANGED, NULL) != LV_RESULT_OK) {
        pass_stopped = true;
        return;
    }
    // Goes down only once the children's own areas are set, since grandchildren are measured
    // against them.
    for(uint32_t i = 0; !pass_stopped && i < obj->child_count; i++)
        layout_children(obj->children[i]);
}

/* Align-to bases laid out after the objects aligned to them. */
static void realign_tree(lv_obj_t* obj) {
    // Only the position is corrected. An object at x 20 that belongs at 35 moves by 15 together
    // with all its descendants, so no new layout is needed.
    if(obj->align_to_base != NULL) {
        lv_layout_item_t item = {{0, 0}, {lv_area_get_width(&obj->coords), lv_area_get_height(&obj->coords)}};
        align_to_base(obj, &item);
        translate(obj, &item);
        int32_t dx = item.pos[0] - obj->coords.x1;
        int32_t dy = item.pos[1] - obj->coords.y1;
        if(dx != 0 || dy != 0)
            lv_obj_move_subtree(obj, dx, dy);
    }
    for(uint32_t i = 0; i < obj->child_count; i++)
        realign_tree(obj->children[i]);
}

void lv_obj_update_layout(const lv_obj_t* obj) {
    // Called from a listener during a pass, this returns at once, and the getters that rely on it
    // then report the areas as they stand.
    if(obj == NULL || pass_screen != NULL)
        return;
    lv_obj_t* screen = lv_obj_get_screen(obj);
    pass_screen = screen;
    for(int i = 0; i < LAYOUT_MAX_PASSES && pass_screen != NULL && screen->layout_dirty; i++) {
        // Cleared before the work starts, so that a listener marking the layout dirty during the
        // round causes another one.
        screen->layout_dirty = false;
        pass_stopped = false;
        layout_children(screen);
        if(!pass_stopped && align_to_users > 0)
            realign_tree(screen);
    }
    // pass_screen is tested first because the screen may have been deleted during the pass, and
    // its flag must not be read then.
    if(pass_screen != NULL && screen->layout_dirty)
        LV_LOG_WARN("the layout did not settle in %d passes\n", LAYOUT_MAX_PASSES);
    pass_screen = NULL;
}

void lv_obj_mark_layout_as_dirty(lv_obj_t* obj) {
    lv_obj_get_screen(obj)->layout_dirty = true;
}

static void forget_base_in_tree(lv_obj_t* obj, const lv_obj_t* base) {
    if(obj->align_to_base == base) {
        obj->align_to_base = NULL;
        align_to_users--;
    }
    for(uint32_t i = 0; i < obj->child_count; i++)
        forget_base_in_tree(obj->children[i], base);
}

// Called while an object is being deleted and before its memory is freed. It drops the object's
// own base as well as every reference to it from the screens of all displays, since a base may lie
// on another screen than the objects aligned to it.
void lv_obj_pos_forget(const lv_obj_t* obj) {
    if(obj->align_to_base != NULL) {
        ((lv_obj_t*)obj)->align_to_base = NULL;
        align_to_users--;
    }
    for(lv_display_t* d = lv_display_get_next(NULL); d != NULL && align_to_users > 0; d = lv_display_get_next(d))
        for(uint32_t i = 0; i < d->screen_count; i++)
            forget_base_in_tree(d->screens[i], obj);
    // Deleting the screen being laid out ends the whole pass. Deleting any other object only stops
    // the current round, whose child indexes may no longer fit.
    if(obj == pass_screen)
        pass_screen = NULL;
    pass_stopped = pass_stopped || pass_screen != NULL;
}

// Shifts the stored areas directly, without size events and without marking the layout dirty.
void lv_obj_move_subtree(lv_obj_t* obj, int32_t dx, int32_t dy) {
    lv_obj_invalidate(obj);
    obj->coords.x1 += dx;
    obj->coords.x2 += dx;
    obj->coords.y1 += dy;
    obj->coords.y2 += dy;
    lv_obj_invalidate(obj);
    for(uint32_t i = 0; i < obj->child_count; i++)
        lv_obj_move_subtree(obj->children[i], dx, dy);
}

// True only for children that a flex parent places itself; hidden, floating and layout-ignoring
// ones are left out.
bool lv_obj_is_layout_positioned(const lv_obj_t* obj) {
    if(obj->parent == NULL || lv_obj_style_num(obj->parent, LV_STYLE_LAYOUT) != LV_LAYOUT_FLEX)
        return false;
    return !(obj->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING));
}

// The mark is set by layout passes, so a pending one runs first. From within a pass, as when a
// label measures itself, the current value is returned.
bool lv_obj_is_width_set_by_layout(const lv_obj_t* obj) {
    lv_obj_update_layout(obj);
    return obj->w_set_by_layout;
}

bool lv_obj_is_height_set_by_layout(const lv_obj_t* obj) {
    lv_obj_update_layout(obj);
    return obj->h_set_by_layout;
}

void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y) {
    lv_obj_set_x(obj, x);
    lv_obj_set_y(obj, y);
}

void lv_obj_set_x(lv_obj_t* obj, int32_t x) {
    lv_obj_set_style_x(obj, x, LV_PART_MAIN);
}

void lv_obj_set_y(lv_obj_t* obj, int32_t y) {
    lv_obj_set_style_y(obj, y, LV_PART_MAIN);
}

void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h) {
    lv_obj_set_width(obj, w);
    lv_obj_set_height(obj, h);
}

void lv_obj_set_width(lv_obj_t* obj, int32_t w) {
    lv_obj_set_style_width(obj, w, LV_PART_MAIN);
}

void lv_obj_set_height(lv_obj_t* obj, int32_t h) {
    lv_obj_set_style_height(obj, h, LV_PART_MAIN);
}

void lv_obj_set_align(lv_obj_t* obj, lv_align_t align) {
    LV_ASSERT_NULL(obj);
    // A plain alignment replaces an earlier align-to, which would otherwise override it in every
    // pass.
    if(obj->align_to_base != NULL) {
        obj->align_to_base = NULL;
        align_to_users--;
    }
    lv_obj_set_style_align(obj, align, LV_PART_MAIN);
}

// The position set here acts as an offset from the aligned place, not as an absolute coordinate.
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs) {
    lv_obj_set_align(obj, align);
    lv_obj_set_pos(obj, x_ofs, y_ofs);
}

void lv_obj_center(lv_obj_t* obj) {
    lv_obj_align(obj, LV_ALIGN_CENTER, 0, 0);
}

// The relation is stored and applied again in each layout pass, so the object follows its base. A
// NULL base means the parent; a screen has none, so the call is then refused with a warning. The
// offsets are added as plain pixels.
void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs, int32_t y_ofs) {
    LV_ASSERT_NULL(obj);
    if(base == NULL)
        base = obj->parent;
    if(base == NULL || base == obj) {
        LV_LOG_WARN("an object can be aligned only to another object\n");
        return;
    }
    // Counted only on the first base; changing from one base to another leaves the number as it
    // is.
    if(obj->align_to_base == NULL)
        align_to_users++;
    obj->align_to_base = base;
    obj->align_to = checked_align(align);
    obj->align_to_x = x_ofs;
    obj->align_to_y = y_ofs;
    lv_obj_mark_layout_as_dirty(obj);
}

int32_t lv_obj_get_x(const lv_obj_t* obj) {
    lv_obj_update_layout(obj);
    if(obj->parent == NULL)
        return obj->coords.x1;
    // Measured from the parent's outer edge, so its padding is included. The scroll offset is
    // added back: a child at 80 in a parent at 100 scrolled by 30 reports 80 - 100 + 30 = 10,
    // whatever the scroll position.
    return obj->coords.x1 - obj->parent->coords.x1 + obj->parent->scroll.x;
}

int32_t lv_obj_get_y(const lv_obj_t* obj) {
    lv_obj_update_layout(obj);
    if(obj->parent == NULL)
        return obj->coords.y1;
    return obj->coords.y1 - obj->parent->coords.y1 + obj->parent->scroll.y;
}

int32_t lv_obj_get_width(const lv_obj_t* obj) {
    lv_obj_update_layout(obj);
    return lv_area_get_width(&obj->coords);
}

int32_t lv_obj_get_height(const lv_obj_t* obj) {
    lv_obj_update_layout(obj);
    return lv_area_get_height(&obj->coords);
}

void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords) {
    lv_obj_update_layout(obj);
    *coords = obj->coords;
}

int32_t lv_obj_get_content_width(const lv_obj_t* obj) {
    lv_area_t area;
    lv_obj_get_content_coords(obj, &area);
    return lv_area_get_width(&area);
}

int32_t lv_obj_get_content_height(const lv_obj_t* obj) {
    lv_area_t area;
    lv_obj_get_content_coords(obj, &area);
    return lv_area_get_height(&area);
}

// Brings the layout up to date first, unlike lv_obj_content_area, and then takes the padding off
// the area.
void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area) {
    lv_obj_update_layout(obj);
    lv_obj_content_area(obj, area);
}
