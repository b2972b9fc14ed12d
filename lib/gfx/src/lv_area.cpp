/* Rectangles with inclusive corners. */
#include <gfx/lv_types.h>

// Computes sizes, overlaps, unions and containment of rectangles whose corner pixels belong to
// them.
static int32_t min32(int32_t a, int32_t b) {
    return a < b ? a : b;
}

static int32_t max32(int32_t a, int32_t b) {
    return a > b ? a : b;
}

void lv_area_set(lv_area_t* area, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    area->x1 = x1;
    area->y1 = y1;
    area->x2 = x2;
    area->y2 = y2;
}

int32_t lv_area_get_width(const lv_area_t* area) {
    // x1 = 10 and x2 = 19 give 10 pixels; x2 = x1 - 1 gives 0.
    return area->x2 - area->x1 + 1;
}

int32_t lv_area_get_height(const lv_area_t* area) {
    return area->y2 - area->y1 + 1;
}

bool lv_area_intersect(lv_area_t* out, const lv_area_t* a, const lv_area_t* b) {
    // Built in a local, so out may be the same area as a or b.
    lv_area_t r;
    lv_area_set(&r, max32(a->x1, b->x1), max32(a->y1, b->y1), min32(a->x2, b->x2), min32(a->y2, b->y2));
    *out = r;
    // Columns 0..9 and 10..19 give x1 = 10 and x2 = 9, hence no overlap.
    return r.x1 <= r.x2 && r.y1 <= r.y2;
}

void lv_area_join(lv_area_t* out, const lv_area_t* a, const lv_area_t* b) {
    lv_area_t r;
    lv_area_set(&r, min32(a->x1, b->x1), min32(a->y1, b->y1), max32(a->x2, b->x2), max32(a->y2, b->y2));
    *out = r;
}

// Equal areas count as inside.
bool lv_area_is_in(const lv_area_t* inner, const lv_area_t* outer) {
    return inner->x1 >= outer->x1 && inner->y1 >= outer->y1 && inner->x2 <= outer->x2 && inner->y2 <= outer->y2;
}
