#include <toolbox/update_lib/dfu_file.h>

#include <stdlib.h>
#include <string.h>

#include <vorn_hal_flash.h>

#include "dfu_file_i.h"
#include <vorn/core/check.h>
#include <vorn/core/log.h>

#define TAG "DfuFile"

#define DFU_PREFIX_SIZE 11u
#define DFU_TARGET_PREFIX_SIZE 274u
#define DFU_ELEMENT_HEADER_SIZE 8u
#define DFU_SUFFIX_SIZE 16u

#define DFU_SIGNATURE "DfuSe"
#define DFU_SIGNATURE_SIZE 5u
#define DFU_VERSION 1u
#define DFU_BCD_DFU 0x011Au
/* Elements start on a flash page of 8 KiB. */
#define DFU_ELEMENT_ALIGN_MASK 0x1FFFu

#define DFU_CRC_RESIDUE 0xFFFFFFFFu

typedef struct {
    uint8_t szSignature[DFU_SIGNATURE_SIZE];
    uint8_t bVersion;
    uint32_t DFUImageSize;
    uint8_t bTargets;
} DfuPrefix;

typedef struct {
    uint32_t dwNbElements;
} TargetPrefix;

typedef struct {
    uint32_t dwElementAddress;
    uint32_t dwElementSize;
} ImageElementHeader;

typedef struct {
    uint16_t bcdDevice;
    uint16_t idProduct;
    uint16_t idVendor;
    uint16_t bcdDFU;
    uint8_t bLength;
    uint32_t dwCRC;
} DfuSuffix;

static uint16_t dfu_le16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

static uint32_t dfu_le32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

static DfuPrefix dfu_prefix_parse(const uint8_t* raw) {
    DfuPrefix prefix;
    memcpy(prefix.szSignature, raw, DFU_SIGNATURE_SIZE);
    prefix.bVersion = raw[5];
    prefix.DFUImageSize = dfu_le32(raw + 6);
    prefix.bTargets = raw[10];
    return prefix;
}

static DfuSuffix dfu_suffix_parse(const uint8_t* raw) {
    DfuSuffix suffix;
    suffix.bcdDevice = dfu_le16(raw + 0);
    suffix.idProduct = dfu_le16(raw + 2);
    suffix.idVendor = dfu_le16(raw + 4);
    suffix.bcdDFU = dfu_le16(raw + 6);
    /* Bytes 8 to 10 hold "UFD" by convention and are not checked. */
    suffix.bLength = raw[11];
    suffix.dwCRC = dfu_le32(raw + 12);
    return suffix;
}

/* ---- The storage file as a reader ---- */

static size_t dfu_file_read(void* handle, void* buffer, size_t size) {
    return storage_file_read(static_cast<File*>(handle), buffer, size);
}

static bool dfu_file_seek(void* handle, uint32_t offset, bool from_start) {
    return storage_file_seek(static_cast<File*>(handle), offset, from_start);
}

static uint64_t dfu_file_size(void* handle) {
    return storage_file_size(static_cast<File*>(handle));
}

static bool dfu_file_is_open(void* handle) {
    return storage_file_is_open(static_cast<File*>(handle));
}

DfuFileReader dfu_file_reader_for_file(File* file) {
    vorn_check(file);
    return DfuFileReader{dfu_file_read, dfu_file_seek, dfu_file_size, dfu_file_is_open, file};
}

/* ---- Checks ---- */

bool dfu_file_validate_crc(File* dfuf, FileCrcProgressCb progress_cb, void* context) {
    vorn_check(dfuf);
    /* DFUImageSize is 32 bits wide: a larger file is refused before it is
     * read at all. */
    const uint64_t size = storage_file_size(dfuf);
    if(size > DFU_FILE_MAX_SIZE) {
        VORN_LOG_E(TAG, "File of %llu bytes is larger than a DFU file can be", static_cast<unsigned long long>(size));
        return false;
    }
    const uint32_t crc = crc32_calc_file(dfuf, progress_cb, context);
    if(crc != DFU_CRC_RESIDUE) {
        VORN_LOG_W(TAG, "CRC check failed: 0x%08lX", static_cast<unsigned long>(crc));
        return false;
    }
    return true;
}

/* Reads `size` bytes at `position`, all of them before `data_end`. */
static bool dfu_read_at(const DfuFileReader* reader, uint64_t position, uint64_t data_end, uint8_t* raw, size_t size) {
    return position + size <= data_end && reader->seek(reader->handle, static_cast<uint32_t>(position), true) &&
           reader->read(reader->handle, raw, size) == size;
}

