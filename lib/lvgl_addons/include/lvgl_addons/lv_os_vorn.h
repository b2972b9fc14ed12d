/* The graphics library's operating-system layer over the core runtime: a
 * plain (non-recursive) mutex, threads and a one-waiter sync object woken
 * by thread flag 1. Every operation crashes when handed a null object. */
#pragma once

#include <gfx/lv_os.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the layer with lv_os_set_ops; call before lv_init. */
void lv_os_vorn_install(void);

/* The layer's operations, also reachable through lv_os_get_ops once
 * installed. Each returns LV_RESULT_OK or LV_RESULT_INVALID. */
lv_result_t lv_mutex_init(lv_mutex_t* mutex);
lv_result_t lv_mutex_lock(lv_mutex_t* mutex);
lv_result_t lv_mutex_unlock(lv_mutex_t* mutex);
lv_result_t lv_mutex_delete(lv_mutex_t* mutex);
/* `callback` is required; the thread starts at once with `prio` mapped to
 * the core runtime's priorities (lowest..highest -> Lowest..Highest). */
lv_result_t lv_thread_init(
    lv_thread_t* thread,
    const char* name,
    lv_thread_prio_t prio,
    void (*callback)(void* user_data),
    size_t stack_size,
    void* user_data
);
lv_result_t lv_thread_delete(lv_thread_t* thread);
/* One waiting thread and one signalling thread: a signal before the wait
 * lets that wait return at once. */
lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync);

#ifdef __cplusplus
}
#endif
