/* The internal flash on the simulated flash array (sim/flash_memory.h),
 * mapped at the device's addresses. Page numbers reach the array as the
 * controller takes them, a bank and a page within it, so a page lands where
 * the chip would put it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sim_exit.h"
#include "sim_flash.h"
#include "sim_power_cut.h"
#include "vorn_hal_flash_core.h"
#include <sim/flash_memory.h>
#include <sim/system_memory.h>
#include <vorn/core/check.h>

typedef struct {
    char* path;
    bool unlocked;
    SimFlashCounts counts;
    uintptr_t stuck_cell; /* 0: none */
} SimFlash;

static SimFlash sim_flash;

static size_t sim_flash_size(void) {
    return static_cast<size_t>(vorn_hal_flash_size_kib(vorn_hal_flash_port_read_size_word())) * 1024u;
}

void sim_flash_set_file(const char* path) {
    sim_flash_memory_close();
    free(sim_flash.path);
    sim_flash.path = path ? strdup(path) : NULL;
}

void sim_flash_set_size_kib(uint32_t kib) {
    bool unknown = kib == 0 || kib == 0xFFFFu;
    if(!unknown && (kib % 16u != 0 || kib > VORN_HAL_FLASH_DEFAULT_SIZE_KIB)) {
        fprintf(stderr, "updater_sim: invalid flash size %u KiB (" SIM_FLASH_SIZE_KIB_VALID ")\n", kib);
        sim_exit(SimExitUsage);
    }
    sim_flash_memory_close();
    uint16_t word = static_cast<uint16_t>(kib);
    sim_system_memory_write(SIM_SYSTEM_MEMORY_FLASH_SIZE_ADDRESS, &word, sizeof(word));
}

void sim_flash_open(void) {
    if(sim_flash_memory_is_open()) {
        return;
    }
    char error[512];
    if(!sim_flash_memory_open(sim_flash.path, sim_flash_size(), VORN_HAL_FLASH_BASE, error, sizeof(error))) {
        fprintf(stderr, "updater_sim: %s\n", error);
        sim_exit(SimExitUsage);
    }
    sim_flash.counts = SimFlashCounts{};
}

SimFlashCounts sim_flash_get_counts(void) {
    return sim_flash.counts;
}

void sim_flash_clear_counts(void) {
    sim_flash.counts = SimFlashCounts{};
}

void sim_flash_set_stuck_cell(uintptr_t address) {
    sim_flash.stuck_cell = address;
}

uint16_t vorn_hal_flash_port_read_size_word(void) {
    uint16_t word;
    sim_system_memory_read(SIM_SYSTEM_MEMORY_FLASH_SIZE_ADDRESS, &word, sizeof(word));
    return word;
}

void vorn_hal_flash_port_erase(VornHalFlashBankPage page) {
    sim_flash_open();
    size_t bank_size = static_cast<size_t>(vorn_hal_flash_get_pages_per_bank()) * VORN_HAL_FLASH_PAGE_SIZE;
    size_t offset = page.bank * bank_size + static_cast<size_t>(page.bank_page) * VORN_HAL_FLASH_PAGE_SIZE;
    vorn_check(offset + VORN_HAL_FLASH_PAGE_SIZE <= sim_flash_memory_get_size());
    sim_power_cut_on_flash_op();
    sim_flash_memory_erase(offset, VORN_HAL_FLASH_PAGE_SIZE);
    sim_flash.counts.erases++;
}

void vorn_hal_flash_port_program_begin(void) {
    sim_flash_open();
    vorn_check(!sim_flash.unlocked);
    sim_flash.unlocked = true;
}

void vorn_hal_flash_port_program_end(void) {
    vorn_check(sim_flash.unlocked);
    sim_flash.unlocked = false;
}

/* The controller takes aligned units of erased flash; anything else is a
 * programming error it reports. */
static bool sim_flash_program(size_t address, const uint8_t* data, size_t size) {
    vorn_check(sim_flash.unlocked);
    vorn_check(address >= VORN_HAL_FLASH_BASE && address % size == 0);
    size_t offset = address - VORN_HAL_FLASH_BASE;
    vorn_check(offset + size <= sim_flash_memory_get_size());
    sim_power_cut_on_flash_op();
    uint8_t unit[VORN_HAL_FLASH_BURST_SIZE];
    if(sim_flash.stuck_cell >= address && sim_flash.stuck_cell - address < size) {
        vorn_check(size <= sizeof(unit));
        memcpy(unit, data, size);
        unit[sim_flash.stuck_cell - address] = 0xFF;
        data = unit;
    }
    return sim_flash_memory_program(offset, data, size);
}

void vorn_hal_flash_port_program_burst(size_t address, const uint8_t* data) {
    vorn_check(sim_flash_program(address, data, VORN_HAL_FLASH_BURST_SIZE));
    sim_flash.counts.bursts++;
}

void vorn_hal_flash_port_program_quad_word(size_t address, const uint8_t* data) {
    if(!sim_flash_program(address, data, VORN_HAL_FLASH_QUAD_WORD_SIZE)) {
        vorn_crash("error: QW write");
    }
    sim_flash.counts.quad_words++;
}

/* The simulated device's option bytes were corrected long ago: the pull-up
 * on PA15 is off, so there is nothing to do but bring the flash up. */
void vorn_hal_flash_port_init(void) {
    sim_flash_open();
}
