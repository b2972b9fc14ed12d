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

/* A channel's status flags (CxSR), the same bits as its interrupt enables
 * (CxCR) and its flag clear register (CxFCR). */
#define VORN_HAL_DMA_FLAG_TC (1u << 8)   /* transfer complete */
#define VORN_HAL_DMA_FLAG_HT (1u << 9)   /* half transfer */
#define VORN_HAL_DMA_FLAG_DTE (1u << 10) /* data transfer error */
#define VORN_HAL_DMA_FLAG_ULE (1u << 11) /* update link error */
#define VORN_HAL_DMA_FLAG_USE (1u << 12) /* user setting error */
#define VORN_HAL_DMA_FLAG_TO (1u << 14)  /* trigger overrun */

/* A channel's arbitration priority (CxCR.PRIO). */
typedef enum {
    VornHalDmaPriorityLowWeightLow = 0,
    VornHalDmaPriorityLowWeightMid = 1,
    VornHalDmaPriorityLowWeightHigh = 2,
    VornHalDmaPriorityHigh = 3,
} VornHalDmaPriority;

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

/* Register steps on a reserved channel (the same stops as above), for the
 * drivers that program their own transfers. Safe in interrupt context. */
/* CxSR: the VORN_HAL_DMA_FLAG_* set. */
uint32_t vorn_hal_dma_gpdma_get_flags(uint32_t gpdma_channel);
/* CxFCR: the given flags cleared. */
void vorn_hal_dma_gpdma_clear_flags(uint32_t gpdma_channel, uint32_t flags);
/* CxCR: the interrupt enables of the given flags set or cleared. Enabling
 * one whose flag is set requests the channel's interrupt at once. */
void vorn_hal_dma_gpdma_set_interrupts(uint32_t gpdma_channel, uint32_t flags, bool enabled);
/* CxCR: the interrupt enables set, as VORN_HAL_DMA_FLAG_* bits. */
uint32_t vorn_hal_dma_gpdma_get_interrupts(uint32_t gpdma_channel);

#ifdef __cplusplus
}
#endif
