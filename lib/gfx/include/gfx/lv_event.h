/* Events: every object (and display) has a list of listeners; sending an
 * event runs the object's class event callbacks first (from its own class
 * towards the base, each passing on with lv_obj_event_base), then the
 * listeners in the order they were added. */
#pragma once

#include <gfx/lv_display.h>
#include <gfx/lv_draw.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lv_obj_class_t lv_obj_class_t;

typedef enum {
    LV_EVENT_ALL = 0, /* as a filter: every event */

    LV_EVENT_SCROLL_BEGIN,
    LV_EVENT_SCROLL,
    LV_EVENT_SCROLL_END,

    /* Drawing (param: the lv_layer_t*, see lv_event_get_layer). */
    LV_EVENT_DRAW_MAIN_BEGIN,
    LV_EVENT_DRAW_MAIN,
    LV_EVENT_DRAW_MAIN_END,
    LV_EVENT_DRAW_POST_BEGIN,
    LV_EVENT_DRAW_POST,
    LV_EVENT_DRAW_POST_END,

    LV_EVENT_CREATE,         /* display hook: an object was created (param: the object) */
    LV_EVENT_DELETE,         /* the object is being deleted */
    LV_EVENT_CHILD_CREATED,  /* param: the new child */
    LV_EVENT_CHILD_DELETED,  /* param: the child (being deleted) */
    LV_EVENT_SIZE_CHANGED,   /* param: the old coordinates (const lv_area_t*) */
    LV_EVENT_STYLE_CHANGED,  /* a style property of the object or an inherited one changed */
    LV_EVENT_LAYOUT_CHANGED, /* a flex parent moved or resized its children */
    LV_EVENT_GET_SELF_SIZE,  /* param: lv_point_t* for the class's own content size */

    /* Display events. */
    LV_EVENT_REFR_START,
    LV_EVENT_REFR_READY,

    LV_EVENT_LAST,
} lv_event_code_t;

/* One event while it is being dispatched (senders keep it on the stack). */
struct lv_event_t {
    void* current_target; /* the object (or display) whose callbacks run */
    void* original_target;
    lv_event_code_t code;
    void* user_data; /* the running listener's */
    void* param;
    lv_event_t* prev; /* the event dispatched around this one */
    bool deleted;     /* the current target was deleted meanwhile */
};

/* A listener. filter: one event code, or LV_EVENT_ALL. */
typedef struct {
    lv_event_cb_t cb; /* NULL once removed during a dispatch */
    uint32_t filter;
    void* user_data;
} lv_event_dsc_t;

/* The listeners of an object or a display. */
typedef struct {
    lv_event_dsc_t* dsc;
    uint32_t count;
    uint16_t running; /* dispatches in progress over this list */
    bool has_removed; /* removed entries to compact when none runs */
} lv_event_list_t;

/* Adds a listener to obj (which may be another object than the one the
 * callback belongs to: the user data tells it apart). */
void lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb, uint32_t filter, void* user_data);
/* Removes the first listener with this callback; false if none. */
bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb);
/* Removes every listener with this callback and user data; returns how many. */
uint32_t lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t event_cb, void* user_data);

/* Sends an event; LV_RESULT_INVALID when obj got deleted while handling it. */
lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t code, void* param);
/* From a class event callback: passes e on to the next base class that has
 * an event callback. LV_RESULT_INVALID when the object got deleted. */
lv_result_t lv_obj_event_base(const lv_obj_class_t* class_p, lv_event_t* e);

lv_event_code_t lv_event_get_code(const lv_event_t* e);
/* The object (or display) the event was sent to. */
void* lv_event_get_target(const lv_event_t* e);
/* The object (or display) whose callback runs now. */
void* lv_event_get_current_target(const lv_event_t* e);
lv_obj_t* lv_event_get_target_obj(const lv_event_t* e);
lv_obj_t* lv_event_get_current_target_obj(const lv_event_t* e);
void* lv_event_get_user_data(const lv_event_t* e);
void* lv_event_get_param(const lv_event_t* e);
/* The layer of a DRAW_* event, NULL for other events. */
lv_layer_t* lv_event_get_layer(const lv_event_t* e);
/* The size to fill in for LV_EVENT_GET_SELF_SIZE, NULL for other events. */
lv_point_t* lv_event_get_self_size_info(const lv_event_t* e);

#ifdef __cplusplus
}
#endif
