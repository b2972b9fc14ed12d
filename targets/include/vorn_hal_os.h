/* The scheduler's tick source. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* First phase: the tick source for the scheduler. Logs "Init OK". */
void vorn_hal_os_init(void);

#ifdef __cplusplus
}
#endif
