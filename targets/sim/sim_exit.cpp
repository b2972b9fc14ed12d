#include "sim_exit.h"

#include <stdio.h>
#include <unistd.h>

static bool sim_exit_crashing;

void sim_exit(SimExit code) {
    fflush(stdout);
    fflush(stderr);
    /* No exit handlers: the device's task threads may still be running. */
    _exit(code);
}

void sim_exit_set_crashing(void) {
    sim_exit_crashing = true;
}

void sim_exit_reset(void) {
    sim_exit(sim_exit_crashing ? SimExitCrash : SimExitReset);
}
