// Runs the DFU header check and the element walk over arbitrary bytes as
// the file, through the same code the storage-file calls use (their reader
// seam, here over memory). The walk always runs, with the target count of
// byte 10, so that it sees files whose headers fail too. A file whose
// headers pass must walk whole, each page handed over once. The hooks check
// what they are handed: a page inside the flash, a block of 1 to 8192 bytes
// that can be read whole, progress up to 100. Any crash, hang or
// out-of-bounds access is a bug.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dfu_file_i.h"
#include "fuzz_runtime.h"
#include <vorn/core/log.h>
#include <vorn_hal_flash.h>

namespace {

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t position;
};

size_t memory_read(void* handle, void* buffer, size_t size) {
    Memory* memory = static_cast<Memory*>(handle);
    size_t n = memory->size - memory->position;
    n = n < size ? n : size;
    for(size_t i = 0; i < n; i++) {
        static_cast<uint8_t*>(buffer)[i] = memory->data[memory->position + i];
    }
    memory->position += n;
    return n;
}

// Like a file open for reading: the position stops at the end.
bool memory_seek(void* handle, uint32_t offset, bool from_start) {
    Memory* memory = static_cast<Memory*>(handle);
    const uint64_t target = (from_start ? 0 : memory->position) + static_cast<uint64_t>(offset);
    memory->position = target < memory->size ? static_cast<size_t>(target) : memory->size;
    return true;
}

uint64_t memory_size(void* handle) {
    return static_cast<Memory*>(handle)->size;
}

bool memory_is_open(void*) {
    return true;
}

volatile uint8_t g_sink;

bool check_page(uint16_t page, const uint8_t* block, uint16_t length) {
    const size_t address = vorn_hal_flash_get_base() + static_cast<size_t>(page) * vorn_hal_flash_get_page_size();
    if(address >= reinterpret_cast<size_t>(vorn_hal_flash_get_free_end_address()) || length == 0 ||
       length > vorn_hal_flash_get_page_size()) {
        abort();
    }
    uint8_t sum = 0;
    for(uint16_t i = 0; i < length; i++) {
        sum = static_cast<uint8_t>(sum + block[i]);
    }
    g_sink = sum;
    return true;
}

void check_progress(uint8_t progress, void*) {
    if(progress > 100) {
        abort();
    }
}

// Pages handed over in the walk of a file that passed its headers.
uint8_t g_pages_seen[65536 / 8];

bool check_page_once(uint16_t page, const uint8_t* block, uint16_t length) {
    const uint8_t bit = static_cast<uint8_t>(1u << (page % 8u));
    if(g_pages_seen[page / 8u] & bit) {
        abort();
    }
    g_pages_seen[page / 8u] |= bit;
    return check_page(page, block, length);
}

bool address_in_flash(size_t address) {
    return address >= vorn_hal_flash_get_base() &&
           address < reinterpret_cast<size_t>(vorn_hal_flash_get_free_end_address());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Warnings and errors are formatted (no handler prints them).
    fuzz_runtime_init(VornLogLevelWarn);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Memory memory = {data, size, 0};
    const DfuFileReader reader = {memory_read, memory_seek, memory_size, memory_is_open, &memory};
    const DfuValidationParams identity = {0x0483, 0xDF11, 0xFFFF};
    const uint8_t valid_targets = dfu_file_reader_validate_headers(&reader, &identity);
    if(valid_targets > 0) {
        memset(g_pages_seen, 0, sizeof(g_pages_seen));
        const DfuUpdateTask once = {check_page_once, check_progress, nullptr, nullptr};
        if(!dfu_file_reader_process_targets(&once, &reader, valid_targets)) {
            abort();
        }
    }

    const uint8_t n_targets = size > 10 ? data[10] : 1;
    const DfuUpdateTask task = {check_page, check_progress, address_in_flash, nullptr};
    dfu_file_reader_process_targets(&task, &reader, n_targets);
    // Without the address hook the flash geometry alone must keep the walk
    // inside the flash.
    const DfuUpdateTask bare = {check_page, nullptr, nullptr, nullptr};
    dfu_file_reader_process_targets(&bare, &reader, n_targets);
    return 0;
}
