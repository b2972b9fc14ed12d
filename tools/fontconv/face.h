// A font face read with FreeType, rendered glyph by glyph at the font's
// bits per pixel and cropped to the inked pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

struct Glyph {
    uint32_t code_point;
    int adv_w;
    int box_w; // 0 x 0 for a glyph without ink
    int box_h;
    int ofs_x;                   // box's left edge from the pen position
    int ofs_y;                   // box's bottom edge above the base line
    std::vector<uint8_t> pixels; // box_w * box_h values, 0 .. (1 << bpp) - 1, rows top down
};

class Face {
  public:
    // Throws std::runtime_error (a one-line message) when the face cannot
    // be read or has no strike of `size` pixels.
    Face(const std::string& path, int size);

    // The face's own line height and base line (ascender + descender, descender).
    int line_height() const;
    int base_line() const;

    // Nothing when the face has no glyph for the code point.
    std::optional<Glyph> render(uint32_t code_point, int bpp);

  private:
    struct LibraryDone {
        void operator()(FT_Library library) const {
            FT_Done_FreeType(library);
        }
    };
    struct FaceDone {
        void operator()(FT_Face face) const {
            FT_Done_Face(face);
        }
    };
    // The face is released before the library.
    std::unique_ptr<FT_LibraryRec_, LibraryDone> library_;
    std::unique_ptr<FT_FaceRec_, FaceDone> face_;
};
