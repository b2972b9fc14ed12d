// The overlap fader: its place and gradient on each side of its target, the
// one realignment after the first change of the target's layout, and what
// happens without a layout or after the fader or the layout is gone.
#include <gui/modules/overlap_fader.h>

#include "anim_widgets_fixture.h"

using namespace anim_widgets_test;

namespace {

lv_obj_t* box(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    lv_obj_t* obj = lv_obj_create(parent);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_pos(obj, x, y);
    lv_obj_set_size(obj, w, h);
    return obj;
}

lv_area_t coords_of(const lv_obj_t* obj) {
    lv_obj_update_layout(obj);
    lv_area_t a;
    lv_obj_get_coords(obj, &a);
    return a;
}

Widget* widget_of(lv_obj_t* obj) {
    return reinterpret_cast<Widget*>(obj);
}

lv_obj_t* obj_of(OverlapFader* fader) {
    return &overlap_fader_get_base(fader)->base;
}

OverlapFader* fader_of_size(Widget* parent, int32_t w, int32_t h) {
    OverlapFader* fader = overlap_fader_alloc(parent);
    widget_set_size(overlap_fader_get_base(fader), w, h);
    return fader;
}

#define EXPECT_AREA(obj, x1_, y1_, x2_, y2_)                                                                           \
    do {                                                                                                               \
        const lv_area_t a = coords_of(obj);                                                                            \
        EXPECT_EQ(a.x1, x1_);                                                                                          \
        EXPECT_EQ(a.y1, y1_);                                                                                          \
        EXPECT_EQ(a.x2, x2_);                                                                                          \
        EXPECT_EQ(a.y2, y2_);                                                                                          \
    } while(0)

uint32_t brightness(const Scene& scene, int32_t x, int32_t y) {
    return scene.panel->pixel(x, y) & 0xFF;
}

TEST(OverlapFaderTest, EachSideSitsOutsideTheTargetAndIsOpaqueWhereItTouches) {
    // The target: 11 x 9 at (15, 5) on a white backdrop; the fader 5 x 5.
    const struct {
        const char* name;
        OverlapFaderSide side;
        lv_area_t area;
        lv_point_t near_px, far_px, step; // pixels touching the target, away from it; far to near
    } cases[] = {
        {"left", OverlapFaderSideLeft, {10, 7, 14, 11}, {14, 9}, {10, 9}, {1, 0}},
        {"right", OverlapFaderSideRight, {26, 7, 30, 11}, {26, 9}, {30, 9}, {-1, 0}},
        {"top", OverlapFaderSideTop, {18, 0, 22, 4}, {20, 4}, {20, 0}, {0, 1}},
        {"bottom", OverlapFaderSideBottom, {18, 14, 22, 18}, {20, 14}, {20, 18}, {0, -1}},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_scene(40, 20, [&](const Scene& scene) {
            lv_obj_t* backdrop = box(&scene.root->base, 0, 0, 40, 20);
            lv_obj_set_style_bg_color(backdrop, lv_color_white(), LV_PART_MAIN);
            lv_obj_set_style_bg_opa(backdrop, LV_OPA_COVER, LV_PART_MAIN);
            lv_obj_t* target = box(backdrop, 15, 5, 11, 9);
            OverlapFader* fader = fader_of_size(widget_of(backdrop), 5, 5);
            overlap_fader_align_to(fader, widget_of(target), c.side);
            EXPECT_AREA(obj_of(fader), c.area.x1, c.area.y1, c.area.x2, c.area.y2);

            scene.draw();
            EXPECT_LT(brightness(scene, c.near_px.x, c.near_px.y), 0x20u);
            EXPECT_GT(brightness(scene, c.far_px.x, c.far_px.y), 0xD0u);
            lv_point_t p = c.far_px;
            for(int i = 0; i < 4; i++, p.x += c.step.x, p.y += c.step.y)
                EXPECT_GT(brightness(scene, p.x, p.y), brightness(scene, p.x + c.step.x, p.y + c.step.y));
            // Just outside the fader the backdrop shows; the target itself is
            // not covered.
            EXPECT_EQ(scene.panel->pixel(20, 9), 0xFFFFFFu);
        });
    }
}

TEST(OverlapFaderTest, AFaderInALayoutAlignsItselfOnceMoreOnTheLayoutsFirstChange) {
    const struct {
        const char* name;
        bool target_in_a_plain_box; // the flex container is the grandparent
    } cases[] = {{"the target's parent has the layout", false}, {"an ancestor further up has it", true}};
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_scene(40, 20, [&](const Scene& scene) {
            lv_obj_t* row = box(&scene.root->base, 0, 0, 40, 20);
            lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
            lv_obj_t* spacer = box(row, 0, 0, 5, 4);
            lv_obj_t* holder = c.target_in_a_plain_box ? box(row, 0, 0, 10, 8) : row;
            lv_obj_t* target = box(holder, 0, 0, 10, 8);
            lv_obj_update_layout(row); // the layout's first pass is done
            OverlapFader* fader = fader_of_size(widget_of(row), 3, 8);
            overlap_fader_align_to(fader, widget_of(target), OverlapFaderSideRight);
            EXPECT_AREA(obj_of(fader), 15, 0, 17, 7);

            // The fader's own alignment replaces the one to the target...
            widget_set_align(overlap_fader_get_base(fader), AlignTopLeft);
            EXPECT_AREA(obj_of(fader), 0, 0, 2, 7);
            // ...until the layout first moves something: then it is back
            // beside the target, which has moved.
            lv_obj_set_width(spacer, 8);
            EXPECT_AREA(obj_of(fader), 18, 0, 20, 7);

            // Only once.
            widget_set_align(overlap_fader_get_base(fader), AlignTopLeft);
            lv_obj_set_width(spacer, 2);
            EXPECT_AREA(obj_of(fader), 0, 0, 2, 7);

            // A client's realign puts it beside the target again.
            overlap_fader_realign(fader);
            EXPECT_AREA(obj_of(fader), 12, 0, 14, 7);
        });
    }
}

