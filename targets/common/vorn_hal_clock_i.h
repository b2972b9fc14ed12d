/* Inside the clock unit: each back-end runs the clock procedures and
 * reports the parts of the clock tree that frequencies depend on. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_clock.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_HAL_CLOCK_FULL_HZ 160000000u

/* ---- Supplied by each back-end ---- */

/* The start-up clock of 4 MHz and the tick counter without interrupt. */
void vorn_hal_clock_port_init_early(void);
/* The full set-up: 160 MHz from PLL1 (HSE, M 1, N 10, P 1) with all bus
 * dividers 1, the 1 kHz tick, HSI16 and MSIK on. */
void vorn_hal_clock_port_init(void);
/* PLL1 runs from the crystal with the set-up above. */
bool vorn_hal_clock_port_pll1_is_set_up(void);
/* Makes PLL1's P output the kernel clock of `hw` / tells whether it is. */
void vorn_hal_clock_port_select_pll1p(VornHalClockHW hw);
bool vorn_hal_clock_port_is_pll1p(VornHalClockHW hw);

#ifdef __cplusplus
}
#endif
