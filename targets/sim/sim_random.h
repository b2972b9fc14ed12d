/* The simulated random-number generator (vorn_hal_random.cpp): a seeded
 * pseudo-random sequence, so a run is repeatable for a given seed, with
 * clock and seed errors on request. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIM_RANDOM_DEFAULT_SEED 0x5EEDu

/* Restarts the sequence from `seed` (updater_sim --seed). */
void sim_random_set_seed(uint64_t seed);

typedef enum {
    SimRandomErrorClock = 0,
    SimRandomErrorSeed = 1,
} SimRandomError;

/* The generator reports `error` at its next status read. */
void sim_random_inject_error(SimRandomError error);

/* The values the generator produced since its seed was set. */
uint32_t sim_random_get_produced(void);

/* Power-on: off, no error, the sequence from the seed last set. */
void sim_random_power_on(void);

#ifdef __cplusplus
}
#endif
