/* DFU files in the DfuSe layout: a prefix, targets made of image elements,
 * and a 16-byte suffix whose CRC covers the whole file.
 *
 * The caller opens and closes the file; every call here positions it itself
 * and leaves it wherever its last read ended. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <storage/storage.h>
#include <toolbox/crc32_calc.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The identity a file's suffix must carry. */
typedef struct {
    uint16_t vendor;
    uint16_t product;
    uint16_t device;
} DfuValidationParams;

/* Runs on one block of an element: the flash page index, the block and its
 * length (at most one flash page). False stops the element as failed. */
typedef bool (*DfuPageTaskCb)(uint16_t i_page, const uint8_t* update_block, uint16_t update_block_len);
/* The share of the current element done, 0 to 100. */
typedef void (*DfuPageTaskProgressCb)(uint8_t progress, void* context);
/* False when `address` may not be written. */
typedef bool (*DfuAddressValidationCb)(size_t address);

typedef struct {
    DfuPageTaskCb task_cb;
    DfuPageTaskProgressCb progress_cb; /* optional */
    /* Optional. An element whose first address it refuses is skipped; one
     * whose first address it accepts but whose last byte it refuses fails. */
    DfuAddressValidationCb address_cb;
    void* context; /* for progress_cb */
} DfuUpdateTask;

typedef enum {
    UpdateBlockResult_Unknown = 0,
    UpdateBlockResult_OK = 1,
    UpdateBlockResult_Skipped = 2,
    UpdateBlockResult_Failed = 3,
} DfuUpdateBlockResult;

/* The largest DFU file: an image of DFUImageSize 0xFFFFFFFF and its
 * suffix. */
#define DFU_FILE_MAX_SIZE (0xFFFFFFFFull + 16u)

/* True when the CRC-32 over the whole open file, its suffix CRC included,
 * is 0xFFFFFFFF. Progress as crc32_calc_file. A file above DFU_FILE_MAX_SIZE
 * fails, logged, before anything is read or reported. */
bool dfu_file_validate_crc(File* dfuf, FileCrcProgressCb progress_cb, void* context);

/* The number of targets when the whole structure passes, else 0 with a
 * log line naming the cause; also 0 when the file is not open.
 * `reference_params` must be given (checked). The rules: signature, version,
 * image size (the file size without or with the suffix), suffix length, DFU
 * version 0x011A and identity; then, without reading element data, bTargets
 * targets whose prefixes, element headers and element data all lie before
 * the suffix and end exactly there; every element page-aligned, wholly in the
 * flash's free area, sharing no page with another. A file that passes
 * cannot fail dfu_file_process_targets on its structure, so a malformed file
 * never erases a page. */
uint8_t dfu_file_validate_headers(File* dfuf, const DfuValidationParams* reference_params);

/* Walks `n_targets` targets and all their elements, calling task_cb on
 * every block of at most one flash page. False when an element fails: a
 * misaligned address, an element that does not fit the flash, a page
 * outside the flash, a short read, or task_cb returning false. `task` and
 * task_cb must be given (checked). */
bool dfu_file_process_targets(const DfuUpdateTask* task, File* dfuf, uint8_t n_targets);

#ifdef __cplusplus
}
#endif
