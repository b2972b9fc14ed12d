/* Debug access in the low-power modes. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Keep / stop keeping the debug port working in stop and standby modes. */
void vorn_hal_debug_enable(void);
void vorn_hal_debug_disable(void);

#ifdef __cplusplus
}
#endif
