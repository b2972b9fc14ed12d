/* A file stream behind a 1 KiB cache (stream_cache.h), so that byte- and
 * line-wise readers do not reach the storage service for every few bytes.
 * Writes are collected in the cache and stored when it is full, on a seek
 * out of the window, a sync, a close or free. */
#pragma once

#include <stdbool.h>

#include <storage/storage.h>
#include <toolbox/stream/stream.h>

#ifdef __cplusplus
extern "C" {
#endif

Stream* buffered_file_stream_alloc(Storage* storage);
/* The calls below check that `stream` is a buffered file stream. */
bool buffered_file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
/* Stores pending writes; true when there were none or all were stored. */
bool buffered_file_stream_sync(Stream* stream);
/* Stores pending writes (or gives the unread window back) and closes the
 * file; false, with the file left open, when that first step fails. */
bool buffered_file_stream_close(Stream* stream);

#ifdef __cplusplus
}
#endif
