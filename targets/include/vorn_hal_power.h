/* Board start-up phases, the teardown before a jump, resets, the
 * co-processor's reset and whether the processor may sleep. */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* First phase, before the scheduler starts. */
void vorn_hal_init_early(void);

/* Second phase, first thing on the "Init" thread; from its serial-control
 * step on, the log reaches the console. */
void vorn_hal_init(void);

/* Undoes the parts of the first phase that would disturb other code, before
 * the processor is handed to it (vorn_hal_cortex_jump). */
void vorn_hal_deinit_early(void);

/* Resets the whole system. */
[[noreturn]] void vorn_hal_power_reset(void);

/* Resets the SiWx917 co-processor: into its bootloader with `to_dfu`,
 * otherwise into its firmware. Its reset line is held low for 20 ms; for the
 * bootloader its boot strap is low from before the reset until 150 ms after
 * the release. Threads only; takes about 20 or 170 ms. */
void vorn_hal_power_reset_917(bool to_dfu);

/* Whether the idle task may enter low-power sleep: no holder forbids it. */
bool vorn_hal_power_sleep_available(void);

#ifdef __cplusplus
}
#endif
