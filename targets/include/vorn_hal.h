/* The board contract: everything above the board layer reaches the hardware
 * through these units only. */
#pragma once

#include "vorn_hal_cortex.h"
#include "vorn_hal_cpu.h"
#include "vorn_hal_crash.h"
#include "vorn_hal_debug.h"
#include "vorn_hal_flash.h"
#include "vorn_hal_interrupt.h"
#include "vorn_hal_memory.h"
#include "vorn_hal_nvm.h"
#include "vorn_hal_power.h"
#include "vorn_hal_rtc.h"
#include "vorn_hal_sdmmc.h"
#include "vorn_hal_serial.h"
#include "vorn_hal_serial_control.h"
#include "vorn_hal_version.h"
