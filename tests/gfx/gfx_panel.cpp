/*
 * Runs a display straight over the test's own frame buffer. The constructor hands that buffer to
 * the library in direct mode and stores the panel as the display's user data, which is how the
 * flush callback finds it again to record each call. pixel() then reads the result out of the same
 * bytes.
 */
#include "gfx_panel.h"

namespace {

void flush(lv_display_t* display, const lv_area_t* area, uint8_t* px_map) {
    GfxPanel* panel = static_cast<GfxPanel*>(lv_display_get_user_data(display));
    panel->flushes++;
    panel->flushed_area = *area;
    panel->flushed_map = px_map;
    if(!panel->hold_flush)
        lv_display_flush_ready(display);
}

} // namespace

GfxPanel::GfxPanel(int32_t width_, int32_t height_, lv_color_format_t format_)
    : display(lv_display_create(width_, height_)), width(width_), height(height_), format(format_),
      buffer(size_t(width_) * height_ * (lv_color_format_get_bpp(format_) / 8)) {
    lv_display_set_user_data(display, this);
    lv_display_set_color_format(display, format);
    lv_display_set_flush_cb(display, flush);
    lv_display_set_buffers(display, buffer.data(), nullptr, uint32_t(buffer.size()), LV_DISPLAY_RENDER_MODE_DIRECT);
}

GfxPanel::~GfxPanel() {
    lv_display_delete(display);
}

uint32_t GfxPanel::stride() const {
    return uint32_t(width) * (lv_color_format_get_bpp(format) / 8);
}

uint32_t GfxPanel::pixel(int32_t x, int32_t y) const {
    const uint8_t* p = &buffer[size_t(y) * stride() + size_t(x) * (lv_color_format_get_bpp(format) / 8)];
    // RGB888 pixels lie blue first, so the bytes FF 80 00 give 0x0080FF.
    return format == LV_COLOR_FORMAT_L8 ? p[0] : uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
