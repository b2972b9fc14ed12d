/*
 * Turns the rows of a service table into running threads. The table pointer is the shared state:
 * it must be set before either run call, and both check it. Services get service threads that are
 * left running, while hooks get ordinary threads that a state callback frees.
 */
#include <firmware_applications_u5/svc_startup.h>

#include <firmware_applications_u5/applications.h>
#include <vorn/core/check.h>
#include <vorn/core/log.h>
#include <vorn/core/thread.h>

#define TAG "SvcStartup"

static const VantrelServiceTable* svc_startup_table;

void svc_startup_set_table(const VantrelServiceTable* table) {
    vorn_check(table);
    // Hook threads read their row after the run call may have returned, so the table and its
    // arrays must stay valid beyond it.
    svc_startup_table = table;
}

static void run_service(const VantrelInternalApplication* service) {
    VORN_LOG_D(TAG, "Starting service %s", service->name);
    VornThread* thread = vorn_thread_alloc_service(service->name, service->stack_size, service->app, NULL);
    // Set before the start, so the service has its appid from its first instruction.
    vorn_thread_set_appid(thread, service->appid);
    vorn_thread_start(thread);
}

void run_all_services(void) {
    vorn_check(svc_startup_table);
    VORN_LOG_I(TAG, "Starting %d services", (int)svc_startup_table->services_count);
    for(size_t i = 0; i < svc_startup_table->services_count; i++) {
        run_service(&svc_startup_table->services[i]);
    }
}

static int32_t startup_hook_thread_callback(void* context) {
    // The context is the table's row itself, not a copy.
    const VantrelInternalOnStartHook* hook = static_cast<const VantrelInternalOnStartHook*>(context);
    hook->callback();
    return 0;
}

/* Frees the hook's thread when the reaper marks it Stopped, after its task is gone. */
static void startup_hook_thread_state_callback(VornThread* thread, VornThreadState state, void* context) {
    (void)context;
    vorn_assert(thread);
    if(state == VornThreadStateStopped) {
        vorn_thread_free(thread);
    }
}

static void run_startup_hook(const VantrelInternalOnStartHook* hook) {
    VornThread* thread = vorn_thread_alloc_ex(
        "Hook thread", hook->stack_size, startup_hook_thread_callback, const_cast<VantrelInternalOnStartHook*>(hook)
    );
    // Installed before the start: a short hook could otherwise stop with no callback in place, and
    // its thread would not be freed.
    vorn_thread_set_state_callback(thread, startup_hook_thread_state_callback);
    vorn_thread_start(thread);
}

void run_all_startup_hooks(void) {
    vorn_check(svc_startup_table);
    VORN_LOG_I(TAG, "Running %d startup hooks", (int)svc_startup_table->on_system_start_count);
    for(size_t i = 0; i < svc_startup_table->on_system_start_count; i++) {
        run_startup_hook(&svc_startup_table->on_system_start[i]);
    }
}
