/* Inside the random-number unit: the portable half (vorn_hal_random.cpp)
 * holds the lock and the read procedure; each back-end drives the
 * generator. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status of the generator. */
#define VORN_HAL_RANDOM_STATUS_READY (1u << 0)
#define VORN_HAL_RANDOM_STATUS_CLOCK_ERROR (1u << 1)
#define VORN_HAL_RANDOM_STATUS_SEED_ERROR (1u << 2)

/* Values read and thrown away after a seed error. */
#define VORN_HAL_RANDOM_SEED_ERROR_DISCARD 12u

/* One value by the generator's procedure: clock errors are cleared, a seed
 * error is cleared and the next 12 values discarded, and the first value
 * ready without an error is returned. The generator must be on. */
uint32_t vorn_hal_random_read_rng(void);

/* ---- Supplied by each back-end ---- */

/* Kernel clock HSI48 (the bus clock is on). */
void vorn_hal_random_port_select_clock(void);
void vorn_hal_random_port_set_enabled(bool on);
uint32_t vorn_hal_random_port_get_status(void);
void vorn_hal_random_port_clear_clock_error(void);
void vorn_hal_random_port_clear_seed_error(void);
uint32_t vorn_hal_random_port_read_data(void);

#ifdef __cplusplus
}
#endif
