/*
 * Turns RGBA pixels into a PNG file of a chosen colour type. The pixels are first converted
 * completely in memory, with palette and alphas gathered on the way, and are refused if the type
 * cannot hold them exactly. Only then is the file opened and written through libpng, whose errors
 * jump back into the writing function so that one cleanup path serves success and failure.
 */
#include "png_fixture.h"

#include <csetjmp>
#include <cstdio>

#include <png.h>

namespace {

// The PNG rows of `type` for the RGBA pixels; false when they do not fit.
bool png_rows(
    uint32_t width,
    uint32_t height,
    const std::vector<uint8_t>& rgba,
    PngType type,
    std::vector<std::vector<png_byte>>* rows,
    std::vector<png_color>* palette,
    std::vector<png_byte>* alphas
) {
    rows->assign(height, {});
    for(uint32_t y = 0; y < height; y++) {
        std::vector<png_byte>& row = (*rows)[y];
        for(uint32_t x = 0; x < width; x++) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            const bool grey = p[0] == p[1] && p[1] == p[2];
            switch(type) {
            case PngType::Rgba8:
            case PngType::Rgba8Adam7:
                row.insert(row.end(), p, p + 4);
                break;
            case PngType::Rgb16:
                // This type is written without alpha, so a pixel that is not opaque would lose
                // information.
                if(p[3] != 255) {
                    return false;
                }
                for(int c = 0; c < 3; c++) {
                    row.insert(row.end(), {p[c], p[c]}); // v * 257, big-endian
                }
                break;
            case PngType::GreyAlpha8:
                if(!grey) {
                    return false;
                }
                row.insert(row.end(), {p[0], p[3]});
                break;
            case PngType::Grey1:
                if(!grey || p[3] != 255 || (p[0] != 0 && p[0] != 255)) {
                    return false;
                }
                // Eight pixels share a byte, leftmost in the highest bit: pixel 10 starts from the
                // byte added at pixel 8 and sets bit 7 - 2 = 5.
                if(x % 8 == 0) {
                    row.push_back(0);
                }
                row.back() |= static_cast<png_byte>((p[0] ? 1 : 0) << (7 - x % 8));
                break;
            case PngType::Palette8: {
                size_t index = 0;
                // Looks for the colour together with its alpha, so one colour with two alphas
                // takes two entries. Palette and alphas grow in step over the whole image, in
                // order of first appearance.
                while(index < palette->size() && !((*palette)[index].red == p[0] && (*palette)[index].green == p[1] &&
                                                   (*palette)[index].blue == p[2] && (*alphas)[index] == p[3])) {
                    index++;
                }
                if(index == palette->size()) {
                    // Indices are one byte, so the 257th distinct entry makes the image unfit.
                    if(index == 256) {
                        return false;
                    }
                    palette->push_back(png_color{p[0], p[1], p[2]});
                    alphas->push_back(p[3]);
                }
                row.push_back(static_cast<png_byte>(index));
                break;
            }
            }
        }
    }
    return true;
}

} // namespace

bool png_write_fixture(
    const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, PngType type
) {
    std::vector<std::vector<png_byte>> rows;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    // The size is checked first because png_rows indexes rgba without bounds checks. Both checks
    // precede fopen, so refused pixels leave an existing file untouched.
    if(rgba.size() != static_cast<size_t>(width) * height * 4 ||
       !png_rows(width, height, rgba, type, &rows, &palette, &alphas)) {
        return false;
    }
    std::vector<png_bytep> row_pointers;
    for(std::vector<png_byte>& row : rows) {
        row_pointers.push_back(row.data());
    }
    FILE* file = fopen(path.c_str(), "wb");
    if(file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    volatile bool ok = false; // set between setjmp and a possible jump back
    // A libpng error returns here a second time with a nonzero value, which skips the block and
    // reaches the cleanup with ok still false.
    if(!setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        const int depth = type == PngType::Rgb16 ? 16 : type == PngType::Grey1 ? 1 : 8;
        const bool rgba = type == PngType::Rgba8 || type == PngType::Rgba8Adam7;
        const int color_type = rgba                          ? PNG_COLOR_TYPE_RGBA
                               : type == PngType::Rgb16      ? PNG_COLOR_TYPE_RGB
                               : type == PngType::GreyAlpha8 ? PNG_COLOR_TYPE_GRAY_ALPHA
                               : type == PngType::Grey1      ? PNG_COLOR_TYPE_GRAY
                                                             : PNG_COLOR_TYPE_PALETTE;
        png_set_IHDR(
            png,
            info,
            width,
            height,
            depth,
            color_type,
            type == PngType::Rgba8Adam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT,
            PNG_FILTER_TYPE_DEFAULT
        );
        if(type == PngType::Palette8) {
            // Palette and alphas must be set before png_write_info, which writes them out ahead of
            // the image data.
            png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        }
        png_write_info(png, info);
        // Takes full rows for Adam7 too; libpng splits them into the passes itself.
        png_write_image(png, row_pointers.data());
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // fclose comes first in the condition so that the file is closed even after an error, and a
    // failure to write out buffered data counts as well.
    return fclose(file) == 0 && ok;
}
