/* Test control of the simulated processor core (vorn_hal_cortex.cpp). */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* No debugger is attached until a test says so. */
void sim_cortex_set_debugger_attached(bool attached);

#ifdef __cplusplus
}
#endif
