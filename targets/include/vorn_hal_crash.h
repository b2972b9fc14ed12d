/* The board's part of a crash: restart or halt. */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called once the crash report is printed. `debug` tells whether a debugger
 * is attached. Returns true to restart the device, false to halt it. */
bool vorn_crash_handler(bool debug);

#ifdef __cplusplus
}
#endif
