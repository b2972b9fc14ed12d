#include <vorn_hal_bus.h>
#include <vorn_hal_cpu.h>
#include <vorn_hal_resources.h>
#include <vorn_hal_usb.h>

#include "vorn_hal_usb_i.h"
#include <vorn/core/log.h>

#define TAG "VornHalUsb"

/* Polls `condition` until it holds or 10 ms have passed. */
static bool vorn_hal_usb_wait_for_condition(bool (*condition)(void)) {
    VornHalCycleTimer timer = vorn_hal_cycle_timer_start(VORN_HAL_USB_WAIT_US);
    while(true) {
        // Tested before the timer, so a condition that already holds costs no wait.
        if(condition()) {
            return true;
        }
        if(vorn_hal_cycle_timer_is_expired(&timer)) {
            return false;
        }
    }
}

static void vorn_hal_usb_enable_phy(void) {
    vorn_hal_usb_port_select_phy_clock();
    vorn_hal_usb_port_enable_phy();
    vorn_hal_gpio_init_ex(&gpio_usb_dm, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedHigh, GpioAltFn10OTG_HS);
    vorn_hal_gpio_init_ex(&gpio_usb_dp, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedHigh, GpioAltFn10OTG_HS);
}

static bool vorn_hal_usb_enable_power(void) {
    vorn_hal_usb_port_set_supply_valid();
    vorn_hal_usb_port_enable_epod_booster();
    // The USB booster is switched on only after this one reports ready.
    if(!vorn_hal_usb_wait_for_condition(vorn_hal_usb_port_epod_booster_ready)) {
        VORN_LOG_E(TAG, "Failed to enable EPOD booster");
        return false;
    }
    vorn_hal_usb_port_enable_usb_booster();
    if(!vorn_hal_usb_wait_for_condition(vorn_hal_usb_port_usb_booster_ready)) {
        VORN_LOG_E(TAG, "Failed to enable USBEPOD booster");
        return false;
    }
    return true;
}

static bool vorn_hal_usb_core_reset(void) {
    if(!vorn_hal_usb_wait_for_condition(vorn_hal_usb_port_ahb_idle)) {
        VORN_LOG_E(TAG, "AHB is not idle before core reset");
        return false;
    }
    vorn_hal_usb_port_request_core_reset();
    if(!vorn_hal_usb_wait_for_condition(vorn_hal_usb_port_core_reset_done)) {
        VORN_LOG_E(TAG, "Failed to reset USB core");
        return false;
    }
    // The third wait here; with the two for power, a start takes about 5 x 10 ms = 50 ms of
    // polling at worst.
    if(!vorn_hal_usb_wait_for_condition(vorn_hal_usb_port_ahb_idle)) {
        VORN_LOG_E(TAG, "AHB is not idle after core reset");
        return false;
    }
    return true;
}

void vorn_hal_usb_init(void) {
    vorn_hal_bus_enable(VornHalBusOTGHSPHY);
    vorn_hal_bus_enable(VornHalBusOTG_HS);
    vorn_hal_usb_enable_phy();
    if(!vorn_hal_usb_enable_power()) {
        return;
    }
    vorn_hal_usb_port_disable_global_interrupt();
    if(!vorn_hal_usb_core_reset()) {
        return;
    }
    vorn_hal_usb_port_disable_vbus_sense();
    // With VBUS sensing off the core cannot detect a session itself, so it is told that one is
    // valid.
    vorn_hal_usb_port_set_b_session_override();
    vorn_hal_usb_port_set_software_disconnect();
    VORN_LOG_I(TAG, "Init OK");
}