TEST(OverlapFaderTest, AFaderWhoseTargetIsInNoLayoutIsNeverRealignedByItself) {
    run_scene(40, 20, [](const Scene& scene) {
        lv_obj_t* plain = box(&scene.root->base, 0, 0, 40, 20);
        lv_obj_t* target = box(plain, 10, 4, 10, 8);
        OverlapFader* fader = fader_of_size(widget_of(plain), 3, 8);
        overlap_fader_align_to(fader, widget_of(target), OverlapFaderSideLeft);
        EXPECT_AREA(obj_of(fader), 7, 4, 9, 11);

        widget_set_align(overlap_fader_get_base(fader), AlignTopLeft);
        lv_obj_set_pos(target, 20, 6);
        lv_obj_set_width(target, 12);
        box(plain, 0, 0, 4, 4);
        EXPECT_AREA(obj_of(fader), 0, 0, 2, 7);
    });
}

TEST(OverlapFaderTest, ALayoutOutlivingItsFaderOrAFaderOutlivingItsLayoutIsSafe) {
    run_scene(40, 20, [](const Scene& scene) {
        lv_obj_t* row = box(&scene.root->base, 0, 0, 40, 10);
        lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
        lv_obj_t* spacer = box(row, 0, 0, 5, 4);
        lv_obj_t* target = box(row, 0, 0, 10, 8);
        lv_obj_update_layout(row);

        // Freed while it listens: later layout changes do not reach it.
        OverlapFader* gone = fader_of_size(widget_of(row), 3, 8);
        overlap_fader_align_to(gone, widget_of(target), OverlapFaderSideRight);
        overlap_fader_free(gone);
        lv_obj_set_width(spacer, 7);
        lv_obj_update_layout(row);

        // Outside the layout it listens to, which is deleted first.
        OverlapFader* outside = fader_of_size(scene.root, 3, 8);
        overlap_fader_align_to(outside, widget_of(target), OverlapFaderSideRight);
        lv_obj_delete(row);
        lv_obj_update_layout(&scene.root->base);
        overlap_fader_free(outside);
    });
}

TEST(OverlapFaderDeathTest, MisuseStopsTheSystem) {
    const struct {
        const char* name;
        void (*misuse)(const Scene&);
    } cases[] = {
        {"realign without a target", [](const Scene& s) { overlap_fader_realign(overlap_fader_alloc(s.root)); }},
        {"no target",
         [](const Scene& s) { overlap_fader_align_to(overlap_fader_alloc(s.root), nullptr, OverlapFaderSideLeft); }},
        {"side out of range",
         [](const Scene& s) { overlap_fader_align_to(overlap_fader_alloc(s.root), s.root, OverlapFaderSideMax); }},
        {"no parent", [](const Scene&) { overlap_fader_alloc(nullptr); }},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(run_scene(8, 8, c.misuse), "");
    }
}

} // namespace
