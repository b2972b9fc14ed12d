/* Inside the USB unit: the portable half (vorn_hal_usb.cpp) runs the
 * power-up sequence with its bounded waits; each back-end supplies the
 * register steps below. */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_HAL_USB_WAIT_US 10000u

/* ---- Supplied by each back-end ---- */

/* PHY: the 16 MHz crystal as its kernel clock, then enabled with the
 * 16 MHz reference setting. */
void vorn_hal_usb_port_select_phy_clock(void);
void vorn_hal_usb_port_enable_phy(void);
/* Power: the USB supply marked valid; the EPOD booster on and its ready
 * flag; USB power and the USB booster on and the booster's ready flag. */
void vorn_hal_usb_port_set_supply_valid(void);
void vorn_hal_usb_port_enable_epod_booster(void);
bool vorn_hal_usb_port_epod_booster_ready(void);
void vorn_hal_usb_port_enable_usb_booster(void);
bool vorn_hal_usb_port_usb_booster_ready(void);
/* Core. */
void vorn_hal_usb_port_disable_global_interrupt(void);
bool vorn_hal_usb_port_ahb_idle(void);
void vorn_hal_usb_port_request_core_reset(void);
bool vorn_hal_usb_port_core_reset_done(void);
/* VBUS sensing off, B-session valid by override, soft disconnect. */
void vorn_hal_usb_port_disable_vbus_sense(void);
void vorn_hal_usb_port_set_b_session_override(void);
void vorn_hal_usb_port_set_software_disconnect(void);

#ifdef __cplusplus
}
#endif
