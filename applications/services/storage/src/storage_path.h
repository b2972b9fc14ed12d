/* Path rules of the storage service that need no file system. */
#pragma once

#include <storage/storage_data.h>
#include <vorn/core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ST_EXT for "/ext" and "/ext/...", ST_BKP for "/bkp" and "/bkp/...",
 * ST_MAX for anything else. */
StorageType storage_get_type_by_path(const VornString* path);

/* `path` as the file systems read it, into `normalised`: runs of separators
 * ('/' or '\') become one '/', trailing dots and spaces of each name and
 * trailing separators are dropped. Letter case is left to the back-end. */
void storage_path_normalise(const VornString* path, VornString* normalised);

#ifdef __cplusplus
}
#endif
