/* DMA controllers and the pool of general-purpose (GPDMA1) channels that
 * drivers reserve for their transfers. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_interrupt.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_HAL_GPDMA_CHANNEL_COUNT 16u
#define VORN_HAL_LPDMA_CHANNEL_COUNT 4u

/* First phase: the GPDMA1 and LPDMA1 clocks on. Teardown: off. */
void vorn_hal_dma_init_early(void);
void vorn_hal_dma_deinit_early(void);

/* Reserves the highest free channel among 0 to 11 (12 to 15 are never
 * handed out here): resets it, frees its interrupt id and writes its number
 * to `*gpdma_channel` (not NULL, checked). False when none is free. */
bool vorn_hal_dma_allocate_gpdma_channel(uint32_t* gpdma_channel);

/* A reserved channel: resets it, removes its interrupt handler and frees
 * it. A number above 15 stops the system with "Invalid GPDMA channel", a
 * free channel with "GPDMA channel is not allocated". */
void vorn_hal_dma_free_gpdma_channel(uint32_t gpdma_channel);

/* The interrupt id of a reserved channel, for its handler; the same stops
 * as vorn_hal_dma_free_gpdma_channel. */
VornHalInterruptId vorn_hal_dma_get_gpdma_interrupt_id(uint32_t gpdma_channel);

#ifdef __cplusplus
}
#endif
