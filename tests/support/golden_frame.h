// Golden-frame checks: a frame compared pixel by pixel (tolerance 0) with a
// PNG under tests/gfx/golden/. A missing golden fails and writes the actual
// frame as NAME.actual.png in the build tree; a mismatch also writes
// NAME.diff.png (differing pixels red over the golden's dimmed grey) and
// names the first differing pixels. GFX_GOLDEN_UPDATE=1 writes the goldens.
#pragma once

#include <png_writer/png_writer.h>

#include <gtest/gtest.h>

struct GoldenFrameView {
    PngFrameFormat format;
    uint32_t width;
    uint32_t height;
    uint32_t stride; // bytes per row; 0: packed
    const uint8_t* pixels;
};

testing::AssertionResult golden_frame_match(const char* name, const GoldenFrameView& frame);
