/* The flex layout (one track). */
#include "lv_obj_private.h"

/* Offset of the k-th of n items when `free` pixels are left on the main axis. */
static int32_t main_offset(lv_flex_align_t place, int32_t free, int32_t k, int32_t n) {
    // The result counts from where the item would sit if packed at the start, so it already
    // includes the space before earlier items. With free 90 and n 3, space-evenly gives 22, 45,
    // 67, space-around 15, 45, 75 and space-between 0, 45, 90. The products are 64-bit so that
    // they cannot overflow before the division.
    switch(place) {
    case LV_FLEX_ALIGN_END:
        return free;
    case LV_FLEX_ALIGN_CENTER:
        return free / 2;
    case LV_FLEX_ALIGN_SPACE_EVENLY:
        return (int32_t)((int64_t)free * (k + 1) / (n + 1));
    case LV_FLEX_ALIGN_SPACE_AROUND:
        return (int32_t)((int64_t)free * (2 * k + 1) / (2 * n));
    case LV_FLEX_ALIGN_SPACE_BETWEEN:
        return n > 1 ? (int32_t)((int64_t)free * k / (n - 1)) : 0;
    default:
        return 0;
    }
}

/* Offset in a span of `free` spare pixels; with a single track or item,
 * space-evenly and space-around centre it and space-between starts it. */
static int32_t cross_offset(lv_flex_align_t place, int32_t free) {
    switch(place) {
    case LV_FLEX_ALIGN_END:
        return free;
    case LV_FLEX_ALIGN_CENTER:
    case LV_FLEX_ALIGN_SPACE_EVENLY:
    case LV_FLEX_ALIGN_SPACE_AROUND:
        return free / 2;
    default:
        return 0;
    }
}

