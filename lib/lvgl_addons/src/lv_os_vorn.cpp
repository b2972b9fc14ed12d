/* The graphics library's OS layer over the core runtime. */
#include <lvgl_addons/lv_os_vorn.h>

#include <vorn/core/check.h>
#include <vorn/core/critical.h>
#include <vorn/core/mutex.h>
#include <vorn/core/thread.h>

/* The thread flag that wakes a sync object's waiter. */
#define LV_OS_SYNC_FLAG 1u

/* Indexed by lv_thread_prio_t, lowest to highest. */
static const VornThreadPriority lv_prio_map[] = {
    VornThreadPriorityLowest,
    VornThreadPriorityLow,
    VornThreadPriorityNormal,
    VornThreadPriorityHigh,
    VornThreadPriorityHighest,
};

// Callers compare with VornStatusOk first, so a failure of whatever kind reaches the library as
// LV_RESULT_INVALID.
static lv_result_t lv_os_result(bool ok) {
    return ok ? LV_RESULT_OK : LV_RESULT_INVALID;
}

// Allocates the runtime's mutex and keeps it behind the library's untyped handle. It must run
// before lock, unlock and delete, which cast that handle back and use it as it stands.
lv_result_t lv_mutex_init(lv_mutex_t* mutex) {
    vorn_check(mutex);
    mutex->mutex = vorn_mutex_alloc(VornMutexTypeNormal);
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_lock(lv_mutex_t* mutex) {
    vorn_check(mutex);
    return lv_os_result(vorn_mutex_acquire((VornMutex*)mutex->mutex, VornWaitForever) == VornStatusOk);
}

lv_result_t lv_mutex_unlock(lv_mutex_t* mutex) {
    vorn_check(mutex);
    return lv_os_result(vorn_mutex_release((VornMutex*)mutex->mutex) == VornStatusOk);
}

lv_result_t lv_mutex_delete(lv_mutex_t* mutex) {
    vorn_check(mutex);
    vorn_mutex_free((VornMutex*)mutex->mutex);
    mutex->mutex = NULL;
    return LV_RESULT_OK;
}

// Bridges the runtime's thread signature, which returns a code, to the library's callback, which
// returns nothing. The context is the lv_thread_t itself, read once the new thread runs, so the
// struct must outlive lv_thread_init.
static int32_t lv_thread_body(void* context) {
    lv_thread_t* thread = (lv_thread_t*)context;
    thread->callback(thread->user_data);
    return 0;
}

lv_result_t lv_thread_init(
    lv_thread_t* thread,
    const char* name,
    lv_thread_prio_t prio,
    void (*callback)(void* user_data),
    size_t stack_size,
    void* user_data
) {
    vorn_check(thread);
    vorn_check(callback);
    // The priority indexes lv_prio_map, so 0 to 4 pass. The cast to size_t turns a negative value
    // into a huge one, which lets one comparison guard both ends.
    vorn_check((size_t)prio < sizeof(lv_prio_map) / sizeof(lv_prio_map[0]));
    thread->callback = callback;
    thread->user_data = user_data;
    VornThread* vorn_thread = vorn_thread_alloc_ex(name, stack_size, lv_thread_body, thread);
    vorn_thread_set_priority(vorn_thread, lv_prio_map[prio]);
    // The handle is stored before the start, so a callback that runs at once already finds it in
    // the struct.
    thread->thread = vorn_thread;
    vorn_thread_start(vorn_thread);
    return LV_RESULT_OK;
}

/* Waits for the thread's callback to return, then frees the thread. */
lv_result_t lv_thread_delete(lv_thread_t* thread) {
    vorn_check(thread);
    VornThread* vorn_thread = (VornThread*)thread->thread;
    vorn_thread_join(vorn_thread);
    vorn_thread_free(vorn_thread);
    thread->thread = NULL;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync) {
    vorn_check(sync);
    sync->sync_thread = NULL;
    sync->sync_pending = false;
    return LV_RESULT_OK;
}

// Takes a signal that came earlier, or else registers the calling thread and sleeps. There is one
// slot for a waiter, so one thread at a time may wait on a sync object.
lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync) {
    vorn_check(sync);
    bool pending;
    // Testing the pending mark and registering the waiter must be one step. A signal falling
    // between them would see no waiter, leave only the mark, and the thread would sleep through
    // it.
    __VornCriticalInfo critical = __vorn_critical_enter();
    pending = sync->sync_pending;
    if(pending) {
        sync->sync_pending = false;
    } else {
        sync->sync_thread = vorn_thread_get_current_id();
    }
    __vorn_critical_exit(critical);
    if(!pending) {
        // A signal may arrive after the critical section and before this call. It then sets the
        // flag on this thread, and the wait relies on finding it still set.
        vorn_thread_flags_wait(LV_OS_SYNC_FLAG, VornFlagWaitAny, VornWaitForever);
    }
    return LV_RESULT_OK;
}

// Wakes the registered waiter, or leaves a mark for the next wait. The mark is a bool, so three
// signals with nobody waiting let one later wait through, not three.
lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync) {
    vorn_check(sync);
    __VornCriticalInfo critical = __vorn_critical_enter();
    VornThreadId waiter = sync->sync_thread;
    // Clearing the slot makes one wait consume one signal; the next signal finds no waiter and
    // sets the mark.
    sync->sync_thread = NULL;
    if(waiter == NULL) {
        sync->sync_pending = true;
    }
    __vorn_critical_exit(critical);
    if(waiter != NULL) {
        vorn_thread_flags_set(waiter, LV_OS_SYNC_FLAG);
    }
    return LV_RESULT_OK;
}

// The object holds only a thread id and a mark, so there is nothing to release.
lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync) {
    vorn_check(sync);
    return LV_RESULT_OK;
}

static const lv_os_ops_t lv_os_vorn_ops = {
    .mutex_init = lv_mutex_init,
    .mutex_lock = lv_mutex_lock,
    .mutex_unlock = lv_mutex_unlock,
    .mutex_delete = lv_mutex_delete,
    .thread_init = lv_thread_init,
    .thread_delete = lv_thread_delete,
    .thread_sync_init = lv_thread_sync_init,
    .thread_sync_wait = lv_thread_sync_wait,
    .thread_sync_signal = lv_thread_sync_signal,
    .thread_sync_delete = lv_thread_sync_delete,
};

void lv_os_vorn_install(void) {
    lv_os_set_ops(&lv_os_vorn_ops);
}
