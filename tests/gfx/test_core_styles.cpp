// Styles: defaults, priority, selectors, inheritance and change events.
#include "core_fixture.h"

using namespace gfx_core_test;

namespace {

// Packs the three channels into one 0xRRGGBB number so colours can be compared with plain
// literals: red 0x12, green 0x34 and blue 0x56 give 0x123456. Red and green are widened to 32 bits
// before the shift.
uint32_t hex(lv_color_t c) {
    return (uint32_t)c.red << 16 | (uint32_t)c.green << 8 | c.blue;
}

} // namespace

// The object gets no style and no local property, so each getter has to fall through to its
// default.
TEST_F(GfxCoreTest, EveryPropertyHasItsDocumentedDefault) {
    lv_obj_t* obj = lv_obj_create(screen);
    // Each value is brought to int32_t so that sizes, enums, opacities and colours fit one table.
    // Pointer properties are reduced to a null check, where an expected 0 means "no pointer set".
    struct Case {
        const char* name;
        int32_t actual;
        int32_t expected;
    };
    // The getters run while this array is being built, so every value is read before the first
    // comparison.
    const Case cases[] = {
        {"width", lv_obj_get_style_width(obj, LV_PART_MAIN), LV_SIZE_CONTENT},
        {"height", lv_obj_get_style_height(obj, LV_PART_MAIN), LV_SIZE_CONTENT},
        {"min_width", lv_obj_get_style_min_width(obj, LV_PART_MAIN), 0},
        {"max_width", lv_obj_get_style_max_width(obj, LV_PART_MAIN), LV_COORD_MAX},
        {"min_height", lv_obj_get_style_min_height(obj, LV_PART_MAIN), 0},
        {"max_height", lv_obj_get_style_max_height(obj, LV_PART_MAIN), LV_COORD_MAX},
        {"length", lv_obj_get_style_length(obj, LV_PART_MAIN), 0},
        {"x", lv_obj_get_style_x(obj, LV_PART_MAIN), 0},
        {"y", lv_obj_get_style_y(obj, LV_PART_MAIN), 0},
        {"align", lv_obj_get_style_align(obj, LV_PART_MAIN), LV_ALIGN_DEFAULT},
        {"translate_x", lv_obj_get_style_translate_x(obj, LV_PART_MAIN), 0},
        {"translate_y", lv_obj_get_style_translate_y(obj, LV_PART_MAIN), 0},
        {"pad_top", lv_obj_get_style_pad_top(obj, LV_PART_MAIN), 0},
        {"pad_bottom", lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN), 0},
        {"pad_left", lv_obj_get_style_pad_left(obj, LV_PART_MAIN), 0},
        {"pad_right", lv_obj_get_style_pad_right(obj, LV_PART_MAIN), 0},
        {"pad_row", lv_obj_get_style_pad_row(obj, LV_PART_MAIN), 0},
        {"pad_column", lv_obj_get_style_pad_column(obj, LV_PART_MAIN), 0},
        {"margin_top", lv_obj_get_style_margin_top(obj, LV_PART_MAIN), 0},
        {"margin_bottom", lv_obj_get_style_margin_bottom(obj, LV_PART_MAIN), 0},
        {"margin_left", lv_obj_get_style_margin_left(obj, LV_PART_MAIN), 0},
        {"margin_right", lv_obj_get_style_margin_right(obj, LV_PART_MAIN), 0},
        {"radius", lv_obj_get_style_radius(obj, LV_PART_MAIN), 0},
        {"bg_color", (int32_t)hex(lv_obj_get_style_bg_color(obj, LV_PART_MAIN)), 0xFFFFFF},
        {"bg_opa", lv_obj_get_style_bg_opa(obj, LV_PART_MAIN), LV_OPA_TRANSP},
        {"bg_grad", lv_obj_get_style_bg_grad(obj, LV_PART_MAIN) != nullptr, 0},
        {"outline_color", (int32_t)hex(lv_obj_get_style_outline_color(obj, LV_PART_MAIN)), 0x000000},
        {"outline_opa", lv_obj_get_style_outline_opa(obj, LV_PART_MAIN), LV_OPA_COVER},
        {"image_opa", lv_obj_get_style_image_opa(obj, LV_PART_MAIN), LV_OPA_COVER},
        {"image_recolor", (int32_t)hex(lv_obj_get_style_image_recolor(obj, LV_PART_MAIN)), 0x000000},
        {"image_recolor_opa", lv_obj_get_style_image_recolor_opa(obj, LV_PART_MAIN), LV_OPA_TRANSP},
        {"text_color", (int32_t)hex(lv_obj_get_style_text_color(obj, LV_PART_MAIN)), 0x000000},
        {"text_opa", lv_obj_get_style_text_opa(obj, LV_PART_MAIN), LV_OPA_COVER},
        {"text_font", lv_obj_get_style_text_font(obj, LV_PART_MAIN) != nullptr, 0},
        {"text_letter_space", lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN), 0},
        {"text_line_space", lv_obj_get_style_text_line_space(obj, LV_PART_MAIN), 0},
        {"text_align", lv_obj_get_style_text_align(obj, LV_PART_MAIN), LV_TEXT_ALIGN_AUTO},
        {"opa", lv_obj_get_style_opa(obj, LV_PART_MAIN), LV_OPA_COVER},
        {"blend_mode", lv_obj_get_style_blend_mode(obj, LV_PART_MAIN), LV_BLEND_MODE_NORMAL},
        {"anim", lv_obj_get_style_anim(obj, LV_PART_MAIN) != nullptr, 0},
        {"anim_duration", (int32_t)lv_obj_get_style_anim_duration(obj, LV_PART_MAIN), 0},
        {"layout", lv_obj_get_style_layout(obj, LV_PART_MAIN), LV_LAYOUT_NONE},
        {"flex_flow", lv_obj_get_style_flex_flow(obj, LV_PART_MAIN), LV_FLEX_FLOW_ROW},
        {"flex_main_place", lv_obj_get_style_flex_main_place(obj, LV_PART_MAIN), LV_FLEX_ALIGN_START},
        {"flex_cross_place", lv_obj_get_style_flex_cross_place(obj, LV_PART_MAIN), LV_FLEX_ALIGN_START},
        {"flex_track_place", lv_obj_get_style_flex_track_place(obj, LV_PART_MAIN), LV_FLEX_ALIGN_START},
        {"flex_grow", lv_obj_get_style_flex_grow(obj, LV_PART_MAIN), 0},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run lists every wrong default by its
    // name.
    for(const Case& k : cases)
        EXPECT_EQ(k.actual, k.expected) << k.name;
}

