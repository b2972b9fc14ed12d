/* Test hook of the simulated device: a crash on request. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* When the environment variable UPDATER_SIM_CRASH is set, crashes with its
 * value as the message; otherwise returns. */
void sim_crash_on_request(void);

#ifdef __cplusplus
}
#endif