/* Marks the `count` pages from `first` as used; false when one already is. */
static bool dfu_claim_pages(uint8_t* used, size_t first, size_t count) {
    for(size_t page = first; page < first + count; page++) {
        const uint8_t bit = static_cast<uint8_t>(1u << (page % 8u));
        if(used[page / 8u] & bit) {
            return false;
        }
        used[page / 8u] |= bit;
    }
    return true;
}

/* The structure between prefix and suffix, without the element data: each
 * of the `n_targets` targets and every element header lies before the suffix
 * at `data_end`, every element's data too, and the last one ends there (so
 * bTargets names exactly the targets present). Every element starts on a
 * flash page, lies wholly in the flash's free area and shares no page with
 * another. A file that passes cannot fail the walk on its own structure, so
 * no page is erased for a file that cannot be written whole. */
static bool dfu_layout_check(const DfuFileReader* reader, uint64_t data_end, uint8_t n_targets) {
    const size_t base = vorn_hal_flash_get_base();
    const size_t end = reinterpret_cast<size_t>(vorn_hal_flash_get_free_end_address());
    const size_t page_size = vorn_hal_flash_get_page_size();
    vorn_check(page_size > DFU_ELEMENT_ALIGN_MASK && end > base);
    const size_t n_pages = (end - base + page_size - 1u) / page_size;
    uint8_t* used = static_cast<uint8_t*>(calloc((n_pages + 7u) / 8u, 1));

    uint64_t position = DFU_PREFIX_SIZE;
    uint8_t raw[DFU_TARGET_PREFIX_SIZE];
    bool ok = true;
    for(unsigned i_target = 0; ok && i_target < n_targets; i_target++) {
        if(!dfu_read_at(reader, position, data_end, raw, DFU_TARGET_PREFIX_SIZE)) {
            VORN_LOG_W(TAG, "Target %u of %u missing before the suffix", i_target, n_targets);
            ok = false;
            break;
        }
        position += DFU_TARGET_PREFIX_SIZE;
        const uint32_t n_elements = dfu_le32(raw + 270);
        if(n_elements > (data_end - position) / DFU_ELEMENT_HEADER_SIZE) {
            VORN_LOG_W(
                TAG, "Target %u: %lu elements do not fit the file", i_target, static_cast<unsigned long>(n_elements)
            );
            ok = false;
        }
        for(uint32_t i_element = 0; ok && i_element < n_elements; i_element++) {
            if(!dfu_read_at(reader, position, data_end, raw, DFU_ELEMENT_HEADER_SIZE)) {
                VORN_LOG_W(
                    TAG,
                    "Target %u element %lu header runs into the suffix",
                    i_target,
                    static_cast<unsigned long>(i_element)
                );
                ok = false;
                break;
            }
            position += DFU_ELEMENT_HEADER_SIZE;
            const uint32_t address = dfu_le32(raw);
            const uint32_t size = dfu_le32(raw + 4);
            const unsigned long log_address = address;
            const unsigned long log_size = size;
            if(size > data_end - position) {
                VORN_LOG_W(TAG, "Element at 0x%08lX, size %lu runs into the suffix", log_address, log_size);
                ok = false;
            } else if(address & DFU_ELEMENT_ALIGN_MASK) {
                VORN_LOG_W(TAG, "Element at 0x%08lX is not aligned to a flash page", log_address);
                ok = false;
            } else if(address < base || address > end || size > end - address) {
                VORN_LOG_W(
                    TAG,
                    "Element at 0x%08lX, size %lu lies outside the flash 0x%08lX-0x%08lX",
                    log_address,
                    log_size,
                    static_cast<unsigned long>(base),
                    static_cast<unsigned long>(end)
                );
                ok = false;
            } else if(!dfu_claim_pages(used, (address - base) / page_size, (size + page_size - 1u) / page_size)) {
                VORN_LOG_W(TAG, "Element at 0x%08lX, size %lu overlaps an earlier one", log_address, log_size);
                ok = false;
            }
            position += size;
        }
    }
    if(ok && position != data_end) {
        VORN_LOG_W(
            TAG,
            "%llu bytes after the last of %u targets",
            static_cast<unsigned long long>(data_end - position),
            n_targets
        );
        ok = false;
    }
    free(used);
    return ok;
}

