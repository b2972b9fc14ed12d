/* A Stream over one file of the storage service. The stream owns its File
 * handle; seeks are clamped to the file (a target outside it leaves the file
 * at the nearer end and returns false). Delete-and-insert rewrites the file
 * through a scratch file in "/ext". */
#pragma once

#include <stdbool.h>

#include <storage/storage.h>
#include <toolbox/stream/stream.h>

#ifdef __cplusplus
extern "C" {
#endif

Stream* file_stream_alloc(Storage* storage);
/* `stream` must be a file stream (checked). */
bool file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
bool file_stream_close(Stream* stream);

#ifdef __cplusplus
}
#endif
