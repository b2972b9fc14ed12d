// The widget base: input delivery through the class's callback and the
// widget children, the default Up/Down scrolling, the scrollbar's drawing
// and fading, per-display styling through the class chain, the setters'
// checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gui/modules/flex_layout.h>

#include "gui_modules_fixture.h"

namespace {

// Classes derived from the widget: `Consuming` consumes every event,
// `Declining` sees them and consumes none, `Plain` (derived from
// `Consuming`) has no class data of its own.
std::vector<std::string> g_seen;

bool consume(Widget* widget, const InputEvent*) {
    g_seen.push_back(std::string("consume ") + static_cast<const char*>(lv_obj_get_user_data(&widget->base)));
    return true;
}
bool decline(Widget* widget, const InputEvent*) {
    g_seen.push_back(std::string("decline ") + static_cast<const char*>(lv_obj_get_user_data(&widget->base)));
    return false;
}

WidgetClassData g_consuming_data = {consume, {}, nullptr};
WidgetClassData g_declining_data = {decline, {}, nullptr};

lv_obj_class_t make_class(const lv_obj_class_t* base, WidgetClassData* data, const char* name) {
    lv_obj_class_t c = {};
    c.base_class = base;
    c.user_data = data;
    c.name = name;
    c.instance_size = sizeof(Widget);
    return c;
}

const lv_obj_class_t g_consuming_class = make_class(&widget_lvgl_class, &g_consuming_data, "consuming");
const lv_obj_class_t g_declining_class = make_class(&widget_lvgl_class, &g_declining_data, "declining");
const lv_obj_class_t g_plain_class = make_class(&g_consuming_class, nullptr, "plain");

Widget* create(const lv_obj_class_t* class_p, lv_obj_t* parent, const char* name) {
    lv_obj_t* obj = lv_obj_class_create_obj(class_p, parent);
    lv_obj_class_init_obj(obj);
    lv_obj_set_user_data(obj, const_cast<char*>(name));
    return reinterpret_cast<Widget*>(obj);
}

InputEvent key(InputKey k, InputType type = InputTypeShort) {
    return InputEvent{k, type, 0, 0};
}

using GuiWidgetTest = GuiModulesTest;

// Which callbacks see an event offered to the top widget, and whether it
// counts as consumed.
TEST_F(GuiWidgetTest, InputReachesTheClassCallbackThenEveryWidgetChild) {
    struct Case {
        const char* name;
        // Builds the tree under root and returns the widget to offer to.
        Widget* (*build)(lv_obj_t* root);
        std::vector<std::string> seen;
        bool consumed;
    };
    const Case cases[] = {
        {"OwnCallbackConsumesChildrenNotAsked",
         [](lv_obj_t* root) {
             Widget* top = create(&g_consuming_class, root, "top");
             create(&g_declining_class, &top->base, "child");
             return top;
         },
         {"consume top"},
         true},
        {"EveryChildAskedAfterOneConsumed",
         [](lv_obj_t* root) {
             Widget* top = create(&g_declining_class, root, "top");
             create(&g_consuming_class, &top->base, "a");
             create(&g_declining_class, &top->base, "b");
             create(&g_consuming_class, &top->base, "c");
             return top;
         },
         {"decline top", "consume a", "decline b", "consume c"},
         true},
        {"GrandchildrenThroughWidgetsOnly",
         [](lv_obj_t* root) {
             Widget* top = widget_alloc(reinterpret_cast<Widget*>(root));
             Widget* mid = create(&g_declining_class, &top->base, "mid");
             create(&g_declining_class, &mid->base, "deep");
             // Under a plain object: not a widget child, never asked.
             lv_obj_t* plain = lv_obj_create(&top->base);
             create(&g_consuming_class, plain, "hidden-by-plain");
             return top;
         },
         {"decline mid", "decline deep"},
         false},
        {"HiddenWidgetTakesNothingAndPassesNothing",
         [](lv_obj_t* root) {
             Widget* top = create(&g_consuming_class, root, "top");
             widget_set_visible(top, false);
             return top;
         },
         {},
         false},
        {"HiddenChildSkipped",
         [](lv_obj_t* root) {
             Widget* top = create(&g_declining_class, root, "top");
             widget_set_visible(create(&g_consuming_class, &top->base, "hidden"), false);
             create(&g_declining_class, &top->base, "shown");
             return top;
         },
         {"decline top", "decline shown"},
         false},
        {"OnlyTheOwnClassCallbackCounts",
         [](lv_obj_t* root) { return create(&g_plain_class, root, "plain"); },
         {},
         false},
    };
    run([&] {
        for(const Case& c : cases) {
            SCOPED_TRACE(c.name);
            g_seen.clear();
            Widget* top = c.build(panel(GuiDisplayIdBack).root_obj);
            const InputEvent event = key(InputKeyOk);
            EXPECT_EQ(widget_input(top, &event), c.consumed);
            EXPECT_EQ(g_seen, c.seen);
            widget_free(top);
        }
    });
}

// A widget filling the panel over a column of content three panels high.
Widget* scroller(TestPanel& panel) {
    Widget* widget = widget_alloc(panel.root());
    lv_obj_t* content = lv_obj_create(&widget->base);
    lv_obj_set_size(content, 10, panel.height * 3);
    lv_obj_update_layout(&widget->base);
    return widget;
}

// Up and Down scroll by an eighth of the panel's height, only for Short
// presses and only with the scrollbar enabled; other keys are never taken.
TEST_F(GuiWidgetTest, DefaultScrollingOnlyForShortUpDownWithTheScrollbar) {
    struct Case {
        bool scrollbar;
        InputKey key;
        InputType type;
        bool consumed;
        int32_t front_scroll; // the scroll offset afterwards, starting at 6
        int32_t back_scroll;  // starting at 30
    };
    const Case cases[] = {
        {true, InputKeyDown, InputTypeShort, true, 8, 40},
        {true, InputKeyUp, InputTypeShort, true, 4, 20},
        {true, InputKeyDown, InputTypeLong, false, 6, 30},
        {true, InputKeyUp, InputTypeRepeat, false, 6, 30},
        {true, InputKeyDown, InputTypePress, false, 6, 30},
        {true, InputKeyOk, InputTypeShort, false, 6, 30},
        {true, InputKeyLeft, InputTypeShort, false, 6, 30},
        {false, InputKeyDown, InputTypeShort, false, 6, 30},
        {false, InputKeyUp, InputTypeShort, false, 6, 30},
    };
    run([&] {
        for(const Case& c : cases) {
            SCOPED_TRACE(
                testing::Message() << "scrollbar " << c.scrollbar << " key " << int(c.key) << " type " << int(c.type)
            );
            for(GuiDisplayId id : {GuiDisplayIdFront, GuiDisplayIdBack}) {
                Widget* widget = scroller(panel(id));
                widget_set_scrollbar_enabled(widget, c.scrollbar);
                const int32_t start = id == GuiDisplayIdFront ? 6 : 30;
                lv_obj_scroll_to(&widget->base, 0, start, LV_ANIM_OFF);
                const InputEvent event = key(c.key, c.type);
                EXPECT_EQ(widget_input(widget, &event), c.consumed);
                EXPECT_EQ(lv_obj_get_scroll_y(&widget->base), id == GuiDisplayIdFront ? c.front_scroll : c.back_scroll);
                widget_free(widget);
            }
        }
    });
}

// Scrolling stops at the content's ends; an Up at the top is still taken.
TEST_F(GuiWidgetTest, DefaultScrollingIsBounded) {
    run([&] {
        Widget* widget = scroller(panel(GuiDisplayIdBack));
        widget_set_scrollbar_enabled(widget, true);
        const InputEvent up = key(InputKeyUp);
        const InputEvent down = key(InputKeyDown);
        EXPECT_TRUE(widget_input(widget, &up));
        EXPECT_EQ(lv_obj_get_scroll_y(&widget->base), 0);
        lv_obj_scroll_to(&widget->base, 0, 155, LV_ANIM_OFF);
        EXPECT_TRUE(widget_input(widget, &down));
        EXPECT_EQ(lv_obj_get_scroll_y(&widget->base), 160);
        EXPECT_TRUE(widget_input(widget, &down));
        EXPECT_EQ(lv_obj_get_scroll_y(&widget->base), 160);
    });
}

// The scrollbar's look: a 4-pixel track of grey 100 at the right edge and a
// white thumb.
void style_scrollbar(Widget* widget) {
    lv_obj_t* obj = &widget->base;
    lv_obj_set_style_width(obj, 4, LV_PART_SCROLLBAR);
    lv_obj_set_style_outline_color(obj, lv_color_make(100, 100, 100), LV_PART_SCROLLBAR);
    lv_obj_set_style_bg_color(obj, lv_color_white(), LV_PART_SCROLLBAR);
    lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, LV_PART_SCROLLBAR);
}

