/* Unpacking a tar archive from storage into a folder. The archive may be a
 * plain tar, a gzip-compressed tar or a heatshrink container (the 7-byte
 * header below, then heatshrink data); the kind is given or detected from
 * the first bytes. Folders are created, regular files written, other entries
 * skipped; nothing is ever written outside the destination folder. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <storage/storage.h>
#include <vorn/core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    TarOpenModeRead = 'r',
    /* Creates or truncates the file for writing. */
    TarOpenModeWrite = 'w',
    TarOpenModeReadHeatshrink = 'h',
    TarOpenModeReadGzip = 'g',
    /* Detects heatshrink, gzip or ustar; anything else is read as plain tar. */
    TarOpenModeReadAuto = 'a',
} TarOpenMode;

/* The heatshrink container's header: "HSDS", a version (not checked), and
 * the base-2 logarithms of the window and the look-ahead. */
#define HEATSHRINK_STREAM_MAGIC 0x53445348u
typedef struct __attribute__((packed)) {
    uint32_t magic;
    uint8_t version;
    uint8_t window_sz2;
    uint8_t lookahead_sz2;
} HeatshrinkStreamHeader;

typedef struct TarArchive TarArchive;

/* Called for every entry before it is handled; false skips the entry. */
typedef bool (*tar_unpack_file_cb)(const char* name, bool is_directory, void* context);

/* May rewrite a regular file's name (relative to the destination). */
typedef void (*TarArchiveNameConverter)(VornString* name);

TarArchive* tar_archive_alloc(Storage* storage);
/* Closes whatever is open and frees the archive. */
void tar_archive_free(TarArchive* archive);

/* False (nothing left open) for a missing file, a bad heatshrink container
 * or out-of-range parameters, a failed detection or an unknown mode. The
 * archive must not be open (checked). */
bool tar_archive_open(TarArchive* archive, const char* path, TarOpenMode mode);

void tar_archive_set_file_callback(TarArchive* archive, tar_unpack_file_cb callback, void* context);

/* Extracts every entry below `destination`; `converter` may be NULL. True
 * when the walk reached the end marker without error. A file that cannot be
 * written completely fails the unpack and is removed; earlier entries stay.
 * Entries with a ".." component (either separator) are passed over; GNU
 * long-name entries and pax headers that rename or resize the next entry
 * fail the unpack. */
bool tar_archive_unpack_to(TarArchive* archive, const char* destination, TarArchiveNameConverter converter);

/* What a walk checks besides the entries themselves. */
typedef struct {
    /* Absolute paths (NULL-terminated list) no entry may be, lie in or, as a
     * file, contain; those outside the destination are ignored. */
    const char* const* reserved;
    /* Bytes per cluster of the destination volume; file sizes are rounded up
     * to it. */
    uint32_t cluster_bytes;
} TarArchiveWalkRules;

/* Reads the whole archive as tar_archive_unpack_to would, writing nothing:
 * every header, every name as the unpack makes it (same cleaning, same
 * converter, the same entries passed over), checked against the FAT name
 * rules (valid UTF-8, no control characters or "*:<>?|, at most 255 UTF-16
 * units per component); no two entries may land on one file, nor a file on a
 * folder (names compared as FAT compares them: case-insensitively, trailing
 * dots and spaces dropped); no entry may touch a reserved path; a gzip stream
 * is read to its end. True when the unpack would meet none of these;
 * `space` (may be NULL) then holds a conservative estimate of the bytes the
 * unpack allocates: every file rounded up to a cluster, one cluster per
 * folder, and 32 bytes per directory entry (one per 13 name units, plus
 * one). The file callback is not called. Every fault is logged. */
bool tar_archive_walk(
    TarArchive* archive,
    const char* destination,
    TarArchiveNameConverter converter,
    const TarArchiveWalkRules* rules,
    uint64_t* space
);

/* For an archive open for reading: the position in the archive file and its
 * size (either pointer may be NULL); false otherwise. */
bool tar_archive_get_read_progress(TarArchive* archive, int32_t* processed, int32_t* total);

#ifdef __cplusplus
}
#endif
