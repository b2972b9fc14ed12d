/* The drive registry, path routing and the per-file read cache. */
#include <gfx/lv_fs.h>
#include <gfx/lv_log.h>

#include <string.h>

#include "lv_internal.h"

#define LV_FS_LETTERS 26

static lv_fs_drv_t* drives[LV_FS_LETTERS];
static char default_letter = 'C';

static bool fs_is_letter(char letter) {
    return letter >= 'A' && letter <= 'Z';
}

void lv_fs_core_init(void) {
    // Only forgets the pointers; the driver structures belong to whoever registered them.
    memset(drives, 0, sizeof(drives));
    default_letter = 'C';
}

void lv_fs_core_deinit(void) {
    lv_fs_core_init();
}

void lv_fs_drv_init(lv_fs_drv_t* drv) {
    // Must run before the fields are filled in. The zeroing matters because a NULL callback is how
    // a driver says that it lacks an operation.
    memset(drv, 0, sizeof(*drv));
}

void lv_fs_drv_register(lv_fs_drv_t* drv) {
    if(!fs_is_letter(drv->letter)) {
        LV_LOG_WARN("fs: drive letter %d is not A-Z, driver ignored", drv->letter);
        return;
    }
    // Keeps the pointer, not a copy, so the driver must stay alive while registered. A second
    // driver with the same letter replaces the first.
    drives[drv->letter - 'A'] = drv;
}

lv_fs_drv_t* lv_fs_get_drv(char letter) {
    return fs_is_letter(letter) ? drives[letter - 'A'] : NULL;
}

void lv_fs_set_default_letter(char letter) {
    // Not checked here: with a letter outside A-Z, paths without a drive prefix fail with
    // LV_FS_RES_NOT_EX.
    default_letter = letter;
}

/* "X:rest" selects drive X with "rest"; any other path goes to the default
 * drive unchanged. The drive must exist (a warning otherwise), be ready
 * and have the open callback the caller names (`has_open`). */
static lv_fs_res_t
fs_route(const char* path, bool (*has_open)(const lv_fs_drv_t*), lv_fs_drv_t** drv, const char** rest) {
    // drv and rest are meant for use only on LV_FS_RES_OK, as some failures return before setting
    // them.
    if(path == NULL)
        return LV_FS_RES_INV_PARAM;
    char letter = default_letter;
    *rest = path;
    // "S:dir/a.bin" gives drive S and "dir/a.bin". For an empty path the first test fails, so
    // path[1] is not read past the terminator.
    if(fs_is_letter(path[0]) && path[1] == ':') {
        letter = path[0];
        *rest = path + 2;
    }
    *drv = lv_fs_get_drv(letter);
    if(*drv == NULL) {
        LV_LOG_WARN("fs: no driver for drive '%c'", letter);
        return LV_FS_RES_NOT_EX;
    }
    // A driver without ready_cb counts as ready.
    if((*drv)->ready_cb != NULL && !(*drv)->ready_cb(*drv))
        return LV_FS_RES_HW_ERR;
    return has_open(*drv) ? LV_FS_RES_OK : LV_FS_RES_NOT_IMP;
}

static bool fs_has_file_open(const lv_fs_drv_t* drv) {
    return drv->open_cb != NULL;
}

static bool fs_has_dir_open(const lv_fs_drv_t* drv) {
    return drv->dir_open_cb != NULL;
}

/* The cache holds [start, end]; it is empty when end < start. */
static void cache_clear(lv_fs_file_cache_t* cache) {
    // Any pair with end < start would do; an all-zero pair would instead claim that byte 0 is
    // cached.
    cache->start = 1;
    cache->end = 0;
}

static bool cache_holds(const lv_fs_file_cache_t* cache, uint32_t pos) {
    return cache->end >= cache->start && pos >= cache->start && pos <= cache->end;
}

