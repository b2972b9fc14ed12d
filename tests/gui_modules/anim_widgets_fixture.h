// The graphics library with one RGB888 panel, run on the storage service
// over its RAM disk (the animation player opens the record "storage"), a
// tick advanced by hand, and animation files assembled by anim_builder.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gfx/gfx.h>
#include <gui/modules/widget.h>

#include "anim_builder.h"
#include "gfx_panel.h"

namespace anim_widgets_test {

inline uint32_t tick_ms;

struct Scene {
    Storage* storage;
    GfxPanel* panel;
    Widget* root; // the panel's active screen

    // Stores an animation file at `path` (under /ext/), making its folders.
    void store(const char* path, const std::vector<uint8_t>& bytes) const;
    // Advances the tick by `ms`, runs the due timers and redraws the panel.
    void advance(uint32_t ms) const;
    // Lays out and redraws the panel now.
    void draw() const;
};

// Runs `body` with the library started on a `width` x `height` panel.
void run_scene(int32_t width, int32_t height, const std::function<void(const Scene&)>& body);

// The colour (0xRRGGBB, opaque) of pixel (x, y) in frame `frame` of
// colourful_anim (x below 6, y below 4, frame below 4): every pixel of every
// frame differs.
inline uint32_t frame_colour(size_t x, size_t y, size_t frame) {
    return uint32_t(0x20 + 0x28 * x) << 16 | uint32_t(0x10 + 0x40 * y) << 8 | uint32_t(0x08 + 0x50 * frame);
}

// `frames` whole frames of `width` x `height` raw BGRA pixels coloured by
// frame_colour, at `fps`, with extra `sections`.
inline anim_test::AnimBuilder colourful_anim(
    uint8_t width, uint8_t height, size_t frames, uint8_t fps = 10, const std::vector<anim_test::Section>& sections = {}
) {
    anim_test::AnimBuilder anim;
    anim.width = width;
    anim.height = height;
    anim.fps = fps;
    anim.sections = sections;
    for(size_t f = 0; f < frames; f++) {
        anim_test::Frame frame;
        for(size_t y = 0; y < height; y++)
            for(size_t x = 0; x < width; x++) {
                const uint32_t c = frame_colour(x, y, f);
                frame.pixels.insert(frame.pixels.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0xFF});
            }
        anim.frames.push_back(frame);
    }
    return anim;
}

} // namespace anim_widgets_test
