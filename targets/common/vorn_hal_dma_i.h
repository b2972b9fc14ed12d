/* Inside the DMA unit: the portable half (vorn_hal_dma.cpp) keeps the channel
 * registry; each back-end drives the channels' registers. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_dma.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The channels handed out: 0 to this. */
#define VORN_HAL_GPDMA_CHANNEL_ALLOCATABLE_LAST 11u

/* Forgets every channel reservation, as a power-on does, without touching the hardware. For
 * the host simulator, whose memory outlives a simulated restart. */
void vorn_hal_dma_forget(void);

/* ---- Supplied by each back-end, for GPDMA1 channels 0 to 15 ---- */

/* Every register of the channel back to its reset value. */
void vorn_hal_dma_port_reset_gpdma_channel(uint32_t channel);
/* Adds interrupt enables (requesting the interrupt for a flag already
 * set) / removes them. */
void vorn_hal_dma_port_enable_gpdma_interrupts(uint32_t channel, uint32_t flags);
void vorn_hal_dma_port_disable_gpdma_interrupts(uint32_t channel, uint32_t flags);
uint32_t vorn_hal_dma_port_get_gpdma_interrupts(uint32_t channel);
uint32_t vorn_hal_dma_port_get_gpdma_flags(uint32_t channel);
void vorn_hal_dma_port_clear_gpdma_flags(uint32_t channel, uint32_t flags);

#ifdef __cplusplus
}
#endif
