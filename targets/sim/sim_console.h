/* The device's console: what USART6 sends goes to the process's standard
 * output byte for byte, and to a file as well once one is set. */
#pragma once

#include <sim/uart_line.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the console the peer of `line` (USART6's). */
void sim_console_attach(UartLine* line);

/* Mirrors the console into the file at `path`, created or emptied now;
 * NULL stops mirroring. A file that cannot be opened ends the process with
 * SimExitUsage after a note on standard error. */
void sim_console_set_file(const char* path);

#ifdef __cplusplus
}
#endif
