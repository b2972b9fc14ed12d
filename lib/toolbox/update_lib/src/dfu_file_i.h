/* The byte source under the DFU file checks. The public calls read a
 * storage File through it; the fuzzer and tests that inject faults give it
 * bytes of their own. Not for the system's other code. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <toolbox/update_lib/dfu_file.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    /* As storage_file_read: up to `size` bytes, fewer at the end or on an
     * error. */
    size_t (*read)(void* handle, void* buffer, size_t size);
    /* As storage_file_seek: from the start, or forward from the position. */
    bool (*seek)(void* handle, uint32_t offset, bool from_start);
    uint64_t (*size)(void* handle);
    bool (*is_open)(void* handle);
    void* handle;
} DfuFileReader;

/* A reader over an open storage file. */
DfuFileReader dfu_file_reader_for_file(File* file);

uint8_t dfu_file_reader_validate_headers(const DfuFileReader* reader, const DfuValidationParams* reference_params);
bool dfu_file_reader_process_targets(const DfuUpdateTask* task, const DfuFileReader* reader, uint8_t n_targets);

#ifdef __cplusplus
}
#endif
