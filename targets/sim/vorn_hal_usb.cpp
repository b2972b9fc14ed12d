/*
 * Keeps the state of a simulated USB port in memory. The enable, set and request calls note in one
 * shared state what has been asked for, and the ready, idle and done calls answer from that state
 * and from one selected fault. Power-on clears both, so a fault has to be set after it to have an
 * effect.
 */
#include "sim_usb.h"
#include "vorn_hal_usb_i.h"

static SimUsbState sim_usb;
static SimUsbFault sim_usb_fault;

void sim_usb_set_fault(SimUsbFault fault) {
    sim_usb_fault = fault;
}

SimUsbState sim_usb_get_state(void) {
    return sim_usb;
}

void sim_usb_power_on(void) {
    sim_usb = SimUsbState{};
    sim_usb_fault = SimUsbFaultNone;
}

void vorn_hal_usb_port_select_phy_clock(void) {}

void vorn_hal_usb_port_enable_phy(void) {
    sim_usb.phy_enabled = true;
}

void vorn_hal_usb_port_set_supply_valid(void) {
    sim_usb.supply_valid = true;
}

void vorn_hal_usb_port_enable_epod_booster(void) {
    sim_usb.epod_booster = true;
}

bool vorn_hal_usb_port_epod_booster_ready(void) {
    return sim_usb.epod_booster && sim_usb_fault != SimUsbFaultEpodBooster;
}

void vorn_hal_usb_port_enable_usb_booster(void) {
    sim_usb.usb_booster = true;
}

bool vorn_hal_usb_port_usb_booster_ready(void) {
    return sim_usb.usb_booster && sim_usb_fault != SimUsbFaultUsbBooster;
}

void vorn_hal_usb_port_disable_global_interrupt(void) {
    sim_usb.global_interrupt_disabled = true;
}

bool vorn_hal_usb_port_ahb_idle(void) {
    return sim_usb_fault != SimUsbFaultAhbBusy;
}

void vorn_hal_usb_port_request_core_reset(void) {
    // The fault is looked at when the reset is requested, not when its end is polled, so one set
    // between the two calls no longer holds the reset back.
    sim_usb.core_reset = sim_usb_fault != SimUsbFaultCoreReset;
}

bool vorn_hal_usb_port_core_reset_done(void) {
    return sim_usb.core_reset;
}

void vorn_hal_usb_port_disable_vbus_sense(void) {
    sim_usb.vbus_sense_off = true;
}

void vorn_hal_usb_port_set_b_session_override(void) {
    sim_usb.b_session_override = true;
}

void vorn_hal_usb_port_set_software_disconnect(void) {
    sim_usb.soft_disconnect = true;
}
