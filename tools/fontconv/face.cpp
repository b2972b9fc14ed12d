/*
 * Opens a face with FreeType at one pixel size and turns code points into cropped grids of ink
 * levels. The constructor selects the size, and line_height, base_line and render all depend on
 * that selection. Each render call loads into the face's single glyph slot, so its pixels are
 * copied out before returning. FreeType failures become std::runtime_error, while a code point the
 * face lacks gives an empty optional.
 */
#include "face.h"

#include <algorithm>
#include <stdexcept>

#include "font_file.h"

namespace {

std::string ft_error(const std::string& what, FT_Error error) {
    // FreeType returns null here when it is built without error texts, so the number is shown
    // instead.
    const char* text = FT_Error_String(error);
    return what + " (" + (text ? text : "FreeType error " + std::to_string(error)) + ")";
}

// FreeType counts in 1/64 pixel, and adding 32 rounds to nearest: 100 (about 1.56 pixels) becomes
// 132 >> 6 = 2.
int round_26_6(FT_Pos value) {
    return static_cast<int>((value + 32) >> 6);
}

// One pixel of a rendered bitmap scaled to 0 .. max; row 0 is the top row.
int bitmap_pixel(const FT_Bitmap& bitmap, unsigned x, unsigned y, int max) {
    // A negative pitch means rows are stored bottom up: of 10 rows, y = 0 then reads stored row 9.
    unsigned pitch = static_cast<unsigned>(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
    unsigned row_index = bitmap.pitch < 0 ? bitmap.rows - 1 - y : y;
    const uint8_t* row = bitmap.buffer + static_cast<size_t>(row_index) * pitch;
    if(bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        return (row[x >> 3] & (0x80 >> (x & 7))) ? max : 0;
    // Rounds to the nearest level. With 256 greys and max 3, 128 gives (384 + 127) / 255 = 2,
    // while 42 gives 0, so ink that faint counts as blank when render crops.
    int levels = bitmap.num_grays - 1;
    return (row[x] * max + levels / 2) / levels;
}

} // namespace

Face::Face(const std::string& path, int size) {
    FT_Library library = nullptr;
    FT_Error error = FT_Init_FreeType(&library);
    if(error)
        throw std::runtime_error(ft_error("cannot start FreeType", error));
    // Owned at once, so a throw further down still releases it.
    library_.reset(library);
    FT_Face face = nullptr;
    error = FT_New_Face(library, path.c_str(), 0, &face);
    if(error)
        throw std::runtime_error(ft_error("cannot read the face " + path + ": missing, unreadable or not a face", error)
        );
    face_.reset(face);
    if(FT_IS_SCALABLE(face)) {
        error = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
        if(error)
            throw std::runtime_error(ft_error("cannot scale " + path + " to " + std::to_string(size) + " pixels", error)
            );
        return;
    }
    // A bitmap face: the strike whose nominal size (pixel size) or height is `size`.
    std::string sizes;
    for(int i = 0; i < face->num_fixed_sizes; i++) {
        const FT_Bitmap_Size& strike = face->available_sizes[i];
        // y_ppem is in 1/64 pixel but height is in whole pixels, so only the first is rounded. The
        // first strike that matches either way wins.
        if(round_26_6(strike.y_ppem) == size || strike.height == size) {
            error = FT_Select_Size(face, i);
            if(error)
                throw std::runtime_error(ft_error("cannot select a size of " + path, error));
            return;
        }
        sizes += (i ? ", " : "") + std::to_string(round_26_6(strike.y_ppem)) + " (height " +
                 std::to_string(strike.height) + ")";
    }
    throw std::runtime_error(path + " has no " + std::to_string(size) + "-pixel size (it has " + sizes + ")");
}

int Face::line_height() const {
    // The descender is negative below the base line, so subtracting adds it: 768 and -192 give 960
    // / 64 = 15 pixels, with a base line of 3.
    return round_26_6(face_->size->metrics.ascender - face_->size->metrics.descender);
}

int Face::base_line() const {
    return round_26_6(-face_->size->metrics.descender);
}

std::optional<Glyph> Face::render(uint32_t code_point, int bpp) {
    FT_UInt index = FT_Get_Char_Index(face_.get(), code_point);
    // Index 0 is the face's missing-glyph shape, which must not be taken for a real glyph.
    if(index == 0)
        return std::nullopt;
    FT_Int32 flags = FT_LOAD_RENDER | (bpp == 1 ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    FT_Error error = FT_Load_Glyph(face_.get(), index, flags);
    if(error)
        throw std::runtime_error(ft_error("cannot render " + code_point_name(code_point), error));
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if(bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        throw std::runtime_error("the face renders in a pixel mode other than mono or 8-bit grey");

    const int max = (1 << bpp) - 1;
    // The bounds start inside out, so the first inked pixel sets all four. If there is none, right
    // stays -1.
    int left = static_cast<int>(bitmap.width), right = -1, top = static_cast<int>(bitmap.rows), bottom = -1;
    for(unsigned y = 0; y < bitmap.rows; y++) {
        for(unsigned x = 0; x < bitmap.width; x++) {
            if(bitmap_pixel(bitmap, x, y, max)) {
                left = std::min(left, static_cast<int>(x));
                right = std::max(right, static_cast<int>(x));
                top = std::min(top, static_cast<int>(y));
                bottom = std::max(bottom, static_cast<int>(y));
            }
        }
    }

    // A glyph without ink, such as a space, still keeps its advance.
    Glyph glyph{code_point, round_26_6(slot->advance.x), 0, 0, 0, 0, {}};
    if(right < 0)
        return glyph;
    glyph.box_w = right - left + 1;
    glyph.box_h = bottom - top + 1;
    glyph.ofs_x = slot->bitmap_left + left;
    // bitmap_top is the height of the bitmap's top row above the base line. With bitmap_top 9, top
    // 1 and box_h 10 the result is -2: the box reaches two pixels below it.
    glyph.ofs_y = slot->bitmap_top - (top + glyph.box_h);
    for(int y = top; y <= bottom; y++)
        for(int x = left; x <= right; x++)
            glyph.pixels.push_back(static_cast<uint8_t>(bitmap_pixel(bitmap, x, y, max)));
    return glyph;
}
