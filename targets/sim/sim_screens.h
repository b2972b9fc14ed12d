/* Pictures of the panels as the device runs (updater_sim --screens): each
 * time what the front LED panel or the back panel shows has changed, the
 * picture of sim/panel_view/panel_view.h goes to DIR/device.png (replaced
 * whole) and to DIR/<simulated milliseconds>.png. The first picture is the
 * one at power-on. A change is looked at one frame after the last look at
 * the earliest (SIM_SCREENS_FRAME_NS): a device event on simulated time,
 * scheduled only when a panel model reports a change. */
#pragma once

#include <stdint.h>

/* 10 ms: the back panel's frame period. */
#define SIM_SCREENS_FRAME_NS 10000000ull

/* Before the scheduler starts; NULL or unset: no pictures. */
void sim_screens_set_dir(const char* dir);

/* The first init phase's power-on, after both panels' models are attached:
 * watches them and takes the first look. */
void sim_screens_power_on(void);
