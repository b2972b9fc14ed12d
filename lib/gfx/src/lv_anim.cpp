/* Running animations in one list, stepped by one library timer. Like the
 * timer handler, a pass visits every animation once (lv_list_walk_pass), so
 * callbacks may start and delete animations. The timer is paused while
 * nothing runs. */
#include <gfx/lv_anim.h>
#include <gfx/lv_log.h>
#include <gfx/lv_os.h>
#include <gfx/lv_timer.h>

#include <string.h>

#include "lv_internal.h"
#include "lv_list.h"

// Moves values over time: a started animation is copied into a heap node, and once its delay is
// over each timer run turns its elapsed time into a value for exec_cb. lv_anim_init and the
// setters fill the caller's lv_anim_t, so they must come before lv_anim_start copies it. The list,
// the timer, the pass number and running_node are static state shared by all animations. Linking
// and unlinking set list_changed and also resume or pause the timer. Callbacks may re-enter this
// code, so anim_step checks running_node before it touches its node again.
typedef struct anim_node_t anim_node_t;
struct anim_node_t {
    lv_anim_t anim; /* first: the running copy handed out is the node */
    anim_node_t* next;
    uint32_t pass;
};

static anim_node_t* anims;
static lv_timer_t* anim_timer;
static uint32_t current_pass;
static bool list_changed;
static anim_node_t* running_node; /* NULL once a callback deleted it */

static void anim_timer_cb(lv_timer_t* timer);
static void anim_delete_all(void);

void lv_anim_core_init(void) {
    anims = NULL;
    current_pass = 0;
    running_node = NULL;
    // If no timer can be created, lv_anim_start still links its nodes, but nothing steps them.
    anim_timer = lv_timer_create(anim_timer_cb, LV_ANIM_TIMER_PERIOD, NULL);
    if(anim_timer != NULL)
        lv_timer_pause(anim_timer);
}

void lv_anim_core_deinit(void) {
    // Must precede deleting the timer, because unlinking the last node pauses it. The completed
    // callbacks of the dropped animations are not called.
    anim_delete_all();
    if(anim_timer != NULL)
        lv_timer_delete(anim_timer);
    anim_timer = NULL;
}

void lv_anim_init(lv_anim_t* anim) {
    memset(anim, 0, sizeof(*anim));
    anim->path_cb = lv_anim_path_linear;
    anim->end_value = 100;
    anim->duration = 500;
    anim->repeat_cnt = 1;
}

void lv_anim_set_var(lv_anim_t* anim, void* var) {
    anim->var = var;
}

void lv_anim_set_exec_cb(lv_anim_t* anim, lv_anim_exec_xcb_t exec_cb) {
    anim->exec_cb = exec_cb;
}

void lv_anim_set_values(lv_anim_t* anim, int32_t start, int32_t end) {
    anim->start_value = start;
    anim->current_value = start;
    anim->end_value = end;
}

void lv_anim_set_duration(lv_anim_t* anim, uint32_t duration) {
    anim->duration = (int32_t)duration;
}

// A delay is stored as negative time: 200 gives act_time -200, and the first value is set once
// steps have brought it to 0 or above.
void lv_anim_set_delay(lv_anim_t* anim, uint32_t delay) {
    anim->act_time = -(int32_t)delay;
}

void lv_anim_set_path_cb(lv_anim_t* anim, lv_anim_path_cb_t path_cb) {
    anim->path_cb = path_cb;
}

void lv_anim_set_repeat_count(lv_anim_t* anim, uint32_t count) {
    anim->repeat_cnt = count;
}

void lv_anim_set_repeat_delay(lv_anim_t* anim, uint32_t delay) {
    anim->repeat_delay = delay;
}

void lv_anim_set_completed_cb(lv_anim_t* anim, lv_anim_completed_cb_t completed_cb) {
    anim->completed_cb = completed_cb;
}

// A NULL exec_cb acts as a wildcard that matches every animation of var.
static bool anim_matches(const lv_anim_t* anim, void* var, lv_anim_exec_xcb_t exec_cb) {
    return anim->var == var && (exec_cb == NULL || anim->exec_cb == exec_cb);
}

static void anim_unlink(anim_node_t* node) {
    lv_list_remove(&anims, node);
    if(node == running_node)
        running_node = NULL;
    list_changed = true;
    if(anims == NULL && anim_timer != NULL)
        lv_timer_pause(anim_timer);
}

lv_anim_t* lv_anim_start(const lv_anim_t* anim) {
    // A new animation replaces the one driving the same var with the same exec_cb. Without the
    // NULL check, the wildcard would delete all animations of var.
    if(anim->exec_cb != NULL)
        lv_anim_delete(anim->var, anim->exec_cb);
    anim_node_t* node = (anim_node_t*)lv_malloc(sizeof(*node));
    if(node == NULL) {
        LV_LOG_ERROR("anim: out of memory");
        return NULL;
    }
    node->anim = *anim;
    // The first step measures from this moment, so the delay counts from the start call and not
    // from the next timer run.
    node->anim.last_timer_run = lv_tick_get();
    node->anim.started = false;
    // Carries the number of the latest pass, as if that pass had already visited it.
    node->pass = current_pass;
    lv_list_append(&anims, node);
    list_changed = true;
    if(anim_timer != NULL && lv_timer_get_paused(anim_timer))
        lv_timer_resume(anim_timer);
    return &node->anim;
}

