/* The processor's free-running cycle counter. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Cycles since start-up; wraps at 32 bits. */
uint32_t vorn_hal_cpu_get_cycle_count(void);

/* Cycles per microsecond at the current system clock (160 at full speed). */
uint32_t vorn_hal_cpu_get_cycles_per_us(void);

#ifdef __cplusplus
}
#endif
