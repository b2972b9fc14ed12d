/* The graphics library's file-system driver over the storage service: drive
 * 'C' (the library's default drive, so plain storage paths such as
 * "/ext/apps_assets/..." reach it unchanged) with a 5120-byte read cache
 * per open file. */
#pragma once

#include <gfx/lv_fs.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LV_STORAGE_FS_LETTER 'C'
#define LV_STORAGE_FS_CACHE_SIZE 5120u

/* Opens the record "storage", keeps it as the driver's user data and
 * registers the driver. Once, at start; never undone. */
void lv_storage_driver_init(void);

#ifdef __cplusplus
}
#endif
