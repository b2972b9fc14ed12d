// The refresh: what gets redrawn (only the invalidated areas, clipped to the
// screen, joined into a few or else the whole screen), the order of layers
// and draw events, opacity passed down to children, and the flushes (one
// whole frame per refresh that drew, none otherwise, none while the last
// one is pending).
#include <gfx/lv_bar.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gfx_fixture.h"

namespace {

// Tests must not paint this value themselves: expect_redrawn takes a pixel that still holds 0x5A
// as untouched, so an object of that grey would pass for one that was never drawn.
constexpr uint8_t kPoison = 0x5A;

// The tests build a scene, call settle_and_poison(), make one change, refresh, and then check
// which pixels lost the poison and how far the flush count moved from flushes_before.
class GfxRefresh : public GfxDisplaysTest {
  protected:
    // Draws what is set up, then fills the back frame with kPoison so that
    // the next refresh's writes show.
    void settle_and_poison() {
        // Uses up the invalidations left by the setup. Without this the refresh under test would
        // redraw those areas too and expect_redrawn would report them.
        lv_refr_now(nullptr);
        std::fill(back->buffer.begin(), back->buffer.end(), kPoison);
        // Taken after the refresh above, so the flush that drew the setup is not counted against
        // the test.
        flushes_before = back->flushes;
    }

