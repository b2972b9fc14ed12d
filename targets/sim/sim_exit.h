/* How the simulated device ends the process. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Exit status of updater_sim. */
typedef enum {
    SimExitReset = 0,    /* the device reset itself after a completed update */
    SimExitNoReset = 1,  /* the run ended without a reset */
    SimExitCrash = 2,    /* the device crashed; the report is on the console */
    SimExitPowerCut = 3, /* the power was cut (updater_sim --power-cut) */
    SimExitUsage = 64,   /* bad command line */
} SimExit;

/* Runs at the start of sim_exit, once, with the exit status: the program's
 * last word on the run (its figures, the end of a progress line). */
typedef void (*SimExitHook)(SimExit code);
void sim_exit_set_hook(SimExitHook hook);

/* Flushes standard output and error and ends the process at once, whatever
 * the device's threads are doing. */
[[noreturn]] void sim_exit(SimExit code);

/* A crash is in progress: a reset from now on ends with SimExitCrash. */
void sim_exit_set_crashing(void);

/* The device resets itself. */
[[noreturn]] void sim_exit_reset(void);

#ifdef __cplusplus
}
#endif
