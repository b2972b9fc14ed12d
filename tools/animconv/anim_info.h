// Listing an animation file: header, sections and each frame's encodings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The listing of `file`, or, when its layout is broken, an empty listing
// and the reason in `failure`.
std::string anim_info(const std::vector<uint8_t>& file, std::string* failure);
