/* The hardware random-number generator, shared under a mutex. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Second phase: the generator's clocks and mutex; seeds the C library's
 * rand() with one value. */
void vorn_hal_random_init(void);

/* One 32-bit value. Threads only. */
uint32_t vorn_hal_random_get(void);

#ifdef __cplusplus
}
#endif