bool lv_anim_delete(void* var, lv_anim_exec_xcb_t exec_cb) {
    bool found = false;
    anim_node_t* node = anims;
    while(node != NULL) {
        // Read before the node is freed; several animations may match, so the loop goes on to the
        // end.
        anim_node_t* next = node->next;
        if(anim_matches(&node->anim, var, exec_cb)) {
            anim_unlink(node);
            lv_free(node);
            found = true;
        }
        node = next;
    }
    return found;
}

static void anim_delete_all(void) {
    while(anims != NULL) {
        anim_node_t* node = anims;
        anim_unlink(node);
        lv_free(node);
    }
}

lv_anim_t* lv_anim_get(void* var, lv_anim_exec_xcb_t exec_cb) {
    for(anim_node_t* node = anims; node != NULL; node = node->next) {
        if(anim_matches(&node->anim, var, exec_cb))
            return &node->anim;
    }
    return NULL;
}

/* The time of the animation within [0, duration]. */
static int32_t anim_clamped_time(const lv_anim_t* anim) {
    if(anim->act_time <= 0)
        return 0;
    return anim->act_time < anim->duration ? anim->act_time : anim->duration;
}

int32_t lv_anim_path_linear(const lv_anim_t* anim) {
    // Jumps straight to the end value and keeps the division below from dividing by zero.
    if(anim->duration <= 0)
        return anim->end_value;
    // 64 bits, because range times time can exceed 32. From 0 to 255 over 500 ms, time 200 gives
    // 255 * 200 / 500 = 102.
    int64_t range = (int64_t)anim->end_value - anim->start_value;
    return (int32_t)(anim->start_value + range * anim_clamped_time(anim) / anim->duration);
}

// Computes 1 - r^3 in fixed point, where r is the share of time left. Halfway r is 1/2, so
// progress is 7/8 and a run from 0 to 100 already stands at 87; at the end r is 0 and the result
// is exactly end_value.
int32_t lv_anim_path_ease_out(const lv_anim_t* anim) {
    if(anim->duration <= 0)
        return anim->end_value;
    int64_t remaining = anim->duration - anim_clamped_time(anim);
    int64_t r = (remaining << LV_ANIM_EASE_STEP_BITS) / anim->duration;
    int64_t one = (int64_t)1 << (2 * LV_ANIM_EASE_STEP_BITS);
    int64_t progress = one - ((r * r * r) >> LV_ANIM_EASE_STEP_BITS);
    int64_t range = (int64_t)anim->end_value - anim->start_value;
    return (int32_t)(anim->start_value + range * progress / one);
}

/* Advances one animation by the time since its last step; calls exec_cb
 * once its delay is over, then restarts it for a repeat or ends it. */
static void anim_step(anim_node_t* node, uint32_t now) {
    lv_anim_t* anim = &node->anim;
    // The unsigned tick difference stays right when the tick counter wraps, and the 64-bit sum
    // cannot overflow before it is capped at the duration.
    int64_t act_time = (int64_t)anim->act_time + (now - anim->last_timer_run);
    anim->last_timer_run = now;
    anim->act_time = (int32_t)(act_time < anim->duration ? act_time : anim->duration);
    if(anim->act_time < 0)
        return;
    anim->started = true;
    anim->current_value = anim->path_cb != NULL ? anim->path_cb(anim) : lv_anim_path_linear(anim);
    // exec_cb may delete this very animation, which frees the node; anim_unlink then clears
    // running_node. The test below checks that first, so freed memory is not read.
    running_node = node;
    if(anim->exec_cb != NULL)
        anim->exec_cb(anim->var, anim->current_value);
    if(running_node == NULL || anim->act_time < anim->duration) {
        running_node = NULL;
        return;
    }
    running_node = NULL;
    if(anim->repeat_cnt != LV_ANIM_REPEAT_INFINITE && anim->repeat_cnt > 0)
        anim->repeat_cnt--;
    if(anim->repeat_cnt == 0) {
        // Unlinked before completed_cb, so a callback that starts or deletes an animation for the
        // same var cannot find and free this node. It stays valid during the callback and is freed
        // afterwards.
        anim_unlink(node);
        if(anim->completed_cb != NULL)
            anim->completed_cb(anim);
        lv_free(node);
        return;
    }
    // The next round starts at minus the repeat delay; time that ran past the duration was cut off
    // above and is not carried over.
    anim->act_time = -(int32_t)anim->repeat_delay;
    anim->started = false;
}

static void anim_timer_cb(lv_timer_t* timer) {
    (void)timer;
    current_pass++;
    // One tick serves the whole pass, so animations stepped together use the same time.
    uint32_t now = lv_tick_get();
    lv_list_walk_pass(&anims, current_pass, &list_changed, [now](anim_node_t* node) { anim_step(node, now); });
}