// The zeroed fonts are told apart by address alone; nothing here measures or draws text with them.
TEST_F(GfxCoreTest, WithoutAnySettingTheTextFontIsTheThemesNormalFont) {
    lv_font_t small = {}, normal = {}, large = {};
    lv_theme_t theme = {nullptr, disp, &small, &normal, &large, nullptr};
    lv_display_set_theme(disp, &theme);
    lv_obj_t* obj = lv_obj_create(screen);
    EXPECT_EQ(lv_obj_get_style_text_font(obj, LV_PART_MAIN), &normal);
    EXPECT_EQ(lv_theme_get_font_small(obj), &small);
    EXPECT_EQ(lv_theme_get_font_normal(obj), &normal);
    EXPECT_EQ(lv_theme_get_font_large(obj), &large);
    // A font set on an ancestor wins over the theme's, so the theme is consulted only after
    // inheritance has found nothing.
    lv_obj_set_style_text_font(screen, &large, LV_PART_MAIN);
    EXPECT_EQ(lv_obj_get_style_text_font(obj, LV_PART_MAIN), &large);
}

// Width and height are looked up separately along the class chain: the width comes from the base
// class, the height from the derived one.
TEST_F(GfxCoreTest, ClassDefaultSizesComeFromTheNearestClassThatNamesOne) {
    // Static storage keeps the class descriptors valid after the test body ends, since the object
    // made from them is not deleted here.
    static const lv_obj_class_t sized = {
        &lv_obj_class,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        "sized",
        lv_pct(100),
        7,
        sizeof(lv_obj_t),
    };
    // A width of 0 counts as "not named", so the search goes on to the base class and finds 100
    // percent. The height of 5 is named and hides the base's 7.
    static const lv_obj_class_t derived = {
        &sized,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        "derived",
        0,
        5,
        sizeof(lv_obj_t),
    };
    lv_obj_t* obj = lv_obj_class_create_obj(&derived, screen);
    lv_obj_class_init_obj(obj);
    // The style getter returns the percentage still encoded, while lv_obj_get_width() returns the
    // laid-out pixels: 100 percent of the screen's 160 is 160.
    EXPECT_EQ(lv_obj_get_style_width(obj, LV_PART_MAIN), lv_pct(100));
    EXPECT_EQ(lv_obj_get_style_height(obj, LV_PART_MAIN), 5);
    EXPECT_EQ(lv_obj_get_width(obj), 160);
    EXPECT_EQ(lv_obj_get_height(obj), 5);
}

