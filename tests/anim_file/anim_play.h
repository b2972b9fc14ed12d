// Playing an animation file through the reader, on the storage service over
// its RAM-disk back-end: the output after every frame step, the section
// requests' results and the reader's log lines. Shared by the reader's tests
// and animconv's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <anim_file/anim_file.h>

namespace anim_test {

constexpr uint32_t kUntouched = 0x11111111u; // the output before the first frame

// A frame step, or a section request when `section` is given.
struct Action {
    const char* section = nullptr;
    unsigned flags = AnimFilePlayFlagNone;
};

struct Step {
    unsigned flags;
    size_t index;
    std::vector<uint32_t> out;
};

struct Played {
    bool opened = false;
    AnimFileInfo info{};
    std::vector<bool> requests; // set_section's results in order
    std::vector<Step> steps;
    std::vector<std::string> log; // the AnimFile lines
};

struct Output {
    AnimFileOption option = AnimFileOptionNone;
    size_t width = 0; // 0: the file's
    size_t height = 0;
    std::optional<std::pair<float, float>> offset;
};

// Stores `file`, opens it and carries out `script` (frame steps when empty
// of requests); `frames` steps are appended after the script.
Played
play(const std::vector<uint8_t>& file, size_t frames, const std::vector<Action>& script = {}, Output output = {});

} // namespace anim_test
