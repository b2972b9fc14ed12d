/*
 * Boots the simulated device in two phases by walking two fixed tables of functions that take no
 * arguments and return nothing. The early table powers the simulated units on before any HAL unit
 * is initialised; the second table finishes clock, serial, storage, buses, USB and audio, and must
 * follow the early one. Results are not passed on, so a step that fails has to stop the device
 * itself. The state lives in the units that are called, not here. A jump to other code first runs
 * the teardown of part of the early phase, and a reset goes to the simulator's exit code.
 */
#include <vorn_hal_bus.h>
#include <vorn_hal_clock.h>
#include <vorn_hal_dma.h>
#include <vorn_hal_flash.h>
#include <vorn_hal_i2c_config.h>
#include <vorn_hal_interrupt.h>
#include <vorn_hal_mpu.h>
#include <vorn_hal_nvm.h>
#include <vorn_hal_os.h>
#include <vorn_hal_power.h>
#include <vorn_hal_random.h>
#include <vorn_hal_resources.h>
#include <vorn_hal_rtc.h>
#include <vorn_hal_sai.h>
#include <vorn_hal_sdmmc.h>
#include <vorn_hal_serial_control.h>
#include <vorn_hal_spi_config.h>
#include <vorn_hal_usb.h>
#include <vorn_hal_version.h>

#include "sim_back_display.h"
#include "sim_board.h"
#include "sim_crash.h"
#include "sim_exit.h"
#include "sim_power.h"
#include "sim_screens.h"
#include "sim_serial.h"

typedef void (*SimInitStep)(void);

/* First phase, in the board's order. The cycle counter runs on simulated
 * time and caches are not modelled: the core step powers the simulated
 * units on, attaches the charger and the back display and starts the
 * pictures of the panels (when asked for). */
static void init_early_core(void) {
    sim_board_power_on();
    sim_power_power_on();
    sim_back_display_power_on();
    sim_screens_power_on();
}
static void init_early_mpu(void) {
    vorn_hal_mpu_init_early();
}
static void init_early_clock(void) {
    vorn_hal_clock_init_early();
}
static void init_early_bus(void) {
    vorn_hal_bus_init_early();
}
static void init_early_dma(void) {
    vorn_hal_dma_init_early();
}
static void init_early_resources(void) {
    vorn_hal_resources_init_early();
}
/* The kernel's host port makes the ticks themselves. */
static void init_early_os_tick(void) {
    vorn_hal_os_init();
}
static void init_early_spi_bus(void) {
    vorn_hal_spi_config_init_early();
}
static void init_early_i2c_bus(void) {
    vorn_hal_i2c_init_early();
}
static void init_early_rtc(void) {
    vorn_hal_rtc_init_early();
}
static void init_early_nvm(void) {
    vorn_hal_nvm_init_early();
}
static void init_early_version(void) {
    vorn_hal_version_init();
}

// The array order is the call order, so moving an entry changes what the later steps find ready.
// The core step comes first because it powers on the models the HAL calls work against.
static const SimInitStep sim_init_early_steps[] = {
    init_early_core,
    init_early_mpu,
    init_early_clock,
    init_early_bus,
    init_early_dma,
    init_early_resources,
    init_early_os_tick,
    init_early_spi_bus,
    init_early_i2c_bus,
    init_early_rtc,
    init_early_nvm,
    init_early_version,
};

/* Second phase, in the board's order. */
static void init_clock(void) {
    vorn_hal_clock_init();
}
static void init_serial_control(void) {
    // Power-on resets all port records and makes the serial control layer forget its state, so it
    // has to come before the init below, whose work it would otherwise wipe out.
    sim_serial_power_on();
    vorn_hal_serial_control_init();
}
static void init_nvm(void) {
    vorn_hal_nvm_init();
}
static void init_sdmmc(void) {
    vorn_hal_sdmmc_init(false);
}
static void init_random(void) {
    vorn_hal_random_init();
}
static void init_rtc(void) {
    vorn_hal_rtc_init();
}
static void init_interrupt(void) {
    vorn_hal_interrupt_init();
}
static void init_flash(void) {
    vorn_hal_flash_init();
}
static void init_spi_devices(void) {
    vorn_hal_spi_config_init();
}
static void init_i2c_devices(void) {
    vorn_hal_i2c_init();
}
static void init_usb(void) {
    vorn_hal_usb_init();
}
static void init_audio(void) {
    (void)vorn_hal_sai_init();
}

static const SimInitStep sim_init_steps[] = {
    init_clock,
    init_serial_control,
    init_nvm,
    init_sdmmc,
    init_random,
    init_rtc,
    init_interrupt,
    init_flash,
    init_spi_devices,
    init_i2c_devices,
    init_usb,
    init_audio,
};

void vorn_hal_init_early(void) {
    for(SimInitStep step : sim_init_early_steps) {
        step();
    }
}

void vorn_hal_init(void) {
    for(SimInitStep step : sim_init_steps) {
        step();
    }
    // Placed after the loop, so that a crash asked for comes only once the whole second phase has
    // run.
    sim_crash_on_request();
}

/* Before a jump, in the board's order. */
void vorn_hal_deinit_early(void) {
    // The exact reverse of the order in sim_init_early_steps, so a unit goes down before those set
    // up ahead of it. Early steps without a counterpart here are left as they are.
    vorn_hal_rtc_deinit_early();
    vorn_hal_i2c_deinit_early();
    vorn_hal_resources_deinit_early();
    vorn_hal_dma_deinit_early();
    vorn_hal_bus_deinit_early();
    vorn_hal_clock_deinit_early();
}

// Goes straight to the simulator's reset and does not run vorn_hal_deinit_early first.
void vorn_hal_power_reset(void) {
    sim_exit_reset();
}
