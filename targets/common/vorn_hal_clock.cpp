#include <vorn_hal_clock.h>

#include "vorn_hal_clock_i.h"
#include <vorn/core/check.h>
#include <vorn/core/log.h>

#define TAG "VornHalClock"

void vorn_hal_clock_init_early(void) {
    vorn_hal_clock_port_init_early();
}

void vorn_hal_clock_deinit_early(void) {}

void vorn_hal_clock_init(void) {
    vorn_hal_clock_port_init();
    VORN_LOG_I(TAG, "Init OK");
}

uint32_t vorn_hal_clock_get_freq(VornHalClockHW hw) {
    switch(hw) {
    case VornHalClockHwSdMmc12:
    case VornHalClockHwSAI1:
        vorn_check(vorn_hal_clock_port_is_pll1p(hw));
        vorn_check(vorn_hal_clock_port_pll1_is_set_up());
        return VORN_HAL_CLOCK_FULL_HZ;
    default:
        vorn_crash("Unknown hardware");
    }
}
