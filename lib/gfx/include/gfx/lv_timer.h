/* Timers run from lv_timer_periodic_handler, which the host calls from its
 * own loop (every 8 ms on the device). */
#pragma once

#include <gfx/lv_types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lv_timer_t lv_timer_t;
typedef void (*lv_timer_cb_t)(lv_timer_t* timer);

lv_timer_t* lv_timer_create(lv_timer_cb_t timer_cb, uint32_t period, void* user_data);
void lv_timer_delete(lv_timer_t* timer);
void lv_timer_pause(lv_timer_t* timer);
void lv_timer_resume(lv_timer_t* timer);
void lv_timer_set_period(lv_timer_t* timer, uint32_t period);
/* Makes the timer due at the next handler run. */
void lv_timer_ready(lv_timer_t* timer);
/* -1: forever; otherwise the timer deletes itself after that many runs. */
void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t repeat_count);
void* lv_timer_get_user_data(lv_timer_t* timer);
bool lv_timer_get_paused(lv_timer_t* timer);

/* Takes the global lock, runs every due timer once (a callback may create
 * or delete timers, itself included), releases the lock; returns the
 * milliseconds until the next timer is due, LV_NO_TIMER_READY when none
 * runs. A timer is due when its period has passed since its last run (the
 * handler's tick at that run) or when it was made ready. Refreshing the
 * displays and running animations are timers too. */
#define LV_NO_TIMER_READY 0xFFFFFFFFu
uint32_t lv_timer_periodic_handler(void);

#ifdef __cplusplus
}
#endif