// Fills in main-axis sizes of grow children and the positions of all layout-positioned ones;
// items[i] belongs to obj->children[i]. Returns false, with nothing touched, when obj does not use
// flex. The passes depend on each other: measure, share out the rest, total up the final sizes,
// place.
bool lv_flex_place(lv_obj_t* obj, lv_layout_item_t* items, const lv_area_t* content) {
    if(lv_obj_style_num(obj, LV_STYLE_LAYOUT) != LV_LAYOUT_FLEX)
        return false;
    // Index 0 is the horizontal axis and 1 the vertical one, for sizes, positions and style
    // lookups alike.
    int main = lv_obj_style_num(obj, LV_STYLE_FLEX_FLOW) == LV_FLEX_FLOW_COLUMN ? 1 : 0;
    int cross = 1 - main;
    int32_t gap = lv_obj_axis_style(obj, main, LV_AXIS_GAP);
    int32_t avail = lv_area_len(content, main);

    /* Grow children share what the others, the margins and gaps leave. */
    int32_t n = 0;
    int32_t used = 0;
    uint32_t grow_sum = 0;
    for(uint32_t i = 0; i < obj->child_count; i++) {
        lv_obj_t* child = obj->children[i];
        if(!lv_obj_is_layout_positioned(child))
            continue;
        n++;
        used +=
            lv_obj_axis_style(child, main, LV_AXIS_MARGIN_START) + lv_obj_axis_style(child, main, LV_AXIS_MARGIN_END);
        uint32_t grow = (uint32_t)lv_obj_style_num(child, LV_STYLE_FLEX_GROW);
        if(grow != 0)
            grow_sum += grow;
        else
            used += items[i].size[main];
        // Rewritten on each pass, so a child whose grow factor went back to 0 loses the mark.
        child->w_set_by_layout = main == 0 && grow != 0;
        child->h_set_by_layout = main == 1 && grow != 0;
    }
    // Leaves before n - 1 could turn negative and count a gap that is not there.
    if(n == 0)
        return true;
    used += gap * (n - 1);
    if(grow_sum > 0) {
        // When the fixed parts already overflow, grow children share 0 pixels and get whatever
        // lv_obj_clamp_size makes of that.
        int64_t free = avail > used ? avail - used : 0;
        uint32_t acc = 0;
        for(uint32_t i = 0; i < obj->child_count; i++) {
            const lv_obj_t* child = obj->children[i];
            uint32_t grow = (uint32_t)lv_obj_style_num(child, LV_STYLE_FLEX_GROW);
            if(grow == 0 || !lv_obj_is_layout_positioned(child))
                continue;
            // Each share is the difference of two rounded running totals, so no pixel is lost: 100
            // pixels for three children of grow 1 split at 33, 66 and 100, giving 33, 33 and 34.
            int32_t from = (int32_t)(free * acc / grow_sum);
            acc += grow;
            int32_t to = (int32_t)(free * acc / grow_sum);
            items[i].size[main] = lv_obj_clamp_size(child, main, to - from, avail);
        }
    }

    // Added up afresh, because clamping can leave the grow children with more or less than their
    // shares. The difference shows up in free; it is not handed to the other grow children.
    int32_t total = gap * (n - 1);
    int32_t track = 0;
    for(uint32_t i = 0; i < obj->child_count; i++) {
        const lv_obj_t* child = obj->children[i];
        if(!lv_obj_is_layout_positioned(child))
            continue;
        total += items[i].size[main] + lv_obj_axis_style(child, main, LV_AXIS_MARGIN_START) +
                 lv_obj_axis_style(child, main, LV_AXIS_MARGIN_END);
        int32_t cross_size = items[i].size[cross] + lv_obj_axis_style(child, cross, LV_AXIS_MARGIN_START) +
                             lv_obj_axis_style(child, cross, LV_AXIS_MARGIN_END);
        if(cross_size > track)
            track = cross_size;
    }
    int32_t free = avail - total;
    auto main_place = (lv_flex_align_t)lv_obj_style_num(obj, LV_STYLE_FLEX_MAIN_PLACE);
    // The comparison needs the space values to come last in the enum. End and centre keep their
    // negative offset, so overflowing items stick out at the start.
    if(free < 0 && main_place >= LV_FLEX_ALIGN_SPACE_EVENLY)
        main_place = LV_FLEX_ALIGN_START; /* overflowing items start at the start */
    auto cross_place = (lv_flex_align_t)lv_obj_style_num(obj, LV_STYLE_FLEX_CROSS_PLACE);
    auto track_place = (lv_flex_align_t)lv_obj_style_num(obj, LV_STYLE_FLEX_TRACK_PLACE);
    // Two steps across: the track, as thick as its largest child with margins, is placed in the
    // content, then each child within the track. With content 100, track 40 at the end and a
    // centred child of 20, the child's outer edge is at 60 + 10.
    int32_t track_start =
        lv_area_start(content, cross) + cross_offset(track_place, lv_area_len(content, cross) - track);

    int32_t cursor = lv_area_start(content, main);
    int32_t k = 0;
    for(uint32_t i = 0; i < obj->child_count; i++) {
        const lv_obj_t* child = obj->children[i];
        if(!lv_obj_is_layout_positioned(child))
            continue;
        cursor += lv_obj_axis_style(child, main, LV_AXIS_MARGIN_START);
        // The offset is not added to cursor, since main_offset already accumulates over k.
        items[i].pos[main] = cursor + main_offset(main_place, free, k, n);
        cursor += items[i].size[main] + lv_obj_axis_style(child, main, LV_AXIS_MARGIN_END) + gap;
        k++;
        int32_t before = lv_obj_axis_style(child, cross, LV_AXIS_MARGIN_START);
        int32_t outer = items[i].size[cross] + before + lv_obj_axis_style(child, cross, LV_AXIS_MARGIN_END);
        // outer includes both margins, so the leading one is added back to get from the outer edge
        // to the child itself.
        items[i].pos[cross] = track_start + cross_offset(cross_place, track - outer) + before;
    }
    return true;
}

void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow) {
    lv_obj_set_style_flex_flow(obj, flow, LV_PART_MAIN);
    lv_obj_set_layout(obj, LV_LAYOUT_FLEX);
}

void lv_obj_set_flex_align(
    lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place, lv_flex_align_t track_place
) {
    // Sets the placement only; the layout must be switched to flex separately, as
    // lv_obj_set_flex_flow does.
    lv_obj_set_style_flex_main_place(obj, main_place, LV_PART_MAIN);
    lv_obj_set_style_flex_cross_place(obj, cross_place, LV_PART_MAIN);
    lv_obj_set_style_flex_track_place(obj, track_place, LV_PART_MAIN);
}

void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow) {
    // Goes on the child; it counts only while the parent is laid out as flex, and 0 keeps the
    // child's own size.
    lv_obj_set_style_flex_grow(obj, grow, LV_PART_MAIN);
}

void lv_obj_set_layout(lv_obj_t* obj, lv_layout_t layout) {
    lv_obj_set_style_layout(obj, layout, LV_PART_MAIN);
}
