// An in-memory file-system driver for the graphics library's tests and fuzz
// targets: files are byte strings by path, read-only. Seeking follows the
// system's driver (from the end: size - pos, or 0 when pos exceeds the size).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include <gfx/lv_fs.h>

class MemFs {
  public:
    // Registers the driver for `letter` (after lv_init; lv_deinit drops it),
    // with a read cache of `cache_size` bytes per open file.
    explicit MemFs(char letter, uint32_t cache_size = 0) {
        lv_fs_drv_init(&drv_);
        drv_.letter = letter;
        drv_.cache_size = cache_size;
        drv_.open_cb = open;
        drv_.close_cb = close;
        drv_.read_cb = read;
        drv_.seek_cb = seek;
        drv_.tell_cb = tell;
        drv_.user_data = this;
        lv_fs_drv_register(&drv_);
    }
    MemFs(const MemFs&) = delete;
    MemFs& operator=(const MemFs&) = delete;

    void put(const std::string& path, const std::string& bytes) {
        files_[path] = bytes;
    }
    // Reads reaching byte `offset` of any file or beyond fail (a medium error).
    void fail_reads_from(uint32_t offset) {
        fail_from_ = offset;
    }
    // Each read returns at most `piece` bytes (0: no limit), as a driver
    // may.
    void limit_reads_to(uint32_t piece) {
        piece_ = piece;
    }
    // Files currently open (a decoder must close what it opens).
    int open_count() const {
        return open_count_;
    }

  private:
    struct Handle {
        const std::string* bytes;
        uint32_t position;
    };

    static MemFs* self(lv_fs_drv_t* drv) {
        return static_cast<MemFs*>(drv->user_data);
    }

    static void* open(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode) {
        auto it = self(drv)->files_.find(path);
        if(it == self(drv)->files_.end() || mode != LV_FS_MODE_RD) {
            return nullptr;
        }
        self(drv)->open_count_++;
        return new Handle{&it->second, 0};
    }

    static lv_fs_res_t close(lv_fs_drv_t* drv, void* file) {
        self(drv)->open_count_--;
        delete static_cast<Handle*>(file);
        return LV_FS_RES_OK;
    }

    static lv_fs_res_t read(lv_fs_drv_t* drv, void* file, void* buf, uint32_t btr, uint32_t* br) {
        Handle* handle = static_cast<Handle*>(file);
        const uint32_t size = static_cast<uint32_t>(handle->bytes->size());
        const uint32_t available = handle->position < size ? size - handle->position : 0;
        *br = btr < available ? btr : available;
        if(self(drv)->piece_ != 0 && *br > self(drv)->piece_)
            *br = self(drv)->piece_;
        if(*br != 0 && handle->position + *br > self(drv)->fail_from_) {
            *br = 0;
            return LV_FS_RES_HW_ERR;
        }
        memcpy(buf, handle->bytes->data() + handle->position, *br);
        handle->position += *br;
        return LV_FS_RES_OK;
    }

    static lv_fs_res_t seek(lv_fs_drv_t*, void* file, uint32_t pos, lv_fs_whence_t whence) {
        Handle* handle = static_cast<Handle*>(file);
        const uint32_t size = static_cast<uint32_t>(handle->bytes->size());
        switch(whence) {
        case LV_FS_SEEK_SET:
            handle->position = pos;
            break;
        case LV_FS_SEEK_CUR:
            handle->position += pos;
            break;
        case LV_FS_SEEK_END:
            handle->position = pos <= size ? size - pos : 0;
            break;
        }
        return LV_FS_RES_OK;
    }

    static lv_fs_res_t tell(lv_fs_drv_t*, void* file, uint32_t* pos) {
        *pos = static_cast<Handle*>(file)->position;
        return LV_FS_RES_OK;
    }

    lv_fs_drv_t drv_;
    std::map<std::string, std::string> files_;
    int open_count_ = 0;
    uint32_t fail_from_ = UINT32_MAX;
    uint32_t piece_ = 0;
};