lv_fs_res_t lv_fs_open(lv_fs_file_t* file, const char* path, lv_fs_mode_t mode) {
    // Cleared first, so after a failed open drv is NULL and every later call on the file returns
    // LV_FS_RES_INV_PARAM.
    file->file_d = NULL;
    file->drv = NULL;
    file->cache = NULL;
    lv_fs_drv_t* drv;
    const char* rest;
    lv_fs_res_t res = fs_route(path, fs_has_file_open, &drv, &rest);
    if(res != LV_FS_RES_OK)
        return res;
    void* file_d = drv->open_cb(drv, rest, mode);
    if(file_d == NULL)
        return LV_FS_RES_NOT_EX;
    /* The cache moves the driver's position around, so it needs seek. */
    if(drv->cache_size > 0 && drv->seek_cb != NULL) {
        lv_fs_file_cache_t* cache = (lv_fs_file_cache_t*)lv_malloc(sizeof(*cache));
        uint8_t* buffer = cache != NULL ? (uint8_t*)lv_malloc(drv->cache_size) : NULL;
        // Reached when either allocation fails. The driver has already opened the file, so it is
        // closed again before returning.
        if(buffer == NULL) {
            lv_free(cache);
            if(drv->close_cb != NULL)
                drv->close_cb(drv, file_d);
            LV_LOG_WARN("fs: no memory for a %u byte read cache", (unsigned)drv->cache_size);
            return LV_FS_RES_OUT_OF_MEM;
        }
        cache->buffer = buffer;
        // The file position as the caller sees it. The driver's own position runs ahead after each
        // refill, so the two must not be mixed up.
        cache->file_position = 0;
        cache_clear(cache);
        file->cache = cache;
    }
    file->file_d = file_d;
    file->drv = drv;
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_close(lv_fs_file_t* file) {
    if(file->drv == NULL)
        return LV_FS_RES_INV_PARAM;
    // The cache is freed and the file reset whatever the driver answers, so a failed close cannot
    // be retried: a second call gets LV_FS_RES_INV_PARAM.
    lv_fs_res_t res = file->drv->close_cb != NULL ? file->drv->close_cb(file->drv, file->file_d) : LV_FS_RES_NOT_IMP;
    if(file->cache != NULL) {
        lv_free(file->cache->buffer);
        lv_free(file->cache);
    }
    file->file_d = NULL;
    file->drv = NULL;
    file->cache = NULL;
    return res;
}

/* A driver read whose count never exceeds what was asked. */
static lv_fs_res_t fs_driver_read(lv_fs_file_t* file, void* buf, uint32_t btr, uint32_t* br) {
    lv_fs_res_t res = file->drv->read_cb(file->drv, file->file_d, buf, btr, br);
    // Without this cap an excessive count would push the cached range or the caller's total past
    // the end of its buffer. Callers set *br to 0 beforehand, in case the driver fails without
    // writing it.
    if(*br > btr)
        *br = btr;
    return res;
}

/* Reads at the cache's logical position straight from the driver. */
static lv_fs_res_t fs_read_at(lv_fs_file_t* file, uint32_t pos, void* buf, uint32_t btr, uint32_t* br) {
    *br = 0;
    // Seeks every time, since the driver's position need not match the logical one. seek_cb is
    // known to exist: lv_fs_open creates no cache without it.
    lv_fs_res_t res = file->drv->seek_cb(file->drv, file->file_d, pos, LV_FS_SEEK_SET);
    return res == LV_FS_RES_OK ? fs_driver_read(file, buf, btr, br) : res;
}

/* Serves what the cache holds; refills it for small reads, and reads large
 * remainders directly into buf. Stops at the end of the file. */
static lv_fs_res_t fs_read_cached(lv_fs_file_t* file, uint8_t* buf, uint32_t btr, uint32_t* br) {
    lv_fs_file_cache_t* cache = file->cache;
    uint32_t size = file->drv->cache_size;
    lv_fs_res_t res = LV_FS_RES_OK;
    uint32_t done = 0;
    // Each round copies cached bytes, refills the cache and goes round again, or ends. With a
    // cache of 64 at [0, 63] and position 60, a read of 10 copies 4 bytes, refills from 64 and
    // copies the other 6.
    while(done < btr) {
        uint32_t pos = cache->file_position;
        if(cache_holds(cache, pos)) {
            uint32_t n = cache->end - pos + 1;
            if(n > btr - done)
                n = btr - done;
            memcpy(buf + done, cache->buffer + (pos - cache->start), n);
            done += n;
            cache->file_position += n;
            continue;
        }
        uint32_t got;
        // Bypasses the cache, whose contents stay valid for their old range. One driver read
        // settles it: a short count ends the call rather than being retried.
        if(btr - done >= size) {
            res = fs_read_at(file, pos, buf + done, btr - done, &got);
            done += got;
            cache->file_position += got;
            break;
        }
        res = fs_read_at(file, pos, cache->buffer, size, &got);
        // The buffer may have been partly overwritten, so the old range no longer describes it.
        // Bytes copied in earlier rounds are still reported through br.
        if(res != LV_FS_RES_OK || got == 0) {
            cache_clear(cache);
            break;
        }
        cache->start = pos;
        // got is at least 1 here, so the range includes pos and the next round makes progress.
        cache->end = pos + got - 1;
    }
    *br = done;
    return res;
}

lv_fs_res_t lv_fs_read(lv_fs_file_t* file, void* buf, uint32_t btr, uint32_t* br) {
    uint32_t dummy;
    if(br == NULL)
        br = &dummy;
    *br = 0;
    if(file->drv == NULL || buf == NULL)
        return LV_FS_RES_INV_PARAM;
    if(file->drv->read_cb == NULL)
        return LV_FS_RES_NOT_IMP;
    if(file->cache != NULL)
        return fs_read_cached(file, (uint8_t*)buf, btr, br);
    return fs_driver_read(file, buf, btr, br);
}

lv_fs_res_t lv_fs_write(lv_fs_file_t* file, const void* buf, uint32_t btw, uint32_t* bw) {
    uint32_t dummy;
    if(bw == NULL)
        bw = &dummy;
    *bw = 0;
    if(file->drv == NULL || buf == NULL)
        return LV_FS_RES_INV_PARAM;
    if(file->drv->write_cb == NULL)
        return LV_FS_RES_NOT_IMP;
    lv_fs_file_cache_t* cache = file->cache;
    if(cache == NULL)
        return file->drv->write_cb(file->drv, file->file_d, buf, btw, bw);
    /* Write at the logical position; the cached bytes may be stale after. */
    cache_clear(cache);
    lv_fs_res_t res = file->drv->seek_cb(file->drv, file->file_d, cache->file_position, LV_FS_SEEK_SET);
    if(res == LV_FS_RES_OK)
        res = file->drv->write_cb(file->drv, file->file_d, buf, btw, bw);
    // Moves by what was written even on an error; *bw is still 0 if the seek failed.
    cache->file_position += *bw;
    return res;
}

/* A cached file moves its logical position: within the cached bytes (or just
 * past them) without the driver; elsewhere the driver seeks and reports where
 * it landed, so a driver that clamps is mirrored exactly. */
static lv_fs_res_t fs_seek_cached(lv_fs_file_t* file, uint32_t pos, lv_fs_whence_t whence) {
    lv_fs_file_cache_t* cache = file->cache;
    // Unsigned addition wraps, so a negative step cast to uint32_t moves backwards.
    uint32_t target = whence == LV_FS_SEEK_CUR ? cache->file_position + pos : pos;
    // end + 1 is allowed because a read there simply refills: with [100, 163] cached, 164 needs no
    // driver call yet.
    if(whence != LV_FS_SEEK_END && cache->end >= cache->start && target >= cache->start && target <= cache->end + 1) {
        cache->file_position = target;
        return LV_FS_RES_OK;
    }
    // Without tell there is no way to learn where the end is, so this is refused before the
    // driver's position moves.
    if(whence == LV_FS_SEEK_END && file->drv->tell_cb == NULL)
        return LV_FS_RES_NOT_IMP;
    // A relative seek is passed on as an absolute one, because the driver would count from its own
    // position instead of the logical one.
    lv_fs_res_t res =
        file->drv->seek_cb(file->drv, file->file_d, target, whence == LV_FS_SEEK_END ? LV_FS_SEEK_END : LV_FS_SEEK_SET);
    if(res != LV_FS_RES_OK)
        return res;
    if(file->drv->tell_cb == NULL) {
        cache->file_position = target;
        return LV_FS_RES_OK;
    }
    return file->drv->tell_cb(file->drv, file->file_d, &cache->file_position);
}

lv_fs_res_t lv_fs_seek(lv_fs_file_t* file, uint32_t pos, lv_fs_whence_t whence) {
    // Relies on LV_FS_SEEK_END being the last whence value.
    if(file->drv == NULL || whence > LV_FS_SEEK_END)
        return LV_FS_RES_INV_PARAM;
    if(file->drv->seek_cb == NULL)
        return LV_FS_RES_NOT_IMP;
    if(file->cache != NULL)
        return fs_seek_cached(file, pos, whence);
    return file->drv->seek_cb(file->drv, file->file_d, pos, whence);
}

lv_fs_res_t lv_fs_tell(lv_fs_file_t* file, uint32_t* pos) {
    if(file->drv == NULL || pos == NULL)
        return LV_FS_RES_INV_PARAM;
    // The driver's position would be wrong here, as it may have read ahead to fill the cache.
    if(file->cache != NULL) {
        *pos = file->cache->file_position;
        return LV_FS_RES_OK;
    }
    if(file->drv->tell_cb == NULL)
        return LV_FS_RES_NOT_IMP;
    return file->drv->tell_cb(file->drv, file->file_d, pos);
}

lv_fs_res_t lv_fs_dir_open(lv_fs_dir_t* dir, const char* path) {
    dir->dir_d = NULL;
    dir->drv = NULL;
    lv_fs_drv_t* drv;
    const char* rest;
    lv_fs_res_t res = fs_route(path, fs_has_dir_open, &drv, &rest);
    if(res != LV_FS_RES_OK)
        return res;
    void* dir_d = drv->dir_open_cb(drv, rest);
    if(dir_d == NULL)
        return LV_FS_RES_NOT_EX;
    dir->dir_d = dir_d;
    dir->drv = drv;
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_dir_read(lv_fs_dir_t* dir, char* fn, uint32_t fn_len) {
    // A zero length is refused because the terminator written below needs one byte.
    if(dir->drv == NULL || fn == NULL || fn_len == 0)
        return LV_FS_RES_INV_PARAM;
    fn[0] = '\0';
    if(dir->drv->dir_read_cb == NULL)
        return LV_FS_RES_NOT_IMP;
    return dir->drv->dir_read_cb(dir->drv, dir->dir_d, fn, fn_len);
}

lv_fs_res_t lv_fs_dir_close(lv_fs_dir_t* dir) {
    if(dir->drv == NULL)
        return LV_FS_RES_INV_PARAM;
    // As with files, the handle is reset even when closing fails or is not implemented.
    lv_fs_res_t res = dir->drv->dir_close_cb != NULL ? dir->drv->dir_close_cb(dir->drv, dir->dir_d) : LV_FS_RES_NOT_IMP;
    dir->dir_d = NULL;
    dir->drv = NULL;
    return res;
}

/* Only the last path component counts: "/a.d/file" has none. */
const char* lv_fs_get_ext(const char* path) {
    const char* ext = "";
    // The result points into path, or to an empty literal when there is no extension. "x.tar.gz"
    // gives "gz", since each later dot overrides the one before.
    for(const char* p = path; *p != '\0'; p++) {
        if(*p == '.')
            ext = p + 1;
        else if(*p == '/')
            ext = "";
    }
    return ext;
}