// text_color set by: a local property, a later-added style, an
// earlier-added style, the parent; the first that is set wins in that order.
TEST_F(GfxCoreTest, PriorityIsLocalThenLaterStyleThenEarlierStyleThenInheritedThenDefault) {
    // The four colours differ from each other and from the black default, so a failure shows which
    // source was picked by mistake.
    const uint32_t local = 0x111111, later = 0x222222, earlier = 0x333333, parent_color = 0x444444;
    // The mask walks through all 16 combinations: bit 0 is the local value, bit 1 the later style,
    // bit 2 the earlier style, bit 3 the parent. Mask 12, for example, sets the earlier style and
    // the parent, and 0x333333 must win.
    for(unsigned mask = 0; mask < 16; mask++) {
        // Fresh objects in each round keep a local value from the previous mask from leaking into
        // this one.
        lv_obj_t* parent = lv_obj_create(screen);
        lv_obj_t* obj = lv_obj_create(parent);
        lv_style_t earlier_style, later_style;
        lv_style_init(&earlier_style);
        lv_style_init(&later_style);
        // Both styles hold an unrelated property in every round, so the lookup has to pass over a
        // style that has content but no text colour.
        lv_style_set_bg_opa(&earlier_style, LV_OPA_50);
        lv_style_set_bg_opa(&later_style, LV_OPA_50);
        if(mask & 2)
            lv_style_set_text_color(&later_style, lv_color_hex(later));
        if(mask & 4)
            lv_style_set_text_color(&earlier_style, lv_color_hex(earlier));
        // The order of these two calls is what ranks the styles; swapping them would swap the
        // expected winner.
        lv_obj_add_style(obj, &earlier_style, LV_PART_MAIN);
        lv_obj_add_style(obj, &later_style, LV_PART_MAIN);
        if(mask & 1)
            lv_obj_set_style_text_color(obj, lv_color_hex(local), LV_PART_MAIN);
        if(mask & 8)
            lv_obj_set_style_text_color(parent, lv_color_hex(parent_color), LV_PART_MAIN);

        uint32_t expected = (mask & 1)   ? local
                            : (mask & 2) ? later
                            : (mask & 4) ? earlier
                            : (mask & 8) ? parent_color
                                         : 0x000000;
        EXPECT_EQ(hex(lv_obj_get_style_text_color(obj, LV_PART_MAIN)), expected) << "mask " << mask;

        // Deleting the parent takes obj with it. This comes before the resets because obj still
        // refers to both styles, which live on this stack frame.
        lv_obj_delete(parent);
        lv_style_reset(&earlier_style);
        lv_style_reset(&later_style);
    }
}

