#include <vorn_hal_crash.h>

#include <stdio.h>
#include <stdlib.h>

#include <vorn_hal_nvm.h>

#include "sim_crash.h"
#include "sim_exit.h"
#include <vorn/core/check.h>

/* Whichever way the crash ends, the process ends with the crash status: a
 * restart through vorn_hal_power_reset, a halt through vorn_crash_halt. */
bool vorn_crash_handler(bool debug) {
    sim_exit_set_crashing();
    if(debug) {
        return false;
    }
    return !vorn_hal_nvm_is_flag_set(VornHalNvmFlagDebug);
}

void vorn_crash_halt(void) {
    fputs("updater_sim: the device halted after a crash\n", stderr);
    sim_exit(SimExitCrash);
}

void sim_crash_on_request(void) {
    const char* message = getenv("UPDATER_SIM_CRASH");
    if(message) {
        vorn_crash(message);
    }
}
