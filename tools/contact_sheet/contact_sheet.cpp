/*
 * Builds one labelled sheet from a folder of numbered PNG files. contact_sheet_make drives the
 * work: list_pictures gathers and sorts the names, each file is decoded and kept as a Tile unless
 * its pixels equal those of a kept tile, and the grid is sized from the tiles left. put_half and
 * put_label then draw into the one RGB888 buffer, which png_frame_write saves at the end. Neither
 * helper checks its position, so the buffer must already be sized for the whole grid.
 */
#include "contact_sheet.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gfx/lv_draw.h>
#include <gfx/lv_font_builtin.h>
#include <png_writer/png_writer.h>

#define CONTACT_SHEET_GAP 8      /* between tiles and around them */
#define CONTACT_SHEET_LABEL_H 16 /* the time label's strip below a tile */
// This and the text colour have three equal bytes, so channel order cannot show. The background
// loop stores the lowest byte first, which would matter for a colour with unequal bytes.
#define CONTACT_SHEET_BACKGROUND 0x303030u
#define CONTACT_SHEET_TEXT 0xFFFFFFu

namespace {

// Holds only the time and the path, so the folder can be sorted before a picture is decoded.
struct Picture {
    uint64_t ms;
    std::string path;
};

struct Tile {
    uint64_t ms;
    std::vector<uint8_t> pixels; /* the picture as read, RGB888 */
};

/* The numbered pictures of `dir`, earliest first. */
bool list_pictures(const char* dir, std::vector<Picture>* pictures, std::string* error) {
    DIR* folder = opendir(dir);
    if(!folder) {
        *error = std::string("cannot open folder ") + dir;
        return false;
    }
    while(const dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        size_t digits = name.find_first_not_of("0123456789");
        // The test for npos must come before substr, which throws for a position past the end.
        // Names of 19 or more digits are skipped, which keeps stoull within 64 bits.
        if(digits == 0 || digits == std::string::npos || name.substr(digits) != ".png" || digits > 18) {
            continue;
        }
        pictures->push_back({std::stoull(name.substr(0, digits)), std::string(dir) + "/" + name});
    }
    closedir(folder);
    // Sorted by number, since by name 1000.png would come before 200.png. The order also decides
    // which of several equal pictures is kept.
    std::sort(pictures->begin(), pictures->end(), [](const Picture& a, const Picture& b) { return a.ms < b.ms; });
    if(pictures->empty()) {
        *error = std::string("no numbered pictures in ") + dir;
        return false;
    }
    return true;
}

/* `tile` halved (each 2 x 2 block averaged) into the sheet at (x, y). */
void put_half(
    std::vector<uint8_t>* sheet,
    uint32_t sheet_w,
    const Tile& tile,
    uint32_t w,
    uint32_t x,
    uint32_t y,
    uint32_t half_w,
    uint32_t half_h
) {
    // Source rows are w pixels long, not 2 * half_w: with w = 5 and half_w = 2, columns 0 to 3 are
    // read and the last is dropped. The + 2 rounds to nearest, so a sum of 7 gives 2, not 1.
    for(uint32_t row = 0; row < half_h; row++) {
        for(uint32_t col = 0; col < half_w; col++) {
            for(uint32_t c = 0; c < 3; c++) {
                uint32_t sum = 0;
                for(uint32_t dy = 0; dy < 2; dy++) {
                    for(uint32_t dx = 0; dx < 2; dx++) {
                        sum += tile.pixels[((2 * row + dy) * w + 2 * col + dx) * 3 + c];
                    }
                }
                (*sheet)[((y + row) * sheet_w + x + col) * 3 + c] = static_cast<uint8_t>((sum + 2) / 4);
            }
        }
    }
}

/* "12.345 s" centred in the strip from (x, y), w wide. */
void put_label(
    std::vector<uint8_t>* sheet, uint32_t sheet_w, uint32_t sheet_h, uint64_t ms, int32_t x, int32_t y, int32_t w
) {
    char text[32];
    // The %03 keeps leading zeros: 12005 ms becomes "12.005 s".
    snprintf(text, sizeof(text), "%llu.%03llu s", (unsigned long long)(ms / 1000u), (unsigned long long)(ms % 1000u));
    // The layer draws straight into the sheet's own memory, so nothing has to be copied back.
    // Areas include their last pixel, hence each - 1.
    lv_layer_t layer = {};
    layer.buf = sheet->data();
    layer.color_format = LV_COLOR_FORMAT_RGB888;
    layer.stride = sheet_w * 3;
    lv_area_set(&layer.buf_area, 0, 0, static_cast<int32_t>(sheet_w) - 1, static_cast<int32_t>(sheet_h) - 1);
    layer.clip_area = layer.buf_area;
    layer.opa = LV_OPA_COVER;
    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    dsc.font = &lv_font_nolt_regular_9;
    dsc.color = lv_color_hex(CONTACT_SHEET_TEXT);
    dsc.align = LV_TEXT_ALIGN_CENTER;
    int32_t top = y + (CONTACT_SHEET_LABEL_H - lv_font_get_line_height(dsc.font)) / 2;
    lv_area_t coords;
    lv_area_set(&coords, x, top, x + w - 1, y + CONTACT_SHEET_LABEL_H - 1);
    lv_draw_label(&layer, &dsc, &coords, text);
}

} // namespace

