/*
 * Hands out 32-bit values from the hardware generator, one caller at a time. Init must run first,
 * as it turns on the clocks and allocates the mutex, and it already uses the finished path to seed
 * the C library's rand.
 */
#include <vorn_hal_bus.h>
#include <vorn_hal_random.h>

#include <stdlib.h>

#include "vorn_hal_random_i.h"
#include <vorn/core/check.h>
#include <vorn/core/mutex.h>

static VornMutex* vorn_hal_random_mutex;

void vorn_hal_random_init(void) {
    vorn_hal_bus_enable(VornHalBusRNG);
    vorn_hal_random_port_select_clock();
    vorn_hal_random_mutex = vorn_mutex_alloc(VornMutexTypeNormal);
    srand(vorn_hal_random_get());
}

// Loops until a value is ready, with no time limit. The final test uses the status read before any
// clearing, so a pass that saw an error returns nothing and the status is read afresh.
uint32_t vorn_hal_random_read_rng(void) {
    while(true) {
        uint32_t status = vorn_hal_random_port_get_status();
        if(status & VORN_HAL_RANDOM_STATUS_CLOCK_ERROR) {
            vorn_hal_random_port_clear_clock_error();
        }
        if(status & VORN_HAL_RANDOM_STATUS_SEED_ERROR) {
            vorn_hal_random_port_clear_seed_error();
            for(uint32_t i = 0; i < VORN_HAL_RANDOM_SEED_ERROR_DISCARD; i++) {
                (void)vorn_hal_random_port_read_data();
            }
        }
        uint32_t flags =
            VORN_HAL_RANDOM_STATUS_READY | VORN_HAL_RANDOM_STATUS_CLOCK_ERROR | VORN_HAL_RANDOM_STATUS_SEED_ERROR;
        if((status & flags) == VORN_HAL_RANDOM_STATUS_READY) {
            return vorn_hal_random_port_read_data();
        }
    }
}

uint32_t vorn_hal_random_get(void) {
    vorn_check(vorn_hal_random_mutex != NULL);
    vorn_check(vorn_mutex_acquire(vorn_hal_random_mutex, VornWaitForever) == VornStatusOk);
    // The generator is on only while the mutex is held, so no other caller can switch it off
    // during a read.
    vorn_hal_random_port_set_enabled(true);
    uint32_t value = vorn_hal_random_read_rng();
    vorn_hal_random_port_set_enabled(false);
    vorn_check(vorn_mutex_release(vorn_hal_random_mutex) == VornStatusOk);
    return value;
}
