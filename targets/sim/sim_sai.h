/* The simulated SAI1 block A (vorn_hal_sai.cpp): it records its set-up.
 * No audio moves. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    bool block_enabled;
    bool configured; /* the I2S set-up was written */
    uint32_t mckdiv;
    bool dma_requests;
} SimSaiState;
SimSaiState sim_sai_get_state(void);

/* From now on block A is enabled and will not disable (a fault). */
void sim_sai_set_stuck(bool stuck);

/* Power-on: block disabled, nothing set up, not stuck. */
void sim_sai_power_on(void);

#ifdef __cplusplus
}
#endif
