#include <vorn_hal_crash.h>

#include "sim_exit.h"

/* Restart unless a debugger is attached; the restart ends the process with
 * the crash status. */
bool vorn_crash_handler(bool debug) {
    sim_exit_set_crashing();
    return !debug;
}
