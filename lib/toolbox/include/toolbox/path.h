/* Joining and splitting storage paths with exactly one "/" between parts. */
#pragma once

#include <vorn/core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Cleans `path` (white space " \n\r\t" trimmed at both ends, trailing "/"
 * removed while longer than one character), then appends `suffix` with its
 * white space and its leading and trailing "/" trimmed: directly after a
 * path "/", as the whole path after an empty one, else after one "/". */
void path_append(VornString* path, const char* suffix);

/* `out_path` = `path`, then path_append(out_path, suffix). */
void path_concat(const char* path, const char* suffix, VornString* out_path);

/* `dirname` = the cleaned `path` up to its last "/" (not included); a path
 * without "/" is returned whole. */
void path_extract_dirname(const char* path, VornString* dirname);

#ifdef __cplusplus
}
#endif
