// The core widgets: flex box and flex layout placement and their checks,
// the progress bar's fill, the QR code card, the label's text, font handling and sizing, the
// image and its load-error replacement, and the load-error image itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <font_registry_i.h>
#include <gfx/lv_font_builtin.h>
#include <gfx/lv_qrcode.h>
#include <gui/modules/flex_box.h>
#include <gui/modules/flex_layout.h>
#include <gui/modules/image.h>
#include <gui/modules/label.h>
#include <gui/modules/load_error_image.h>
#include <gui/modules/progress_bar.h>
#include <gui/modules/qr_code_card.h>
#include <lvgl_addons/lv_themes.h>
#include <tool_run.h>
#include <vorn_stb_ds.h>

#include "gui_modules_fixture.h"
#include <host_file.h>

bool operator==(const lv_area_t& a, const lv_area_t& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

std::ostream& operator<<(std::ostream& os, const lv_area_t& a) {
    return os << "(" << a.x1 << "," << a.y1 << ")-(" << a.x2 << "," << a.y2 << ")";
}

namespace {

lv_area_t coords(lv_obj_t* obj) {
    lv_obj_update_layout(obj);
    return obj->coords;
}

lv_area_t coords(Widget* widget) {
    return coords(&widget->base);
}

int32_t width_of(lv_obj_t* obj) {
    const lv_area_t area = coords(obj);
    return lv_area_get_width(&area);
}

int32_t height_of(lv_obj_t* obj) {
    const lv_area_t area = coords(obj);
    return lv_area_get_height(&area);
}

// A widget of a fixed size with nothing in it.
Widget* block(Widget* parent, int32_t w, int32_t h) {
    Widget* widget = widget_alloc(parent);
    widget_set_size(widget, w, h);
    return widget;
}

using GuiModulesWidgetsTest = GuiModulesTest;

// A flex box is as large as its items; the alignment places them in a box
// made larger than that.
TEST_F(GuiModulesWidgetsTest, FlexBoxPlacesItsItems) {
    run([&] {
        FlexBox* box = flex_box_alloc(panel(GuiDisplayIdBack).root());
        Widget* base = flex_box_get_base(box);
        Widget* a = block(base, 10, 4);
        Widget* b = block(base, 6, 8);
        flex_box_set_flow(box, FlexBoxFlowRow);
        flex_box_set_spacing(box, 2);
        EXPECT_EQ(coords(base), (lv_area_t{0, 0, 17, 7})) << "sized to 10 + 2 + 6 by 8";
        EXPECT_EQ(coords(b), (lv_area_t{12, 0, 17, 7}));

        flex_box_set_flow(box, FlexBoxFlowColumn);
        flex_box_set_spacing(box, 3);
        EXPECT_EQ(coords(base), (lv_area_t{0, 0, 9, 14})) << "10 wide, 4 + 3 + 8 high";

        widget_set_size(base, 30, 30);
        flex_box_set_align(box, FlexBoxAlignEnd, FlexBoxAlignCenter);
        // Main: the end of the column; cross: centred in the track (as wide
        // as the widest item, at the start).
        EXPECT_EQ(coords(a), (lv_area_t{0, 15, 9, 18}));
        EXPECT_EQ(coords(b), (lv_area_t{2, 22, 7, 29}));
        flex_box_free(box);
    });
}

// Children created in a flex layout are stretched across its track; a
// grown child takes the free main-axis space, only when it is a child.
TEST_F(GuiModulesWidgetsTest, FlexLayoutStretchesAndGrowsChildren) {
    run([&] {
        Widget* root = panel(GuiDisplayIdBack).root();
        FlexLayout* column = flex_layout_alloc(root, FlexLayoutTypeColumn);
        Widget* item = widget_alloc(flex_layout_get_base(column));
        widget_set_height(item, 10);
        EXPECT_EQ(coords(item), (lv_area_t{0, 0, 159, 9})) << "column: full width";
        flex_layout_free(column);

        FlexLayout* row = flex_layout_alloc(root, FlexLayoutTypeRow);
        Widget* base = flex_layout_get_base(row);
        Widget* fixed = widget_alloc(base);
        widget_set_width(fixed, 20);
        Widget* grown = widget_alloc(base);
        widget_set_width(grown, 5);
        flex_layout_set_spacing(row, 4);
        EXPECT_EQ(coords(fixed), (lv_area_t{0, 0, 19, 79})) << "row: full height";
        EXPECT_EQ(coords(grown), (lv_area_t{24, 0, 28, 79}));
        flex_layout_set_child_widget_grow(row, grown, 1);
        EXPECT_EQ(coords(grown), (lv_area_t{24, 0, 159, 79}));

        // Not a child of the layout: nothing changes.
        Widget* stranger = block(root, 5, 5);
        flex_layout_set_child_widget_grow(row, stranger, 1);
        EXPECT_EQ(lv_obj_get_style_flex_grow(&stranger->base, LV_PART_MAIN), 0);
        flex_layout_free(row);
    });
}

// Each main alignment places two 10-pixel wide items in a 100 x 40 row as
// the names say; the track (10 high) goes to the bottom and the 4-pixel
// item is centred in it.
TEST_F(GuiModulesWidgetsTest, FlexLayoutAlignments) {
    struct Case {
        FlexLayoutAlign main;
        int32_t first_x;
        int32_t second_x;
    };
    const Case cases[] = {
        {FlexLayoutAlignStart, 0, 10},
        {FlexLayoutAlignEnd, 80, 90},
        {FlexLayoutAlignCenter, 40, 50},
        {FlexLayoutAlignSpaceEvenly, 26, 63},
        {FlexLayoutAlignSpaceAround, 20, 70},
        {FlexLayoutAlignSpaceBetween, 0, 90},
    };
    run([&] {
        for(const Case& c : cases) {
            SCOPED_TRACE(int(c.main));
            FlexLayout* row = flex_layout_alloc(panel(GuiDisplayIdBack).root(), FlexLayoutTypeRow);
            Widget* base = flex_layout_get_base(row);
            widget_set_size(base, 100, 40);
            Widget* first = widget_alloc(base);
            Widget* second = widget_alloc(base);
            widget_set_size(first, 10, 10);
            widget_set_size(second, 10, 4);
            flex_layout_set_align(row, c.main, FlexLayoutAlignCenter, FlexLayoutAlignEnd);
            EXPECT_EQ(coords(first).x1, c.first_x);
            EXPECT_EQ(coords(second).x1, c.second_x);
            EXPECT_EQ(coords(first).y1, 30);
            EXPECT_EQ(coords(second).y1, 33);
            flex_layout_free(row);
        }
    });
}

// The fill is `value` percent of the bar's content width and its full
// height, not clamped; what passes the bar's edge is not drawn.
TEST_F(GuiModulesWidgetsTest, ProgressBarFill) {
    struct Case {
        int32_t value;
        int32_t fill_width;
        int32_t lit_columns; // white columns on the panel (the bar has 2 pixels of padding each side)
    };
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {50, 50, 50}, {100, 100, 100}, {150, 150, 102}};
    run([&] {
        TestPanel& back = panel(GuiDisplayIdBack);
        for(const Case& c : cases) {
            SCOPED_TRACE(c.value);
            ProgressBar* bar = progress_bar_alloc(back.root());
            Widget* base = progress_bar_get_base(bar);
            widget_set_size(base, 104, 10);
            widget_set_padding(base, 2, 2, 0, 0);
            widget_set_pos(base, 10, 20);
            lv_obj_t* fill = lv_obj_get_child(&base->base, 0);
            ASSERT_NE(fill, nullptr);
            EXPECT_STREQ(lv_obj_get_class(fill)->name, "widget-progress-bar-fill");
            EXPECT_EQ(width_of(fill), 0) << "empty before the first value";
            lv_obj_set_style_bg_color(fill, lv_color_white(), LV_PART_MAIN);
            lv_obj_set_style_bg_opa(fill, LV_OPA_COVER, LV_PART_MAIN);
            progress_bar_set_value(bar, c.value);
            const lv_area_t area = coords(fill);
            EXPECT_EQ(lv_area_get_width(&area), c.fill_width);
            EXPECT_EQ(area.x1, 12);
            EXPECT_EQ(lv_area_get_height(&area), 10);
            back.refresh();
            int lit = 0;
            for(int32_t x = 0; x < back.width; x++)
                lit += back.pixel(x, 25) == 255;
            EXPECT_EQ(lit, c.lit_columns);
            if(c.lit_columns) {
                EXPECT_EQ(back.pixel(12, 25), 255u);
            }
            progress_bar_free(bar);
            back.refresh();
        }
    });
}

// The card in the back theme: white, padding 4, rounded corners, the code's
// finder patterns in its corners; sized to the code; too much data is
// refused and the code shown before stays.
TEST_F(GuiModulesWidgetsTest, QrCodeCard) {
    run([&] {
        TestPanel& back = panel(GuiDisplayIdBack);
        lv_display_set_theme(back.display, lv_theme_back_alloc(back.display));
        QrCodeCard* card = qr_code_card_alloc(back.root());
        Widget* base = qr_code_card_get_base(card);
        lv_obj_t* qr = lv_obj_get_child(&base->base, 0);
        ASSERT_NE(qr, nullptr);
        EXPECT_EQ(lv_obj_get_child_count(&base->base), 1u);
        EXPECT_STREQ(lv_obj_get_class(&base->base)->name, "widget-qr_code");
        EXPECT_STREQ(lv_obj_get_class(qr)->name, "qr_code-qr");
        EXPECT_TRUE(lv_obj_has_class(qr, &lv_qrcode_class));
        widget_set_pos(base, 10, 6);
        qr_code_card_set_size(card, 42); // version 1: 21 modules of 2 pixels
        EXPECT_EQ(width_of(&base->base), 50);
        EXPECT_EQ(height_of(&base->base), 50);
        ASSERT_TRUE(qr_code_card_set_data(card, "vorn"));
        back.refresh();
        const struct {
            int32_t x, y;
            uint32_t level;
        } pixels[] = {
            {14, 6, 255},  // top padding
            {10, 30, 255}, // left padding
            {59, 30, 255}, // right padding
            {30, 55, 255}, // bottom padding
            {14, 10, 0},   // top-left finder: outer ring
            {16, 12, 255}, //   its light ring
            {21, 17, 0},   //   its centre
            {28, 24, 255}, //   the separator below it
            {55, 10, 0},   // top-right finder's outer corner
            {14, 51, 0},   // bottom-left finder's outer corner
            {9, 30, 0},    // outside the card
            {60, 30, 0},
        };
        for(const auto& p : pixels)
            EXPECT_EQ(back.pixel(p.x, p.y), p.level) << p.x << "," << p.y;
        EXPECT_LT(back.pixel(10, 6), 128u) << "rounded corner";
        EXPECT_LT(back.pixel(59, 55), 128u) << "rounded corner";

        EXPECT_FALSE(qr_code_card_set_data(card, std::string(214, 'x').c_str()));
        EXPECT_TRUE(qr_code_card_set_data(card, std::string(213, 'x').c_str()));
        EXPECT_EQ(width_of(&base->base), 50) << "the code scales into its size";
        qr_code_card_set_size(card, 57);
        EXPECT_EQ(width_of(&base->base), 65);
    });
}

// The label shows its own copy of the text; the caller's buffer may change.
TEST_F(GuiModulesWidgetsTest, LabelShowsItsCopyOfTheText) {
    run([&] {
        Label* label = label_alloc(panel(GuiDisplayIdBack).root());
        lv_obj_t* inner = lv_obj_get_child(&label_get_base(label)->base, 0);
        char text[] = "Loading";
        label_set_text(label, text);
        text[0] = 'X';
        EXPECT_STREQ(lv_label_get_text(inner), "Loading");
        label_set_text_fmt(label, "%d%%", 42);
        EXPECT_STREQ(lv_label_get_text(inner), "42%");
        label_set_text(label, "");
        EXPECT_STREQ(lv_label_get_text(inner), "");
        EXPECT_EQ(lv_label_get_long_mode(inner), LV_LABEL_LONG_WRAP);
        EXPECT_FALSE(lv_obj_has_flag(&label_get_base(label)->base, LV_OBJ_FLAG_SCROLLABLE));
        label_free(label);
    });
}

// Colour and opacity reach the text: white text at full opacity lights the
// panel, at opacity 0 nothing is drawn.
TEST_F(GuiModulesWidgetsTest, LabelTextColour) {
    run([&] {
        TestPanel& front = panel(GuiDisplayIdFront);
        for(uint32_t argb : {0xFFFF0000u, 0x00FF0000u}) {
            SCOPED_TRACE(argb);
            Label* label = label_alloc(front.root());
            label_set_font(label, "/ext/apps_assets/shared/fonts/nolt_regular_9.font");
            label_set_text(label, "HH");
            Color color;
            memcpy(&color, &argb, sizeof color);
            label_set_text_color(label, color);
            front.refresh();
            std::map<uint32_t, int> colours;
            for(int32_t y = 0; y < front.height; y++)
                for(int32_t x = 0; x < front.width; x++)
                    colours[front.pixel(x, y)]++;
            if(argb >> 24) {
                EXPECT_GT(colours[0xFF0000], 0);
            } else {
                EXPECT_EQ(colours.size(), 1u) << "only black";
            }
            label_free(label);
            front.refresh();
        }
    });
}

// A label holds one reference to its font: changing the font gives the old
// one back, and deleting the label (itself or with an ancestor) gives back
// the last one, so the file font becomes evictable.
TEST_F(GuiModulesWidgetsTest, LabelGivesItsFontBack) {
    const std::string bytes = read_host_file(APPS_ASSETS_DIR "/shared/fonts/nolt_bold_10.font");
    ASSERT_FALSE(bytes.empty());
    files_ = {{"/ext/a.font", bytes}, {"/ext/b.font", bytes}};
    run([&] {
        auto references = [&](const char* path) -> long {
            const ptrdiff_t i = stbds_shgeti(registry_->loaded_fonts, path);
            return i < 0 ? -1 : long(registry_->loaded_fonts[i].value.references);
        };
        Label* label = label_alloc(panel(GuiDisplayIdBack).root());
        label_set_font(label, "/ext/a.font");
        EXPECT_EQ(references("/ext/a.font"), 1);
        label_set_font(label, "/ext/b.font");
        EXPECT_EQ(references("/ext/a.font"), 0);
        EXPECT_EQ(references("/ext/b.font"), 1);
        label_free(label);
        EXPECT_EQ(references("/ext/b.font"), 0);

        // Two labels under a widget deleted as a whole.
        Widget* parent = widget_alloc(panel(GuiDisplayIdBack).root());
        label_set_font(label_alloc(parent), "/ext/a.font");
        label_set_font(label_alloc(parent), "/ext/a.font");
        EXPECT_EQ(references("/ext/a.font"), 2);
        widget_free(parent);
        EXPECT_EQ(references("/ext/a.font"), 0);

        // A font that cannot be loaded: the registry's fallback, and nothing
        // to give back for it beyond what the registry counts.
        Label* missing = label_alloc(panel(GuiDisplayIdBack).root());
        label_set_font(missing, "/ext/none.font");
        lv_obj_t* inner = lv_obj_get_child(&label_get_base(missing)->base, 0);
        EXPECT_EQ(lv_obj_get_style_text_font(inner, LV_PART_MAIN), &lv_font_nolt_regular_5);
        label_free(missing);
    });
}

// The inner label is sized to its text while the label is; given a width,
// or grown by a flex layout, the text fills and wraps to it.
TEST_F(GuiModulesWidgetsTest, LabelSizeFollowsTheWidget) {
    run([&] {
        Widget* root = panel(GuiDisplayIdBack).root();
        const char* text = "two words";
        const char* font = "/ext/apps_assets/shared/fonts/nolt_regular_7.font";

        Label* content = label_alloc(root);
        label_set_font(content, font);
        label_set_text(content, text);
        const lv_area_t own = coords(label_get_base(content));
        const lv_area_t inner = coords(lv_obj_get_child(&label_get_base(content)->base, 0));
        EXPECT_EQ(inner, own);
        EXPECT_EQ(lv_area_get_width(&own), lv_text_get_width(text, uint32_t(strlen(text)), &lv_font_nolt_regular_7, 0));
        const int32_t one_line = lv_area_get_height(&own);

        Label* narrow = label_alloc(root);
        label_set_font(narrow, font);
        label_set_text(narrow, text);
        widget_set_width(label_get_base(narrow), lv_text_get_width("words", 5, &lv_font_nolt_regular_7, 0));
        lv_obj_t* narrow_inner = lv_obj_get_child(&label_get_base(narrow)->base, 0);
        EXPECT_EQ(width_of(narrow_inner), width_of(&label_get_base(narrow)->base));
        EXPECT_EQ(height_of(narrow_inner), 2 * one_line) << "wrapped";

        FlexLayout* row = flex_layout_alloc(root, FlexLayoutTypeRow);
        Label* grown = label_alloc(flex_layout_get_base(row));
        label_set_text(grown, text);
        flex_layout_set_child_widget_grow(row, label_get_base(grown), 1);
        lv_obj_t* grown_inner = lv_obj_get_child(&label_get_base(grown)->base, 0);
        EXPECT_EQ(width_of(grown_inner), 160);
    });
}

// An image file in the library's format: 2 x 1 RGB888, red then blue.
std::string tiny_image() {
    const uint8_t header[12] = {0x19, LV_COLOR_FORMAT_RGB888, 0, 0, 2, 0, 1, 0, 6, 0, 0, 0};
    const uint8_t pixels[6] = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
    return std::string(reinterpret_cast<const char*>(header), 12) +
           std::string(reinterpret_cast<const char*>(pixels), 6);
}

// Magenta where the load-error image has a pixel: the frame and both
// diagonals of a 9 x 9 square, at (x0, y0) on the front panel.
void expect_load_error_image(const TestPanel& front, int32_t x0, int32_t y0) {
    for(int32_t y = 0; y < 9; y++)
        for(int32_t x = 0; x < 9; x++) {
            const bool on = x == 0 || y == 0 || x == 8 || y == 8 || x == y || x == 8 - y;
            EXPECT_EQ(front.pixel(x0 + x, y0 + y), on ? 0xFF00FFu : 0u) << "at " << x << "," << y;
        }
}

// A source that cannot be shown gives false and the load-error image;
// a good one true and itself, replacing the load-error image.
TEST_F(GuiModulesWidgetsTest, ImageSourcesAndTheLoadErrorImage) {
    files_ = {{"/pic.image", tiny_image()}, {"/bad.image", "not an image"}};
    static const uint8_t kWrongMagic[12] = {};
    static const lv_image_dsc_t kBadDsc = {{0, LV_COLOR_FORMAT_RGB888, 0, 1, 1, 3, 0}, 12, kWrongMagic};
    run([&] {
        TestPanel& front = panel(GuiDisplayIdFront);
        Image* image = image_alloc(front.root());
        Widget* base = image_get_base(image);
        widget_set_pos(base, 3, 2);
        lv_obj_t* inner = lv_obj_get_child(&base->base, 0);
        struct Step {
            const char* name;
            std::function<bool()> set;
            bool result;
        };
        const Step steps[] = {
            {"MissingFile", [&] { return image_set_source(image, "/missing.image"); }, false},
            {"GoodFile", [&] { return image_set_source(image, "/pic.image"); }, true},
            {"BadFile", [&] { return image_set_source(image, "/bad.image"); }, false},
            {"GoodDescriptor", [&] { return image_set_source_dsc(image, &I_load_error_9x9); }, true},
            {"BadDescriptor", [&] { return image_set_source_dsc(image, &kBadDsc); }, false},
        };
        for(const Step& s : steps) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(s.set(), s.result);
            front.refresh();
            if(std::string(s.name) == "GoodFile") {
                EXPECT_STREQ(static_cast<const char*>(lv_image_get_src(inner)), "/pic.image");
                EXPECT_EQ(width_of(&base->base), 2);
                EXPECT_EQ(front.pixel(3, 2), 0xFF0000u);
                EXPECT_EQ(front.pixel(4, 2), 0x0000FFu);
                EXPECT_EQ(front.pixel(5, 2), 0u);
            } else {
                EXPECT_EQ(lv_image_get_src(inner), &I_load_error_9x9);
                EXPECT_EQ(width_of(&base->base), 9);
                expect_load_error_image(front, 3, 2);
            }
        }
        image_set_opacity(image, 0);
        front.refresh();
        EXPECT_EQ(front.pixel(3, 2), 0u) << "transparent at opacity 0";
        image_free(image);
    });
}