    // Whether each pixel of the back frame was redrawn is what `inside`
    // says of it.
    void expect_redrawn(const std::vector<lv_area_t>& areas) {
        // Counts the wrong pixels to cap the output: only the first five are reported, since a
        // wholly wrong 160 x 80 frame would otherwise give 12800 failures.
        int wrong = 0;
        for(int32_t y = 0; y < back->height; y++) {
            for(int32_t x = 0; x < back->width; x++) {
                // Starts false for each pixel and is or-ed over the areas, so overlapping areas
                // are fine and an empty list demands that the whole frame is untouched. Both ends
                // of an area count: {0, 0, 9, 9} is 10 x 10 pixels.
                bool inside = false;
                for(const lv_area_t& a : areas)
                    inside |= x >= a.x1 && x <= a.x2 && y >= a.y1 && y <= a.y2;
                bool redrawn = back->pixel(x, y) != kPoison;
                if(redrawn != inside && wrong++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") " << (inside ? "not redrawn" : "redrawn");
            }
        }
    }

    // `before` has to be read before the refresh in question. The area and the map pointer must be
    // those of the full buffer even when only a few pixels were redrawn, because drawing is
    // partial but flushing is not.
    void expect_one_whole_frame_flush(const GfxPanel& panel, int before) {
        EXPECT_EQ(panel.flushes, before + 1);
        EXPECT_EQ(panel.flushed_area.x1, 0);
        EXPECT_EQ(panel.flushed_area.y1, 0);
        EXPECT_EQ(panel.flushed_area.x2, panel.width - 1);
        EXPECT_EQ(panel.flushed_area.y2, panel.height - 1);
        EXPECT_EQ(panel.flushed_map, panel.buffer.data());
    }

    // Gives the screen an opaque dark grey, so a pixel where the screen was redrawn (0x20) differs
    // from poison and from the black of a frame with nothing shown. Call it before
    // settle_and_poison(), as the style change itself causes a redraw.
    lv_obj_t* back_screen() {
        lv_obj_t* scr = lv_display_get_screen_active(back->display);
        lv_obj_set_style_bg_color(scr, lv_color_hex(0x202020), 0);
        lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
        return scr;
    }

    int flushes_before = 0;
};

TEST_F(GfxRefresh, AChangeRedrawsOnlyItsAreaAndFlushesTheWholeFrame) {
    lv_obj_t* bar = lv_bar_create(back_screen());
    lv_obj_set_pos(bar, 10, 20);
    lv_obj_set_size(bar, 100, 6);
    // Makes the fill opaque, so that its pixels reach the full 0xFF checked below instead of a
    // blend with the screen.
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
    lv_obj_t* other = box(lv_display_get_screen_active(back->display), 10, 40, 50, 20, 0x808080);
    settle_and_poison();
    lv_bar_set_value(bar, 50);
    lv_refr_now(back->display);
    // The bar starts at 10, 20 and is 100 x 6, so its last pixel is 109, 25. At 50 of 100 the fill
    // ends halfway, yet the whole bar is expected to be redrawn, the unfilled half included.
    expect_redrawn({{10, 20, 109, 25}});
    expect_one_whole_frame_flush(*back, flushes_before);
    EXPECT_EQ(back->pixel(10, 20), 0xFFu);  // the fill
    EXPECT_EQ(back->pixel(109, 25), 0x20u); // the track shows the screen
    EXPECT_EQ(back->pixel(20, 45), kPoison) << "the other box was drawn again";
    (void)other;
}

TEST_F(GfxRefresh, NothingChangedDrawsAndFlushesNothing) {
    box(back_screen(), 10, 10, 20, 20, 0xFFFFFF);
    settle_and_poison();
    // The null refreshes below cover the front display as well, and flushes_before counts only the
    // back one, so the front count is kept here.
    int front_flushes = front->flushes;
    lv_refr_now(nullptr);
    lv_refr_now(nullptr);
    EXPECT_EQ(back->flushes, flushes_before);
    EXPECT_EQ(front->flushes, front_flushes);
    expect_redrawn({});
}

TEST_F(GfxRefresh, SeveralChangesGiveOneFlush) {
    lv_obj_t* scr = back_screen();
    lv_obj_t* a = box(scr, 0, 0, 10, 10, 0x404040);
    lv_obj_t* b = box(scr, 100, 50, 10, 10, 0x404040);
    settle_and_poison();
    lv_obj_set_style_bg_color(a, lv_color_white(), 0);
    lv_obj_set_style_bg_color(b, lv_color_white(), 0);
    // Moving b dirties two places: the one it leaves, which has to be painted over with the
    // screen, and the one it enters. With a's recolouring that makes three areas but still a
    // single flush.
    lv_obj_set_pos(b, 120, 60);
    lv_refr_now(nullptr);
    expect_one_whole_frame_flush(*back, flushes_before);
    expect_redrawn({{0, 0, 9, 9}, {100, 50, 109, 59}, {120, 60, 129, 69}});
    EXPECT_EQ(back->pixel(125, 65), 0xFFu);
    EXPECT_EQ(back->pixel(105, 55), 0x20u) << "the old place of b shows the screen";
}

// n separate 2 x 2 areas, 20 pixels apart in rows of five.
std::vector<lv_area_t> dots(int n) {
    // For i = 7 the column is 2 and the row 1, giving {40, 40, 41, 41}. The gaps make any union
    // far larger than its parts, so no two dots are joined. Up to ten dots fit on the 80 pixel
    // high screen; an eleventh would start at y = 80, outside it.
    std::vector<lv_area_t> areas;
    for(int i = 0; i < n; i++)
        areas.push_back({(i % 5) * 20, (i / 5) * 40, (i % 5) * 20 + 1, (i / 5) * 40 + 1});
    return areas;
}

// Takes `a` by value and appends to that copy, so the table below can build its lists in place.
std::vector<lv_area_t> operator+(std::vector<lv_area_t> a, const std::vector<lv_area_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The two overlap cases differ in the size of the union. Each area has 21 x 11 = 231 pixels, 462
// for a pair. Shifted by 10 and 5 the union is 31 x 16 = 496 and they stay apart; shifted by 2 and
// 2 it is 23 x 13 = 299 and they are joined.
TEST_F(GfxRefresh, InvalidatedAreasAreClippedJoinedOrTheWholeScreen) {
    back_screen();
    const std::vector<lv_area_t> whole = {{0, 0, 159, 79}};
    const struct {
        const char* what;
        std::vector<lv_area_t> invalidated; // empty: NULL, the whole screen
        // Compared as a union of pixels, so entries may overlap. In the joining case the ninth
        // area {1, 0, 2, 1} merges with the first dot into {0, 0, 2, 1}, which keeps the count at
        // eight and avoids the whole-screen redraw.
        std::vector<lv_area_t> redrawn;
    } cases[] = {
        {"clipped to the screen", {{-10, -5, 4, 3}, {150, 70, 170, 90}}, {{0, 0, 4, 3}, {150, 70, 159, 79}}},
        {"outside the screen", {{-10, -10, -1, -1}, {160, 0, 170, 10}}, {}},
        {"overlapping, their union much larger: kept apart",
         {{10, 10, 30, 20}, {20, 15, 40, 25}},
         {{10, 10, 30, 20}, {20, 15, 40, 25}}},
        {"overlapping, their union hardly larger: joined", {{10, 10, 30, 20}, {12, 12, 32, 22}}, {{10, 10, 32, 22}}},
        {"inside another", {{10, 10, 30, 20}, {12, 12, 14, 14}}, {{10, 10, 30, 20}}},
        {"eight separate areas", dots(8), dots(8)},
        {"nine separate areas: the whole screen", dots(9), whole},
        {"nine areas, one joining another",
         dots(8) + std::vector<lv_area_t>{{1, 0, 2, 1}},
         dots(8) + std::vector<lv_area_t>{{0, 0, 2, 1}}},
        {"NULL: the whole screen", {}, whole},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Run for each case, so that neither invalidations nor pixels of the previous one leak
        // into this one.
        settle_and_poison();
        if(c.invalidated.empty())
            lv_display_invalidate_area(back->display, nullptr);
        for(const lv_area_t& a : c.invalidated)
            lv_display_invalidate_area(back->display, &a);
        lv_refr_now(back->display);
        // A case that redraws nothing, such as areas wholly outside the screen, must not flush
        // either.
        EXPECT_EQ(back->flushes, flushes_before + (c.redrawn.empty() ? 0 : 1));
        expect_redrawn(c.redrawn);
    }
}

TEST_F(GfxRefresh, NoFlushWhileTheLastOneIsPending) {
    lv_obj_t* obj = box(back_screen(), 0, 0, 10, 10, 0x404040);
    // Set before settle_and_poison(), so that it is the flush made in there that stays pending
    // while the next refresh is tried.
    back->hold_flush = true;
    settle_and_poison();
    lv_obj_set_style_bg_color(obj, lv_color_white(), 0);
    lv_refr_now(back->display);
    EXPECT_EQ(back->flushes, flushes_before);
    expect_redrawn({});
    // Reports the pending flush as done. The change made meanwhile must not have been lost: the
    // next refresh draws it without a new invalidation.
    lv_display_flush_ready(back->display);
    lv_refr_now(back->display);
    expect_one_whole_frame_flush(*back, flushes_before);
    EXPECT_EQ(back->pixel(5, 5), 0xFFu);
}

// Has no expectation of its own: it passes if refreshing a display that was given a format but no
// buffer returns without crashing.
TEST_F(GfxRefresh, NoBufferNoDrawing) {
    lv_display_t* bare = lv_display_create(20, 10);
    lv_display_set_color_format(bare, LV_COLOR_FORMAT_L8);
    lv_display_invalidate_area(bare, nullptr);
    lv_refr_now(bare); // no buffer to draw into: nothing happens
    lv_display_delete(bare);
}

TEST_F(GfxRefresh, LayersDrawBottomScreenTopSystem) {
    lv_display_t* d = back->display;
    // Listed from the lowest layer to the highest, all on the same pixels, with greys that rise by
    // 0x10. The index therefore gives the expected value: with layer 2 uppermost the pixel is 0x10
    // * 3 = 0x30.
    lv_obj_t* boxes[] = {
        box(lv_display_get_layer_bottom(d), 0, 0, 10, 10, 0x101010),
        box(lv_display_get_screen_active(d), 0, 0, 10, 10, 0x202020),
        box(lv_display_get_layer_top(d), 0, 0, 10, 10, 0x303030),
        box(lv_display_get_layer_sys(d), 0, 0, 10, 10, 0x404040),
    };
    // Hiding the upper layers' boxes one by one uncovers the lower ones.
    for(int shown = 3; shown >= 0; shown--) {
        lv_refr_now(d);
        EXPECT_EQ(back->pixel(5, 5), 0x10u * uint32_t(shown + 1)) << "layer " << shown;
        lv_obj_add_flag(boxes[shown], LV_OBJ_FLAG_HIDDEN);
    }
    // By now all four boxes are hidden, and the screen has no background since back_screen() is
    // not used here.
    lv_refr_now(d);
    EXPECT_EQ(back->pixel(5, 5), 0u) << "with nothing shown the frame is black";
}

TEST_F(GfxRefresh, ObjectsAreClippedToTheScreenAndTheirParent) {
    lv_obj_t* scr = lv_display_get_screen_active(back->display);
    box(scr, -5, -3, 10, 10, 0xFFFFFF);                                // off the top left
    box(scr, 155, 76, 10, 10, 0xFFFFFF);                               // off the bottom right
    box(box(scr, 40, 20, 20, 20, 0x404040), -4, 15, 10, 10, 0xFFFFFF); // out of its parent
    lv_refr_now(back->display);
    // Each box is probed at its last visible pixels and just past them. The first spans -5..4 by
    // -3..6, so 4, 6 is lit and 5, 6 is not. The nested one would span 36..45 by 35..44, but its
    // parent covers 40..59 by 20..39, which leaves 40..45 by 35..39; at 46, 35 the parent itself
    // shows.
    const struct {
        int32_t x, y;
        uint32_t value;
    } pixels[] = {
        {0, 0, 0xFF},
        {4, 6, 0xFF},
        {5, 6, 0},
        {4, 7, 0},
        {155, 76, 0xFF},
        {159, 79, 0xFF},
        {154, 76, 0},
        {40, 35, 0xFF},
        {45, 39, 0xFF},
        {39, 35, 0},
        {45, 40, 0},
        {46, 35, 0x40},
    };
    for(const auto& p : pixels)
        EXPECT_EQ(back->pixel(p.x, p.y), p.value) << p.x << ", " << p.y;
}

TEST_F(GfxRefresh, OpacityOfAnObjectFadesItsChildren) {
    lv_obj_t* scr = lv_display_get_screen_active(back->display);
    lv_obj_t* parent = lv_obj_create(scr);
    lv_obj_set_pos(parent, 0, 0);
    lv_obj_set_size(parent, 20, 20);
    lv_obj_set_style_opa(parent, LV_OPA_50, 0);
    box(parent, 0, 0, 10, 10, 0xFFFFFF);
    lv_obj_t* grandparent = lv_obj_create(scr);
    lv_obj_set_pos(grandparent, 30, 0);
    lv_obj_set_size(grandparent, 20, 20);
    lv_obj_set_style_opa(grandparent, LV_OPA_50, 0);
    lv_obj_t* middle = lv_obj_create(grandparent);
    // As large as its parent, because children are clipped to it. No position is set, so the box
    // inside still lands at 30, 0.
    lv_obj_set_size(middle, 20, 20);
    lv_obj_set_style_opa(middle, LV_OPA_50, 0);
    box(middle, 0, 0, 10, 10, 0xFFFFFF);
    // The references get the same opacity directly on their background. Comparing with them keeps
    // the test independent of how the blend rounds.
    lv_obj_t* reference = box(scr, 60, 0, 10, 10, 0xFFFFFF);
    lv_obj_set_style_bg_opa(reference, LV_OPA_50, 0);
    lv_obj_t* reference2 = box(scr, 80, 0, 10, 10, 0xFFFFFF);
    lv_obj_set_style_bg_opa(reference2, 63, 0); // 127 x 127 / 255, to the nearest
    lv_obj_t* gone = lv_obj_create(scr);
    lv_obj_set_pos(gone, 100, 0);
    lv_obj_set_style_opa(gone, LV_OPA_TRANSP, 0);
    box(gone, 0, 0, 10, 10, 0xFFFFFF);
    lv_refr_now(back->display);
    EXPECT_EQ(back->pixel(5, 5), back->pixel(65, 5)) << "a child at opacity 50 %";
    EXPECT_EQ(back->pixel(35, 5), back->pixel(85, 5)) << "a grandchild under two 50 % opacities";
    EXPECT_EQ(back->pixel(105, 5), 0u) << "a child of a transparent object";
}

// A listener that logs each draw event with the object's name.
struct DrawLog {
    std::vector<std::string> lines;
};

// The names are looked up by event code, so the table holds only while the six draw codes run from
// 4 to 9 in this order. The listener is registered for all events; the range check keeps other
// codes from indexing the table or touching the log.
void log_draw(lv_event_t* e) {
    static const char* names[] = {"", "", "", "", "main-begin", "main", "main-end", "post-begin", "post", "post-end"};
    // The user data must point to a pair of log and name that lives for as long as its object may
    // be drawn.
    auto* log = static_cast<std::pair<DrawLog*, const char*>*>(lv_event_get_user_data(e));
    lv_event_code_t code = lv_event_get_code(e);
    if(code >= LV_EVENT_DRAW_MAIN_BEGIN && code <= LV_EVENT_DRAW_POST_END) {
        log->first->lines.push_back(std::string(log->second) + " " + names[code]);
        EXPECT_NE(lv_event_get_layer(e), nullptr);
    }
}

TEST_F(GfxRefresh, ParentDrawsBeforeItsChildrenInOrderAndPostAfterThem) {
    lv_obj_t* scr = lv_display_get_screen_active(back->display);
    lv_obj_t* parent = box(scr, 0, 0, 40, 40, 0x404040);
    lv_obj_t* first = box(parent, 0, 0, 10, 10, 0x808080);
    lv_obj_t* hidden = box(parent, 10, 0, 10, 10, 0x808080);
    lv_obj_t* outside = box(parent, 60, 0, 10, 10, 0x808080); // clipped away by the parent
    lv_obj_t* second = box(parent, 20, 0, 10, 10, 0x808080);
    lv_obj_add_flag(hidden, LV_OBJ_FLAG_HIDDEN);
    DrawLog log;
    // Listeners receive the address of an element, so the array has to stay in place through the
    // refresh. All tags share one log, which is what records the order between different objects.
    std::pair<DrawLog*, const char*> tags[] = {
        {&log, "parent"}, {&log, "first"}, {&log, "hidden"}, {&log, "outside"}, {&log, "second"}};
    lv_obj_t* objs[] = {parent, first, hidden, outside, second};
    for(int i = 0; i < 5; i++)
        lv_obj_add_event_cb(objs[i], log_draw, LV_EVENT_ALL, &tags[i]);
    lv_refr_now(back->display);
    // Neither the hidden child nor the one clipped away appears, not even with a begin event. The
    // parent's post events come after the last child's, so they can draw over the children.
    std::vector<std::string> want = {
        "parent main-begin",
        "parent main",
        "parent main-end",
        "first main-begin",
        "first main",
        "first main-end",
        "first post-begin",
        "first post",
        "first post-end",
        "second main-begin",
        "second main",
        "second main-end",
        "second post-begin",
        "second post",
        "second post-end",
        "parent post-begin",
        "parent post",
        "parent post-end",
    };
    EXPECT_EQ(log.lines, want);
}

TEST_F(GfxRefresh, TheRefreshTimerRedrawsAtItsPeriod) {
    // Static because the tick callback is a plain function pointer: its lambda cannot capture a
    // local. It is assigned separately below so that a repeated run starts at 1000 again.
    static uint32_t tick;
    tick = 1000;
    lv_tick_set_cb([] { return tick; });
    lv_display_set_refresh_period(back->display, 50);
    lv_obj_t* obj = box(back_screen(), 0, 0, 10, 10, 0x404040);
    // Two handler calls, at 1000 and 1050, draw the setup before the flushes are counted. After
    // that 1060 is too early for the 50 period and 1100 completes it.
    lv_timer_periodic_handler();
    tick += 50;
    lv_timer_periodic_handler();
    int flushes = back->flushes;
    lv_obj_set_style_bg_color(obj, lv_color_white(), 0);
    tick += 10;
    lv_timer_periodic_handler();
    EXPECT_EQ(back->flushes, flushes) << "before the period passed";
    tick += 40;
    lv_timer_periodic_handler();
    EXPECT_EQ(back->flushes, flushes + 1);
    EXPECT_EQ(back->pixel(5, 5), 0xFFu);
    // Removes the callback, so that later tests do not run on this stopped clock.
    lv_tick_set_cb(nullptr);
}

} // namespace
