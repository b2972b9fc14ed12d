/* The graphics library's drive 'C' over the storage service. */
#include <lvgl_addons/lv_storage_fs.h>

#include <storage/storage.h>
#include <vorn/core/record.h>

static lv_fs_res_t lv_storage_fs_result(bool ok) {
    return ok ? LV_FS_RES_OK : LV_FS_RES_HW_ERR;
}

// Returns the storage file as the library's handle, or NULL on failure. Modes other than plain
// reading open for reading and writing, and FSOM_OPEN_EXISTING applies to them too, so opening for
// writing asks for a file that is already there.
static void* lv_storage_fs_open(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode) {
    File* file = storage_file_alloc((Storage*)drv->user_data);
    FS_AccessMode access = mode == LV_FS_MODE_RD ? FSAM_READ : FSAM_READ_WRITE;
    if(!storage_file_open(file, path, access, FSOM_OPEN_EXISTING)) {
        // After a failed open no handle reaches the library, so close is not going to run and the
        // file object has to be freed here.
        storage_file_free(file);
        return NULL;
    }
    return file;
}

static lv_fs_res_t lv_storage_fs_close(lv_fs_drv_t* drv, void* file) {
    (void)drv;
    // The result is taken before the file object is freed, and the object is freed even when
    // closing fails, so the handle is dead after this call either way.
    bool closed = storage_file_close((File*)file);
    storage_file_free((File*)file);
    return lv_storage_fs_result(closed);
}

static lv_fs_res_t lv_storage_fs_read(lv_fs_drv_t* drv, void* file, void* buf, uint32_t btr, uint32_t* br) {
    (void)drv;
    *br = (uint32_t)storage_file_read((File*)file, buf, btr);
    return LV_FS_RES_OK;
}

static lv_fs_res_t lv_storage_fs_write(lv_fs_drv_t* drv, void* file, const void* buf, uint32_t btw, uint32_t* bw) {
    (void)drv;
    *bw = (uint32_t)storage_file_write((File*)file, buf, btw);
    return LV_FS_RES_OK;
}

// Turns the three ways of seeking into one absolute position, because the storage call below is
// given an offset from the start.
static lv_fs_res_t lv_storage_fs_seek(lv_fs_drv_t* drv, void* file, uint32_t pos, lv_fs_whence_t whence) {
    (void)drv;
    File* storage_file = (File*)file;
    uint64_t target = pos;
    if(whence == LV_FS_SEEK_CUR) {
        target = storage_file_tell(storage_file) + pos;
    } else if(whence == LV_FS_SEEK_END) {
        uint64_t size = storage_file_size(storage_file);
        // From the end, pos counts backwards and stops at the start: in a 100-byte file, 10 gives
        // 90, 0 gives 100 and 120 gives 0.
        target = pos <= size ? size - pos : 0;
    }
    return lv_storage_fs_result(storage_file_seek(storage_file, (uint32_t)target, true));
}

static lv_fs_res_t lv_storage_fs_tell(lv_fs_drv_t* drv, void* file, uint32_t* pos) {
    (void)drv;
    *pos = (uint32_t)storage_file_tell((File*)file);
    return LV_FS_RES_OK;
}

// Directories use the same file object as files, so a failed open frees it in the same way.
static void* lv_storage_fs_dir_open(lv_fs_drv_t* drv, const char* path) {
    File* dir = storage_file_alloc((Storage*)drv->user_data);
    if(!storage_dir_open(dir, path)) {
        storage_file_free(dir);
        return NULL;
    }
    return dir;
}

/* Names only; the end of the directory is an empty name. */
static lv_fs_res_t lv_storage_fs_dir_read(lv_fs_drv_t* drv, void* dir, char* fn, uint32_t fn_len) {
    (void)drv;
    // Capped rather than just cast: a buffer of 65536 bytes would otherwise be passed on as length
    // 0.
    uint16_t length = fn_len > UINT16_MAX ? UINT16_MAX : (uint16_t)fn_len;
    if(storage_dir_read((File*)dir, NULL, fn, length))
        return LV_FS_RES_OK;
    if(fn_len > 0)
        fn[0] = '\0';
    // FSE_NOT_EXIST is how the storage service reports that no entries are left, so it counts as
    // success with the empty name set above. Another error becomes LV_FS_RES_HW_ERR.
    return lv_storage_fs_result(storage_file_get_error((File*)dir) == FSE_NOT_EXIST);
}

static lv_fs_res_t lv_storage_fs_dir_close(lv_fs_drv_t* drv, void* dir) {
    (void)drv;
    bool closed = storage_dir_close((File*)dir);
    storage_file_free((File*)dir);
    return lv_storage_fs_result(closed);
}

// Static because the library keeps a pointer to a registered driver instead of copying it.
static lv_fs_drv_t lv_storage_fs_driver;

void lv_storage_driver_init(void) {
    // Has to come first, since it resets the whole struct and would wipe the fields set below.
    lv_fs_drv_init(&lv_storage_fs_driver);
    lv_storage_fs_driver.letter = LV_STORAGE_FS_LETTER;
    lv_storage_fs_driver.cache_size = LV_STORAGE_FS_CACHE_SIZE;
    lv_storage_fs_driver.open_cb = lv_storage_fs_open;
    lv_storage_fs_driver.close_cb = lv_storage_fs_close;
    lv_storage_fs_driver.read_cb = lv_storage_fs_read;
    lv_storage_fs_driver.write_cb = lv_storage_fs_write;
    lv_storage_fs_driver.seek_cb = lv_storage_fs_seek;
    lv_storage_fs_driver.tell_cb = lv_storage_fs_tell;
    lv_storage_fs_driver.dir_open_cb = lv_storage_fs_dir_open;
    lv_storage_fs_driver.dir_read_cb = lv_storage_fs_dir_read;
    lv_storage_fs_driver.dir_close_cb = lv_storage_fs_dir_close;
    // Set before registering, because both open callbacks allocate their file objects from this
    // storage handle.
    lv_storage_fs_driver.user_data = vorn_record_open(RECORD_STORAGE);
    lv_fs_drv_register(&lv_storage_fs_driver);
}
