/* stb_ds (Debian's libstb-dev) as the system uses it: its dynamic arrays
 * and hash maps allocate through realloc and free, which in the system's
 * own libraries are the system heap (on the host the build renames them, see
 * cmake/vorn.cmake). Include this, never <stb_ds.h> directly, from a
 * library built with vorn_system_library. */
#pragma once

#include <stdlib.h>

#define STBDS_REALLOC(context, ptr, size) realloc(ptr, size)
#define STBDS_FREE(context, ptr) free(ptr)
#define STBDS_NO_SHORT_NAMES

#include <stb_ds.h>
