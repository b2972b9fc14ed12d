/* The board's part of a crash: restart or halt. */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called once the crash report is printed. `debug` tells whether a debugger
 * is attached. Returns true to restart the device, false to halt it: it
 * halts when a debugger is attached or the retained debug flag
 * (VornHalNvmFlagDebug) is set. */
bool vorn_crash_handler(bool debug);

/* A halt on a board whose processor cannot wait for a debugger (the
 * simulator): ends the device's run with the crash status. On the chip the
 * crash path stops the processor itself and never calls this. */
[[noreturn]] void vorn_crash_halt(void);

#ifdef __cplusplus
}
#endif
