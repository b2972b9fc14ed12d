#include <vorn_hal_flash.h>
#include <vorn_hal_nvm.h>
#include <vorn_hal_power.h>
#include <vorn_hal_rtc.h>
#include <vorn_hal_sdmmc.h>
#include <vorn_hal_serial_control.h>
#include <vorn_hal_version.h>

#include "sim_crash.h"
#include "sim_exit.h"
#include "sim_serial.h"

typedef void (*SimInitStep)(void);

/* First phase, in the board's order. Units the simulator does not model yet
 * have nothing to set up. */
static void init_early_core(void) {} /* the cycle counter runs on simulated time */
static void init_early_mpu(void) {}
static void init_early_clock(void) {}
static void init_early_bus(void) {}
static void init_early_dma(void) {}
static void init_early_resources(void) {}
static void init_early_os_tick(void) {} /* the kernel's host port ticks */
static void init_early_spi_bus(void) {}
static void init_early_i2c_bus(void) {}
static void init_early_rtc(void) {
    vorn_hal_rtc_init_early();
}
static void init_early_nvm(void) {
    vorn_hal_nvm_init_early();
}
static void init_early_version(void) {
    vorn_hal_version_init();
}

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
static void init_clock(void) {}
static void init_serial_control(void) {
    sim_serial_power_on();
    vorn_hal_serial_control_init();
}
static void init_nvm(void) {
    vorn_hal_nvm_init();
}
static void init_sdmmc(void) {
    vorn_hal_sdmmc_init(false);
}
static void init_random(void) {}
static void init_rtc(void) {
    vorn_hal_rtc_init();
}
static void init_interrupt(void) {}
static void init_flash(void) {
    vorn_hal_flash_init();
}
static void init_spi_devices(void) {}
static void init_i2c_devices(void) {}
static void init_usb(void) {}
static void init_audio(void) {}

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
    sim_crash_on_request();
}

void vorn_hal_power_reset(void) {
    sim_exit_reset();
}