uint8_t dfu_file_reader_validate_headers(const DfuFileReader* reader, const DfuValidationParams* reference_params) {
    vorn_check(reader);
    vorn_check(reference_params);
    if(!reader->is_open(reader->handle)) {
        VORN_LOG_W(TAG, "File not open");
        return 0;
    }
    if(!reader->seek(reader->handle, 0, true)) {
        VORN_LOG_W(TAG, "Seek to prefix failed");
        return 0;
    }
    const uint64_t size = reader->size(reader->handle);

    uint8_t raw[DFU_SUFFIX_SIZE];
    if(reader->read(reader->handle, raw, DFU_PREFIX_SIZE) != DFU_PREFIX_SIZE) {
        VORN_LOG_W(TAG, "Prefix cut short");
        return 0;
    }
    const DfuPrefix prefix = dfu_prefix_parse(raw);
    if(memcmp(prefix.szSignature, DFU_SIGNATURE, DFU_SIGNATURE_SIZE) != 0) {
        VORN_LOG_W(TAG, "Bad prefix signature");
        return 0;
    }
    if(prefix.bVersion != DFU_VERSION) {
        VORN_LOG_W(TAG, "Unsupported version %u", prefix.bVersion);
        return 0;
    }
    /* The size without the suffix, as the DFU standard has it, or with it,
     * as common packing tools write it; the CRC protects the file either
     * way. */
    if(size < DFU_SUFFIX_SIZE || (prefix.DFUImageSize != size - DFU_SUFFIX_SIZE && prefix.DFUImageSize != size)) {
        VORN_LOG_W(
            TAG,
            "Image size %lu does not match file size %llu",
            static_cast<unsigned long>(prefix.DFUImageSize),
            static_cast<unsigned long long>(size)
        );
        return 0;
    }
    /* Both choices put the suffix below 4 GiB, so it fits the seek. */
    const uint64_t data_end = size - DFU_SUFFIX_SIZE;
    if(!reader->seek(reader->handle, static_cast<uint32_t>(data_end), true) ||
       reader->read(reader->handle, raw, DFU_SUFFIX_SIZE) != DFU_SUFFIX_SIZE) {
        VORN_LOG_W(TAG, "Suffix cut short");
        return 0;
    }
    const DfuSuffix suffix = dfu_suffix_parse(raw);
    if(suffix.bLength != DFU_SUFFIX_SIZE) {
        VORN_LOG_W(TAG, "Bad suffix length %u", suffix.bLength);
        return 0;
    }
    if(suffix.bcdDFU != DFU_BCD_DFU) {
        VORN_LOG_W(TAG, "Unsupported DFU version 0x%04X", suffix.bcdDFU);
        return 0;
    }
    if(suffix.idVendor != reference_params->vendor || suffix.idProduct != reference_params->product ||
       suffix.bcdDevice != reference_params->device) {
        VORN_LOG_W(
            TAG,
            "Identity %04X:%04X:%04X does not match %04X:%04X:%04X",
            suffix.idVendor,
            suffix.idProduct,
            suffix.bcdDevice,
            reference_params->vendor,
            reference_params->product,
            reference_params->device
        );
        return 0;
    }
    if(prefix.bTargets == 0) {
        VORN_LOG_W(TAG, "No targets");
        return 0;
    }
    return dfu_layout_check(reader, data_end, prefix.bTargets) ? prefix.bTargets : 0;
}

uint8_t dfu_file_validate_headers(File* dfuf, const DfuValidationParams* reference_params) {
    vorn_check(reference_params);
    if(!dfuf) {
        return 0;
    }
    const DfuFileReader reader = dfu_file_reader_for_file(dfuf);
    return dfu_file_reader_validate_headers(&reader, reference_params);
}

/* ---- Element walk ---- */

static void dfu_report_progress(const DfuUpdateTask* task, uint8_t progress) {
    if(task->progress_cb) {
        task->progress_cb(progress, task->context);
    }
}

/* Whether the whole element, first to last byte, lies in the flash. */
static bool dfu_element_in_flash(const ImageElementHeader* header) {
    const uint64_t last = static_cast<uint64_t>(header->dwElementAddress) + header->dwElementSize - 1u;
    return last <= SIZE_MAX && vorn_hal_flash_get_page_number(header->dwElementAddress) >= 0 &&
           vorn_hal_flash_get_page_number(static_cast<size_t>(last)) >= 0;
}

