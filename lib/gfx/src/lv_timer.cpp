/* Timers in one list, run in creation order by lv_timer_periodic_handler.
 * A pass reads the tick once and visits every timer once (lv_list_walk_pass),
 * so callbacks may create and delete timers and a timer created in a pass
 * first runs in the next one. */
#include <gfx/lv_log.h>
#include <gfx/lv_os.h>
#include <gfx/lv_timer.h>

#include "lv_internal.h"
#include "lv_list.h"

struct lv_timer_t {
    lv_timer_t* next;
    lv_timer_cb_t timer_cb;
    void* user_data;
    uint32_t period;
    uint32_t last_run;
    int32_t repeat_count;
    uint32_t pass; /* the last pass that visited it (or created it) */
    bool paused;
    bool ready;
};

static lv_timer_t* timers;
static uint32_t current_pass;
static bool handler_running;
static bool list_changed;
static lv_timer_t* running_timer; /* NULL once its callback deleted it */

void lv_timer_core_init(void) {
    timers = NULL;
    current_pass = 0;
    handler_running = false;
    running_timer = NULL;
}

void lv_timer_core_deinit(void) {
    while(timers != NULL)
        lv_timer_delete(timers);
}

lv_timer_t* lv_timer_create(lv_timer_cb_t timer_cb, uint32_t period, void* user_data) {
    lv_timer_t* timer = (lv_timer_t*)lv_malloc(sizeof(*timer));
    if(timer == NULL) {
        LV_LOG_ERROR("timer: out of memory");
        return NULL;
    }
    timer->timer_cb = timer_cb;
    timer->user_data = user_data;
    timer->period = period;
    timer->last_run = lv_tick_get();
    timer->repeat_count = -1;
    timer->pass = current_pass;
    timer->paused = false;
    timer->ready = false;
    lv_list_append(&timers, timer);
    list_changed = true;
    return timer;
}

void lv_timer_delete(lv_timer_t* timer) {
    if(!lv_list_remove(&timers, timer))
        return;
    if(timer == running_timer)
        running_timer = NULL;
    list_changed = true;
    lv_free(timer);
}

void lv_timer_pause(lv_timer_t* timer) {
    timer->paused = true;
}

/* The period counts again from now. */
void lv_timer_resume(lv_timer_t* timer) {
    timer->paused = false;
    timer->last_run = lv_tick_get();
}

void lv_timer_set_period(lv_timer_t* timer, uint32_t period) {
    timer->period = period;
}

void lv_timer_ready(lv_timer_t* timer) {
    timer->ready = true;
}

void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t repeat_count) {
    timer->repeat_count = repeat_count;
}

void* lv_timer_get_user_data(lv_timer_t* timer) {
    return timer->user_data;
}

bool lv_timer_get_paused(lv_timer_t* timer) {
    return timer->paused;
}

static bool timer_is_due(const lv_timer_t* timer, uint32_t now) {
    return !timer->paused && (timer->ready || now - timer->last_run >= timer->period);
}

/* Runs one due timer; a timer whose runs are used up is deleted after its
 * last one (or at once when its count was already 0). */
static void timer_run(lv_timer_t* timer, uint32_t now) {
    if(timer->repeat_count == 0) {
        lv_timer_delete(timer);
        return;
    }
    timer->last_run = now;
    timer->ready = false;
    if(timer->repeat_count > 0)
        timer->repeat_count--;
    running_timer = timer;
    if(timer->timer_cb != NULL)
        timer->timer_cb(timer);
    if(running_timer != NULL && running_timer->repeat_count == 0)
        lv_timer_delete(running_timer);
    running_timer = NULL;
}

uint32_t lv_timer_periodic_handler(void) {
    if(handler_running)
        return 0;
    lv_lock();
    handler_running = true;
    current_pass++;
    uint32_t now = lv_tick_get();
    lv_list_walk_pass(&timers, current_pass, &list_changed, [now](lv_timer_t* timer) {
        if(timer_is_due(timer, now))
            timer_run(timer, now);
    });
    uint32_t until_next = LV_NO_TIMER_READY;
    for(lv_timer_t* timer = timers; timer != NULL; timer = timer->next) {
        if(timer->paused)
            continue;
        uint32_t elapsed = now - timer->last_run;
        uint32_t wait = timer->ready || elapsed >= timer->period ? 0 : timer->period - elapsed;
        if(wait < until_next)
            until_next = wait;
    }
    handler_running = false;
    lv_unlock();
    return until_next;
}
