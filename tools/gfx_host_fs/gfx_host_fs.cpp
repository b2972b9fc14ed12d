/*
 * Lets the graphics library read host files by mapping its driver callbacks onto C stdio. The FILE
 * pointer from the open callback is the handle that the other callbacks receive, until close ends
 * it. Registration fills in one static driver object, which a second call would overwrite.
 */
#include "gfx_host_fs.h"

#include <cstdio>

#include <gfx/lv_fs.h>

namespace {

FILE* as_file(void* file) {
    return static_cast<FILE*>(file);
}

void* host_open(lv_fs_drv_t*, const char* path, lv_fs_mode_t mode) {
    return mode == LV_FS_MODE_RD ? std::fopen(path, "rb") : nullptr;
}

lv_fs_res_t host_close(lv_fs_drv_t*, void* file) {
    return std::fclose(as_file(file)) == 0 ? LV_FS_RES_OK : LV_FS_RES_HW_ERR;
}

lv_fs_res_t host_read(lv_fs_drv_t*, void* file, void* buf, uint32_t btr, uint32_t* br) {
    *br = static_cast<uint32_t>(std::fread(buf, 1, btr, as_file(file)));
    // A short read at the end of the file is a success; the caller learns of it from br.
    return std::ferror(as_file(file)) ? LV_FS_RES_HW_ERR : LV_FS_RES_OK;
}

lv_fs_res_t host_seek(lv_fs_drv_t*, void* file, uint32_t pos, lv_fs_whence_t whence) {
    const int origin = whence == LV_FS_SEEK_END ? SEEK_END : whence == LV_FS_SEEK_CUR ? SEEK_CUR : SEEK_SET;
    // With 100 bytes, 4 from the end lands at 96.
    const long offset = whence == LV_FS_SEEK_END ? -static_cast<long>(pos) : static_cast<long>(pos);
    return std::fseek(as_file(file), offset, origin) == 0 ? LV_FS_RES_OK : LV_FS_RES_HW_ERR;
}

lv_fs_res_t host_tell(lv_fs_drv_t*, void* file, uint32_t* pos) {
    const long position = std::ftell(as_file(file));
    *pos = static_cast<uint32_t>(position);
    return position >= 0 ? LV_FS_RES_OK : LV_FS_RES_HW_ERR;
}

} // namespace

void gfx_host_fs_register(char letter) {
    static lv_fs_drv_t driver;
    lv_fs_drv_init(&driver);
    driver.letter = letter;
    driver.open_cb = host_open;
    driver.close_cb = host_close;
    driver.read_cb = host_read;
    driver.seek_cb = host_seek;
    driver.tell_cb = host_tell;
    lv_fs_drv_register(&driver);
}
