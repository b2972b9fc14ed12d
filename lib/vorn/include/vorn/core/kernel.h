/* The thin kernel layer: context tests, ticks and delays. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* True in an interrupt handler, and in thread mode with interrupts masked
 * once the scheduler runs (before that, masking does not count). */
bool vorn_kernel_is_irq_or_masked(void);

bool vorn_kernel_is_running(void);

/* Kernel ticks (1 ms each) since the scheduler started. */
uint32_t vorn_get_tick(void);

/* A tick is a millisecond: returns `ms` unchanged. */
uint32_t vorn_ms_to_ticks(uint32_t ms);

/* Sleeps the calling thread for `ticks`; 0 only yields. Not from an
 * interrupt, with interrupts masked, or from the kernel's idle task. */
void vorn_delay_tick(uint32_t ticks);

/* In a thread with the scheduler running: sleeps at least `ms` whole
 * milliseconds (one tick more than `ms`). In an interrupt, with interrupts
 * masked or before the scheduler runs: spins for `ms` milliseconds. */
void vorn_delay_ms(uint32_t ms);

/* Spins on the cycle counter for at least `us` microseconds; `us` must stay
 * below UINT32_MAX / cycles per microsecond. */
void vorn_delay_us(uint32_t us);

#ifdef __cplusplus
}
#endif
