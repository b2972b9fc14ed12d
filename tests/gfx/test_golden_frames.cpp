// Golden frames: scenes built like the updater's screens, drawn on both
// displays and compared pixel by pixel with golden/*.png.
#include <gfx/lv_bar.h>
#include <gfx/lv_canvas.h>
#include <gfx/lv_font_builtin.h>
#include <gfx/lv_image.h>
#include <gfx/lv_label.h>

#include <golden_frame.h>

#include <string>

#include "gfx_fixture.h"
#include "gfx_scenes.h"

namespace {

// Builds small scenes on a front and a back display, redraws them, and compares each frame buffer
// with a stored picture. A test places objects through the helpers here and the box helper, which
// it also calls directly, then ends with expect_frames, which redraws and wraps each panel's
// buffer in a view for the comparison. The picture name is the scene name plus the side, so
// renaming a scene means renaming its pictures. Scenes shared by both displays loop over the two
// panels and multiply their geometry by scale.
class GfxGoldenFrames : public GfxDisplaysTest {
  protected:
    // Refreshes both displays and compares each that the scene drew on
    // with NAME_front / NAME_back.
    void expect_frames(const std::string& name, bool on_front, bool on_back) {
        // Creating or changing objects does not draw them at once, so the redraw has to come
        // before the buffers are read; otherwise the comparison would see the previous frame. A
        // null display refreshes both.
        lv_refr_now(nullptr);
        // Both checks are EXPECTs, so a mismatch on the front display still lets the back one be
        // compared in the same run.
        if(on_front) {
            EXPECT_TRUE(golden_frame_match((name + "_front").c_str(), view(*front)));
        }
        if(on_back) {
            EXPECT_TRUE(golden_frame_match((name + "_back").c_str(), view(*back)));
        }
    }

    static GoldenFrameView view(const GfxPanel& panel) {
        // Two pixel formats are told apart: L8 is compared as grey and anything else is described
        // as RGB888. A panel in a third format would need its own case here.
        PngFrameFormat format = panel.format == LV_COLOR_FORMAT_L8 ? PngFrameFormatL8 : PngFrameFormatRgb888;
        return {format, uint32_t(panel.width), uint32_t(panel.height), panel.stride(), panel.buffer.data()};
    }

    // Geometry made for the front display, scaled up on the back one.
    static int32_t scale(const GfxPanel& panel) {
        // The 16 row limit tells the displays apart. With k = 3, a box at (10, 3) sized 30 x 10
        // becomes one at (30, 9) sized 90 x 30.
        return panel.height > 16 ? 3 : 1;
    }

    static lv_obj_t* screen(const GfxPanel& panel) {
        return lv_display_get_screen_active(panel.display);
    }

    static lv_obj_t*
    text(lv_obj_t* parent, int32_t x, int32_t y, const lv_font_t* font, uint32_t colour, const char* s) {
        // No width is set, so the label takes the size of its text. Callers that need wrapping or
        // clipping adjust the returned label.
        lv_obj_t* label = lv_label_create(parent);
        lv_obj_set_pos(label, x, y);
        lv_obj_set_style_text_font(label, font, 0);
        lv_obj_set_style_text_color(label, lv_color_hex(colour), 0);
        lv_label_set_text(label, s);
        return label;
    }

    static lv_obj_t* gradient_box(
        lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, const lv_grad_dsc_t* grad, int32_t radius
    ) {
        // Colour 0 is a placeholder for the plain fill; the gradient set next decides what is
        // seen. The descriptor is passed by pointer, so callers keep it in static storage.
        lv_obj_t* obj = box(parent, x, y, w, h, 0);
        lv_obj_set_style_bg_grad(obj, grad, 0);
        lv_obj_set_style_radius(obj, radius, 0);
        return obj;
    }

