/* The simulated internal flash array: NOR flash kept in a file and mapped
 * read-only at a fixed host address, so that code reads it at the device's
 * own addresses and sees programmed bytes at once.
 *
 * Erasing sets bytes to 0xFF; programming writes only where every byte of
 * the range is erased, as the chip refuses to program over data. Writes go
 * straight to the file, so the flash outlives the process as the chip's
 * outlives a power cut. Without a file the array lives in memory and starts
 * erased. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the array of `size` bytes kept in `path` (NULL: in memory) and maps
 * it at `address`; a missing or empty file is created erased. A file of
 * another size, one that cannot be opened, or an address already in use
 * gives false and the reason in `error`. Closes the array open before. */
bool sim_flash_memory_open(const char* path, size_t size, uintptr_t address, char* error, size_t error_size);

void sim_flash_memory_close(void);
bool sim_flash_memory_is_open(void);
size_t sim_flash_memory_get_size(void);

/* The array at its mapped address; NULL while closed. */
const uint8_t* sim_flash_memory_get_data(void);

/* Ranges lie within the array (checked by the caller). */
void sim_flash_memory_erase(size_t offset, size_t size);
/* False, writing nothing, when a byte of the range is not erased. */
bool sim_flash_memory_program(size_t offset, const uint8_t* data, size_t size);

#ifdef __cplusplus
}
#endif
