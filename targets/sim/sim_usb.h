/* The simulated USB controller and its power supply (vorn_hal_usb.cpp): it
 * records the power-up's steps, and can be made to fail one of them. */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    SimUsbFaultNone = 0,
    SimUsbFaultEpodBooster = 1, /* the EPOD booster never reports ready */
    SimUsbFaultUsbBooster = 2,  /* the USB booster never reports ready */
    SimUsbFaultAhbBusy = 3,     /* the core's bus master never goes idle */
    SimUsbFaultCoreReset = 4,   /* the core's soft reset never completes */
} SimUsbFault;

/* For the next power-up. */
void sim_usb_set_fault(SimUsbFault fault);

typedef struct {
    bool phy_enabled;
    bool supply_valid;
    bool epod_booster;
    bool usb_booster;
    bool global_interrupt_disabled;
    bool core_reset;
    bool vbus_sense_off;
    bool b_session_override;
    bool soft_disconnect; /* no host sees the device */
} SimUsbState;
SimUsbState sim_usb_get_state(void);

/* Power-on: nothing set up, no fault. */
void sim_usb_power_on(void);

#ifdef __cplusplus
}
#endif
