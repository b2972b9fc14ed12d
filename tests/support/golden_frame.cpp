/*
 * Compares a frame with a stored PNG byte for byte and turns a difference into a GoogleTest
 * failure that names files to look at. With the update variable set to 1, the frame is written as
 * the new golden and nothing is compared. Otherwise the golden is loaded in the frame's own pixel
 * format, then sizes are checked, then pixels. Each failure writes the actual frame through one
 * helper, whose text goes straight into the message.
 */
#include "golden_frame.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kReportedPixels = 8;

std::string golden_path(const char* name) {
    return std::string(GOLDEN_FRAME_DIR) + "/" + name + ".png";
}

// The folder is created on each call because the caller writes to the returned path straight away;
// an existing folder is no error.
std::string actual_path(const char* name, const char* suffix) {
    std::filesystem::create_directories(GOLDEN_ACTUAL_DIR);
    return std::string(GOLDEN_ACTUAL_DIR) + "/" + name + suffix;
}

// Returns a message fragment, not a status. Both forms start with a space, so callers append it
// directly after a word or a colon.
std::string
write(const std::string& path, PngFrameFormat format, uint32_t w, uint32_t h, uint32_t stride, const uint8_t* px) {
    char error[256];
    if(!png_frame_write(path.c_str(), format, w, h, stride, px, error, sizeof(error)))
        return std::string(" (could not write it: ") + error + ")";
    return " " + path;
}

// RGB pixels are stored blue first, so the bytes 00 80 FF print as "#FF8000".
std::string pixel_text(PngFrameFormat format, const uint8_t* px) {
    char text[16];
    if(format == PngFrameFormatRgb888)
        snprintf(text, sizeof(text), "#%02X%02X%02X", px[2], px[1], px[0]);
    else
        snprintf(text, sizeof(text), "0x%02X", px[0]);
    return text;
}

} // namespace

testing::AssertionResult golden_frame_match(const char* name, const GoldenFrameView& frame) {
    uint32_t bpp = png_frame_format_bpp(frame.format);
    uint32_t stride = frame.stride ? frame.stride : frame.width * bpp;
    std::string golden = golden_path(name);
    const char* update = getenv("GFX_GOLDEN_UPDATE");
    if(update && strcmp(update, "1") == 0) {
        std::string written = write(golden, frame.format, frame.width, frame.height, stride, frame.pixels);
        std::cout << "golden written:" << written << "\n";
        return testing::AssertionSuccess();
    }

    PngFrame expected;
    char error[256];
    if(!png_frame_read(golden.c_str(), frame.format, &expected, error, sizeof(error))) {
        std::string actual =
            write(actual_path(name, ".actual.png"), frame.format, frame.width, frame.height, stride, frame.pixels);
        return testing::AssertionFailure() << "no usable golden frame: " << error << "; the actual frame is" << actual;
    }
    // The struct itself is on the stack; the deleter releases what the read put into it, on each
    // return below.
    std::unique_ptr<PngFrame, void (*)(PngFrame*)> owner(&expected, png_frame_free);
    // The loop below indexes the golden by the frame's width and height, so unequal sizes must end
    // here.
    if(expected.width != frame.width || expected.height != frame.height) {
        std::string actual =
            write(actual_path(name, ".actual.png"), frame.format, frame.width, frame.height, stride, frame.pixels);
        return testing::AssertionFailure()
               << golden << " is " << expected.width << " x " << expected.height << ", the frame " << frame.width
               << " x " << frame.height << "; the actual frame is" << actual;
    }

    // The difference image: RGB, differing pixels red, the rest the golden's
    // luminance at a third of its brightness.
    std::vector<uint8_t> diff(size_t(frame.width) * frame.height * 3);
    std::string report;
    uint32_t differing = 0;
    for(uint32_t y = 0; y < frame.height; y++) {
        for(uint32_t x = 0; x < frame.width; x++) {
            // Golden rows are packed while the frame's may be padded: at width 10, 3 bytes per
            // pixel and stride 32, row 1 starts at byte 30 here and at byte 32 in the frame.
            const uint8_t* want = expected.pixels + (size_t(y) * frame.width + x) * bpp;
            const uint8_t* got = frame.pixels + size_t(y) * stride + size_t(x) * bpp;
            uint8_t* out = &diff[(size_t(y) * frame.width + x) * 3];
            if(memcmp(want, got, bpp) != 0) {
                if(differing < kReportedPixels)
                    report += "\n  (" + std::to_string(x) + ", " + std::to_string(y) + "): golden " +
                              pixel_text(frame.format, want) + ", actual " + pixel_text(frame.format, got);
                differing++;
                out[0] = 0;
                out[1] = 0;
                out[2] = 0xFF;
            } else {
                // The weights add up to 256, so white becomes 255 / 3 = 85.
                uint8_t grey =
                    uint8_t(bpp == 3 ? (77 * want[2] + 150 * want[1] + 29 * want[0]) / 256 / 3 : want[0] / 3);
                memset(out, grey, 3);
            }
        }
    }
    if(differing == 0)
        return testing::AssertionSuccess();
    std::string actual =
        write(actual_path(name, ".actual.png"), frame.format, frame.width, frame.height, stride, frame.pixels);
    std::string diff_file =
        write(actual_path(name, ".diff.png"), PngFrameFormatRgb888, frame.width, frame.height, 0, diff.data());
    return testing::AssertionFailure() << golden << ": " << differing << " pixels differ" << report
                                       << "\n  actual frame:" << actual << "\n  difference:" << diff_file;
}
