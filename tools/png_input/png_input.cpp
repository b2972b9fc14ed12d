#include "png_input.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

namespace {

struct ReadState {
    char message[200];
};

void on_png_error(png_structp png, png_const_charp message) {
    ReadState* state = static_cast<ReadState*>(png_get_error_ptr(png));
    snprintf(state->message, sizeof(state->message), "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// The libpng part, apart so that the caller's clean-up after it lies
// outside the reach of the jump back from libpng. `rows` and `failure` are
// the caller's, so a jump skips no destructor.
void read_with_libpng(
    png_structp png,
    png_infop info,
    FILE* file,
    const ReadState& state,
    const std::string& path,
    uint32_t max_side,
    RgbaImage* image,
    std::vector<png_bytep>& rows,
    std::string& failure
) {
    if(setjmp(png_jmpbuf(png))) {
        failure = path + ": bad PNG: " + state.message;
    } else {
        png_init_io(png, file);
        png_set_sig_bytes(png, 8); // the caller read the signature
        png_read_info(png, info);
        const png_uint_32 width = png_get_image_width(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        if(width > max_side || height > max_side) {
            failure = path + ": " + std::to_string(width) + "x" + std::to_string(height) + " is larger than " +
                      std::to_string(max_side) + "x" + std::to_string(max_side);
        } else {
            // Palette, grey and 16-bit images become 8-bit RGBA; tRNS becomes alpha.
            png_set_expand(png);
            png_set_strip_16(png);
            png_set_gray_to_rgb(png);
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
            png_set_interlace_handling(png);
            png_read_update_info(png, info);
            image->width = width;
            image->height = height;
            image->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
            rows.resize(height);
            for(png_uint_32 y = 0; y < height; y++) {
                rows[y] = image->pixels.data() + static_cast<size_t>(y) * width * 4;
            }
            png_read_image(png, rows.data());
            png_read_end(png, nullptr);
        }
    }
}

} // namespace

std::string png_read_rgba(const std::string& path, uint32_t max_side, RgbaImage* image) {
    FILE* file = fopen(path.c_str(), "rb");
    if(file == nullptr) {
        return "cannot open " + path + ": " + strerror(errno);
    }
    png_byte signature[8];
    if(fread(signature, 1, sizeof(signature), file) != sizeof(signature) ||
       png_sig_cmp(signature, 0, sizeof(signature)) != 0) {
        fclose(file);
        return path + " is not a PNG file";
    }
    // Declared before setjmp: a jump back from libpng skips no destructor.
    ReadState state = {};
    std::string failure;
    std::vector<png_bytep> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if(info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        fclose(file);
        return "out of memory reading " + path;
    }
    read_with_libpng(png, info, file, state, path, max_side, image, rows, failure);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    return failure;
}
