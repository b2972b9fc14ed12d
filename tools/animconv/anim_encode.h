// Encoding PNG frames into an animation file: frame deltas, change masks
// and the pixel encodings, each frame's smallest choice by default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <anim_file/anim_file_format.h>

#include "png_input.h"

// A choice per frame: one encoding for every frame, or the smallest.
enum class PixelChoice { Raw, Rle, QoiLike, Smallest };
enum class MaskChoice { RleFirstBlack, RleFirstWhite, Bitmap, Smallest };

struct AnimSection {
    std::string name;
    uint32_t start = 0;
    uint32_t end = 0; // inclusive
};

struct AnimEncodeOptions {
    AnimFileColorFormat format = AnimFileColorFormatBgra8888;
    PixelChoice pixels = PixelChoice::Smallest;
    MaskChoice mask = MaskChoice::Smallest;
    uint8_t fps = 12;
    std::vector<AnimSection> sections; // besides "default", which comes first
};

// The whole file of `frames` (all of one size, at most 255 x 255). Empty on
// success, else a one-line reason.
std::string
anim_encode(const std::vector<RgbaImage>& frames, const AnimEncodeOptions& options, std::vector<uint8_t>* file);
