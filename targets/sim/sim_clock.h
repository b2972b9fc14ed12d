/* The simulated clock controller (vorn_hal_clock.cpp): the system clock,
 * PLL1 and the kernel-clock choices, the peripheral enable and reset bits,
 * and the clock-security failures of both crystals. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_bus.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 before the first init phase, then 4 MHz, then 160 MHz. The cycle
 * counter runs at 160 MHz whatever this says (vorn_hal_cpu.cpp). */
uint32_t sim_clock_get_system_hz(void);
/* The system tick raises its interrupt (the 1 kHz set-up). */
bool sim_clock_get_tick_interrupt(void);

bool sim_bus_is_enabled(VornHalBus bus);
bool sim_bus_is_in_reset(VornHalBus bus);

/* The 16 MHz crystal stops: its clock security flags it and raises the
 * NMI. */
void sim_clock_fail_hse(void);
/* The 32 kHz crystal's clock security fires (raising the tamper interrupt
 * while it is enabled); `still_running` tells whether the crystal runs
 * again. */
void sim_clock_fail_lse(bool still_running);
/* The 32 kHz crystal's clock security is switched on. */
bool sim_clock_lse_css_is_on(void);

/* Power-on: clocks and buses at reset (every peripheral clock off, no
 * reset held), no clock failure, clock security on. */
void sim_clock_power_on(void);

#ifdef __cplusplus
}
#endif
