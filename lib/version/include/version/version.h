/* The build's version record: fixed at build time, kept in the image for the
 * life of the system (the board publishes its address to the next firmware). */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VERSION_MAGIC 0xBE40u
#define VERSION_MAJOR 1u
#define VERSION_MINOR 1u

typedef struct {
    uint16_t magic; /* VERSION_MAGIC */
    uint8_t major;  /* layout version of the record */
    uint8_t minor;
    const char* git_hash; /* short commit hash, 8 hex digits */
    const char* git_branch;
    const char* build_date; /* YYYY-MM-DD */
    const char* version;    /* human-readable; " (RAM)" for this image */
    uint8_t target;         /* hardware target number */
    bool build_is_dirty;    /* the tree had uncommitted changes */
    const char* firmware_origin;
    const char* git_origin;
} Version;

/* The build's own record. */
const Version* version_get(void);

/* Fields of `v`; with NULL, the build's own values. */
const char* version_get_githash(const Version* v);
const char* version_get_gitbranch(const Version* v);
/* Always "0". */
const char* version_get_gitbranchnum(const Version* v);
const char* version_get_builddate(const Version* v);
const char* version_get_version(const Version* v);
uint8_t version_get_target(const Version* v);
bool version_get_dirty_flag(const Version* v);

#ifdef __cplusplus
}
#endif
