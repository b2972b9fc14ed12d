// Sizes, align, align-to, flex, the layout pass's events, and scrolling.
#include "core_fixture.h"

using namespace gfx_core_test;

namespace {

// A class telling 17 x 9 as its own content size.
void self_size_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    // The base class handles the event first, and any result other than OK ends the handler before
    // the event is read again.
    if(lv_obj_event_base(class_p, e) != LV_RESULT_OK)
        return;
    // The pointer is null for events that do not ask for a size, so this handler answers the size
    // request and ignores the rest.
    if(lv_point_t* size = lv_event_get_self_size_info(e)) {
        size->x = 17;
        size->y = 9;
    }
}
const lv_obj_class_t self_sized_class = {
    &lv_obj_class,
    nullptr,
    nullptr,
    self_size_event,
    nullptr,
    "self_sized",
    0,
    0,
    sizeof(lv_obj_t),
};

} // namespace

// Each case sets up one child in a fresh 100 x 50 parent with 5 pixels of padding, so percentages
// refer to a content area of 90 x 40. For example, 50% of 90 gives 45 and 25% of 40 gives 10.
// Cases that set no size get the content size by default.
TEST_F(GfxCoreTest, SizesArePixelsPercentOfTheParentsContentOrTheContentClampedByMinAndMax) {
    struct Case {
        const char* name;
        void (*set_up)(lv_obj_t* child);
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {
        {"pixels", [](lv_obj_t* c) { lv_obj_set_size(c, 30, 20); }, 30, 20},
        {"percent", [](lv_obj_t* c) { lv_obj_set_size(c, lv_pct(50), lv_pct(25)); }, 45, 10},
        {"full", [](lv_obj_t* c) { lv_obj_set_size(c, lv_pct(100), lv_pct(100)); }, 90, 40},
        {"content: child with margins, plus padding",
         [](lv_obj_t* c) {
             // Width is padding 1 + margin 2 + 20 + margin 3 + padding 1 = 27. Height is padding 1
             // + top margin 1 + 10 + padding 1 = 13.
             lv_obj_set_style_pad_all(c, 1, LV_PART_MAIN);
             lv_obj_t* g = lv_obj_create(c);
             lv_obj_set_size(g, 20, 10);
             lv_obj_set_style_margin_left(g, 2, LV_PART_MAIN);
             lv_obj_set_style_margin_right(g, 3, LV_PART_MAIN);
             lv_obj_set_style_margin_top(g, 1, LV_PART_MAIN);
         },
         27,
         13},
        {"content: child's offset counts",
         [](lv_obj_t* c) {
             lv_obj_t* g = lv_obj_create(c);
             lv_obj_set_size(g, 20, 10);
             // The content reaches from the parent's corner to the child's far edge, so 7 + 20 =
             // 27 and 4 + 10 = 14.
             lv_obj_set_pos(g, 7, 4);
         },
         27,
         14},
        {"content: the widest and the tallest child",
         [](lv_obj_t* c) {
             // Width and height come from different children: 20 from this one and 12 from the
             // next.
             lv_obj_set_size(lv_obj_create(c), 20, 3);
             lv_obj_set_size(lv_obj_create(c), 5, 12);
         },
         20,
         12},
        {"content: hidden and floating children do not count",
         [](lv_obj_t* c) {
             lv_obj_set_size(lv_obj_create(c), 6, 4);
             lv_obj_t* hidden = lv_obj_create(c);
             lv_obj_set_size(hidden, 50, 30);
             // Had this child counted, the result would be 50 x 30 instead of the 6 x 4 of the
             // first one.
             lv_obj_add_flag(hidden, LV_OBJ_FLAG_HIDDEN);
             lv_obj_t* floating = lv_obj_create(c);
             lv_obj_set_size(floating, 50, 30);
             lv_obj_add_flag(floating, LV_OBJ_FLAG_FLOATING);
         },
         6,
         4},
        {"content: a percentage inside counts as 0",
         [](lv_obj_t* c) {
             // A percentage of a size that itself depends on the content would be circular, so the
             // width counts as 0 and just the padding 2 + 2 = 4 remains.
             lv_obj_set_style_pad_hor(c, 2, LV_PART_MAIN);
             lv_obj_set_size(lv_obj_create(c), lv_pct(50), 3);
         },
         4,
         3},
        {"content: the class's own size",
         [](lv_obj_t* c) {
             lv_obj_t* s = lv_obj_class_create_obj(&self_sized_class, c);
             lv_obj_class_init_obj(s);
             // The class tells 17 x 9 without padding, and the left padding adds 2 to the width,
             // giving 19 x 9.
             lv_obj_set_style_pad_left(s, 2, LV_PART_MAIN);
         },
         19,
         9},
        {"min width wins over the size",
         [](lv_obj_t* c) {
             lv_obj_set_size(c, 30, 20);
             lv_obj_set_style_min_width(c, 40, LV_PART_MAIN);
         },
         40,
         20},
        {"max width and percent max height",
         [](lv_obj_t* c) {
             lv_obj_set_size(c, 30, 30);
             lv_obj_set_style_max_width(c, 25, LV_PART_MAIN);
             // The limit is a percentage of the parent's content height: 50% of 40 is 20, which
             // cuts the 30 set above.
             lv_obj_set_style_max_height(c, lv_pct(50), LV_PART_MAIN);
         },
         25,
         20},
    };
    for(const Case& k : cases) {
        lv_obj_t* parent = box(100, 50);
        lv_obj_set_style_pad_all(parent, 5, LV_PART_MAIN);
        lv_obj_t* child = lv_obj_create(parent);
        k.set_up(child);
        // The self-sized case is about the object inside the child, so the check moves on to that
        // grandchild. In the other cases the type test fails and the child itself is measured.
        if(lv_obj_get_child_count(child) == 1 && lv_obj_check_type(lv_obj_get_child(child, 0), &self_sized_class))
            child = lv_obj_get_child(child, 0);
        EXPECT_EQ(lv_obj_get_width(child), k.width) << k.name;
        EXPECT_EQ(lv_obj_get_height(child), k.height) << k.name;
        // Takes the child and whatever the case put in it along, so the next case starts without
        // leftovers.
        lv_obj_delete(parent);
    }
}

// The offsets are added after the alignment and point right and down for each align, also at the
// right and bottom edges. TOP_MID gives x = 5 + (90 - 20) / 2 + 2 = 42. TOP_RIGHT gives 5 + 90 -
// 20 + 2 = 77, so the child may stick out of the content area. BOTTOM gives y = 5 + 40 - 10 + 3 =
// 38, and the middle ones give 5 + 15 + 3 = 23.
TEST_F(GfxCoreTest, AlignPlacesInTheParentsContentAreaWithTheOffsets) {
    struct Case {
        lv_align_t align;
        int32_t x;
        int32_t y;
    };
    // Content area (5,5)-(94,44); the child is 20 x 10, offsets (2, 3).
    const Case cases[] = {
        {LV_ALIGN_DEFAULT, 7, 8},
        {LV_ALIGN_TOP_LEFT, 7, 8},
        {LV_ALIGN_TOP_MID, 42, 8},
        {LV_ALIGN_TOP_RIGHT, 77, 8},
        {LV_ALIGN_BOTTOM_LEFT, 7, 38},
        {LV_ALIGN_BOTTOM_MID, 42, 38},
        {LV_ALIGN_BOTTOM_RIGHT, 77, 38},
        {LV_ALIGN_LEFT_MID, 7, 23},
        {LV_ALIGN_RIGHT_MID, 77, 23},
        {LV_ALIGN_CENTER, 42, 23},
    };
    lv_obj_t* parent = box(100, 50);
    lv_obj_set_style_pad_all(parent, 5, LV_PART_MAIN);
    lv_obj_t* child = box(20, 10, parent);
    for(const Case& k : cases) {
        // The same child is aligned again and again, so each call must replace the align and
        // offsets of the one before.
        lv_obj_align(child, k.align, 2, 3);
        EXPECT_EQ(coords_of(child), area(k.x, k.y, k.x + 19, k.y + 9)) << "align " << k.align;
        // The getter returns the placed position with padding and align included, not the offset 2
        // that was set. It equals the absolute coordinate here because the parent lies at (0,0).
        EXPECT_EQ(lv_obj_get_x(child), k.x) << "align " << k.align;
        EXPECT_EQ(lv_obj_get_y(child), k.y) << "align " << k.align;
    }
}

// OUT aligns put the object beside the target, touching it before the offsets are added.
// OUT_TOP_MID gives x = 50 + (20 - 8) / 2 + 1 = 57 and y = 30 - 4 + 2 = 28. OUT_LEFT_BOTTOM gives
// x = 50 - 8 + 1 = 43 and y = 40 - 4 + 2 = 38. A plain align such as CENTER places it over the
// target instead.
TEST_F(GfxCoreTest, AlignToPlacesOutsideTheTargetOnAllFourSidesAndFollowsIt) {
    struct Case {
        lv_align_t align;
        int32_t x;
        int32_t y;
    };
    // The target covers (50,30)-(69,39); the object is 8 x 4, offsets (1, 2).
    const Case cases[] = {
        {LV_ALIGN_OUT_TOP_LEFT, 51, 28},
        {LV_ALIGN_OUT_TOP_MID, 57, 28},
        {LV_ALIGN_OUT_TOP_RIGHT, 63, 28},
        {LV_ALIGN_OUT_BOTTOM_LEFT, 51, 42},
        {LV_ALIGN_OUT_BOTTOM_MID, 57, 42},
        {LV_ALIGN_OUT_BOTTOM_RIGHT, 63, 42},
        {LV_ALIGN_OUT_LEFT_TOP, 43, 32},
        {LV_ALIGN_OUT_LEFT_MID, 43, 35},
        {LV_ALIGN_OUT_LEFT_BOTTOM, 43, 38},
        {LV_ALIGN_OUT_RIGHT_TOP, 71, 32},
        {LV_ALIGN_OUT_RIGHT_MID, 71, 35},
        {LV_ALIGN_OUT_RIGHT_BOTTOM, 71, 38},
        {LV_ALIGN_CENTER, 57, 35},
    };
    lv_obj_t* target = box(20, 10);
    lv_obj_set_pos(target, 50, 30);
    // The object lives in another parent than the target.
    lv_obj_t* holder = box(lv_pct(100), lv_pct(100));
    lv_obj_t* obj = box(8, 4, holder);
    for(const Case& k : cases) {
        lv_obj_align_to(obj, target, k.align, 1, 2);
        EXPECT_EQ(coords_of(obj), area(k.x, k.y, k.x + 7, k.y + 3)) << "align " << k.align;
    }

    // From here the object is left alone and just the target changes. With the target at (10,12)
    // and 20 x 10 in size, the object starts at x = 30 and y = 12 + (10 - 4) / 2 = 15. With height
    // 20 it moves to y = 12 + 8 = 20.
    lv_obj_align_to(obj, target, LV_ALIGN_OUT_RIGHT_MID, 0, 0);
    lv_obj_set_pos(target, 10, 12);
    EXPECT_EQ(coords_of(obj), area(30, 15, 37, 18));
    lv_obj_set_height(target, 20);
    EXPECT_EQ(coords_of(obj), area(30, 20, 37, 23));

    // A plain align ends it, and so does deleting the target: the object's
    // own align applies again.
    lv_obj_align(obj, LV_ALIGN_TOP_RIGHT, 0, 0);
    // The holder is 160 wide, so the right edge gives x = 160 - 8 = 152.
    EXPECT_EQ(coords_of(obj), area(152, 0, 159, 3));
    // Aligning to a target does not overwrite the object's own TOP_RIGHT, which is what comes back
    // once the target is deleted below.
    lv_obj_align_to(obj, target, LV_ALIGN_OUT_BOTTOM_LEFT, 0, 0);
    EXPECT_EQ(coords_of(obj), area(10, 32, 17, 35));
    lv_obj_delete(target);
    EXPECT_EQ(coords_of(obj), area(152, 0, 159, 3));
}

// The translation is added on top of the set position: 10 + 3 = 13 and 10 - 2 = 8. Descendants
// shift with the object, so inner lands on the same corner.
TEST_F(GfxCoreTest, TranslateShiftsAfterLayout) {
    lv_obj_t* parent = box(50, 50);
    lv_obj_t* obj = box(10, 10, parent);
    lv_obj_t* inner = box(2, 2, obj);
    lv_obj_set_pos(obj, 10, 10);
    lv_obj_set_style_translate_x(obj, 3, LV_PART_MAIN);
    lv_obj_set_style_translate_y(obj, -2, LV_PART_MAIN);
    EXPECT_EQ(coords_of(obj), area(13, 8, 22, 17));
    EXPECT_EQ(coords_of(inner), area(13, 8, 14, 9));
    // The percentage refers to the object's own width: 50% of 10 is 5, so x is 15. Of the parent's
    // 50 pixels it would be 25.
    lv_obj_set_style_translate_x(obj, lv_pct(50), LV_PART_MAIN);
    EXPECT_EQ(coords_of(obj), area(15, 8, 24, 17));
}

namespace {

// One child of a flex parent together with the area it must end up in. A flags value of 0 means an
// ordinary child that the layout places; align takes effect for children the layout leaves out.
struct FlexChild {
    int32_t w;
    int32_t h;
    int32_t margin[4]; // left, right, top, bottom
    // Share of the free main-axis space, where 0 keeps the child's own size.
    uint8_t grow;
    lv_obj_flag_t flags;
    lv_align_t align;
    lv_area_t expected; // relative to the parent's corner, which is at (0,0)
};

// main places children along the flow, cross places each one within the track, and track places
// the track as a whole across the parent. gap is applied in both directions.
struct FlexParent {
    lv_flex_flow_t flow;
    lv_flex_align_t main;
    lv_flex_align_t cross;
    lv_flex_align_t track;
    int32_t gap;
    int32_t width;
    int32_t height;
};

struct FlexCase {
    const char* name;
    FlexParent parent;
    std::vector<FlexChild> children;
};

constexpr lv_flex_align_t START = LV_FLEX_ALIGN_START;
constexpr lv_flex_align_t END = LV_FLEX_ALIGN_END;
constexpr lv_flex_align_t CENTER = LV_FLEX_ALIGN_CENTER;
constexpr lv_flex_flow_t ROW = LV_FLEX_FLOW_ROW;
constexpr lv_flex_flow_t COLUMN = LV_FLEX_FLOW_COLUMN;

// A 100 x 20 row, a 20 x 100 column.
FlexParent row(lv_flex_align_t main, lv_flex_align_t cross, lv_flex_align_t track, int32_t gap) {
    return {LV_FLEX_FLOW_ROW, main, cross, track, gap, 100, 20};
}
FlexParent column(lv_flex_align_t main, lv_flex_align_t cross, lv_flex_align_t track, int32_t gap) {
    return {LV_FLEX_FLOW_COLUMN, main, cross, track, gap, 20, 100};
}

// An ordinary child without margins, growth or flags. The helpers below take it by value and
// return a changed copy, so they can be wrapped around it inside the case table.
FlexChild item(int32_t w, int32_t h, lv_area_t expected) {
    return {w, h, {0, 0, 0, 0}, 0, 0, LV_ALIGN_DEFAULT, expected};
}

// The order left, right, top, bottom must match the margin array, because the test reads it by
// index.
FlexChild with_margins(FlexChild c, int32_t l, int32_t r, int32_t t, int32_t b) {
    c.margin[0] = l;
    c.margin[1] = r;
    c.margin[2] = t;
    c.margin[3] = b;
    return c;
}

FlexChild grown(FlexChild c, uint8_t grow) {
    c.grow = grow;
    return c;
}

FlexChild flagged(FlexChild c, lv_obj_flag_t flags, lv_align_t align) {
    c.flags = flags;
    c.align = align;
    return c;
}

} // namespace

// Along a 100 pixel row, three 10 pixel children with gap 4 take 38, so END starts at 62 and
// CENTER at 31. Without a gap 70 pixels are free: SPACE_EVENLY uses steps of 17.5, and the starts
// 17.5, 45 and 72.5 are rounded down only at the end, since summing rounded steps would give 44
// for the second. SPACE_AROUND puts 70 / 6 = 11.67 before the first. Growing children drop their
// own width: 90 free pixels split 1 to 2 into 30 and 60.
TEST_F(GfxCoreTest, FlexPlacesRowsAndColumnsWithPlacementsGapsMarginsGrowAndSkippedChildren) {
    // Across the row, the track is as high as its highest child with margins. With heights 5 and
    // 9, cross centre puts the first at (9 - 5) / 2 = 2. Track centre moves the track to (20 - 9)
    // / 2 = 5 and track end to 11, so with cross centre the first child lies at 13. A margin of 2
    // below a 7 pixel child also makes a 9 pixel track, and cross end then puts the other child at
    // 4. Hidden children take up no gap either, so the next one starts at 10 + 3 = 13.
    const FlexCase cases[] = {
        {"row start",
         row(START, START, START, 0),
         {item(10, 5, area(0, 0, 9, 4)), item(10, 5, area(10, 0, 19, 4)), item(10, 5, area(20, 0, 29, 4))}},
        {"row start with gap",
         row(START, START, START, 4),
         {item(10, 5, area(0, 0, 9, 4)), item(10, 5, area(14, 0, 23, 4)), item(10, 5, area(28, 0, 37, 4))}},
        {"row end with gap",
         row(END, START, START, 4),
         {item(10, 5, area(62, 0, 71, 4)), item(10, 5, area(76, 0, 85, 4)), item(10, 5, area(90, 0, 99, 4))}},
        {"row centre with gap",
         row(CENTER, START, START, 4),
         {item(10, 5, area(31, 0, 40, 4)), item(10, 5, area(45, 0, 54, 4)), item(10, 5, area(59, 0, 68, 4))}},
        {"row space evenly",
         row(LV_FLEX_ALIGN_SPACE_EVENLY, START, START, 0),
         {item(10, 5, area(17, 0, 26, 4)), item(10, 5, area(45, 0, 54, 4)), item(10, 5, area(72, 0, 81, 4))}},
        {"row space around",
         row(LV_FLEX_ALIGN_SPACE_AROUND, START, START, 0),
         {item(10, 5, area(11, 0, 20, 4)), item(10, 5, area(45, 0, 54, 4)), item(10, 5, area(78, 0, 87, 4))}},
        {"row space between",
         row(LV_FLEX_ALIGN_SPACE_BETWEEN, START, START, 0),
         {item(10, 5, area(0, 0, 9, 4)), item(10, 5, area(45, 0, 54, 4)), item(10, 5, area(90, 0, 99, 4))}},
        {"row space between, one child",
         row(LV_FLEX_ALIGN_SPACE_BETWEEN, START, START, 0),
         {item(10, 5, area(0, 0, 9, 4))}},
        {"row margins and gap",
         row(START, START, START, 1),
         {with_margins(item(10, 5, area(2, 1, 11, 5)), 2, 3, 1, 0),
          with_margins(item(10, 5, area(18, 0, 27, 4)), 2, 3, 0, 0),
          item(10, 5, area(32, 0, 41, 4))}},
        {"row margins with end placement",
         row(END, START, START, 0),
         {with_margins(item(10, 5, area(85, 0, 94, 4)), 0, 5, 0, 0)}},
        {"row grow shares the free space",
         row(START, START, START, 0),
         {item(10, 5, area(0, 0, 9, 4)),
          grown(item(50, 5, area(10, 0, 39, 4)), 1),
          grown(item(0, 5, area(40, 0, 99, 4)), 2)}},
        {"row grow after gaps and margins",
         row(START, START, START, 2),
         {with_margins(item(10, 5, area(1, 0, 10, 4)), 1, 1, 0, 0), grown(item(10, 5, area(14, 0, 99, 4)), 1)}},
        {"row ignore-layout and floating children use their own align",
         row(START, START, START, 0),
         {item(10, 5, area(0, 0, 9, 4)),
          flagged(item(10, 5, area(90, 15, 99, 19)), LV_OBJ_FLAG_IGNORE_LAYOUT, LV_ALIGN_BOTTOM_RIGHT),
          flagged(item(6, 6, area(47, 7, 52, 12)), LV_OBJ_FLAG_FLOATING, LV_ALIGN_CENTER),
          item(10, 5, area(10, 0, 19, 4))}},
        {"row hidden children are skipped",
         row(START, START, START, 3),
         {item(10, 5, area(0, 0, 9, 4)),
          flagged(item(10, 5, area(0, 0, 9, 4)), LV_OBJ_FLAG_HIDDEN, LV_ALIGN_DEFAULT),
          item(10, 5, area(13, 0, 22, 4))}},
        {"row cross centre in the track",
         row(START, CENTER, START, 0),
         {item(10, 5, area(0, 2, 9, 6)), item(10, 9, area(10, 0, 19, 8))}},
        {"row cross end with a margin",
         row(START, END, START, 0),
         {item(10, 5, area(0, 4, 9, 8)), with_margins(item(10, 7, area(10, 0, 19, 6)), 0, 0, 0, 2)}},
        {"row track centre",
         row(START, START, CENTER, 0),
         {item(10, 5, area(0, 5, 9, 9)), item(10, 9, area(10, 5, 19, 13))}},
        {"row track end, cross centre",
         row(START, CENTER, END, 0),
         {item(10, 5, area(0, 13, 9, 17)), item(10, 9, area(10, 11, 19, 19))}},
        {"row percent sizes",
         row(START, START, START, 0),
         {item(lv_pct(50), lv_pct(100), area(0, 0, 49, 19)), item(lv_pct(25), 5, area(50, 0, 74, 4))}},
        {"column start with gap",
         column(START, START, START, 2),
         {item(10, 5, area(0, 0, 9, 4)), item(10, 5, area(0, 7, 9, 11)), item(10, 5, area(0, 14, 9, 18))}},
        {"column end",
         column(END, START, START, 0),
         {item(10, 5, area(0, 90, 9, 94)), item(10, 5, area(0, 95, 9, 99))}},
        {"column space between with margins",
         column(LV_FLEX_ALIGN_SPACE_BETWEEN, START, START, 0),
         {with_margins(item(10, 5, area(0, 3, 9, 7)), 0, 0, 3, 0), item(10, 5, area(0, 95, 9, 99))}},
        {"column grow and cross centre",
         column(START, CENTER, START, 0),
         {item(10, 5, area(2, 0, 11, 4)), grown(item(14, 5, area(0, 5, 13, 99)), 1)}},
        {"column track centre", column(START, START, CENTER, 0), {item(10, 5, area(5, 0, 14, 4))}},
        {"column percent width", column(START, START, START, 0), {item(lv_pct(100), lv_pct(10), area(0, 0, 19, 9))}},
    };
    for(const FlexCase& k : cases) {
        lv_obj_t* parent = box(k.parent.width, k.parent.height);
        lv_obj_set_flex_flow(parent, k.parent.flow);
        lv_obj_set_flex_align(parent, k.parent.main, k.parent.cross, k.parent.track);
        lv_obj_set_style_pad_gap(parent, k.parent.gap, LV_PART_MAIN);
        std::vector<lv_obj_t*> objs;
        for(const FlexChild& c : k.children) {
            // Widths and heights may be percentages here, which the layout takes from the parent's
            // size.
            lv_obj_t* obj = box(c.w, c.h, parent);
            lv_obj_set_style_margin_left(obj, c.margin[0], LV_PART_MAIN);
            lv_obj_set_style_margin_right(obj, c.margin[1], LV_PART_MAIN);
            lv_obj_set_style_margin_top(obj, c.margin[2], LV_PART_MAIN);
            lv_obj_set_style_margin_bottom(obj, c.margin[3], LV_PART_MAIN);
            lv_obj_set_flex_grow(obj, c.grow);
            // For ordinary children this adds no flag, so one path serves the whole table.
            lv_obj_add_flag(obj, c.flags);
            lv_obj_set_align(obj, c.align);
            objs.push_back(obj);
        }
        // Positions are compared once the row is complete, because END, CENTER and the SPACE
        // placements depend on the children that follow.
        for(size_t i = 0; i < objs.size(); i++) {
            EXPECT_EQ(coords_of(objs[i]), k.children[i].expected) << k.name << ", child " << i;
            // Ignore-layout, floating and hidden children must each report that the layout does
            // not position them, even where their coordinates happen to match.
            EXPECT_EQ(lv_obj_is_layout_positioned(objs[i]), k.children[i].flags == 0) << k.name << ", child " << i;
        }
        lv_obj_delete(parent);
    }
}

// As a row the parent is 22 x 12: the second child's top margin 2 plus height 8 make 10, which
// beats the first one's 5. As a column it is 12 x 20: width 10 beats 1 + 6 = 7.
TEST_F(GfxCoreTest, AFlexParentSizedToContentWrapsItsTrack) {
    struct Case {
        lv_flex_flow_t flow;
        int32_t width;
        int32_t height;
    };
    // Children 10 x 5 and 6 x 8 (the second with margins 1 left, 2 top), gaps 3, padding 1.
    for(const Case& k :
        {Case{ROW, 1 + 10 + 3 + 1 + 6 + 1, 1 + 10 + 1}, Case{COLUMN, 1 + 10 + 1, 1 + 5 + 3 + 2 + 8 + 1}}) {
        lv_obj_t* parent = box(LV_SIZE_CONTENT, LV_SIZE_CONTENT);
        lv_obj_set_flex_flow(parent, k.flow);
        lv_obj_set_style_pad_gap(parent, 3, LV_PART_MAIN);
        lv_obj_set_style_pad_all(parent, 1, LV_PART_MAIN);
        box(10, 5, parent);
        lv_obj_t* second = box(6, 8, parent);
        lv_obj_set_style_margin_left(second, 1, LV_PART_MAIN);
        lv_obj_set_style_margin_top(second, 2, LV_PART_MAIN);
        lv_obj_t* ignored = box(50, 50, parent);
        // Floating takes this child out of the content size. Otherwise the parent would be at
        // least 50 pixels in each direction.
        lv_obj_add_flag(ignored, LV_OBJ_FLAG_FLOATING);
        EXPECT_EQ(lv_obj_get_width(parent), k.width) << k.flow;
        EXPECT_EQ(lv_obj_get_height(parent), k.height) << k.flow;
        lv_obj_delete(parent);
    }
}

// Growing affects just the main axis: the width in a row, the height in a column. The other side
// remains the object's own business.
TEST_F(GfxCoreTest, TheLayoutTellsWhenItSetsAGrowingChildsSize) {
    for(lv_flex_flow_t flow : {ROW, COLUMN}) {
        lv_obj_t* parent = box(100, 100);
        lv_obj_set_flex_flow(parent, flow);
        lv_obj_t* fixed = box(10, 10, parent);
        lv_obj_t* growing = box(LV_SIZE_CONTENT, LV_SIZE_CONTENT, parent);
        lv_obj_set_flex_grow(growing, 1);
        EXPECT_FALSE(lv_obj_is_width_set_by_layout(fixed));
        EXPECT_FALSE(lv_obj_is_height_set_by_layout(fixed));
        EXPECT_EQ(lv_obj_is_width_set_by_layout(growing), flow == ROW);
        EXPECT_EQ(lv_obj_is_height_set_by_layout(growing), flow == COLUMN);
        // An object outside the layout keeps its grow value, but the layout no longer sets its
        // size, so both answers turn false.
        lv_obj_add_flag(growing, LV_OBJ_FLAG_IGNORE_LAYOUT);
        EXPECT_FALSE(lv_obj_is_width_set_by_layout(growing));
        EXPECT_FALSE(lv_obj_is_height_set_by_layout(growing));
        lv_obj_delete(parent);
    }
}

namespace {

// Filled by on_size_changed and cleared before each case, so it holds the events of a single
// layout pass.
std::vector<lv_area_t> old_areas;

void on_size_changed(lv_event_t* e) {
    // The event's parameter is the area before the change. It is copied so that it can be compared
    // after the event is over.
    old_areas.push_back(*(const lv_area_t*)lv_event_get_param(e));
}

void on_layout_changed(lv_event_t*) {
    trace.push_back("layout changed");
}

} // namespace

// The cases run on the same three objects and build on one another. The one that widens a to 12
// moves b to x 12, which is why the later height change reports (12,0)-(21,4) as b's old area.
// Reordering or removing a case changes what the following ones must expect.
TEST_F(GfxCoreTest, TheLayoutPassSendsSizeChangedWithTheOldAreaAndLayoutChangedWhenChildrenMoved) {
    lv_obj_t* parent = box(100, 20);
    lv_obj_set_flex_flow(parent, ROW);
    lv_obj_add_event_cb(parent, on_layout_changed, LV_EVENT_LAYOUT_CHANGED, nullptr);
    lv_obj_t* a = box(10, 5, parent);
    lv_obj_t* b = box(10, 5, parent);
    lv_obj_add_event_cb(b, on_size_changed, LV_EVENT_SIZE_CHANGED, nullptr);
    old_areas.clear();
    trace.clear();

    struct Case {
        const char* what;
        void (*change)(lv_obj_t* parent, lv_obj_t* a, lv_obj_t* b);
        std::vector<lv_area_t> size_changes;
        bool layout_changed;
    };
    // The first pass reports (0,0)-(-1,-1), an area of zero width and height, as b had not been
    // laid out before. A mere move of b, by a wider a or by the gap, changes the layout but sends
    // b no size event. Setting a property to the value it has causes neither event.
    const Case cases[] = {
        {"first pass", [](lv_obj_t*, lv_obj_t*, lv_obj_t*) {}, {area(0, 0, -1, -1)}, true},
        {"nothing changed", [](lv_obj_t*, lv_obj_t*, lv_obj_t*) {}, {}, false},
        {"a layout property set to its value",
         [](lv_obj_t*, lv_obj_t* a, lv_obj_t*) { lv_obj_set_width(a, 10); },
         {},
         false},
        {"a wider child moves b", [](lv_obj_t*, lv_obj_t* a, lv_obj_t*) { lv_obj_set_width(a, 12); }, {}, true},
        {"b resized", [](lv_obj_t*, lv_obj_t*, lv_obj_t* b) { lv_obj_set_height(b, 7); }, {area(12, 0, 21, 4)}, true},
        {"the gap", [](lv_obj_t* p, lv_obj_t*, lv_obj_t*) { lv_obj_set_style_pad_column(p, 2, 0); }, {}, true},
        {"not a layout property",
         [](lv_obj_t* p, lv_obj_t*, lv_obj_t*) { lv_obj_set_style_bg_opa(p, LV_OPA_COVER, 0); },
         {},
         false},
    };
    for(const Case& k : cases) {
        old_areas.clear();
        trace.clear();
        k.change(parent, a, b);
        lv_obj_update_layout(parent);
        EXPECT_EQ(old_areas, k.size_changes) << k.what;
        // The trace holds nothing but layout-changed entries here, so its size counts them: one
        // for a pass that moved or resized children, however many there were.
        EXPECT_EQ(trace.size(), k.layout_changed ? 1u : 0u) << k.what;
    }
}

// The doomed child deletes itself from inside its size event, while the pass is still going
// through the parent's children. The pass must not touch it again and must still lay out the
// sibling behind it, whose area is checked at the end.
TEST_F(GfxCoreTest, ADeletedTargetEndsTheLayoutPassCleanly) {
    lv_obj_t* parent = box(100, 20);
    lv_obj_t* doomed = box(10, 5, parent);
    box(10, 5, parent);
    lv_obj_add_event_cb(
        doomed, [](lv_event_t* e) { lv_obj_delete(lv_event_get_target_obj(e)); }, LV_EVENT_SIZE_CHANGED, nullptr
    );
    lv_obj_update_layout(parent);
    EXPECT_EQ(lv_obj_get_child_count(parent), 1u);
    EXPECT_EQ(coords_of(lv_obj_get_child(parent, 0)), area(0, 0, 9, 4));
}

namespace {

// Registered for every event code, so the default branch drops the others and the trace keeps just
// the order of the scroll events.
void trace_scroll(lv_event_t* e) {
    switch(lv_event_get_code(e)) {
    case LV_EVENT_SCROLL_BEGIN:
        trace.push_back("begin");
        break;
    case LV_EVENT_SCROLL:
        trace.push_back("scroll");
        break;
    case LV_EVENT_SCROLL_END:
        trace.push_back("end");
        break;
    default:
        break;
    }
}

} // namespace

// The last child ends at 60 + 40 + 5 = 105, so 105 - 50 = 55 pixels lie below the view. The first
// spans -10 to 109 against a view of 0 to 99, which leaves 10 on either side.
TEST_F(GfxCoreTest, BoundedScrollingStopsAtTheEndsOfTheContent) {
    // A 100 x 50 view; content from y 0 to 99 plus a 5 pixel bottom margin,
    // and from x -10 to 109.
    lv_obj_t* view = box(100, 50);
    lv_obj_t* first = box(120, 30, view);
    lv_obj_set_x(first, -10);
    lv_obj_t* last = box(10, 40, view);
    lv_obj_set_pos(last, 0, 60);
    lv_obj_set_style_margin_bottom(last, 5, LV_PART_MAIN);
    lv_obj_t* floating = box(10, 10, view);
    lv_obj_set_pos(floating, 0, 300);
    // At y 300 this child would lengthen the content far beyond 105, but floating children do not
    // count towards the scroll range.
    lv_obj_add_flag(floating, LV_OBJ_FLAG_FLOATING);
    lv_obj_add_event_cb(view, trace_scroll, LV_EVENT_ALL, nullptr);

    EXPECT_EQ(lv_obj_get_scroll_top(view), 0);
    EXPECT_EQ(lv_obj_get_scroll_bottom(view), 55);
    EXPECT_EQ(lv_obj_get_scroll_left(view), 10);
    EXPECT_EQ(lv_obj_get_scroll_right(view), 10);

    // dx and dy are relative, so each case starts where the one before stopped. top and bottom
    // always add up to 55.
    struct Case {
        int32_t dx;
        int32_t dy;
        int32_t scroll_x;
        int32_t scroll_y;
        int32_t top;
        int32_t bottom;
        bool events;
    };
    // Asking for 100 from y 20 stops at 55, and 5 more from there moves nothing and sends no
    // events. The range in x runs from -10 to 10, so 50 from -10 stops at 10.
    const Case cases[] = {
        {0, 20, 0, 20, 20, 35, true},
        {0, 100, 0, 55, 55, 0, true},
        {0, 5, 0, 55, 55, 0, false},
        {0, -30, 0, 25, 25, 30, true},
        {-100, -100, -10, 0, 0, 55, true},
        {50, 0, 10, 0, 0, 55, true},
    };
    for(const Case& k : cases) {
        trace.clear();
        lv_obj_scroll_by_bounded(view, k.dx, k.dy, LV_ANIM_OFF);
        EXPECT_EQ(lv_obj_get_scroll_x(view), k.scroll_x) << k.dx << "," << k.dy;
        EXPECT_EQ(lv_obj_get_scroll_y(view), k.scroll_y) << k.dx << "," << k.dy;
        EXPECT_EQ(lv_obj_get_scroll_top(view), k.top) << k.dx << "," << k.dy;
        EXPECT_EQ(lv_obj_get_scroll_bottom(view), k.bottom) << k.dx << "," << k.dy;
        // Children move against the scroll offset: with scroll x at -10 the child starts at x 10.
        EXPECT_EQ(coords_of(last), area(-k.scroll_x, 60 - k.scroll_y, 9 - k.scroll_x, 99 - k.scroll_y));
        // Without animation a scroll sends its three events within the call. When the limits leave
        // nothing to move, even the begin event is absent.
        const std::vector<std::string> expected_events =
            k.events ? std::vector<std::string>{"begin", "scroll", "end"} : std::vector<std::string>{};
        EXPECT_EQ(trace, expected_events);
    }

    // The offset survives a new layout pass; unbounded scrolling goes past the end.
    lv_obj_set_width(first, 100);
    EXPECT_EQ(coords_of(last), area(-10, 60, -1, 99));
    lv_obj_scroll_to(view, 0, 0, LV_ANIM_OFF);
    lv_obj_scroll_by(view, 0, 70, LV_ANIM_OFF);
    // Scrolling 70 where 55 are available leaves -15, so a negative value tells how far the view
    // is past the end.
    EXPECT_EQ(lv_obj_get_scroll_bottom(view), -15);
}

// A new object starts in automatic mode, and the getter returns what was set last.
TEST_F(GfxCoreTest, TheScrollbarModeIsStored) {
    lv_obj_t* obj = lv_obj_create(screen);
    EXPECT_EQ(lv_obj_get_scrollbar_mode(obj), LV_SCROLLBAR_MODE_AUTO);
    lv_obj_set_scrollbar_mode(obj, LV_SCROLLBAR_MODE_OFF);
    EXPECT_EQ(lv_obj_get_scrollbar_mode(obj), LV_SCROLLBAR_MODE_OFF);
}
