/* The audio interface: SAI1 block A towards the NS4168 amplifier over I2S,
 * fed by a GPDMA1 channel. This system only brings it to its idle state:
 * amplifier off, block configured for 16-bit I2S near 44.1 kHz with its DMA
 * requests on but the block disabled, a DMA channel reserved, no callback. */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    VornHalSaiEventHalfTransfer = 0,
    VornHalSaiEventTransferComplete = 1,
} VornHalSaiEvent;

/* Interrupt context. */
typedef void (*VornHalSaiCallback)(VornHalSaiEvent event, void* context);

/* Second phase. True when the interface reached its idle configuration;
 * false (logged) when block A would not disable, and then no DMA channel is
 * taken. */
bool vorn_hal_sai_init(void);

#ifdef __cplusplus
}
#endif
