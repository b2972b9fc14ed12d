/* The device's console: log output on the process's standard output. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the console as a log handler. */
void sim_console_init(void);

#ifdef __cplusplus
}
#endif
