/* Board start-up phases and the system reset. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* First phase, before the scheduler starts. */
void vorn_hal_init_early(void);

/* Second phase, first thing on the "Init" thread; from its serial-control
 * step on, the log reaches the console. */
void vorn_hal_init(void);

/* Resets the whole system. */
[[noreturn]] void vorn_hal_power_reset(void);

#ifdef __cplusplus
}
#endif
