/* The boot sequence: runtime, first board phase, the "Init" thread and the
 * scheduler. "Init" brings up the rest of the board and the services, then
 * reaps finished threads for the rest of the system's life. */
#include <vorn_hal_power.h>

#include "core/check.h"
#include "core/thread.h"
#include "vantrel.h"
#include "vorn.h"

/* The simulator builds this as a function of its own and calls it after
 * reading its options. */
#ifndef VORN_DEVICE_MAIN
#define VORN_DEVICE_MAIN main
#endif

#define INIT_TASK_STACK_SIZE 4096u

static int32_t init_task(void* context) {
    (void)context;
    vorn_hal_init();
    vantrel_init();
    vorn_thread_set_current_priority(VornThreadPriorityHighest);
    vorn_background();
}

int VORN_DEVICE_MAIN(void) {
    vorn_init();
    vorn_hal_init_early();

    VornThread* thread = vorn_thread_alloc_ex("Init", INIT_TASK_STACK_SIZE, init_task, NULL);
    vorn_thread_set_priority(thread, VornThreadPriorityInit);
    vorn_thread_start(thread);

    vorn_run();
    vorn_crash("Kernel is Dead");
}
