/* Inside the processor-core unit: the back-end's jump. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Hands the processor to the image whose vector table is at `address`
 * (interrupts off and cleared, caches off, vector table, stack pointer and
 * reset entry of the image). Returns only if the jump failed. */
void vorn_hal_cortex_port_jump(uint32_t address);

#ifdef __cplusplus
}
#endif