bool contact_sheet_make(
    const char* dir, const char* out_path, uint32_t columns, ContactSheetInfo* info, char* error, size_t error_size
) {
    std::string why;
    std::vector<Picture> pictures;
    std::vector<Tile> tiles;
    uint32_t w = 0;
    uint32_t h = 0;
    // With zero columns the folder is not read at all, and the reason is set just below.
    bool ok = columns > 0 && list_pictures(dir, &pictures, &why);
    if(columns == 0) {
        why = "columns must be at least 1";
    }
    for(size_t i = 0; ok && i < pictures.size(); i++) {
        PngFrame frame = {};
        char png_error[128] = "";
        if(!png_frame_read(pictures[i].path.c_str(), PngFrameFormatRgb888, &frame, png_error, sizeof(png_error))) {
            why = pictures[i].path + ": " + png_error;
            ok = false;
            break;
        }
        // The first picture sets the size for all others. A side under 2 pixels would halve to
        // nothing.
        if(i == 0) {
            w = frame.width;
            h = frame.height;
        }
        if(frame.width != w || frame.height != h || w < 2 || h < 2) {
            why = pictures[i].path + " is " + std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                  ", the first picture " + std::to_string(w) + " x " + std::to_string(h);
            ok = false;
        } else {
            std::vector<uint8_t> pixels(frame.pixels, frame.pixels + static_cast<size_t>(w) * h * 3);
            // Compared with every kept tile, not just the last: pictures A, B, A give the two
            // tiles A and B, with A labelled by its earlier time.
            bool seen = std::any_of(tiles.begin(), tiles.end(), [&](const Tile& t) { return t.pixels == pixels; });
            if(!seen) {
                tiles.push_back({pictures[i].ms, std::move(pixels)});
            }
        }
        // Runs after a size mismatch as well as after a copy. A failed read has already left the
        // loop.
        png_frame_free(&frame);
    }
    if(!ok) {
        snprintf(error, error_size, "%s", why.c_str());
        return false;
    }

    uint32_t half_w = w / 2;
    uint32_t half_h = h / 2;
    uint32_t count = static_cast<uint32_t>(tiles.size());
    // There is at least one tile here, so cols is not zero in the division below. Seven tiles at 6
    // columns give (7 + 5) / 6 = 2 rows, while three tiles give a sheet only 3 wide.
    uint32_t cols = std::min(columns, count);
    uint32_t rows = (count + cols - 1) / cols;
    uint32_t cell_w = half_w + CONTACT_SHEET_GAP;
    uint32_t cell_h = half_h + CONTACT_SHEET_LABEL_H + CONTACT_SHEET_GAP;
    // Each cell carries the gap after it, and the extra one is the left margin: 3 columns of
    // 160-pixel halves give 8 + 3 * 168 = 512.
    uint32_t sheet_w = CONTACT_SHEET_GAP + cols * cell_w;
    uint32_t sheet_h = CONTACT_SHEET_GAP + rows * cell_h;
    std::vector<uint8_t> sheet(static_cast<size_t>(sheet_w) * sheet_h * 3);
    for(size_t i = 0; i < sheet.size(); i++) {
        sheet[i] = static_cast<uint8_t>(CONTACT_SHEET_BACKGROUND >> (8 * (i % 3)));
    }
    for(uint32_t i = 0; i < count; i++) {
        uint32_t x = CONTACT_SHEET_GAP + (i % cols) * cell_w;
        uint32_t y = CONTACT_SHEET_GAP + (i / cols) * cell_h;
        put_half(&sheet, sheet_w, tiles[i], w, x, y, half_w, half_h);
        put_label(
            &sheet,
            sheet_w,
            sheet_h,
            tiles[i].ms,
            static_cast<int32_t>(x),
            static_cast<int32_t>(y + half_h),
            static_cast<int32_t>(half_w)
        );
    }
    if(!png_frame_write(out_path, PngFrameFormatRgb888, sheet_w, sheet_h, 0, sheet.data(), error, error_size)) {
        return false;
    }
    if(info) {
        *info = {static_cast<uint32_t>(pictures.size()), count, sheet_w, sheet_h};
    }
    return true;
}
