#include "sim_exit.h"

#include <stdio.h>
#include <unistd.h>

static bool sim_exit_crashing;
static SimExitHook sim_exit_hook;

void sim_exit_set_hook(SimExitHook hook) {
    sim_exit_hook = hook;
}

void sim_exit(SimExit code) {
    SimExitHook hook = sim_exit_hook;
    sim_exit_hook = NULL; /* once, even if the hook itself ends the process */
    if(hook) {
        hook(code);
    }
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