// The luminance down column x of the back panel, as runs "value x count".
std::string column(const TestPanel& panel, int32_t x) {
    std::string runs;
    uint32_t value = panel.pixel(x, 0);
    int count = 0;
    for(int32_t y = 0; y <= panel.height; y++) {
        if(y < panel.height && panel.pixel(x, y) == value) {
            count++;
            continue;
        }
        runs += (runs.empty() ? "" : " ") + std::to_string(value) + "x" + std::to_string(count);
        if(y < panel.height)
            value = panel.pixel(x, y), count = 1;
    }
    return runs;
}

bool g_hook_result = false;
int g_hook_calls = 0;
// Draws a one-row thumb of grey 50 at the track's top.
bool thumb_hook(lv_obj_t*, lv_layer_t* layer, const lv_area_t* track) {
    g_hook_calls++;
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_color = lv_color_make(50, 50, 50);
    dsc.bg_opa = LV_OPA_COVER;
    const lv_area_t row = {track->x1, track->y1, track->x2, track->y1};
    lv_draw_rect(layer, &dsc, &row);
    return g_hook_result;
}
WidgetClassData g_thumb_data = {nullptr, {}, thumb_hook};
const lv_obj_class_t g_thumb_class = make_class(&widget_lvgl_class, &g_thumb_data, "thumb");
// Derived without data of its own: the base's hook applies.
const lv_obj_class_t g_thumb_child_class = make_class(&g_thumb_class, nullptr, "thumb-child");

