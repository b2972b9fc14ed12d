/* Power-on of the simulated processor's core units: the interrupt
 * controller, pins and lines, clocks and buses, DMA, I2C and SPI
 * peripherals, random-number generator, audio block, USB, memory
 * protection and the front panel's peripherals, and what the board's portable halves remember of them. The
 * first init phase starts with it, so a process can boot the device again;
 * tests call it before using those units. Device models stay attached. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void sim_board_power_on(void);

#ifdef __cplusplus
}
#endif