// The built-in images' C++ sources (the load-error image, the update
// screens' icons) are what scripts/gen_images.sh makes from their pixel art.
TEST(BuiltInImagesTest, SourcesAreUpToDate) {
    const std::filesystem::path root = SOURCE_DIR;
    std::string dir = std::filesystem::path(testing::TempDir()) / "gen_images.XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::filesystem::path out = dir;
    const ToolRun run =
        run_tool((root / "scripts/gen_images.sh").string() + " --imgconv " IMGCONV_PATH " --out " + out.string());
    ASSERT_EQ(run.status, 0) << run.output;
    for(const char* source : {
            "applications/services/gui/modules/src/load_error_image.cpp",
            "applications/system/updater/update_executor/src/icons/I_error_front_8x8.cpp",
            "applications/system/updater/update_executor/src/icons/I_error_back_11x11.cpp",
            "applications/system/updater/update_executor/src/icons/I_install_back_12x12.cpp",
        }) {
        const std::filesystem::path checked_in = root / source;
        const std::string made = read_host_file((out / checked_in.filename()).string());
        EXPECT_FALSE(made.empty()) << source;
        EXPECT_EQ(read_host_file(checked_in.string()), made)
            << source << " differs from what scripts/gen_images.sh makes";
    }
    std::filesystem::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(
    Widgets,
    GuiModulesDeathTest,
    testing::Values(
        GuiMisuse{
            "FlexBoxAlignBeforeFlow",
            [](Widget* root) { flex_box_set_align(flex_box_alloc(root), FlexBoxAlignStart, FlexBoxAlignStart); }},
        GuiMisuse{"FlexBoxSpacingBeforeFlow", [](Widget* root) { flex_box_set_spacing(flex_box_alloc(root), 1); }},
        GuiMisuse{"FlexBoxFlowMax", [](Widget* root) { flex_box_set_flow(flex_box_alloc(root), FlexBoxFlowMax); }},
        GuiMisuse{
            "FlexBoxAlignMax",
            [](Widget* root) {
                FlexBox* box = flex_box_alloc(root);
                flex_box_set_flow(box, FlexBoxFlowRow);
                flex_box_set_align(box, FlexBoxAlignStart, FlexBoxAlignMax);
            }},
        GuiMisuse{"FlexLayoutTypeMax", [](Widget* root) { flex_layout_alloc(root, FlexLayoutTypeMax); }},
        GuiMisuse{
            "FlexLayoutCrossSpaceEvenly",
            [](Widget* root) {
                flex_layout_set_align(
                    flex_layout_alloc(root, FlexLayoutTypeRow),
                    FlexLayoutAlignStart,
                    FlexLayoutAlignSpaceEvenly,
                    FlexLayoutAlignStart
                );
            }},
        GuiMisuse{
            "FlexLayoutMainMax",
            [](Widget* root) {
                flex_layout_set_align(
                    flex_layout_alloc(root, FlexLayoutTypeRow),
                    FlexLayoutAlignMax,
                    FlexLayoutAlignStart,
                    FlexLayoutAlignStart
                );
            }},
        GuiMisuse{
            "FlexLayoutGrowWithoutChild",
            [](Widget* root) {
                flex_layout_set_child_widget_grow(flex_layout_alloc(root, FlexLayoutTypeRow), nullptr, 1);
            }},
        GuiMisuse{"LabelWithoutParent", [](Widget*) { label_alloc(nullptr); }},
        GuiMisuse{"LabelTextNull", [](Widget* root) { label_set_text(label_alloc(root), nullptr); }},
        GuiMisuse{"LabelFontNull", [](Widget* root) { label_set_font(label_alloc(root), nullptr); }},
        GuiMisuse{"ImagePathNull", [](Widget* root) { image_set_source(image_alloc(root), nullptr); }},
        GuiMisuse{"ProgressBarNull", [](Widget*) { progress_bar_set_value(nullptr, 1); }},
        GuiMisuse{"QrCodeCardWithoutParent", [](Widget*) { qr_code_card_alloc(nullptr); }},
        GuiMisuse{"QrCodeCardDataNull", [](Widget* root) { qr_code_card_set_data(qr_code_card_alloc(root), nullptr); }}
    ),
    gui_misuse_name
);

} // namespace