// Track and thumb in the panel's right-most column: the thumb covers the
// visible share of the content (a third here) at the scrolled place; a
// widget that cannot scroll, or has the scrollbar off, draws neither.
TEST_F(GuiWidgetTest, ScrollbarDrawsTrackAndThumbOnlyWhenItCanScroll) {
    struct Case {
        const char* name;
        const lv_obj_class_t* class_p;
        bool enabled;
        int32_t content_height;
        int32_t scroll;
        bool hook_result;
        const char* right_column;
        int hook_calls;
    };
    const Case cases[] = {
        {"AtTheTop", &widget_lvgl_class, true, 240, 0, false, "255x26 100x54", 0},
        {"AtTheEnd", &widget_lvgl_class, true, 240, 160, false, "100x54 255x26", 0},
        {"HalfWay", &widget_lvgl_class, true, 240, 80, false, "100x27 255x26 100x27", 0},
        {"CannotScroll", &widget_lvgl_class, true, 80, 0, false, "0x80", 0},
        {"Disabled", &widget_lvgl_class, false, 240, 80, false, "0x80", 0},
        {"HookDrawsTheThumb", &g_thumb_class, true, 240, 80, true, "50x1 100x79", 1},
        {"HookDeclinesDefaultThumbDrawn", &g_thumb_class, true, 240, 0, false, "255x26 100x54", 1},
        {"HookOfTheBaseClass", &g_thumb_child_class, true, 240, 80, true, "50x1 100x79", 1},
    };
    run([&] {
        TestPanel& back = panel(GuiDisplayIdBack);
        for(const Case& c : cases) {
            SCOPED_TRACE(c.name);
            g_hook_calls = 0;
            g_hook_result = c.hook_result;
            Widget* widget = create(c.class_p, back.root_obj, "scroller");
            style_scrollbar(widget);
            widget_set_scrollbar_enabled(widget, c.enabled);
            lv_obj_t* content = lv_obj_create(&widget->base);
            lv_obj_set_size(content, 10, c.content_height);
            lv_obj_update_layout(&widget->base);
            lv_obj_scroll_to(&widget->base, 0, c.scroll, LV_ANIM_OFF);
            // Showing starts the fade's hold: still opaque now.
            lv_obj_set_style_bg_opa(&widget->base, LV_OPA_COVER, LV_PART_SCROLLBAR);
            back.refresh();
            EXPECT_EQ(column(back, 159), c.right_column);
            EXPECT_EQ(column(back, 155), "0x80") << "the track is 4 pixels wide";
            EXPECT_EQ(g_hook_calls, c.hook_calls);
            widget_free(widget);
            back.refresh();
        }
    });
}

