/* The operating-system layer the library runs on: a mutex for the global
 * lock, threads and thread synchronisation, the millisecond tick and a
 * delay. The host system fills them in (lv_os_set_ops and the tick and
 * delay callbacks) before lv_init; without them the lock does nothing, the
 * tick stays 0 and a delay returns at once. */
#pragma once

#include <gfx/lv_types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Handles owned by the OS layer; the library only stores them. */
typedef struct {
    void* mutex;
} lv_mutex_t;

typedef struct {
    void* thread;
    void (*callback)(void* user_data);
    void* user_data;
} lv_thread_t;

typedef struct {
    void* sync_thread; /* the waiting thread, or NULL */
    bool sync_pending; /* a signal came before any wait */
} lv_thread_sync_t;

typedef enum {
    LV_THREAD_PRIO_LOWEST = 0,
    LV_THREAD_PRIO_LOW,
    LV_THREAD_PRIO_MID,
    LV_THREAD_PRIO_HIGH,
    LV_THREAD_PRIO_HIGHEST,
} lv_thread_prio_t;

typedef struct {
    lv_result_t (*mutex_init)(lv_mutex_t* mutex);
    lv_result_t (*mutex_lock)(lv_mutex_t* mutex);
    lv_result_t (*mutex_unlock)(lv_mutex_t* mutex);
    lv_result_t (*mutex_delete)(lv_mutex_t* mutex);
    lv_result_t (*thread_init
    )(lv_thread_t* thread,
      const char* name,
      lv_thread_prio_t prio,
      void (*callback)(void* user_data),
      size_t stack_size,
      void* user_data);
    lv_result_t (*thread_delete)(lv_thread_t* thread);
    lv_result_t (*thread_sync_init)(lv_thread_sync_t* sync);
    lv_result_t (*thread_sync_wait)(lv_thread_sync_t* sync);
    lv_result_t (*thread_sync_signal)(lv_thread_sync_t* sync);
    lv_result_t (*thread_sync_delete)(lv_thread_sync_t* sync);
} lv_os_ops_t;

/* Installs the OS layer (the table must outlive the library). */
void lv_os_set_ops(const lv_os_ops_t* ops);
const lv_os_ops_t* lv_os_get_ops(void);

/* The library's global lock (created by lv_init with the OS layer's mutex).
 * Taken by lv_timer_periodic_handler for its whole run; clients take it
 * around every object operation. Not recursive. */
void lv_lock(void);
void lv_unlock(void);

typedef uint32_t (*lv_tick_get_cb_t)(void);
typedef void (*lv_delay_cb_t)(uint32_t ms);
void lv_tick_set_cb(lv_tick_get_cb_t cb);
void lv_delay_set_cb(lv_delay_cb_t cb);
uint32_t lv_tick_get(void);
/* Milliseconds since prev_tick, correct across the 32-bit wrap. */
uint32_t lv_tick_elaps(uint32_t prev_tick);
void lv_delay_ms(uint32_t ms);

#ifdef __cplusplus
}
#endif
