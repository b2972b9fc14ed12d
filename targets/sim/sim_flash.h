/* Controls of the simulated internal flash (vorn_hal_flash.cpp). The flash
 * array (sim/flash_memory.h) is mapped at the device's own addresses from
 * 0x08000000 at its first use: the board's flash step, an erase or a program,
 * or sim_flash_open. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The file that holds the flash (NULL, the default: in memory, erased at
 * every first use). The path is copied; an open flash is closed and the file
 * is taken at the next first use. A missing or empty file is created erased;
 * one of another size than the flash, or one that cannot be opened, ends the
 * process with SimExitUsage after a note on standard error. */
void sim_flash_set_file(const char* path);

/* The device's flash-size word in KiB: 0 or 65535 (an unknown size, taken as
 * 4096), or a multiple of 16 from 16 to 4096. Other values end the process
 * with SimExitUsage after a note on standard error. An open flash is
 * closed. The default is 4096. */
void sim_flash_set_size_kib(uint32_t kib);

/* The sizes sim_flash_set_size_kib takes, as its refusal names them. */
#define SIM_FLASH_SIZE_KIB_VALID "a multiple of 16 up to 4096, or 0 or 65535"

/* Maps the flash now unless it is open. */
void sim_flash_open(void);

/* A power cut (sim_power_cut.h) falls before an erase or a program
 * operation (one quad-word or one burst) and none of that operation is done:
 * a page being erased is left untouched, a page being programmed keeps the
 * units programmed before the cut. */

/* The write operations the flash controller was given since the flash was
 * opened, or since sim_flash_clear_counts. */
typedef struct {
    uint32_t erases;
    uint32_t bursts;
    uint32_t quad_words;
} SimFlashCounts;

SimFlashCounts sim_flash_get_counts(void);
void sim_flash_clear_counts(void);

/* A worn-out cell for tests: the byte at `address` keeps its erased value
 * (0xFF) whatever is programmed into it, and the controller reports no
 * error, so only reading back reveals it. 0 (the default) heals it. */
void sim_flash_set_stuck_cell(uintptr_t address);

#ifdef __cplusplus
}
#endif
