/* The simulated GPDMA1 channels (vorn_hal_dma.cpp): status flags, interrupt
 * enables and resets. No data moves; a test or a device model sets the
 * flags a transfer would. Each flag read through the board contract in
 * thread mode takes SIM_DMA_FLAG_READ_NS of simulated time, so a driver
 * spinning on a flag sees it come. */
#pragma once

#include <stdint.h>

#define SIM_DMA_FLAG_READ_NS 1000u

#ifdef __cplusplus
extern "C" {
#endif

/* Sets status flags (VORN_HAL_DMA_FLAG_*) of `channel` and requests the
 * channel's interrupt when any of them has its interrupt enabled. */
void sim_dma_set_flags(uint32_t channel, uint32_t flags);

uint32_t sim_dma_get_flags(uint32_t channel);
uint32_t sim_dma_get_interrupt_enables(uint32_t channel);
/* How often the channel was reset since power-on. */
uint32_t sim_dma_get_reset_count(uint32_t channel);

/* A device model that runs a channel's transfers itself: `refresh` brings
 * the channel's flags up to date before each flag or enable step,
 * `interrupts_changed` follows each change of its interrupt enables, and
 * `reset` its reset (which detaches it). Called without the DMA's lock. */
typedef struct {
    void (*refresh)(void* context, uint32_t channel);
    void (*interrupts_changed)(void* context, uint32_t channel);
    void (*reset)(void* context, uint32_t channel);
    void* context;
} SimDmaDriver;
void sim_dma_attach_driver(uint32_t channel, const SimDmaDriver* driver);

/* Power-on: every channel at reset, no reservation, no driver. */
void sim_dma_power_on(void);

#ifdef __cplusplus
}
#endif
