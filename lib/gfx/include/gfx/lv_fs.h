/* File-system driver registry: drivers answer to a drive letter ("C:/x");
 * a path without a letter goes to the default drive unchanged. Every file
 * operation of the library (fonts, images) goes through here. */
#pragma once

#include <gfx/lv_types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_FS_RES_OK = 0,
    LV_FS_RES_HW_ERR, /* the medium or the driver failed */
    LV_FS_RES_FS_ERR, /* a structural error */
    LV_FS_RES_NOT_EX, /* no such driver or file */
    LV_FS_RES_FULL,
    LV_FS_RES_LOCKED,
    LV_FS_RES_DENIED,
    LV_FS_RES_BUSY,
    LV_FS_RES_TOUT,
    LV_FS_RES_NOT_IMP, /* the driver lacks the callback */
    LV_FS_RES_OUT_OF_MEM,
    LV_FS_RES_INV_PARAM,
    LV_FS_RES_UNKNOWN,
} lv_fs_res_t;

typedef enum {
    LV_FS_MODE_WR = 0x01,
    LV_FS_MODE_RD = 0x02,
} lv_fs_mode_t;

typedef enum {
    LV_FS_SEEK_SET = 0,
    LV_FS_SEEK_CUR = 1,
    LV_FS_SEEK_END = 2,
} lv_fs_whence_t;

typedef struct lv_fs_drv_t lv_fs_drv_t;
struct lv_fs_drv_t {
    char letter;
    uint32_t cache_size; /* bytes of read cache per open file, 0 for none */
    bool (*ready_cb)(lv_fs_drv_t* drv);
    /* Returns the driver's file handle, or NULL. */
    void* (*open_cb)(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode);
    lv_fs_res_t (*close_cb)(lv_fs_drv_t* drv, void* file);
    lv_fs_res_t (*read_cb)(lv_fs_drv_t* drv, void* file, void* buf, uint32_t btr, uint32_t* br);
    lv_fs_res_t (*write_cb)(lv_fs_drv_t* drv, void* file, const void* buf, uint32_t btw, uint32_t* bw);
    lv_fs_res_t (*seek_cb)(lv_fs_drv_t* drv, void* file, uint32_t pos, lv_fs_whence_t whence);
    lv_fs_res_t (*tell_cb)(lv_fs_drv_t* drv, void* file, uint32_t* pos);
    void* (*dir_open_cb)(lv_fs_drv_t* drv, const char* path);
    /* Writes the next entry's name (empty at the end); directories start with '/'. */
    lv_fs_res_t (*dir_read_cb)(lv_fs_drv_t* drv, void* dir, char* fn, uint32_t fn_len);
    lv_fs_res_t (*dir_close_cb)(lv_fs_drv_t* drv, void* dir);
    void* user_data;
};

/* Clears every member; the caller then sets the letter and callbacks. */
void lv_fs_drv_init(lv_fs_drv_t* drv);
/* Registers a driver (kept by pointer; it must outlive the library). A
 * driver registered for a letter that already has one replaces it. */
void lv_fs_drv_register(lv_fs_drv_t* drv);
lv_fs_drv_t* lv_fs_get_drv(char letter);
/* The drive of paths without a letter ('C' unless changed). */
void lv_fs_set_default_letter(char letter);

typedef struct {
    uint32_t start; /* file offset of the cached bytes */
    uint32_t end;   /* last cached offset (inclusive); end < start: empty */
    uint32_t file_position;
    uint8_t* buffer;
} lv_fs_file_cache_t;

typedef struct {
    void* file_d;
    lv_fs_drv_t* drv;
    lv_fs_file_cache_t* cache;
} lv_fs_file_t;

typedef struct {
    void* dir_d;
    lv_fs_drv_t* drv;
} lv_fs_dir_t;

/* Unknown letters give LV_FS_RES_NOT_EX and a warning line. */
lv_fs_res_t lv_fs_open(lv_fs_file_t* file, const char* path, lv_fs_mode_t mode);
lv_fs_res_t lv_fs_close(lv_fs_file_t* file);
/* br may be NULL; a short read is not an error here (br tells). */
lv_fs_res_t lv_fs_read(lv_fs_file_t* file, void* buf, uint32_t btr, uint32_t* br);
lv_fs_res_t lv_fs_write(lv_fs_file_t* file, const void* buf, uint32_t btw, uint32_t* bw);
lv_fs_res_t lv_fs_seek(lv_fs_file_t* file, uint32_t pos, lv_fs_whence_t whence);
lv_fs_res_t lv_fs_tell(lv_fs_file_t* file, uint32_t* pos);
lv_fs_res_t lv_fs_dir_open(lv_fs_dir_t* dir, const char* path);
lv_fs_res_t lv_fs_dir_read(lv_fs_dir_t* dir, char* fn, uint32_t fn_len);
lv_fs_res_t lv_fs_dir_close(lv_fs_dir_t* dir);

/* The text after the last '.' of the path's last component ("" when there
 * is none). */
const char* lv_fs_get_ext(const char* path);

#ifdef __cplusplus
}
#endif