// A scroll shows the scrollbar at full opacity; it holds for 2 s, then fades
// out over 350 ms. Without the scrollbar a scroll changes nothing.
TEST_F(GuiWidgetTest, ScrollShowsTheScrollbarThenFadesIt) {
    run([&] {
        for(bool enabled : {true, false}) {
            SCOPED_TRACE(enabled);
            Widget* widget = scroller(panel(GuiDisplayIdBack));
            lv_obj_t* obj = &widget->base;
            lv_obj_set_style_bg_opa(obj, 7, LV_PART_SCROLLBAR);
            widget_set_scrollbar_enabled(widget, enabled);
            lv_obj_scroll_by(obj, 0, 10, LV_ANIM_OFF);
            const lv_opa_t shown = enabled ? LV_OPA_COVER : 7;
            EXPECT_EQ(lv_obj_get_style_bg_opa(obj, LV_PART_SCROLLBAR), shown);
            advance(2000);
            EXPECT_EQ(lv_obj_get_style_bg_opa(obj, LV_PART_SCROLLBAR), shown);
            advance(100);
            const lv_opa_t fading = lv_obj_get_style_bg_opa(obj, LV_PART_SCROLLBAR);
            if(enabled) {
                EXPECT_LT(fading, LV_OPA_COVER);
                // Ease-out: more than a linear fade's share gone by then.
                EXPECT_LT(fading, 255 - 255 * 100 / 350);
            } else {
                EXPECT_EQ(fading, 7);
            }
            // Gone once the fade's last step has run (the timers run every 8 ms).
            advance(250 + 8);
            EXPECT_EQ(lv_obj_get_style_bg_opa(obj, LV_PART_SCROLLBAR), enabled ? LV_OPA_TRANSP : 7);
            widget_free(widget);
        }
    });
}

// Style callbacks: the nearest class with one for the widget's display,
// starting at the given class's base (or the widget's own class).
std::vector<std::string> g_styled;
template <int N> void styled(const lv_obj_class_t* class_p, Widget*) {
    g_styled.push_back(std::to_string(N) + " " + class_p->name);
}
// A (front and back) <- B (back only) <- C (none).
WidgetClassData g_style_a = {nullptr, {styled<0>, styled<1>}, nullptr};
WidgetClassData g_style_b = {nullptr, {nullptr, styled<1>}, nullptr};
const lv_obj_class_t g_class_a = make_class(&widget_lvgl_class, &g_style_a, "A");
const lv_obj_class_t g_class_b = make_class(&g_class_a, &g_style_b, "B");
const lv_obj_class_t g_class_c = make_class(&g_class_b, nullptr, "C");

TEST_F(GuiWidgetTest, StyleTakesTheNearestCallbackForTheDisplay) {
    struct Case {
        const lv_obj_class_t* object_class;
        const lv_obj_class_t* from; // NULL: the widget's own class
        GuiDisplayId display;
        std::vector<std::string> styled;
    };
    const Case cases[] = {
        {&g_class_c, nullptr, GuiDisplayIdBack, {"1 B"}},
        {&g_class_c, nullptr, GuiDisplayIdFront, {"0 A"}},
        {&g_class_b, nullptr, GuiDisplayIdBack, {"1 B"}},
        {&g_class_b, &g_class_b, GuiDisplayIdBack, {"1 A"}},
        {&g_class_c, &g_class_c, GuiDisplayIdBack, {"1 B"}},
        {&g_class_a, &g_class_a, GuiDisplayIdBack, {}},
        {&widget_lvgl_class, nullptr, GuiDisplayIdFront, {}},
    };
    run([&] {
        for(const Case& c : cases) {
            SCOPED_TRACE(
                testing::Message() << c.object_class->name << " from " << (c.from ? c.from->name : "own") << " on "
                                   << c.display
            );
            Widget* widget = create(c.object_class, panel(c.display).root_obj, "w");
            g_styled.clear();
            widget_style(c.from, widget);
            EXPECT_EQ(g_styled, c.styled);
            widget_free(widget);
        }
    });
}