static DfuUpdateBlockResult dfu_file_perform_task_for_update_pages(
    const DfuUpdateTask* task, const DfuFileReader* reader, const ImageElementHeader* header
) {
    const uint32_t address = header->dwElementAddress;
    const uint32_t size = header->dwElementSize;
    const unsigned long log_address = address;
    const unsigned long log_size = size;

    dfu_report_progress(task, 0);
    if(address & DFU_ELEMENT_ALIGN_MASK) {
        VORN_LOG_E(TAG, "Element at 0x%08lX is not aligned to a flash page", log_address);
        return UpdateBlockResult_Failed;
    }

    if(task->address_cb) {
        /* The first byte decides whether the element is meant for this
         * flash at all; one that starts there must also end there. */
        if(!task->address_cb(address)) {
            VORN_LOG_W(
                TAG,
                "Update task address callback failed for element at 0x%08lX, size %lu, skipping",
                log_address,
                log_size
            );
            if(!reader->seek(reader->handle, size, false)) {
                VORN_LOG_E(TAG, "Seek past element at 0x%08lX failed", log_address);
                return UpdateBlockResult_Failed;
            }
            dfu_report_progress(task, 100);
            return UpdateBlockResult_Skipped;
        }
        const uint64_t last = static_cast<uint64_t>(address) + size - 1u;
        if(size > 0 && (last > SIZE_MAX || !task->address_cb(static_cast<size_t>(last)))) {
            VORN_LOG_E(TAG, "Element at 0x%08lX, size %lu does not fit the flash", log_address, log_size);
            return UpdateBlockResult_Failed;
        }
    }
    if(size > 0 && !dfu_element_in_flash(header)) {
        VORN_LOG_E(TAG, "Element at 0x%08lX, size %lu lies outside the flash", log_address, log_size);
        return UpdateBlockResult_Failed;
    }

    const size_t page_size = vorn_hal_flash_get_page_size();
    vorn_check(page_size > 0 && page_size <= UINT16_MAX);
    uint8_t* block = static_cast<uint8_t*>(malloc(page_size));
    VORN_LOG_D(TAG, "Processing update element at 0x%08lX, size %lu", log_address, log_size);

    uint32_t offset = 0;
    while(offset < size) {
        const uint32_t remaining = size - offset;
        const size_t wanted = remaining < page_size ? remaining : page_size;
        const size_t read = reader->read(reader->handle, block, wanted);
        /* A block cut short must not reach the hook: the next block would
         * start mid-page and be written from that page's start. */
        if(read != wanted) {
            VORN_LOG_E(
                TAG,
                "Read of element at 0x%08lX cut short at offset %lu: %lu of %lu bytes",
                log_address,
                static_cast<unsigned long>(offset),
                static_cast<unsigned long>(read),
                static_cast<unsigned long>(wanted)
            );
            break;
        }
        /* In range: the whole element was checked to lie in the flash. */
        const uint16_t page = static_cast<uint16_t>(vorn_hal_flash_get_page_number(address + offset));
        if(!task->task_cb(page, block, static_cast<uint16_t>(read))) {
            VORN_LOG_E(TAG, "Page task failed on page %u", page);
            break;
        }
        offset += static_cast<uint32_t>(read);
        dfu_report_progress(task, static_cast<uint8_t>(static_cast<uint64_t>(offset) * 100u / size));
    }
    free(block);
    return offset == size ? UpdateBlockResult_OK : UpdateBlockResult_Failed;
}

bool dfu_file_reader_process_targets(const DfuUpdateTask* task, const DfuFileReader* reader, uint8_t n_targets) {
    vorn_check(task);
    vorn_check(task->task_cb);
    vorn_check(reader);
    if(!reader->seek(reader->handle, DFU_PREFIX_SIZE, true)) {
        VORN_LOG_W(TAG, "Seek to targets failed");
        return true;
    }

    uint8_t raw[DFU_TARGET_PREFIX_SIZE];
    for(uint8_t i_target = 0; i_target < n_targets; i_target++) {
        if(reader->read(reader->handle, raw, DFU_TARGET_PREFIX_SIZE) != DFU_TARGET_PREFIX_SIZE) {
            VORN_LOG_W(TAG, "Target %u prefix cut short: end of data", i_target);
            return true;
        }
        TargetPrefix target;
        target.dwNbElements = dfu_le32(raw + 270);
        for(uint32_t i_element = 0; i_element < target.dwNbElements; i_element++) {
            if(reader->read(reader->handle, raw, DFU_ELEMENT_HEADER_SIZE) != DFU_ELEMENT_HEADER_SIZE) {
                VORN_LOG_W(
                    TAG,
                    "Target %u element %lu header cut short: end of data",
                    i_target,
                    static_cast<unsigned long>(i_element)
                );
                return true;
            }
            ImageElementHeader header;
            header.dwElementAddress = dfu_le32(raw);
            header.dwElementSize = dfu_le32(raw + 4);
            if(dfu_file_perform_task_for_update_pages(task, reader, &header) == UpdateBlockResult_Failed) {
                return false;
            }
        }
    }
    return true;
}

bool dfu_file_process_targets(const DfuUpdateTask* task, File* dfuf, uint8_t n_targets) {
    const DfuFileReader reader = dfu_file_reader_for_file(dfuf);
    return dfu_file_reader_process_targets(task, &reader, n_targets);
}