    static lv_obj_t* image(lv_obj_t* parent, int32_t x, int32_t y, const lv_image_dsc_t* src) {
        lv_obj_t* obj = lv_image_create(parent);
        lv_obj_set_pos(obj, x, y);
        lv_image_set_src(obj, src);
        return obj;
    }
};

TEST_F(GfxGoldenFrames, InstallScreenAtTheStartHalfWayAndTheEnd) {
    InstallScreen install;
    // The screen is built once and then updated, so the later frames also show whether a change
    // repaints what the previous step left behind. The order of the steps is therefore part of the
    // test.
    install_screen_build(front->display, back->display, &install);
    const struct {
        int32_t percent;
        const char* detail;
        const char* name;
    } steps[] = {
        {0, "", "install_0"},
        {42, "Writing firmware", "install_42"},
        {100, "Finishing", "install_100"},
    };
    for(const auto& step : steps) {
        install_screen_set_progress(&install, step.percent, step.detail);
        expect_frames(step.name, true, true);
    }
}

TEST_F(GfxGoldenFrames, TextsInTheBuiltInFonts) {
    text(screen(*front), 0, 0, &lv_font_nolt_regular_5, 0xFFFFFF, "Restarting device");
    text(screen(*front), 0, 7, &lv_font_nolt_regular_5, 0x666666, "Update failed 100%");
    text(screen(*back), 2, 1, &lv_font_nolt_regular_9, 0xFFFFFF, "Update completed 100%");
    text(screen(*back), 2, 15, &lv_font_nolt_regular_7, 0x888888, "HW version mismatch\n#[13-0] (x, y) {a; b}");
    text(screen(*back), 2, 40, &lv_font_nolt_regular_5, 0xAAAAAA, "The quick brown fox jumps over the lazy dog");
    lv_obj_t* wrapped = text(screen(*back), 2, 54, &lv_font_nolt_regular_7, 0xFFFFFF, "Wrapped at spaces to the width");
    // The fixed width replaces the label's natural one, which makes the text break within 110
    // pixels. Without it there would be a single line, and centring would have nothing to move.
    lv_obj_set_width(wrapped, 110);
    lv_obj_set_style_text_align(wrapped, LV_TEXT_ALIGN_CENTER, 0);
    expect_frames("texts", true, true);
}

TEST_F(GfxGoldenFrames, CyrillicText) {
    text(screen(*front), 0, 0, &lv_font_nolt_regular_5, 0xFFFFFF, "Обновление 42%");
    text(screen(*front), 0, 7, &lv_font_nolt_regular_5, 0xFFD000, "Ошибка: ЁЖЩЯ");
    text(screen(*back), 2, 2, &lv_font_nolt_regular_9, 0xFFFFFF, "Установка обновления");
    text(screen(*back), 2, 20, &lv_font_nolt_regular_7, 0xAAAAAA, "Съешь же ещё этих мягких\nфранцузских булок");
    // These letters lie outside the contiguous Unicode block from А to я (U+0410 to U+044F), for
    // example Ё at U+0401 and Ґ at U+0490, so a font covering just that block would fail here.
    text(screen(*back), 2, 50, &lv_font_nolt_regular_7, 0x888888, "Ёё Єє Іі Її Ґґ");
    expect_frames("cyrillic", true, true);
}

// Two-stop gradients in both directions, where one stop is (partly)
// transparent, over a striped background; one with rounded corners.
TEST_F(GfxGoldenFrames, GradientsWithStopOpacity) {
    // The stops at 0 and 255 span the whole box. Colour and opacity change together: half way
    // across, red is near 143 (between 255 and 32) while opacity is near 127.
    static const lv_grad_dsc_t fade_right = {
        {{lv_color_hex(0xFF2020), LV_OPA_COVER, 0}, {lv_color_hex(0x2040FF), LV_OPA_TRANSP, 255}}, 2, LV_GRAD_DIR_HOR};
    static const lv_grad_dsc_t fade_in_down = {
        {{lv_color_hex(0xFFFFFF), LV_OPA_20, 0}, {lv_color_hex(0x00FF80), LV_OPA_COVER, 255}}, 2, LV_GRAD_DIR_VER};
    // Both stops are opaque, so the stripes must not show through this one, in contrast to the
    // fading gradients.
    static const lv_grad_dsc_t grey_right = {
        {{lv_color_hex(0x000000), LV_OPA_COVER, 0}, {lv_color_hex(0xFFFFFF), LV_OPA_COVER, 255}}, 2, LV_GRAD_DIR_HOR};
    // Both stops have the same colour, so any change down the box comes from opacity alone.
    static const lv_grad_dsc_t white_fading_down = {
        {{lv_color_hex(0xFFFFFF), LV_OPA_COVER, 0}, {lv_color_hex(0xFFFFFF), LV_OPA_TRANSP, 255}}, 2, LV_GRAD_DIR_VER};
    // Stripes 4 pixels wide at a pitch of 8 give the fades two backgrounds to blend with. They are
    // created first because later siblings are drawn on top.
    for(GfxPanel* panel : {front.get(), back.get()})
        for(int32_t x = 0; x < panel->width; x += 8)
            box(screen(*panel), x, 0, 4, panel->height, 0x444444);
    gradient_box(screen(*front), 2, 1, 40, 6, &fade_right, 0);
    gradient_box(screen(*front), 2, 8, 40, 8, &fade_in_down, 3);
    gradient_box(screen(*front), 46, 1, 24, 14, &grey_right, 2);
    gradient_box(screen(*back), 4, 4, 150, 20, &grey_right, 0);
    gradient_box(screen(*back), 4, 28, 70, 48, &white_fading_down, 8);
    // A radius of 24 is half of the height of 48, so the left and right ends become full half
    // circles.
    gradient_box(screen(*back), 80, 28, 74, 48, &fade_right, 24);
    expect_frames("gradients", true, true);
}

// I1, I4 and ARGB8888 icons 1:1 with their alpha, over a background that
// shows it; an icon faded by image opacity; one recoloured.
TEST_F(GfxGoldenFrames, IconsWithPaletteAndPixelAlpha) {
    // Static because both canvases draw from this one buffer after the loop body that set them up
    // has ended.
    static uint32_t canvas_pixels[6 * 6];
    for(int i = 0; i < 36; i++)
        canvas_pixels[i] = uint32_t(i * 7) << 24 | 0x00FFA000;
    for(GfxPanel* panel : {front.get(), back.get()}) {
        lv_obj_t* bg = box(screen(*panel), 0, 0, panel->width, panel->height, 0x203060);
        image(bg, 1, 1, &gfx_icon_error_i4);
        image(bg, 11, 1, &gfx_icon_check_argb);
        image(bg, 21, 1, &gfx_icon_chip_i1);
        // Image opacity comes on top of the icon's own alpha, so its transparent pixels stay
        // transparent while the rest fades.
        lv_obj_set_style_image_opa(image(bg, 35, 1, &gfx_icon_error_i4), LV_OPA_50, 0);
        lv_obj_t* recoloured = image(bg, 45, 1, &gfx_icon_chip_i1);
        lv_obj_set_style_image_recolor(recoloured, lv_color_hex(0x00FF00), 0);
        // Full recolour opacity replaces the icon's colours by green but leaves its alpha, so the
        // shape must survive.
        lv_obj_set_style_image_recolor_opa(recoloured, LV_OPA_COVER, 0);
        lv_obj_t* canvas = lv_canvas_create(bg);
        lv_obj_set_pos(canvas, 60, 2);
        lv_canvas_set_buffer(canvas, canvas_pixels, 6, 6, LV_COLOR_FORMAT_ARGB8888);
    }
    expect_frames("icons", true, true);
}

// Children are clipped to their parent: a box sticking out of its parent
// on the top left, a label running past its parent's right edge, and a
// grandchild outside both.
TEST_F(GfxGoldenFrames, ChildrenClippedToTheirParent) {
    for(GfxPanel* panel : {front.get(), back.get()}) {
        int32_t k = scale(*panel);
        lv_obj_t* parent = box(screen(*panel), 10 * k, 3 * k, 30 * k, 10 * k, 0x444444);
        // With k = 1 this box spans -6 to 8 across and -4 to 5 down in its parent, which leaves 8
        // x 5 pixels visible. Its own child starts at (4, 1) there, and 4 x 4 pixels of it remain.
        lv_obj_t* child = box(parent, -6 * k, -4 * k, 14 * k, 9 * k, 0xFF8000);
        box(child, 10 * k, 5 * k, 10 * k, 10 * k, 0x00FFFF);
        lv_obj_t* label = text(parent, 18 * k, 1 * k, &lv_font_nolt_regular_5, 0xFFFFFF, "clipped text");
        // Clip mode prevents wrapping. Starting at 18 in a parent 30 wide leaves 12 pixels, or 36
        // on the back display, before the text is cut.
        lv_label_set_long_mode(label, LV_LABEL_LONG_CLIP);
        box(screen(*panel), panel->width - 27 * k, -3 * k, 30 * k, 6 * k, 0x80FF80); // past the screen's edges
    }
    expect_frames("clipping", true, true);
}

// The four layers: bottom, active screen, top and system, each drawn over
// the one before; a half transparent object fades its children with it.
TEST_F(GfxGoldenFrames, FourLayersAndObjectOpacity) {
    for(GfxPanel* panel : {front.get(), back.get()}) {
        lv_display_t* d = panel->display;
        int32_t k = scale(*panel);
        box(lv_display_get_layer_bottom(d), 0, 0, panel->width, panel->height, 0x102040);
        text(screen(*panel), 1, 0, &lv_font_nolt_regular_5, 0xFFFFFF, "active screen");
        lv_obj_t* top = box(lv_display_get_layer_top(d), 20 * k, 4 * k, 30 * k, 10 * k, 0xC02020);
        // Opacity applies to the object with its children, so the white box inside must come out
        // half transparent without a style of its own.
        lv_obj_set_style_opa(top, LV_OPA_50, 0);
        box(top, 4 * k, 2 * k, 10 * k, 5 * k, 0xFFFFFF);
        box(lv_display_get_layer_sys(d), panel->width - 4 * k, panel->height - 4 * k, 4 * k, 4 * k, 0xFFFF00);
    }
    expect_frames("layers", true, true);
}

// Additive blending: boxes and text adding their colour to what is below,
// saturating at white.
TEST_F(GfxGoldenFrames, AdditiveBlending) {
    for(GfxPanel* panel : {front.get(), back.get()}) {
        int32_t k = scale(*panel);
        box(screen(*panel), 2 * k, 2 * k, 30 * k, 10 * k, 0x804020);
        lv_obj_t* added = box(screen(*panel), 16 * k, 5 * k, 30 * k, 10 * k, 0x6060C0);
        lv_obj_set_style_blend_mode(added, LV_BLEND_MODE_ADDITIVE, 0);
        // The text lies on the second box, where 0x808080 + 0x6060C0 gives 0xE0E0FF: blue would
        // reach 0x140 and stops at 0xFF. Where the two boxes overlap, 0x804020 + 0x6060C0 =
        // 0xE0A0E0 stays below the limit.
        lv_obj_t* label = text(screen(*panel), 34 * k, 6 * k, &lv_font_nolt_regular_5, 0x808080, "add");
        lv_obj_set_style_blend_mode(label, LV_BLEND_MODE_ADDITIVE, 0);
    }
    expect_frames("additive", true, true);
}

} // namespace
