/* The clock tree: 4 MHz from the start-up oscillator until the second init
 * phase, then 160 MHz from PLL1 on the 16 MHz crystal. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The peripheral kernel clocks a driver may ask for. */
typedef enum {
    VornHalClockHwSdMmc12 = 0,
    VornHalClockHwSAI1 = 1,
} VornHalClockHW;

/* First phase: the system clock at 4 MHz, the system tick counting without
 * its interrupt. */
void vorn_hal_clock_init_early(void);
/* Teardown before a jump: nothing to undo. */
void vorn_hal_clock_deinit_early(void);

/* Second phase: crystals, PLL1, 160 MHz, the 1 kHz system tick. Logs
 * "Init OK". */
void vorn_hal_clock_init(void);

/* 160000000 for both clocks, once the tree is the one vorn_hal_clock_init
 * sets up (checked). Another value stops the system with "Unknown
 * hardware". */
uint32_t vorn_hal_clock_get_freq(VornHalClockHW hw);

#ifdef __cplusplus
}
#endif
