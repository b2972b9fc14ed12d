/* Objects: a tree per display, each object of a class. A parentless object
 * is a screen. Widget classes embed lv_obj_t as their first member and name
 * their size in lv_obj_class_t.instance_size. Including this header gives
 * the whole object interface (styles, position and layout, flex,
 * scrolling). */
#pragma once

#include <gfx/lv_display.h>
#include <gfx/lv_event.h>
#include <gfx/lv_style.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t lv_obj_flag_t;
#define LV_OBJ_FLAG_HIDDEN (1u << 0)        /* neither drawn nor laid out by the parent's layout */
#define LV_OBJ_FLAG_SCROLLABLE (1u << 1)    /* on by default */
#define LV_OBJ_FLAG_IGNORE_LAYOUT (1u << 2) /* the parent's flex skips it; its own align applies */
#define LV_OBJ_FLAG_FLOATING (1u << 3)      /* as IGNORE_LAYOUT, and not part of the parent's scroll range */

typedef enum {
    LV_SCROLLBAR_MODE_OFF = 0,
    LV_SCROLLBAR_MODE_ON = 1,
    LV_SCROLLBAR_MODE_ACTIVE = 2,
    LV_SCROLLBAR_MODE_AUTO = 3,
} lv_scrollbar_mode_t;

struct lv_obj_class_t {
    const lv_obj_class_t* base_class;
    /* Constructors run base class first, destructors own class first. */
    void (*constructor_cb)(const lv_obj_class_t* class_p, lv_obj_t* obj);
    void (*destructor_cb)(const lv_obj_class_t* class_p, lv_obj_t* obj);
    /* Handles the class's events; passes them on with lv_obj_event_base. */
    void (*event_cb)(const lv_obj_class_t* class_p, lv_event_t* e);
    void* user_data;
    const char* name;
    /* Default size (px, lv_pct or LV_SIZE_CONTENT); 0 takes the base class's. */
    int32_t width_def;
    int32_t height_def;
    uint32_t instance_size; /* bytes, at least sizeof(lv_obj_t); 0 takes the base class's */
};

/* A style added to an object, or one of its local styles. */
typedef struct {
    const lv_style_t* style; /* a local style is owned by the object */
    lv_style_selector_t selector;
    bool is_local;
} lv_obj_style_t;

struct lv_obj_t {
    const lv_obj_class_t* class_p;
    lv_obj_t* parent;
    lv_obj_t** children; /* drawing order: later ones on top */
    uint32_t child_count;
    lv_display_t* display;
    lv_area_t coords;    /* screen coordinates after layout */
    lv_point_t scroll;   /* how far the content is scrolled (positive: towards its end) */
    lv_obj_flag_t flags; /* LV_OBJ_FLAG_* */
    lv_state_t state;
    /* Local styles first (state-specific before default ones), then the
     * added styles, latest first: the first that matches wins. */
    lv_obj_style_t* styles;
    uint32_t style_count;
    lv_event_list_t events;
    void* user_data;
    /* Layout bookkeeping. */
    const lv_obj_t* align_to_base; /* lv_obj_align_to target, kept aligned */
    lv_align_t align_to;
    int32_t align_to_x;
    int32_t align_to_y;
    lv_scrollbar_mode_t scrollbar_mode;
    bool layout_dirty;    /* on a screen: its tree needs a layout pass */
    bool w_set_by_layout; /* the parent's flex sets the width (grow) */
    bool h_set_by_layout;
    bool being_deleted;
};

/* The plain object: a rectangle drawn from its main part's background
 * styles. Default size LV_SIZE_CONTENT. */
extern const lv_obj_class_t lv_obj_class;

/* Two-step creation: allocate and link into the parent (NULL: a screen of
 * the default display), then initialise: the display theme's apply
 * callback, the constructors (base first), LV_EVENT_CHILD_CREATED to the
 * parent, LV_EVENT_CREATE to the display's listeners. */
lv_obj_t* lv_obj_class_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent);
void lv_obj_class_init_obj(lv_obj_t* obj);
lv_obj_t* lv_obj_create(lv_obj_t* parent);

/* Deletes obj and its children (children first): LV_EVENT_DELETE, then the
 * destructors from the object's class up, LV_EVENT_CHILD_DELETED to the
 * parent; its area is invalidated. */
void lv_obj_delete(lv_obj_t* obj);
/* Deletes every child. */
void lv_obj_clean(lv_obj_t* obj);

/* Exactly of class_p. */
bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p);
/* Of class_p or a class derived from it. */
bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p);
const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj);

lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj);
/* index < 0 counts from the end (-1: the last); NULL when out of range. */
lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t index);
uint32_t lv_obj_get_child_count(const lv_obj_t* obj);
/* Position among the parent's children; -1 for a screen. */
int32_t lv_obj_get_index(const lv_obj_t* obj);
lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj);
lv_display_t* lv_obj_get_display(const lv_obj_t* obj);
/* Last (drawn on top) / first among the parent's children. */
void lv_obj_move_foreground(lv_obj_t* obj);
void lv_obj_move_background(lv_obj_t* obj);

void lv_obj_set_user_data(lv_obj_t* obj, void* user_data);
void* lv_obj_get_user_data(const lv_obj_t* obj);

void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t flag);
void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t flag);
/* All the given flags are set. */
bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t flag);

void lv_obj_add_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state);
/* All the given states are set. */
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state);
lv_state_t lv_obj_get_state(const lv_obj_t* obj);

/* Marks the object's visible area (its area clipped by its ancestors) for
 * redrawing. */
void lv_obj_invalidate(const lv_obj_t* obj);
/* The part of area (screen coordinates) inside the object's visible area. */
void lv_obj_invalidate_area(const lv_obj_t* obj, const lv_area_t* area);
/* The object's area clipped by its ancestors; false when nothing of it is
 * visible (hidden, or clipped away). */
bool lv_obj_get_visible_area(const lv_obj_t* obj, lv_area_t* area);

#ifdef __cplusplus
}
#endif

#include <gfx/lv_flex.h>
#include <gfx/lv_obj_pos.h>
#include <gfx/lv_obj_scroll.h>
#include <gfx/lv_obj_style.h>
