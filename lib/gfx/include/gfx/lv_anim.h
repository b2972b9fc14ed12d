/* Animations: a value moves from start to end over a duration after a
 * delay, along a path; each step calls exec_cb with the variable and the
 * value. They run from the library's timer handler, stepped by one library
 * timer every LV_ANIM_TIMER_PERIOD ms (the device's GUI tick), paused while
 * no animation runs.
 *
 * A step adds the time since the previous one to act_time. While act_time
 * is negative (the delay) nothing is called; the first step at or past 0
 * calls exec_cb with the path's value for that time; the step that reaches
 * the duration calls it with the end value exactly and then either starts
 * the next repeat (after repeat_delay) or ends the animation: it leaves the
 * running list, then completed_cb runs. exec_cb and completed_cb may start
 * and delete animations, their own included. */
#pragma once

#include <gfx/lv_types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LV_ANIM_REPEAT_INFINITE 0xFFFFFFFFu
#define LV_ANIM_TIMER_PERIOD 8
/* The ease-out path's resolution: 1 - t in steps of 2^-15. */
#define LV_ANIM_EASE_STEP_BITS 15

typedef enum {
    LV_ANIM_OFF = 0,
    LV_ANIM_ON = 1,
} lv_anim_enable_t;

typedef struct lv_anim_t lv_anim_t;
typedef void (*lv_anim_exec_xcb_t)(void* var, int32_t value);
typedef int32_t (*lv_anim_path_cb_t)(const lv_anim_t* anim);
typedef void (*lv_anim_completed_cb_t)(lv_anim_t* anim);

struct lv_anim_t {
    void* var;
    lv_anim_exec_xcb_t exec_cb;
    lv_anim_path_cb_t path_cb;
    lv_anim_completed_cb_t completed_cb;
    int32_t start_value;
    int32_t current_value;
    int32_t end_value;
    int32_t duration; /* ms */
    int32_t act_time; /* ms since the start; negative while delayed */
    uint32_t repeat_delay;
    uint32_t repeat_cnt;
    void* user_data;
    /* Bookkeeping of the running list. */
    uint32_t last_timer_run;
    bool started;
};

/* A template with defaults: linear path, 500 ms, no delay, once. */
void lv_anim_init(lv_anim_t* anim);
void lv_anim_set_var(lv_anim_t* anim, void* var);
void lv_anim_set_exec_cb(lv_anim_t* anim, lv_anim_exec_xcb_t exec_cb);
void lv_anim_set_values(lv_anim_t* anim, int32_t start, int32_t end);
void lv_anim_set_duration(lv_anim_t* anim, uint32_t duration);
void lv_anim_set_delay(lv_anim_t* anim, uint32_t delay);
void lv_anim_set_path_cb(lv_anim_t* anim, lv_anim_path_cb_t path_cb);
/* Plays in all (0 and 1: once), or LV_ANIM_REPEAT_INFINITE. */
void lv_anim_set_repeat_count(lv_anim_t* anim, uint32_t count);
void lv_anim_set_repeat_delay(lv_anim_t* anim, uint32_t delay);
void lv_anim_set_completed_cb(lv_anim_t* anim, lv_anim_completed_cb_t completed_cb);
/* Copies the template into the running list (replacing a running animation
 * of the same var and exec_cb) and returns the running copy. */
lv_anim_t* lv_anim_start(const lv_anim_t* anim);
/* Stops animations of var with exec_cb (NULL: any); true if one was found. */
bool lv_anim_delete(void* var, lv_anim_exec_xcb_t exec_cb);
lv_anim_t* lv_anim_get(void* var, lv_anim_exec_xcb_t exec_cb);

/* Paths: the value for the animation's current time t = act_time / duration
 * (act_time taken within [0, duration]); both give start_value at t = 0 and
 * end_value exactly at t = 1 (and for a duration of 0).
 * Linear: start + (end - start) * act_time / duration, truncated toward 0.
 * Ease-out (cubic): start + (end - start) * (1 - (1 - t)^3), in integers:
 * r = (duration - act_time) * 2^15 / duration (truncated), progress =
 * 2^30 - r^3 / 2^15 (truncated), value = start + (end - start) * progress /
 * 2^30 (truncated toward 0). Halfway from 0 to 1000 gives 875. */
int32_t lv_anim_path_linear(const lv_anim_t* anim);
int32_t lv_anim_path_ease_out(const lv_anim_t* anim);

#ifdef __cplusplus
}
#endif
