// What the object side marks for redrawing: old and new areas of objects
// that move, resize, hide, restyle or go away, clipped to their ancestors.
#include "core_fixture.h"

#include "lv_display_private.h"

using namespace gfx_core_test;

namespace {

// True only when a single marked area contains the whole of a. Two marked areas that cover it only
// between them do not count, so a false result can also mean that the marking was split.
bool covered(const lv_display_t* d, const lv_area_t& a) {
    if(d->inv_all)
        return true;
    for(uint32_t i = 0; i < d->inv_count; i++)
        if(lv_area_is_in(&a, &d->inv_areas[i]))
            return true;
    return false;
}

// Adds up the marked rectangles one by one, so pixels in two overlapping areas count twice. A
// result of 0 means that no area is marked.
int64_t invalid_pixels(const lv_display_t* d) {
    if(d->inv_all)
        return (int64_t)d->hor_res * d->ver_res;
    int64_t sum = 0;
    for(uint32_t i = 0; i < d->inv_count; i++)
        sum += (int64_t)lv_area_get_width(&d->inv_areas[i]) * lv_area_get_height(&d->inv_areas[i]);
    return sum;
}

class GfxInvalidateTest : public GfxCoreTest {
  protected:
    void SetUp() override {
        GfxCoreTest::SetUp();
        lv_display_set_buffers(disp, frame.data(), nullptr, (uint32_t)frame.size(), LV_DISPLAY_RENDER_MODE_DIRECT);
        // Reports the flush as done at once, since no real panel is there to finish it later.
        lv_display_set_flush_cb(disp, [](lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); });
        build();
    }

    // A 60 x 40 parent at (10,10) with a 10 x 10 child at (5,5) in it,
    // drawn, so that nothing is invalid.
    void build() {
        parent = box(60, 40);
        lv_obj_set_pos(parent, 10, 10);
        obj = box(10, 10, parent);
        lv_obj_set_pos(obj, 5, 5);
        // Drawing empties the list of marked areas, so whatever a case finds afterwards comes from
        // its own change.
        lv_refr_now(disp);
    }

    // Three bytes for each pixel of a 160 x 80 frame. Direct mode draws into a buffer of the full
    // frame size.
    std::vector<uint8_t> frame = std::vector<uint8_t>(160 * 80 * 3);
    lv_obj_t* parent = nullptr;
    lv_obj_t* obj = nullptr;
};

} // namespace

TEST_F(GfxInvalidateTest, ChangesMarkTheOldAndTheNewVisibleAreas) {
    ASSERT_EQ(invalid_pixels(disp), 0);
    struct Case {
        const char* what;
        void (*change)(lv_obj_t* obj);
        std::vector<lv_area_t> must_cover;
        // Upper limit that catches marking too much, where must_cover catches marking too little.
        int64_t at_most; /* pixels marked */
    };
    // The child starts at (15,15)-(24,24), 100 pixels. Moving it marks 100 + 100. Moving it to x
    // 55 puts it at 65 to 74, but its parent ends at 69, so 5 x 10 pixels join the old 100.
    // Scrolling by 3 gives rows 12 to 24, 10 x 13 = 130, which holds only if the overlapping areas
    // are joined.
    const Case cases[] = {
        {"moved", [](lv_obj_t* o) { lv_obj_set_pos(o, 25, 5); }, {area(15, 15, 24, 24), area(35, 15, 44, 24)}, 200},
        {"resized", [](lv_obj_t* o) { lv_obj_set_size(o, 20, 4); }, {area(15, 15, 24, 24), area(15, 15, 34, 18)}, 180},
        {"hidden", [](lv_obj_t* o) { lv_obj_add_flag(o, LV_OBJ_FLAG_HIDDEN); }, {area(15, 15, 24, 24)}, 100},
        {"restyled",
         [](lv_obj_t* o) { lv_obj_set_style_bg_opa(o, LV_OPA_COVER, LV_PART_MAIN); },
         {area(15, 15, 24, 24)},
         100},
        {"deleted", [](lv_obj_t* o) { lv_obj_delete(o); }, {area(15, 15, 24, 24)}, 100},
        {"moved partly out of its parent: clipped to it",
         [](lv_obj_t* o) { lv_obj_set_pos(o, 55, 5); },
         {area(15, 15, 24, 24), area(65, 15, 69, 24)},
         150},
        {"scrolled with its parent",
         [](lv_obj_t* o) { lv_obj_scroll_by(lv_obj_get_parent(o), 0, 3, LV_ANIM_OFF); },
         {area(15, 15, 24, 24), area(15, 12, 24, 21)},
         130},
    };
    for(const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.change(obj);
        lv_obj_update_layout(screen);
        for(const lv_area_t& a : k.must_cover)
            EXPECT_TRUE(covered(disp, a)) << a;
        EXPECT_LE(invalid_pixels(disp), k.at_most);
        // Deletes the parent and not obj, which the "deleted" case has already destroyed. build()
        // then sets both pointers anew.
        lv_obj_delete(parent);
        build();
    }
}

TEST_F(GfxInvalidateTest, ObjectsOfAScreenNotShownMarkNothing) {
    lv_obj_t* other = lv_obj_create(nullptr);
    lv_obj_t* hidden_box = box(20, 20, other);
    lv_obj_update_layout(other);
    lv_obj_set_pos(hidden_box, 30, 30);
    lv_obj_update_layout(other);
    EXPECT_EQ(invalid_pixels(disp), 0);
    lv_screen_load(other);
    // Loading the screen marks the whole display, whatever its objects did before.
    EXPECT_TRUE(disp->inv_all);
}
