/* The processor core. */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* True while a debugger has debugging enabled (the core's debug-enable bit,
 * C_DEBUGEN of the debug halting control and status register). */
bool vorn_hal_cortex_is_debugger_attached(void);

#ifdef __cplusplus
}
#endif
