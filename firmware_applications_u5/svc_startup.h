/* Start-up of the build's service table and on-start hooks. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Starts every row of VANTREL_SERVICES, in order, each in a service thread. */
void run_all_services(void);

/* Runs every VANTREL_ON_SYSTEM_START hook in a thread of its own, freed once
 * the hook has returned and the thread is reaped. */
void run_all_startup_hooks(void);

#ifdef __cplusplus
}
#endif