TEST_F(GuiWidgetTest, IsWidgetForTheWidgetClassAndItsDescendants) {
    run([&] {
        lv_obj_t* root = panel(GuiDisplayIdFront).root_obj;
        EXPECT_TRUE(widget_is_widget(&widget_alloc(panel(GuiDisplayIdFront).root())->base));
        EXPECT_TRUE(widget_is_widget(&create(&g_class_c, root, "c")->base));
        EXPECT_FALSE(widget_is_widget(lv_obj_create(root)));
        EXPECT_FALSE(widget_is_widget(root));
        EXPECT_FALSE(widget_is_widget(nullptr));
    });
}

// The widget fills its parent by default and keeps the library's own
// scrollbar off.
TEST_F(GuiWidgetTest, ConstructionFillsTheParentWithoutTheLibraryScrollbar) {
    run([&] {
        for(GuiDisplayId id : {GuiDisplayIdFront, GuiDisplayIdBack}) {
            Widget* widget = widget_alloc(panel(id).root());
            lv_obj_update_layout(&widget->base);
            EXPECT_EQ(lv_obj_get_width(&widget->base), panel(id).width);
            EXPECT_EQ(lv_obj_get_height(&widget->base), panel(id).height);
            EXPECT_EQ(lv_obj_get_scrollbar_mode(&widget->base), LV_SCROLLBAR_MODE_OFF);
            EXPECT_FALSE(widget->is_scrollbar_enabled);
            EXPECT_STREQ(lv_obj_get_class(&widget->base)->name, "widget");
        }
    });
}

// Padding and margin take left, right, top, bottom in that order; the
// alignment codes pass through to the library's.
TEST_F(GuiWidgetTest, LayoutSettersPlaceTheWidget) {
    run([&] {
        Widget* outer = widget_alloc(panel(GuiDisplayIdBack).root());
        widget_set_size(outer, 100, 60);
        widget_set_padding(outer, 1, 2, 3, 4);
        Widget* inner = widget_alloc(outer);
        lv_obj_update_layout(&inner->base);
        EXPECT_EQ(inner->base.coords.x1, 1);
        EXPECT_EQ(inner->base.coords.y1, 3);
        EXPECT_EQ(inner->base.coords.x2, 100 - 2 - 1);
        EXPECT_EQ(inner->base.coords.y2, 60 - 4 - 1);

        widget_set_size(inner, 10, 10);
        widget_set_align(inner, AlignBottomRight);
        lv_obj_update_layout(&inner->base);
        EXPECT_EQ(inner->base.coords.x2, 100 - 2 - 1);
        EXPECT_EQ(inner->base.coords.y2, 60 - 4 - 1);

        // Margins count in a flex row: between items and around them.
        FlexLayout* row = flex_layout_alloc(panel(GuiDisplayIdBack).root(), FlexLayoutTypeRow);
        Widget* item = widget_alloc(flex_layout_get_base(row));
        widget_set_size(item, 10, 10);
        widget_set_margin(item, 5, 6, 7, 8);
        Widget* next = widget_alloc(flex_layout_get_base(row));
        widget_set_size(next, 10, 10);
        lv_obj_update_layout(&next->base);
        EXPECT_EQ(item->base.coords.x1, 5);
        EXPECT_EQ(item->base.coords.y1, 7);
        EXPECT_EQ(next->base.coords.x1, 5 + 10 + 6);
        widget_free(outer);
        flex_layout_free(row);
    });
}

INSTANTIATE_TEST_SUITE_P(
    WidgetBase,
    GuiModulesDeathTest,
    testing::Values(
        GuiMisuse{"AllocWithoutParent", [](Widget*) { widget_alloc(nullptr); }},
        GuiMisuse{"AlignMax", [](Widget* root) { widget_set_align(widget_alloc(root), AlignMax); }},
        GuiMisuse{
            "BlendModeTheLibraryLacks",
            [](Widget* root) { widget_set_blend_mode(widget_alloc(root), WidgetBlendModeSubtractive); }},
        GuiMisuse{"NullWidgetSetter", [](Widget*) { widget_set_width(nullptr, 1); }},
        GuiMisuse{"InputWithoutEvent", [](Widget* root) { widget_input(widget_alloc(root), nullptr); }},
        GuiMisuse{"StyleWithoutWidget", [](Widget*) { widget_style(nullptr, nullptr); }}
    ),
    gui_misuse_name
);

} // namespace
