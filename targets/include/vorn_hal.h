/* The board contract: everything above the board layer reaches the hardware
 * through these units only. */
#pragma once

#include <vorn_hal_bus.h>
#include <vorn_hal_clock.h>
#include <vorn_hal_cortex.h>
#include <vorn_hal_cpu.h>
#include <vorn_hal_crash.h>
#include <vorn_hal_debug.h>
#include <vorn_hal_display_power.h>
#include <vorn_hal_dma.h>
#include <vorn_hal_flash.h>
#include <vorn_hal_front_panel.h>
#include <vorn_hal_gpio.h>
#include <vorn_hal_i2c.h>
#include <vorn_hal_i2c_config.h>
#include <vorn_hal_interrupt.h>
#include <vorn_hal_memory.h>
#include <vorn_hal_mpu.h>
#include <vorn_hal_nvm.h>
#include <vorn_hal_os.h>
#include <vorn_hal_power.h>
#include <vorn_hal_random.h>
#include <vorn_hal_resources.h>
#include <vorn_hal_rtc.h>
#include <vorn_hal_sai.h>
#include <vorn_hal_sdmmc.h>
#include <vorn_hal_serial.h>
#include <vorn_hal_serial_control.h>
#include <vorn_hal_spi.h>
#include <vorn_hal_spi_config.h>
#include <vorn_hal_ucpd.h>
#include <vorn_hal_usb.h>
#include <vorn_hal_version.h>
