// A display of the graphics library over a frame buffer held by the test,
// with a flush callback that counts the flushes and keeps what it was given.
#pragma once

#include <gfx/gfx.h>

#include <cstdint>
#include <vector>

class GfxPanel {
  public:
    GfxPanel(int32_t width, int32_t height, lv_color_format_t format);
    ~GfxPanel();
    GfxPanel(const GfxPanel&) = delete;
    GfxPanel& operator=(const GfxPanel&) = delete;

    lv_display_t* display;
    int32_t width;
    int32_t height;
    lv_color_format_t format;
    std::vector<uint8_t> buffer;
    // What the flushes saw.
    int flushes = 0;
    lv_area_t flushed_area = {};
    const uint8_t* flushed_map = nullptr;
    // Leaves the flush pending (no lv_display_flush_ready) while set.
    bool hold_flush = false;

    uint32_t stride() const;
    // The pixel at (x, y): 0xRRGGBB on RGB888, the luminance on L8.
    uint32_t pixel(int32_t x, int32_t y) const;
};
