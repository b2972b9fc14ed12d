/* Inside the audio unit: the portable half (vorn_hal_sai.cpp) runs the
 * start-up sequence, the clock divider and the DMA interrupt; each back-end
 * writes SAI1 block A through the operations below. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_HAL_SAI_TAG "VornHalSAI"
/* The master-clock divider field holds at most this. */
#define VORN_HAL_SAI_MCKDIV_MAX 63u

/* The master-clock divider for 44100 Hz frames with 256-fold oversampling
 * from a kernel clock of `kernel_hz`: rounded down, except that a first
 * decimal of 9 rounds up. */
uint32_t vorn_hal_sai_get_mckdiv(uint32_t kernel_hz);

/* ---- Supplied by each back-end ---- */

/* Block A's enable bit: cleared / as it reads now. */
void vorn_hal_sai_port_disable_block(void);
bool vorn_hal_sai_port_block_enabled(void);
/* No synchronisation with the other block; block A as a master transmitter
 * of 16-bit mono I2S (frame of 32 clocks, two 16-bit slots, frame sync
 * active low one bit early), oversampling 256 with `mckdiv`, FIFO threshold
 * empty, PDM off. */
void vorn_hal_sai_port_configure(uint32_t mckdiv);
/* Block A's DMA requests on, the block itself left disabled. */
void vorn_hal_sai_port_enable_dma_requests(void);

#ifdef __cplusplus
}
#endif
