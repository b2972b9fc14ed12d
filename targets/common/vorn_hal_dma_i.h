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

/* A channel's status flags, and the same bits as its interrupt enables. */
#define VORN_HAL_DMA_FLAG_TC (1u << 8)   /* transfer complete */
#define VORN_HAL_DMA_FLAG_HT (1u << 9)   /* half transfer */
#define VORN_HAL_DMA_FLAG_DTE (1u << 10) /* data transfer error */
#define VORN_HAL_DMA_FLAG_ULE (1u << 11) /* update link error */
#define VORN_HAL_DMA_FLAG_USE (1u << 12) /* user setting error */
#define VORN_HAL_DMA_FLAG_TO (1u << 14)  /* trigger overrun */

/* Forgets every channel reservation, as a power-on does, without touching the hardware. For
 * the host simulator, whose memory outlives a simulated restart. */
void vorn_hal_dma_forget(void);

/* ---- Supplied by each back-end, for GPDMA1 channels 0 to 15 ---- */

/* Every register of the channel back to its reset value. */
void vorn_hal_dma_port_reset_gpdma_channel(uint32_t channel);
/* Adds interrupt enables. */
void vorn_hal_dma_port_enable_gpdma_interrupts(uint32_t channel, uint32_t flags);
uint32_t vorn_hal_dma_port_get_gpdma_flags(uint32_t channel);
void vorn_hal_dma_port_clear_gpdma_flags(uint32_t channel, uint32_t flags);

#ifdef __cplusplus
}
#endif
