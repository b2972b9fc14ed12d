/* The OS layer's hooks: the global lock, the tick and the delay. */
#include <gfx/lv_os.h>

#include "lv_internal.h"

static const lv_os_ops_t* os_ops;
static lv_mutex_t global_lock;
static bool global_lock_ready;
static lv_tick_get_cb_t tick_get_cb;
static lv_delay_cb_t delay_cb;

void lv_os_set_ops(const lv_os_ops_t* ops) {
    os_ops = ops;
}

const lv_os_ops_t* lv_os_get_ops(void) {
    return os_ops;
}

void lv_os_init_lock(void) {
    if(global_lock_ready || os_ops == NULL || os_ops->mutex_init == NULL)
        return;
    global_lock_ready = os_ops->mutex_init(&global_lock) == LV_RESULT_OK;
}

void lv_os_deinit_lock(void) {
    if(!global_lock_ready)
        return;
    if(os_ops != NULL && os_ops->mutex_delete != NULL)
        os_ops->mutex_delete(&global_lock);
    global_lock_ready = false;
}

/* Without ops or before lv_init created the mutex the lock does nothing. */
void lv_lock(void) {
    if(global_lock_ready && os_ops != NULL && os_ops->mutex_lock != NULL)
        os_ops->mutex_lock(&global_lock);
}

void lv_unlock(void) {
    if(global_lock_ready && os_ops != NULL && os_ops->mutex_unlock != NULL)
        os_ops->mutex_unlock(&global_lock);
}

void lv_tick_set_cb(lv_tick_get_cb_t cb) {
    tick_get_cb = cb;
}

void lv_delay_set_cb(lv_delay_cb_t cb) {
    delay_cb = cb;
}

uint32_t lv_tick_get(void) {
    return tick_get_cb != NULL ? tick_get_cb() : 0;
}

/* Unsigned subtraction is exact across the wrap. */
uint32_t lv_tick_elaps(uint32_t prev_tick) {
    return lv_tick_get() - prev_tick;
}

void lv_delay_ms(uint32_t ms) {
    if(delay_cb != NULL)
        delay_cb(ms);
}
