/*
 * Delivers events to objects: the class handler runs first, then the listeners in the order they
 * were added. lv_event_send keeps each event on its own stack and links it into running_events, so
 * nested sends form a chain that lv_event_mark_deleted can search. Once an event is marked,
 * neither its target nor the listener list may be touched, and the sender gets LV_RESULT_INVALID.
 * Removing a listener only blanks its entry; the array is packed when no dispatch is walking it,
 * which the list's running counter tells.
 */
#include <gfx/lv_log.h>

#include "lv_obj_private.h"

/* Events being dispatched, innermost first: deleting an object marks the
 * ones running on it so that their senders stop touching it. */
static lv_event_t* running_events;

void lv_event_list_add(lv_event_list_t* list, lv_event_cb_t cb, uint32_t filter, void* user_data) {
    auto* dsc = (lv_event_dsc_t*)lv_realloc(list->dsc, (list->count + 1) * sizeof(lv_event_dsc_t));
    if(dsc == NULL) {
        LV_LOG_ERROR("no memory for an event listener\n");
        return;
    }
    // Stored only after the check: when realloc fails the old array stays valid and the list keeps
    // its listeners.
    list->dsc = dsc;
    list->dsc[list->count++] = {cb, filter, user_data};
}

/* Drops removed entries once no dispatch walks the list. */
static void compact(lv_event_list_t* list) {
    // Packing shifts entries down, which would make a dispatch loop further up the stack skip
    // listeners. The outermost dispatch calls this again when it ends.
    if(list->running != 0 || !list->has_removed)
        return;
    uint32_t kept = 0;
    for(uint32_t i = 0; i < list->count; i++)
        if(list->dsc[i].cb != NULL)
            list->dsc[kept++] = list->dsc[i];
    list->count = kept;
    list->has_removed = false;
    if(kept == 0) {
        lv_free(list->dsc);
        list->dsc = NULL;
    }
}

uint32_t
lv_event_list_remove(lv_event_list_t* list, lv_event_cb_t cb, void* user_data, bool match_user_data, bool all) {
    uint32_t removed = 0;
    for(uint32_t i = 0; i < list->count; i++) {
        lv_event_dsc_t* dsc = &list->dsc[i];
        // Blanked entries are passed over first, so a NULL cb matches nothing and no entry is
        // counted twice.
        if(dsc->cb == NULL || dsc->cb != cb || (match_user_data && dsc->user_data != user_data))
            continue;
        dsc->cb = NULL;
        list->has_removed = true;
        removed++;
        if(!all)
            break;
    }
    compact(list);
    return removed;
}

void lv_event_list_free(lv_event_list_t* list) {
    lv_free(list->dsc);
    *list = {};
}

// Returns false when a callback deleted the target; running is then left alone because the list no
// longer exists.
static bool dispatch_listeners(lv_event_list_t* list, lv_event_t* e) {
    list->running++;
    /* Listeners added meanwhile wait for the next event. */
    uint32_t count = list->count;
    for(uint32_t i = 0; i < count && i < list->count; i++) {
        // A copy, since the callback may add a listener and the realloc may move the array.
        lv_event_dsc_t dsc = list->dsc[i];
        if(dsc.cb == NULL || (dsc.filter != LV_EVENT_ALL && dsc.filter != (uint32_t)e->code))
            continue;
        e->user_data = dsc.user_data;
        dsc.cb(e);
        if(e->deleted)
            return false; /* the list is gone with its owner */
    }
    list->running--;
    compact(list);
    return true;
}

lv_result_t
lv_event_send(void* target, const lv_obj_class_t* class_p, lv_event_list_t* list, lv_event_code_t code, void* param) {
    lv_event_t e = {};
    e.current_target = target;
    e.original_target = target;
    e.code = code;
    e.param = param;
    e.prev = running_events;
    running_events = &e;

    // Only the nearest class with a handler is called here; that handler reaches its ancestors
    // through lv_obj_event_base.
    while(class_p != NULL && class_p->event_cb == NULL)
        class_p = class_p->base_class;
    if(class_p != NULL)
        class_p->event_cb(class_p, &e);
    if(!e.deleted)
        dispatch_listeners(list, &e);

    // Unlinked on deletion too: e lives on this stack frame and must not stay reachable after the
    // return.
    running_events = e.prev;
    return e.deleted ? LV_RESULT_INVALID : LV_RESULT_OK;
}

void lv_event_mark_deleted(const void* target) {
    // Walks the whole chain, because several nested sends may be running on the same target.
    for(lv_event_t* e = running_events; e != NULL; e = e->prev)
        if(e->current_target == target || e->original_target == target)
            e->deleted = true;
}

void lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb, uint32_t filter, void* user_data) {
    LV_ASSERT_NULL(obj);
    lv_event_list_add(&obj->events, event_cb, filter, user_data);
}

bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb) {
    LV_ASSERT_NULL(obj);
    // Removes the first listener with this callback, whatever its user data; the variant below
    // removes all that match both.
    return lv_event_list_remove(&obj->events, event_cb, NULL, false, false) != 0;
}

uint32_t lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t event_cb, void* user_data) {
    LV_ASSERT_NULL(obj);
    return lv_event_list_remove(&obj->events, event_cb, user_data, true, true);
}

lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t code, void* param) {
    if(obj == NULL)
        return LV_RESULT_INVALID;
    return lv_event_send(obj, obj->class_p, &obj->events, code, param);
}

// class_p is the class whose handler is calling, not the object's own class. Passing the latter
// from an inherited handler would find that same handler again and recurse. On LV_RESULT_INVALID
// the caller must leave the object alone.
lv_result_t lv_obj_event_base(const lv_obj_class_t* class_p, lv_event_t* e) {
    const lv_obj_class_t* base = class_p != NULL ? class_p->base_class : NULL;
    while(base != NULL && base->event_cb == NULL)
        base = base->base_class;
    if(base != NULL)
        base->event_cb(base, e);
    return e->deleted ? LV_RESULT_INVALID : LV_RESULT_OK;
}

lv_event_code_t lv_event_get_code(const lv_event_t* e) {
    return e->code;
}

void* lv_event_get_target(const lv_event_t* e) {
    return e->original_target;
}

void* lv_event_get_current_target(const lv_event_t* e) {
    return e->current_target;
}

lv_obj_t* lv_event_get_target_obj(const lv_event_t* e) {
    return (lv_obj_t*)e->original_target;
}

lv_obj_t* lv_event_get_current_target_obj(const lv_event_t* e) {
    return (lv_obj_t*)e->current_target;
}

void* lv_event_get_user_data(const lv_event_t* e) {
    return e->user_data;
}

void* lv_event_get_param(const lv_event_t* e) {
    return e->param;
}

lv_layer_t* lv_event_get_layer(const lv_event_t* e) {
    // Relies on the draw codes being contiguous in the enum; for other codes param is not a layer.
    if(e->code >= LV_EVENT_DRAW_MAIN_BEGIN && e->code <= LV_EVENT_DRAW_POST_END)
        return (lv_layer_t*)e->param;
    return NULL;
}

lv_point_t* lv_event_get_self_size_info(const lv_event_t* e) {
    return e->code == LV_EVENT_GET_SELF_SIZE ? (lv_point_t*)e->param : NULL;
}
