/*
 * Keeps a byte array in place of the chip's system memory, filled with 0xFF except for the unique
 * id and the flash size. Reads and writes get their pointer from one helper that checks the range
 * and fills the array on first use. A reset fills it again and so discards earlier writes.
 */
#include <sim/system_memory.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

/* Unique-id words as a chip of this family might carry them. */
constexpr uint32_t kUid[3] = {0x00530042u, 0x3532510Bu, 0x20383447u};
constexpr uint16_t kFlashSizeKib = 4096;

uint8_t memory[SIM_SYSTEM_MEMORY_SIZE];
bool ready;

void fresh(void) {
    memset(memory, 0xFF, sizeof(memory));
    memcpy(&memory[SIM_SYSTEM_MEMORY_UID_ADDRESS - SIM_SYSTEM_MEMORY_BASE], kUid, sizeof(kUid));
    memcpy(
        &memory[SIM_SYSTEM_MEMORY_FLASH_SIZE_ADDRESS - SIM_SYSTEM_MEMORY_BASE], &kFlashSizeKib, sizeof(kFlashSizeKib)
    );
    ready = true;
}

uint8_t* at(uint32_t address, size_t size) {
    // The size is checked before it is subtracted, so the last comparison cannot wrap. A range
    // that ends exactly at the end of the memory still fits.
    if(address < SIM_SYSTEM_MEMORY_BASE || size > SIM_SYSTEM_MEMORY_SIZE ||
       address - SIM_SYSTEM_MEMORY_BASE > SIM_SYSTEM_MEMORY_SIZE - size) {
        fprintf(stderr, "sim system memory: no memory at 0x%08x (%zu bytes)\n", address, size);
        abort();
    }
    if(!ready) {
        fresh();
    }
    return &memory[address - SIM_SYSTEM_MEMORY_BASE];
}

} // namespace

void sim_system_memory_read(uint32_t address, void* buffer, size_t size) {
    memcpy(buffer, at(address, size), size);
}

void sim_system_memory_write(uint32_t address, const void* data, size_t size) {
    memcpy(at(address, size), data, size);
}

void sim_system_memory_reset(void) {
    fresh();
}
