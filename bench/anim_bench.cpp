// Decoding animation files: every frame of a 72x16 BGR888 and a 160x80
// Gray4 animation of 60 frames each (a rotating comet, as a spinner draws
// it: each frame a delta against the one before, run-length masks, raw
// pixels), read through the storage service over a RAM disk. Prints the
// wall time per frame against copying one output frame (width * height * 4
// bytes) measured in the same run, and their ratio.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anim_builder.h"
#include "storage_test_support.h"
#include <anim_file/anim_file.h>

using namespace anim_test;

namespace {

constexpr size_t kFrames = 60;
constexpr int kRounds = 20; // plays of the whole animation
constexpr int kCopies = 20000;

// Brightness 0-15 of pixel (x, y) in frame k: a comet turning about the
// centre once per 60 frames, its tail fading over half a turn in 16 steps.
uint8_t comet(size_t x, size_t y, size_t width, size_t height, size_t k) {
    const double pi = 3.14159265358979;
    const double angle = std::atan2(double(y) - height / 2.0, double(x) - width / 2.0);
    double behind = 2 * pi * double(k) / kFrames - angle;
    behind = std::fmod(std::fmod(behind, 2 * pi) + 2 * pi, 2 * pi);
    return behind > pi ? 0 : static_cast<uint8_t>(15.99 * (1 - behind / pi));
}

// Each frame's changed pixels with run-length masks; the first frame whole.
AnimBuilder comet_animation(AnimFileColorFormat format, uint8_t width, uint8_t height) {
    AnimBuilder b;
    b.color_format = format;
    b.width = width;
    b.height = height;
    b.fps = 30;
    std::vector<uint8_t> previous;
    for(size_t k = 0; k < kFrames; k++) {
        std::vector<uint8_t> image(size_t{width} * height);
        for(size_t i = 0; i < image.size(); i++) {
            const uint8_t v = comet(i % width, i / width, width, height, k);
            image[i] = format == AnimFileColorFormatGray4 ? v : static_cast<uint8_t>(v * 17);
        }
        std::vector<bool> changed(image.size(), true);
        if(k > 0)
            for(size_t i = 0; i < image.size(); i++)
                changed[i] = image[i] != previous[i];
        Frame f;
        f.mask_encoding = k == 0 ? AnimFileMaskEncodingFullyWhite : AnimFileMaskEncodingRleFirstBlack;
        if(k > 0)
            f.mask = rle_mask(changed);
        std::vector<uint8_t> values;
        for(size_t i = 0; i < image.size(); i++)
            if(changed[i])
                values.push_back(image[i]);
        if(format == AnimFileColorFormatGray4) {
            for(size_t i = 0; i < values.size(); i += 2)
                f.pixels.push_back(static_cast<uint8_t>(values[i] << 4 | (i + 1 < values.size() ? values[i + 1] : 0)));
        } else {
            for(uint8_t v : values)
                f.pixels.insert(f.pixels.end(), {uint8_t(v / 4), uint8_t(v / 2), v});
        }
        b.frames.push_back(f);
        previous = image;
    }
    return b;
}

struct Result {
    double frame_ns = 0;
    double copy_ns = 0;
    size_t file_bytes = 0;
    bool ok = true;
};

Result measure(Storage* storage, const char* path, const AnimBuilder& animation) {
    Result r;
    const std::vector<uint8_t> bytes = animation.bytes();
    r.file_bytes = bytes.size();
    storage_test::write_file(storage, path, std::string(bytes.begin(), bytes.end()));
    AnimFile* anim = anim_file_alloc(storage, path, AnimFileOptionNone);
    if(!anim) {
        r.ok = false;
        return r;
    }
    const size_t out_bytes = size_t{animation.width} * animation.height * 4;
    std::vector<uint8_t> out(out_bytes);
    anim_file_set_out_buf(anim, animation.width, animation.height, out.data());
    anim_file_set_section(anim, AnimFilePlayFlagLoop, ANIM_FILE_DEFAULT_SECTION);
    auto start = std::chrono::steady_clock::now();
    for(size_t i = 0; i < kRounds * kFrames; i++)
        r.ok = r.ok && !(anim_file_frame(anim).flags & AnimFileFrameFlagError);
    r.frame_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                 (kRounds * kFrames);
    anim_file_free(anim);

    std::vector<uint8_t> copy(out_bytes);
    start = std::chrono::steady_clock::now();
    for(int i = 0; i < kCopies; i++) {
        memcpy(copy.data(), out.data(), out_bytes);
        asm volatile("" : : "r"(copy.data()) : "memory");
    }
    r.copy_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kCopies;
    return r;
}

} // namespace

int main() {
    std::vector<uint8_t> disk = storage_test::formatted_disk();
    const struct {
        const char* name;
        const char* path;
        AnimBuilder animation;
    } cases[] = {
        {"72x16 BGR888", "/ext/front.anim", comet_animation(AnimFileColorFormatBgr888, 72, 16)},
        {"160x80 Gray4", "/ext/back.anim", comet_animation(AnimFileColorFormatGray4, 160, 80)},
    };
    bool ok = true;
    storage_test::run_with_storage(disk, [&](Storage* storage) {
        for(const auto& c : cases) {
            const Result r = measure(storage, c.path, c.animation);
            ok = ok && r.ok;
            printf(
                "anim_bench: %s, %zu frames in %zu bytes: %.0f ns per frame, copying one output frame %.0f ns, "
                "ratio %.1f%s\n",
                c.name,
                kFrames,
                r.file_bytes,
                r.frame_ns,
                r.copy_ns,
                r.frame_ns / r.copy_ns,
                r.ok ? "" : " (FRAME ERRORS)"
            );
        }
    });
    return ok ? 0 : 1;
}
