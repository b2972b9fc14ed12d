/* Interrupt numbers of the simulator's own events, above the chip's range. */
#pragma once

typedef enum {
    SimIrqTimeLimit = 200, /* updater_sim's simulated-time limit */
    SimIrqScreens = 201,   /* updater_sim --screens: a look at the panels */
    SimIrqPowerCut = 202,  /* updater_sim --power-cut time:SECONDS */
} SimIrq;