// The values sit two levels up and the parent in between sets nothing, so inheritance must climb
// past it.
TEST_F(GfxCoreTest, OnlyTheTextPropertiesAreInherited) {
    lv_obj_t* grandparent = lv_obj_create(screen);
    lv_obj_t* parent = lv_obj_create(grandparent);
    lv_obj_t* obj = lv_obj_create(parent);
    static const lv_font_t font = {};
    lv_obj_set_style_text_color(grandparent, lv_color_hex(0xAAAAAA), LV_PART_MAIN);
    lv_obj_set_style_text_opa(grandparent, LV_OPA_40, LV_PART_MAIN);
    lv_obj_set_style_text_font(grandparent, &font, LV_PART_MAIN);
    lv_obj_set_style_text_line_space(grandparent, -2, LV_PART_MAIN);
    lv_obj_set_style_text_letter_space(grandparent, 1, LV_PART_MAIN);
    lv_obj_set_style_bg_color(grandparent, lv_color_hex(0x123456), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(grandparent, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_opa(grandparent, LV_OPA_50, LV_PART_MAIN);
    lv_obj_set_style_pad_left(grandparent, 3, LV_PART_MAIN);
    // Despite its name this property is not inherited: the child is expected to keep
    // LV_TEXT_ALIGN_AUTO below.
    lv_obj_set_style_text_align(grandparent, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);

    EXPECT_EQ(hex(lv_obj_get_style_text_color(obj, LV_PART_MAIN)), 0xAAAAAAu);
    EXPECT_EQ(lv_obj_get_style_text_opa(obj, LV_PART_MAIN), LV_OPA_40);
    EXPECT_EQ(lv_obj_get_style_text_font(obj, LV_PART_MAIN), &font);
    EXPECT_EQ(lv_obj_get_style_text_line_space(obj, LV_PART_MAIN), -2);
    EXPECT_EQ(lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN), 1);
    // From here on the grandparent's values must not show through; each was set to something other
    // than the default, so a leak would be visible.
    EXPECT_EQ(hex(lv_obj_get_style_bg_color(obj, LV_PART_MAIN)), 0xFFFFFFu);
    EXPECT_EQ(lv_obj_get_style_bg_opa(obj, LV_PART_MAIN), LV_OPA_TRANSP);
    EXPECT_EQ(lv_obj_get_style_opa(obj, LV_PART_MAIN), LV_OPA_COVER);
    EXPECT_EQ(lv_obj_get_style_pad_left(obj, LV_PART_MAIN), 0);
    EXPECT_EQ(lv_obj_get_style_text_align(obj, LV_PART_MAIN), LV_TEXT_ALIGN_AUTO);

    // A value on the parent hides the grandparent's.
    lv_obj_set_style_text_color(parent, lv_color_hex(0x555555), LV_PART_MAIN);
    // The nearest ancestor with a value ends the search.
    EXPECT_EQ(hex(lv_obj_get_style_text_color(obj, LV_PART_MAIN)), 0x555555u);
}

TEST_F(GfxCoreTest, SelectorsPickThePartAndApplyStateStylesOnlyWhileTheObjectHasTheState) {
    lv_obj_t* obj = lv_obj_create(screen);
    lv_style_t normal, focused, scrollbar, indicator;
    for(lv_style_t* s : {&normal, &focused, &scrollbar, &indicator})
        lv_style_init(s);
    lv_style_set_text_color(&normal, lv_color_hex(0x666666));
    lv_style_set_text_color(&focused, lv_color_hex(0xFFFFFF));
    lv_style_set_bg_opa(&scrollbar, LV_OPA_COVER);
    lv_style_set_width(&scrollbar, 1);
    lv_style_set_bg_opa(&indicator, LV_OPA_60);
    // A selector is a part OR-ed with a state. The focused style is added first on purpose, so
    // that the plain style added after it outranks it even while the object is focused.
    lv_obj_add_style(obj, &focused, LV_PART_MAIN | LV_STATE_FOCUSED);
    lv_obj_add_style(obj, &normal, LV_PART_MAIN);
    lv_obj_add_style(obj, &scrollbar, LV_PART_SCROLLBAR);
    lv_obj_add_style(obj, &indicator, LV_PART_INDICATOR);

    struct Case {
        lv_part_t part;
        bool is_focused;
        uint32_t text;
        lv_opa_t bg_opa;
        int32_t width;
    };
    // A part without its own text colour gets 0x000000, not the 0x666666 of the same object's main
    // part. Likewise the content-size width applies to the main part, while the indicator, with no
    // width set, reads 0.
    const Case cases[] = {
        {LV_PART_MAIN, false, 0x666666, LV_OPA_TRANSP, LV_SIZE_CONTENT},
        {LV_PART_MAIN, true, 0x666666, LV_OPA_TRANSP, LV_SIZE_CONTENT}, /* the later-added style wins */
        {LV_PART_SCROLLBAR, false, 0x000000, LV_OPA_COVER, 1},          /* text inherited from the parent */
        {LV_PART_INDICATOR, false, 0x000000, LV_OPA_60, 0},
    };
    for(const Case& k : cases) {
        // The state is set or cleared for every row, so no row depends on the one before it.
        if(k.is_focused)
            lv_obj_add_state(obj, LV_STATE_FOCUSED);
        else
            lv_obj_remove_state(obj, LV_STATE_FOCUSED);
        EXPECT_EQ(hex(lv_obj_get_style_text_color(obj, k.part)), k.text) << k.part << " " << k.is_focused;
        EXPECT_EQ(lv_obj_get_style_bg_opa(obj, k.part), k.bg_opa) << k.part;
        EXPECT_EQ(lv_obj_get_style_width(obj, k.part), k.width) << k.part;
    }

    // Added after the default-state one, the focused style wins while focused.
    lv_obj_remove_style(obj, &focused, LV_PART_MAIN | LV_STATE_FOCUSED);
    // Adding the style again puts it last in the order of adding; its contents are unchanged, only
    // its rank is.
    lv_obj_add_style(obj, &focused, LV_PART_MAIN | LV_STATE_FOCUSED);
    lv_obj_add_state(obj, LV_STATE_FOCUSED);
    EXPECT_EQ(hex(lv_obj_get_style_text_color(obj, LV_PART_MAIN)), 0xFFFFFFu);
    // Dropping the state is enough to bring the plain colour back; no style is touched.
    lv_obj_remove_state(obj, LV_STATE_FOCUSED);
    EXPECT_EQ(hex(lv_obj_get_style_text_color(obj, LV_PART_MAIN)), 0x666666u);

    // A local value for the focused state beats the local default one.
    lv_obj_set_style_bg_opa(obj, LV_OPA_10, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(obj, LV_OPA_90, LV_PART_MAIN | LV_STATE_FOCUSED);
    // The object is unfocused at this point, so the value stored for the focused state is held but
    // not applied.
    EXPECT_EQ(lv_obj_get_style_bg_opa(obj, LV_PART_MAIN), LV_OPA_10);
    lv_obj_add_state(obj, LV_STATE_FOCUSED);
    EXPECT_EQ(lv_obj_get_style_bg_opa(obj, LV_PART_MAIN), LV_OPA_90);

    // The object goes first, as it still uses the four styles that are reset next.
    lv_obj_delete(obj);
    for(lv_style_t* s : {&normal, &focused, &scrollbar, &indicator})
        lv_style_reset(s);
}

TEST_F(GfxCoreTest, RemovingAStyleFallsBackToTheNextSource) {
    lv_obj_t* obj = lv_obj_create(screen);
    lv_style_t a, b;
    lv_style_init(&a);
    lv_style_init(&b);
    lv_style_set_radius(&a, 3);
    lv_style_set_radius(&b, 4);
    lv_obj_add_style(obj, &a, LV_PART_MAIN);
    // The same style is attached twice under different selectors. Removing it from the main part
    // must leave this attachment alone, which the scrollbar check below proves.
    lv_obj_add_style(obj, &b, LV_PART_SCROLLBAR);
    lv_obj_add_style(obj, &b, LV_PART_MAIN);
    EXPECT_EQ(lv_obj_get_style_radius(obj, LV_PART_MAIN), 4);
    lv_obj_remove_style(obj, &b, LV_PART_MAIN);
    EXPECT_EQ(lv_obj_get_style_radius(obj, LV_PART_MAIN), 3);
    EXPECT_EQ(lv_obj_get_style_radius(obj, LV_PART_SCROLLBAR), 4);
    // A null style with the any-part, any-state selector matches every attachment, so both parts
    // fall back to the default radius of 0.
    lv_obj_remove_style(obj, nullptr, LV_PART_ANY | LV_STATE_ANY);
    EXPECT_EQ(lv_obj_get_style_radius(obj, LV_PART_MAIN), 0);
    EXPECT_EQ(lv_obj_get_style_radius(obj, LV_PART_SCROLLBAR), 0);
    lv_obj_delete(obj);
    lv_style_reset(&a);
    lv_style_reset(&b);
}

TEST_F(GfxCoreTest, SharedStylesKeepOneValuePerPropertyAndReset) {
    lv_style_t s;
    lv_style_init(&s);
    lv_style_set_pad_all(&s, 2);
    // Overwrites the left padding that the call above already stored instead of adding a second
    // entry: four sides are written, then one is replaced, and the count stays 4.
    lv_style_set_pad_left(&s, 5);
    lv_style_value_t v;
    // A fatal assertion, because v holds a meaningful number only when the property was found.
    ASSERT_TRUE(lv_style_get_prop(&s, LV_STYLE_PAD_LEFT, &v));
    EXPECT_EQ(v.num, 5);
    ASSERT_TRUE(lv_style_get_prop(&s, LV_STYLE_PAD_BOTTOM, &v));
    EXPECT_EQ(v.num, 2);
    EXPECT_EQ(s.count, 4u);
    // The result tells that the property was present; afterwards the lookup for it fails while the
    // other sides remain.
    EXPECT_TRUE(lv_style_remove_prop(&s, LV_STYLE_PAD_TOP));
    EXPECT_FALSE(lv_style_get_prop(&s, LV_STYLE_PAD_TOP, &v));
    lv_style_reset(&s);
    EXPECT_FALSE(lv_style_get_prop(&s, LV_STYLE_PAD_LEFT, &v));
}

namespace {

// Appends the label given at registration to the shared trace, so the user data must be a C
// string. The trace then shows who was notified, how often and in what order.
void count_style_changed(lv_event_t* e) {
    trace.push_back((const char*)lv_event_get_user_data(e));
}

} // namespace

// The unrelated sibling has a callback too, but its label is in no expected list, so a
// notification that spreads too far fails the test.
TEST_F(GfxCoreTest, StyleChangesReachTheObjectsUsingTheStyleAndForTextPropertiesTheirChildren) {
    lv_obj_t* user = lv_obj_create(screen);
    lv_obj_t* child = lv_obj_create(user);
    lv_obj_t* other = lv_obj_create(screen);
    lv_style_t shared;
    lv_style_init(&shared);
    lv_obj_add_style(user, &shared, LV_PART_MAIN);
    lv_obj_add_event_cb(user, count_style_changed, LV_EVENT_STYLE_CHANGED, (void*)"user");
    lv_obj_add_event_cb(child, count_style_changed, LV_EVENT_STYLE_CHANGED, (void*)"child");
    lv_obj_add_event_cb(other, count_style_changed, LV_EVENT_STYLE_CHANGED, (void*)"other");

    struct Case {
        const char* what;
        // The lambdas capture nothing, which lets them convert to this plain function pointer; the
        // object and the style are therefore passed in.
        void (*change)(lv_obj_t* user, lv_style_t* shared);
        std::vector<std::string> expected;
    };
    // The changes pile up on the same objects from row to row. Radius is not inherited, so only
    // the user hears of it, whereas text colour reaches the child. A reported style or a new state
    // notifies the child as well, even though only a background opacity changed or no focused
    // style exists.
    const Case cases[] = {
        {"local radius", [](lv_obj_t* u, lv_style_t*) { lv_obj_set_style_radius(u, 2, LV_PART_MAIN); }, {"user"}},
        {"local text colour",
         [](lv_obj_t* u, lv_style_t*) { lv_obj_set_style_text_color(u, lv_color_white(), LV_PART_MAIN); },
         {"user", "child"}},
        {"shared style reported",
         [](lv_obj_t*, lv_style_t* s) {
             // Changing the style alone notifies nobody, since it is not tied to an object; the
             // report call below sends the events. That is why each label is expected once.
             lv_style_set_bg_opa(s, LV_OPA_COVER);
             lv_obj_report_style_change(s);
         },
         {"user", "child"}},
        {"state", [](lv_obj_t* u, lv_style_t*) { lv_obj_add_state(u, LV_STATE_FOCUSED); }, {"user", "child"}},
    };
    for(const Case& k : cases) {
        // Drops events from the previous row, and from the setup in the first round.
        trace.clear();
        k.change(user, &shared);
        // Comparing whole vectors also checks the order, parent before child, and that nobody is
        // notified twice.
        EXPECT_EQ(trace, k.expected) << k.what;
    }
    // Deletes the child too and ends the use of the shared style before it is reset; the sibling
    // never used it.
    lv_obj_delete(user);
    lv_style_reset(&shared);
}
