// Both displays' themes on objects of small stand-in classes named like the
// system's widgets, and the label helpers' arithmetic.
#include "addons_fixture.h"

#include <fstream>
#include <sstream>

#include <font_registry/font_registry.h>
#include <gfx/lv_font_builtin.h>
#include <host_file.h>
#include <log_capture.h>
#include <lvgl_addons/lv_label_ext.h>
#include <lvgl_addons/lv_themes.h>
#include <vorn/core/record.h>
#include <vorn_scenario.h>

using namespace lvgl_addons_test;

namespace {

// Builds a class that has only a base, a name and the size of a plain object; the rest is null or
// zero, so it adds no behaviour of its own. Being constexpr, it lets the class constants below be
// initialised before any code runs.
constexpr lv_obj_class_t named_class(const lv_obj_class_t* base, const char* name) {
    return {base, nullptr, nullptr, nullptr, nullptr, name, 0, 0, sizeof(lv_obj_t)};
}

const lv_obj_class_t widget_class = named_class(&lv_obj_class, "widget");
const lv_obj_class_t label_class = named_class(&widget_class, "widget-label");
const lv_obj_class_t progress_bar_class = named_class(&widget_class, "widget-progress-bar");
const lv_obj_class_t progress_fill_class = named_class(&widget_class, "widget-progress-bar-fill");
const lv_obj_class_t title_card_class = named_class(&widget_class, "widget-anim-title-card");
// Derives from the library's plain object and not from the widget root, yet the back theme still
// gives it a style of its own.
const lv_obj_class_t title_card_label_class = named_class(&lv_obj_class, "title-card-label");
const lv_obj_class_t qr_code_class = named_class(&widget_class, "widget-qr_code");
const lv_obj_class_t flex_box_class = named_class(&widget_class, "widget-flex-box");
// Derived from the label by inheritance only: matched exactly, it is not one.
const lv_obj_class_t label_child_class = named_class(&label_class, "widget-label-child");

enum class Display { Front, Back };

// Folder on the RAM disk where run_with_theme puts the font files, and where the back theme's file
// fonts are expected to be found.
const char* const kFontDir = "/ext/apps_assets/shared/fonts";

// Compares addresses with the three compiled-in fonts. Any other pointer counts as not built in.
bool is_builtin(const lv_font_t* font) {
    return font == &lv_font_nolt_regular_5 || font == &lv_font_nolt_regular_7 || font == &lv_font_nolt_regular_9;
}

const char* display_name(Display d) {
    return d == Display::Front ? "front" : "back";
}

// Runs `body` with the font registry up and a 160 x 80 display carrying
// the theme of `which`; the storage files of `fonts` (file names in the
// apps_assets tree's font folder) are copied from that tree first.
void run_with_theme(
    Display which,
    const std::function<void(lv_display_t*, lv_theme_t*)>& body,
    const std::vector<std::string>& fonts = {}
) {
    // The second argument, which starts the font registry, runs before this body, so the registry
    // is up when the theme is allocated.
    run_with_gfx(
        [&](Storage* storage) {
            // The folder is made even when no fonts are asked for, so those runs differ only in
            // the missing files.
            ASSERT_TRUE(storage_simply_mkpath(storage, kFontDir));
            for(const std::string& name : fonts) {
                const std::string bytes = read_host_file(APPS_ASSETS_DIR "/shared/fonts/" + name);
                // An unreadable or empty host file stops the run here, before the theme could
                // quietly fall back to a built-in font.
                ASSERT_FALSE(bytes.empty()) << name;
                // The inner parentheses matter: "/" + name makes a std::string first, while
                // kFontDir + "/" would try to add two pointers and not compile.
                storage_test::write_file(storage, (kFontDir + ("/" + name)).c_str(), bytes);
            }
            lv_display_t* disp = lv_display_create(160, 80);
            // Allocated only after the font files are in place, because the theme picks its fonts
            // when it is made.
            lv_theme_t* theme = which == Display::Front ? lv_theme_front_alloc(disp) : lv_theme_back_alloc(disp);
            lv_display_set_theme(disp, theme);
            body(disp, theme);
        },
        [] { ASSERT_EQ(font_registry_startup(nullptr), 0); }
    );
}

// Goes through the library's two creation steps, as its own create functions do. The object gets
// its theme styles in the second step, so the display's theme has to be set before this is called.
lv_obj_t* create(const lv_obj_class_t* class_p, lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(class_p, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

// Packs a colour as 0xRRGGBB so that a failed comparison shows it in familiar form: red 0x16,
// green 0xA3 and blue 0x4A give 0x16A34A.
uint32_t hex(lv_color_t c) {
    return (uint32_t)c.red << 16 | (uint32_t)c.green << 8 | c.blue;
}

// Only the active screen is painted opaque black; the layers stay clear.
TEST(LvThemes, OnlyTheActiveScreenIsOpaque) {
    // Each display gets a complete run of its own, with a fresh disk and a freshly started
    // library, so no style carries over from one theme to the other.
    for(Display d : {Display::Front, Display::Back}) {
        SCOPED_TRACE(display_name(d));
        run_with_theme(d, [](lv_display_t* disp, lv_theme_t*) {
            lv_obj_t* active = lv_display_get_screen_active(disp);
            EXPECT_EQ(lv_obj_get_style_bg_opa(active, LV_PART_MAIN), LV_OPA_COVER);
            EXPECT_EQ(hex(lv_obj_get_style_bg_color(active, LV_PART_MAIN)), 0x000000u);
            for(lv_obj_t* layer :
                {lv_display_get_layer_top(disp), lv_display_get_layer_sys(disp), lv_display_get_layer_bottom(disp)})
                EXPECT_EQ(lv_obj_get_style_bg_opa(layer, LV_PART_MAIN), LV_OPA_TRANSP);
            // A parentless widget gets no widget style either, only its scrollbar.
            lv_obj_t* loose = create(&label_class, nullptr);
            EXPECT_EQ(lv_obj_get_style_bg_opa(loose, LV_PART_MAIN), LV_OPA_TRANSP);
            // A label on a screen would have white text. Black is the default, which shows that
            // the label style was not applied.
            EXPECT_EQ(hex(lv_obj_get_style_text_color(loose, LV_PART_MAIN)), 0x000000u);
            // The scrollbar style does not depend on a parent, so its width of 1 is present even
            // here.
            EXPECT_EQ(lv_obj_get_style_width(loose, LV_PART_SCROLLBAR), 1);
            lv_obj_delete(loose);
        });
    }
}

// One class with the text colour expected under each theme; `what` names the case in failure
// output.
struct TextCase {
    const char* what;
    const lv_obj_class_t* class_p;
    uint32_t front_text; // text colour on the front display
    uint32_t back_text;
};

// Text colours by exact class: plain objects and bare widgets carry the
// display's grey, labels white, others inherit (here the screen's default
// black).
TEST(LvThemes, TextColourByExactClass) {
    // The last two rows expect 0x000000 because neither class has a text style of its own. The
    // class derived from the label must not pick up the label's white.
    const TextCase cases[] = {
        {"plain object", &lv_obj_class, 0x666666, 0xAAAAAA},
        {"widget", &widget_class, 0x666666, 0xAAAAAA},
        {"label", &label_class, 0xFFFFFF, 0xFFFFFF},
        {"class derived from the label", &label_child_class, 0x000000, 0x000000},
        {"flex box", &flex_box_class, 0x000000, 0x000000},
    };
    for(Display d : {Display::Front, Display::Back}) {
        SCOPED_TRACE(display_name(d));
        run_with_theme(d, [&](lv_display_t* disp, lv_theme_t* theme) {
            for(const TextCase& c : cases) {
                SCOPED_TRACE(c.what);
                // The parent is the active screen, so a class without its own text style has
                // somewhere to inherit from.
                lv_obj_t* obj = create(c.class_p, lv_display_get_screen_active(disp));
                EXPECT_EQ(
                    hex(lv_obj_get_style_text_color(obj, LV_PART_MAIN)),
                    d == Display::Front ? c.front_text : c.back_text
                );
                EXPECT_EQ(lv_obj_get_style_text_opa(obj, LV_PART_MAIN), LV_OPA_COVER);
                // Holds for the classes without a text style too, so the normal font must also
                // reach an object by inheritance.
                EXPECT_EQ(lv_obj_get_style_text_font(obj, LV_PART_MAIN), theme->font_normal);
                lv_obj_delete(obj);
            }
        });
    }
}

// Every class derived from the widget base gets the scrollbar style on its
// scrollbar part; the library's own classes do not.
TEST(LvThemes, ScrollbarOnWidgetsOnly) {
    struct Case {
        const lv_obj_class_t* class_p;
        int32_t width;
    };
    // A width of 0 stands for no scrollbar style. The class derived from the label is listed with
    // 1: it gets no label colour, but the scrollbar goes by ancestry and not by exact class.
    const Case cases[] = {{&lv_obj_class, 0}, {&widget_class, 1}, {&flex_box_class, 1}, {&label_child_class, 1}};
    for(Display d : {Display::Front, Display::Back}) {
        SCOPED_TRACE(display_name(d));
        run_with_theme(d, [&](lv_display_t* disp, lv_theme_t*) {
            for(const Case& c : cases) {
                // The library's plain class may carry no name, so a null one is replaced by
                // readable text.
                SCOPED_TRACE(c.class_p->name != nullptr ? c.class_p->name : "plain object");
                lv_obj_t* obj = create(c.class_p, lv_display_get_screen_active(disp));
                EXPECT_EQ(lv_obj_get_style_width(obj, LV_PART_SCROLLBAR), c.width);
                // The length tells the themes apart where the width does not: 3 on the front and 5
                // on the back, or 0 where there is no scrollbar style.
                EXPECT_EQ(
                    lv_obj_get_style_length(obj, LV_PART_SCROLLBAR), c.width == 0 ? 0 : (d == Display::Front ? 3 : 5)
                );
                lv_obj_delete(obj);
            }
        });
    }
}

// Front: dark grey track, green gradient fill; back: 20 % white track and
// a white fill, both rounded by 3.
TEST(LvThemes, ProgressBarLooks) {
    run_with_theme(Display::Front, [](lv_display_t* disp, lv_theme_t*) {
        lv_obj_t* bar = create(&progress_bar_class, lv_display_get_screen_active(disp));
        // The fill is a child of the bar, as a separate object with its own class, so the theme
        // has to style the two independently.
        lv_obj_t* fill = create(&progress_fill_class, bar);
        EXPECT_EQ(hex(lv_obj_get_style_bg_color(bar, LV_PART_MAIN)), 0x333333u);
        EXPECT_EQ(lv_obj_get_style_bg_opa(bar, LV_PART_MAIN), LV_OPA_COVER);
        EXPECT_EQ(lv_obj_get_style_radius(bar, LV_PART_MAIN), 0);
        EXPECT_EQ(lv_obj_get_style_bg_opa(fill, LV_PART_MAIN), LV_OPA_COVER);
        const lv_grad_dsc_t* grad = lv_obj_get_style_bg_grad(fill, LV_PART_MAIN);
        // Fatal, because the descriptor is dereferenced next; the stop count is checked the same
        // way before stops 0 and 1 are read.
        ASSERT_NE(grad, nullptr);
        EXPECT_EQ(grad->dir, LV_GRAD_DIR_HOR);
        ASSERT_EQ(grad->stops_count, 2);
        EXPECT_EQ(hex(grad->stops[0].color), 0x104224u);
        EXPECT_EQ(hex(grad->stops[1].color), 0x16A34Au);
        // Equal or reversed positions would leave no left-to-right blend from the dark green to
        // the bright one.
        EXPECT_LT(grad->stops[0].frac, grad->stops[1].frac);
    });
    run_with_theme(Display::Back, [](lv_display_t* disp, lv_theme_t*) {
        lv_obj_t* bar = create(&progress_bar_class, lv_display_get_screen_active(disp));
        lv_obj_t* fill = create(&progress_fill_class, bar);
        // The track's 20 % comes from opacity over plain white; the colour itself stays 0xFFFFFF.
        EXPECT_EQ(lv_obj_get_style_bg_opa(bar, LV_PART_MAIN), LV_OPA_20);
        EXPECT_EQ(hex(lv_obj_get_style_bg_color(bar, LV_PART_MAIN)), 0xFFFFFFu);
        EXPECT_EQ(lv_obj_get_style_radius(bar, LV_PART_MAIN), 3);
        EXPECT_EQ(hex(lv_obj_get_style_bg_color(fill, LV_PART_MAIN)), 0xFFFFFFu);
        EXPECT_EQ(lv_obj_get_style_bg_opa(fill, LV_PART_MAIN), LV_OPA_COVER);
        EXPECT_EQ(lv_obj_get_style_radius(fill, LV_PART_MAIN), 3);
        // With no gradient set, the plain white background colour is what fills the bar.
        EXPECT_EQ(lv_obj_get_style_bg_grad(fill, LV_PART_MAIN), nullptr);
    });
}

// The library's bar: grey text on the track, white on the indicator; the
// display-specific classes; the fonts each theme takes from the registry
// (the bold 10 and regular 14 files are absent here: the 5-pixel fallback).
TEST(LvThemes, DisplaySpecificClassesAndFonts) {
    // No font files are passed to run_with_theme here, so the pointers can be compared with the
    // built-in fonts directly.
    run_with_theme(Display::Front, [](lv_display_t* disp, lv_theme_t* theme) {
        lv_obj_t* screen = lv_display_get_screen_active(disp);
        lv_obj_t* bar = lv_bar_create(screen);
        EXPECT_EQ(hex(lv_obj_get_style_text_color(bar, LV_PART_MAIN)), 0x666666u);
        // The same object gives a different text colour per part, so the theme has to add a
        // separate style for the indicator.
        EXPECT_EQ(hex(lv_obj_get_style_text_color(bar, LV_PART_INDICATOR)), 0xFFFFFFu);
        lv_obj_t* card = create(&title_card_class, screen);
        EXPECT_EQ(lv_obj_get_style_pad_column(card, LV_PART_MAIN), 2);
        // On the front display the card uses the 7-pixel font, the same one the theme offers as
        // its large font, and not the normal 5-pixel one.
        EXPECT_EQ(lv_obj_get_style_text_font(card, LV_PART_MAIN), &lv_font_nolt_regular_7);
        EXPECT_EQ(lv_obj_get_style_radius(create(&qr_code_class, screen), LV_PART_MAIN), 0);
        EXPECT_EQ(theme->font_small, &lv_font_nolt_regular_5);
        EXPECT_EQ(theme->font_normal, &lv_font_nolt_regular_5);
        EXPECT_EQ(theme->font_large, &lv_font_nolt_regular_7);
    });
    run_with_theme(Display::Back, [](lv_display_t* disp, lv_theme_t* theme) {
        lv_obj_t* screen = lv_display_get_screen_active(disp);
        lv_obj_t* bar = lv_bar_create(screen);
        EXPECT_EQ(hex(lv_obj_get_style_text_color(bar, LV_PART_MAIN)), 0xAAAAAAu);
        EXPECT_EQ(hex(lv_obj_get_style_text_color(bar, LV_PART_INDICATOR)), 0xFFFFFFu);
        // The column gap of 2 belongs to the front theme only; on the back the same class keeps 0.
        EXPECT_EQ(lv_obj_get_style_pad_column(create(&title_card_class, screen), LV_PART_MAIN), 0);
        lv_obj_t* qr = create(&qr_code_class, screen);
        // On the back display the code gets an opaque background with padding and rounded corners
        // of 4, while the front theme leaves its corners square.
        EXPECT_EQ(lv_obj_get_style_radius(qr, LV_PART_MAIN), 4);
        EXPECT_EQ(lv_obj_get_style_pad_left(qr, LV_PART_MAIN), 4);
        EXPECT_EQ(lv_obj_get_style_pad_bottom(qr, LV_PART_MAIN), 4);
        EXPECT_EQ(lv_obj_get_style_bg_opa(qr, LV_PART_MAIN), LV_OPA_COVER);
        lv_obj_t* card_label = create(&title_card_label_class, screen);
        EXPECT_EQ(hex(lv_obj_get_style_text_color(card_label, LV_PART_MAIN)), 0xFFFFFFu);
        // This font and font_large below both come from files, so without them both end up as the
        // same 5-pixel font. font_normal is built in and keeps its 9 pixels.
        EXPECT_EQ(lv_obj_get_style_text_font(card_label, LV_PART_MAIN), &lv_font_nolt_regular_5);
        EXPECT_EQ(theme->font_small, &lv_font_nolt_regular_5);
        EXPECT_EQ(theme->font_normal, &lv_font_nolt_regular_9);
        EXPECT_EQ(theme->font_large, &lv_font_nolt_regular_5);
    });
}

// With the file fonts on the card, the back theme's large font and its
// title-card label font come from them.
TEST(LvThemes, BackFileFontsLoadFromStorage) {
    // The counterpart of the fallback checks above: the two files named at the end of this call
    // are copied to storage before the theme is allocated.
    run_with_theme(
        Display::Back,
        [](lv_display_t* disp, lv_theme_t* theme) {
            EXPECT_FALSE(is_builtin(theme->font_large));
            lv_obj_t* card_label = create(&title_card_label_class, lv_display_get_screen_active(disp));
            const lv_font_t* title_font = lv_obj_get_style_text_font(card_label, LV_PART_MAIN);
            EXPECT_FALSE(is_builtin(title_font));
            // Two different fonts must have been loaded. One file used for both, or a shared
            // fallback, would fail here.
            EXPECT_NE(title_font, theme->font_large);
            // The files are a 10 and a 14, and the title-card label must have the taller one.
            // Swapping the two in the theme would be caught here.
            EXPECT_GT(lv_font_get_line_height(title_font), lv_font_get_line_height(theme->font_large));
        },
        {"nolt_bold_10.font", "nolt_regular_14.font"}
    );
}

// --- Label helpers -------------------------------------------------------------------

// A font whose space is 2 px wide, 'A' 4 px and 'W' 60000 px; lines 7 px.
const lv_font_range_t kRanges[] = {{' ', 1, 0}, {'A', 1, 1}, {'W', 1, 2}};
// The last number in a kRanges entry is an index into this table, and the second number here is
// the width: 'W' points to entry 2, which is 60000 wide. Keep the two tables in the same order.
const lv_font_glyph_t kGlyphs[] = {{0, 2, 0, 0, 0, 0}, {0, 4, 0, 0, 0, 0}, {0, 60000, 0, 0, 0, 0}};
// The leading 7 is the line height that the max-height cases count with. The two 3s are the entry
// counts of the tables, so they must follow any glyph added or removed.
const lv_font_t kFont = {7, 1, 1, 3, kRanges, 3, kGlyphs, 0, nullptr, nullptr};

// Lives outside the tests because the event callback is a plain function pointer and cannot
// capture a local counter.
int style_changes = 0;

// Makes a label on the default display's active screen, so the caller must have created a display
// first. The fixed-width font makes the text widths, and so the expected results, exact.
lv_obj_t* test_label(const char* text) {
    lv_obj_t* label = lv_label_create(lv_display_get_screen_active(lv_display_get_default()));
    lv_obj_set_style_text_font(label, &kFont, LV_PART_MAIN);
    lv_label_set_text(label, text);
    lv_label_set_long_mode(label, LV_LABEL_LONG_CLIP);
    // Added last, so the style changes made while setting up the label are not counted.
    lv_obj_add_event_cb(
        label, [](lv_event_t*) { style_changes++; }, LV_EVENT_STYLE_CHANGED, nullptr
    );
    return label;
}

// The travel is the text plus a gap of three spaces, and the speed is in pixels per minute. "AAA"
// is 12 px and the gap 6 px, so at 600 px per minute 18 px take 1800 ms.
struct SpeedCase {
    const char* text;
    uint32_t px_per_min;
    uint32_t duration_ms; // 60000 x (3 spaces + text width) / speed
};

TEST(LvLabelExt, AnimSpeedSetsTheDuration) {
    // "WW" is 2 x 60000 + 6 = 120006 px, and its product with 60000 is 7200360000, above the
    // 32-bit limit of 4294967295. Results are cut down, not rounded to nearest: 154285.7 becomes
    // 154285.
    const SpeedCase cases[] = {
        {"AAA", 600, 1800},     // 60000 x (6 + 12) / 600
        {"AAA", 7, 154285},     // 1080000 / 7, rounded down
        {"", 60000, 6},         // the gap alone
        {"WW", 60000, 120006},  // 60000 x 120006 needs 64 bits
        {"WWA", 1000000, 7200}, // 60000 x 120010 / 10^6 = 7200.6
    };
    run_with_gfx([&](Storage*) {
        // No theme or font registry is needed here; the display only supplies the screen that
        // test_label puts its label on.
        lv_display_create(160, 80);
        for(const SpeedCase& c : cases) {
            SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at " << c.px_per_min);
            lv_obj_t* label = test_label(c.text);
            // Reset for each label, because the counter is shared by the whole file.
            style_changes = 0;
            lv_label_ext_set_anim_speed(label, c.px_per_min);
            EXPECT_EQ(lv_obj_get_style_anim_duration(label, LV_PART_MAIN), c.duration_ms);
            EXPECT_EQ(style_changes, 1);
            // The same duration again changes nothing.
            lv_label_ext_set_anim_speed(label, c.px_per_min);
            // Still 1, so the helper must compare with the current duration and skip an equal one.
            // Setting it regardless would announce a style change on every call.
            EXPECT_EQ(style_changes, 1);
            lv_obj_delete(label);
        }
    });
}

// Spacing counts only between lines: three lines with 2 between them give 2 x 2 + 3 x 7 = 25.
struct LinesCase {
    uint32_t max_lines;
    int32_t line_space;
    int32_t max_height; // line_space x (lines - 1) + lines x 7
};

TEST(LvLabelExt, MaxLinesLimitsTheHeight) {
    // One line has no gap, so a spacing of 5 still gives 7. A negative spacing pulls the lines
    // together: -2 x 2 + 21 = 17.
    const LinesCase cases[] = {{1, 0, 7}, {1, 5, 7}, {3, 2, 25}, {3, -2, 17}, {4, 0, 28}};
    run_with_gfx([&](Storage*) {
        lv_display_create(160, 80);
        for(const LinesCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.max_lines << " lines, spacing " << c.line_space);
            // The text is a single line throughout, so the limit has to come from max_lines and
            // not from the lines in use.
            lv_obj_t* label = test_label("A");
            // Set before the limit, so the spacing is in force when the height is worked out.
            lv_obj_set_style_text_line_space(label, c.line_space, LV_PART_MAIN);
            lv_label_ext_set_max_lines(label, c.max_lines);
            EXPECT_EQ(lv_obj_get_style_max_height(label, LV_PART_MAIN), c.max_height);
            lv_obj_delete(label);
        }
    });
}

// Death tests match their message against the child's stderr, so the library's log has to be sent
// there instead of being collected in gfx_lines.
void print_to_stderr(lv_log_level_t, const char* line) {
    fputs(line, stderr);
}

// `misuse` is a plain function pointer, so its lambdas cannot capture and receive a valid label as
// an argument. `message` is matched as a pattern against the output.
struct MisuseCase {
    const char* name;
    void (*misuse)(lv_obj_t* label);
    const char* message;
};

// Two different checks are expected: a null label trips the library's own assertion, while a zero
// speed or line count on a valid label trips vorn_check.
const MisuseCase kMisuse[] = {
    {"speed on no label", [](lv_obj_t*) { lv_label_ext_set_anim_speed(nullptr, 10); }, "Asserted at expression: "},
    {"lines on no label", [](lv_obj_t*) { lv_label_ext_set_max_lines(nullptr, 2); }, "Asserted at expression: "},
    {"zero speed", [](lv_obj_t* label) { lv_label_ext_set_anim_speed(label, 0); }, "vorn_check failed"},
    {"zero lines", [](lv_obj_t* label) { lv_label_ext_set_max_lines(label, 0); }, "vorn_check failed"},
};

TEST(LvLabelExtDeathTest, MisuseCrashes) {
    for(const MisuseCase& c : kMisuse) {
        SCOPED_TRACE(c.name);
        // The statement runs in a child process, so the library start-up, the handlers and the
        // crash leave the test process untouched for the next case.
        EXPECT_DEATH(
            vorn_scenario_run([&] {
                log_to_stderr_visible();
                lv_init();
                lv_log_register_print_cb(print_to_stderr);
                // EXPECT_DEATH needs the process to end, so a failed library assertion is made to
                // abort after its message has been logged.
                lv_assert_set_handler([] { abort(); });
                lv_display_create(160, 80);
                // test_label runs for the null cases as well, so the display created above is
                // needed in all four.
                c.misuse(test_label("A"));
            }),
            c.message
        );
    }
}

} // namespace
