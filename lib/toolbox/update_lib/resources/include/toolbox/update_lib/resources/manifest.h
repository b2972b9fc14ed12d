/* The resources manifest: one text line per folder and file of an installed
 * resource set, plus a version and a timestamp line:
 *
 *   V:<version>   T:<timestamp>   D:<folder>   F:<32 hex digits>:<size>:<file>
 *
 * Names are relative to /ext and may contain ":". Lines end with LF (CR is
 * ignored), are trimmed of spaces, tabs, CR and LF; empty lines, lines of
 * another type, file lines whose hash part is not 32 hex digits and lines
 * longer than RESOURCE_MANIFEST_LINE_MAX bytes (logged) are passed over. A
 * file line whose size does not parse ends the walk in that direction.
 *
 * The reader walks the file forwards and backwards through a buffered
 * stream, never holding more than one line. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <storage/storage.h>
#include <vorn/core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RESOURCE_MANIFEST_LINE_MAX 2048u
#define RESOURCE_MANIFEST_HASH_SIZE 16u

typedef enum {
    ResourceManifestEntryTypeUnknown = 0,
    ResourceManifestEntryTypeVersion = 1,
    ResourceManifestEntryTypeTimestamp = 2,
    ResourceManifestEntryTypeDirectory = 3,
    ResourceManifestEntryTypeFile = 4,
} ResourceManifestEntryType;

typedef struct {
    ResourceManifestEntryType type;
    /* The value of version, timestamp and folder lines; the file's name. */
    VornString* name;
    /* File lines only, else 0. */
    uint32_t size;
    /* File lines only, else zero; carried, not checked. */
    uint8_t hash[RESOURCE_MANIFEST_HASH_SIZE];
} ResourceManifestEntry;

typedef struct ResourceManifestReader ResourceManifestReader;

ResourceManifestReader* resource_manifest_reader_alloc(Storage* storage);
void resource_manifest_reader_free(ResourceManifestReader* reader);

/* Opens an existing file for reading. */
bool resource_manifest_reader_open(ResourceManifestReader* reader, const char* filename);

/* The next entry, or NULL at the end. The entry belongs to the reader and is
 * valid until the next call. */
ResourceManifestEntry* resource_manifest_reader_next(ResourceManifestReader* reader);

/* The entry before the one most recently returned (after the forward walk
 * ended: the last entry), or NULL when there is none; the position is then
 * unchanged. */
ResourceManifestEntry* resource_manifest_reader_previous(ResourceManifestReader* reader);

/* Back to the start of the file. */
bool resource_manifest_rewind(ResourceManifestReader* reader);

#ifdef __cplusplus
}
#endif
