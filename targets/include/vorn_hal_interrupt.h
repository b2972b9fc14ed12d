/* Interrupt names for reports. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Name of interrupt `irq` (negative for the processor's core exceptions), or
 * NULL when it has none. */
const char* vorn_hal_interrupt_get_name(int32_t irq);

#ifdef __cplusplus
}
#endif
