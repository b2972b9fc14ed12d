/* The boot sequence: runtime, first board phase, the "Init" thread and the
 * scheduler. "Init" brings up the rest of the board and the services, then
 * reaps finished threads for the rest of the system's life. */
#include "device_main.h"

#include <vorn_hal_power.h>

#include <firmware_applications_u5/svc_startup.h>
#include <vorn/core/check.h>
#include <vorn/core/thread.h>
#include <vorn/vantrel.h>
#include <vorn/vorn.h>

#define INIT_TASK_STACK_SIZE 4096u

static int32_t init_task(void* context) {
    (void)context;
    vorn_hal_init();
    vantrel_init();
    vorn_thread_set_current_priority(VornThreadPriorityHighest);
    vorn_background();
}

int vorn_device_main(const VantrelServiceTable* services) {
    svc_startup_set_table(services);
    vorn_init();
    vorn_hal_init_early();

    VornThread* thread = vorn_thread_alloc_ex("Init", INIT_TASK_STACK_SIZE, init_task, NULL);
    vorn_thread_set_priority(thread, VornThreadPriorityInit);
    vorn_thread_start(thread);

    vorn_run();
    vorn_crash("Kernel is Dead");
}

#ifdef VORN_RESET_ENTRY
/* The device's reset entry runs the build's table. */
int main(void) {
    return vorn_device_main(&vantrel_service_table);
}
#endif
