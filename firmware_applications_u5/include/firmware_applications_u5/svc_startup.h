/* Start-up of a service table and its on-start hooks. Part of the runtime:
 * it runs the table it is handed, whichever program hands it. */
#pragma once

#include <firmware_applications_u5/applications.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Hands over the table the two calls below run (kept, not copied); before
 * the first of them. */
void svc_startup_set_table(const VantrelServiceTable* table);

/* Starts every row of the table's services, in order, each in a service
 * thread. */
void run_all_services(void);

/* Runs every on-start hook of the table in a thread of its own, freed once
 * the hook has returned and the thread is reaped. */
void run_all_startup_hooks(void);

#ifdef __cplusplus
}
#endif
