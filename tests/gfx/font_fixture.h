// Shared pieces of the font tests: files served from memory through a
// drive, and fonts put together by hand from a table of advances.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime_fixture.h"
#include <gfx/lv_font.h>
#include <gfx/lv_fs.h>

namespace gfx_test {

// Drive 'M': read-only files from `files`, seeks clamped to the file's size.
struct MemoryDrive {
    std::map<std::string, std::string> files;
    lv_fs_drv_t drv;

    struct File {
        const std::string* data;
        uint32_t pos;
    };

    MemoryDrive() {
        lv_fs_drv_init(&drv);
        drv.letter = 'M';
        drv.user_data = this;
        drv.open_cb = [](lv_fs_drv_t* d, const char* path, lv_fs_mode_t) -> void* {
            auto& files = static_cast<MemoryDrive*>(d->user_data)->files;
            auto it = files.find(path);
            return it == files.end() ? nullptr : new File{&it->second, 0};
        };
        drv.close_cb = [](lv_fs_drv_t*, void* file) {
            delete static_cast<File*>(file);
            return LV_FS_RES_OK;
        };
        drv.read_cb = [](lv_fs_drv_t*, void* file, void* buf, uint32_t btr, uint32_t* br) {
            File* f = static_cast<File*>(file);
            *br = std::min<uint32_t>(btr, static_cast<uint32_t>(f->data->size()) - f->pos);
            memcpy(buf, f->data->data() + f->pos, *br);
            f->pos += *br;
            return LV_FS_RES_OK;
        };
        drv.seek_cb = [](lv_fs_drv_t*, void* file, uint32_t pos, lv_fs_whence_t whence) {
            File* f = static_cast<File*>(file);
            const uint64_t size = f->data->size();
            const uint64_t base = whence == LV_FS_SEEK_SET ? 0 : whence == LV_FS_SEEK_CUR ? f->pos : size;
            f->pos = static_cast<uint32_t>(std::min<uint64_t>(base + pos, size));
            return LV_FS_RES_OK;
        };
        drv.tell_cb = [](lv_fs_drv_t*, void* file, uint32_t* pos) {
            *pos = static_cast<File*>(file)->pos;
            return LV_FS_RES_OK;
        };
        lv_fs_drv_register(&drv);
    }
};

// A font without bitmaps from (code point, advance) pairs; runs of
// consecutive code points share a range.
struct HandFont {
    std::vector<lv_font_range_t> ranges;
    std::vector<lv_font_glyph_t> glyphs;
    lv_font_t font{};

    HandFont(std::vector<std::pair<uint32_t, uint16_t>> advances, int32_t line_height, int32_t base_line) {
        std::sort(advances.begin(), advances.end());
        for(const auto& [letter, adv] : advances) {
            if(ranges.empty() || ranges.back().range_start + ranges.back().range_length != letter)
                ranges.push_back({letter, 0, static_cast<uint32_t>(glyphs.size())});
            ranges.back().range_length++;
            glyphs.push_back({0, adv, 0, 0, 0, 0});
        }
        font.line_height = line_height;
        font.base_line = base_line;
        font.bpp = 1;
        font.range_count = static_cast<uint32_t>(ranges.size());
        font.ranges = ranges.data();
        font.glyph_count = static_cast<uint32_t>(glyphs.size());
        font.glyphs = glyphs.data();
    }
    HandFont(const HandFont&) = delete;
    HandFont& operator=(const HandFont&) = delete;
};

} // namespace gfx_test
