/*
 * Builds, links, deletes and queries the tree of objects. Creation has two steps: one allocates
 * the object and hooks it into its parent or display, the next applies the theme, runs the
 * constructors from base to derived and sends the creation events. Deletion runs the other way,
 * children before parents and destructors from derived to base. Changes to flags or child order
 * only invalidate areas and mark the layout dirty; the layout pass does the rest later.
 */
#include <gfx/lv_log.h>
#include <gfx/lv_theme.h>

#include "lv_display_private.h"
#include "lv_obj_private.h"

void lv_obj_init_draw_rect_dsc(const lv_obj_t* obj, lv_part_t part, lv_draw_rect_dsc_t* dsc) {
    lv_draw_rect_dsc_init(dsc);
    dsc->bg_opa = lv_obj_get_style_bg_opa(obj, part);
    // A transparent background leaves the remaining fields at their initial values, so callers
    // must check bg_opa before using the descriptor.
    if(dsc->bg_opa == LV_OPA_TRANSP)
        return;
    dsc->bg_color = lv_obj_get_style_bg_color(obj, part);
    dsc->radius = lv_obj_get_style_radius(obj, part);
    dsc->blend_mode = lv_obj_get_style_blend_mode(obj, part);
    const lv_grad_dsc_t* grad = lv_obj_get_style_bg_grad(obj, part);
    if(grad != NULL)
        dsc->bg_grad = *grad;
}

/* The plain object draws its main part's background. */
static void obj_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    (void)class_p;
    if(lv_event_get_code(e) != LV_EVENT_DRAW_MAIN)
        return;
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    lv_draw_rect_dsc_t dsc;
    lv_obj_init_draw_rect_dsc(obj, LV_PART_MAIN, &dsc);
    if(dsc.bg_opa != LV_OPA_TRANSP)
        lv_draw_rect(lv_event_get_layer(e), &dsc, &obj->coords);
}

// The initialisers are positional and must follow the field order of the class struct. The NULL
// base class ends each walk along base_class.
const lv_obj_class_t lv_obj_class = {
    NULL,
    NULL,
    NULL,
    obj_event,
    NULL,
    "obj",
    LV_SIZE_CONTENT,
    LV_SIZE_CONTENT,
    sizeof(lv_obj_t),
};

static bool append_child(lv_obj_t* parent, lv_obj_t* child) {
    // A failed reallocation leaves the old array in place, so the parent keeps its children and
    // the caller only has to free the new object.
    auto* children = (lv_obj_t**)lv_realloc(parent->children, (parent->child_count + 1) * sizeof(lv_obj_t*));
    if(children == NULL)
        return false;
    parent->children = children;
    parent->children[parent->child_count++] = child;
    return true;
}

lv_obj_t* lv_obj_class_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent) {
    LV_ASSERT_NULL(class_p);
    lv_display_t* disp = parent != NULL ? parent->display : lv_display_get_default();
    if(disp == NULL) {
        LV_LOG_WARN("no display to create a screen on\n");
        return NULL;
    }
    const lv_obj_class_t* sized = class_p;
    // A class with instance size 0 borrows the size of its nearest base that has one; the object
    // still keeps class_p as its class.
    while(sized->instance_size == 0 && sized->base_class != NULL)
        sized = sized->base_class;
    auto* obj = (lv_obj_t*)lv_malloc_zeroed(sized->instance_size);
    if(obj == NULL) {
        LV_LOG_ERROR("no memory for an object of class %s\n", class_p->name);
        return NULL;
    }
    obj->class_p = class_p;
    obj->parent = parent;
    obj->display = disp;
    obj->flags = LV_OBJ_FLAG_SCROLLABLE;
    obj->scrollbar_mode = LV_SCROLLBAR_MODE_AUTO;
    if(parent != NULL) {
        lv_area_set(&obj->coords, 0, 0, -1, -1); /* nothing until the first layout pass */
        if(!append_child(parent, obj)) {
            LV_LOG_ERROR("no memory for a child of %s\n", parent->class_p->name);
            lv_free(obj);
            return NULL;
        }
    } else {
        // Areas include both end pixels, so a display 320 wide gives x2 = 319.
        lv_area_set(&obj->coords, 0, 0, disp->hor_res - 1, disp->ver_res - 1);
        lv_display_add_screen(disp, obj);
    }
    // Finds the screen by following the parent links, so the parent must already be set.
    lv_obj_mark_layout_as_dirty(obj);
    return obj;
}

// Recurses to the base first, so each constructor runs on an object whose base part is already set
// up.
static void construct(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    if(class_p->base_class != NULL)
        construct(class_p->base_class, obj);
    if(class_p->constructor_cb != NULL)
        class_p->constructor_cb(class_p, obj);
}

// Accepts the NULL of a failed creation, which lets the create functions chain both steps without
// a check of their own.
void lv_obj_class_init_obj(lv_obj_t* obj) {
    if(obj == NULL)
        return;
    lv_theme_apply(obj);
    construct(obj->class_p, obj);
    // When the parent's event does not return OK, obj is not touched again, since a listener may
    // have deleted it.
    if(obj->parent != NULL && lv_obj_send_event(obj->parent, LV_EVENT_CHILD_CREATED, obj) != LV_RESULT_OK)
        return;
    lv_display_send_event(obj->display, LV_EVENT_CREATE, obj);
}

lv_obj_t* lv_obj_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_obj_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

// Closes the gap and keeps the order: taking B out of A, B, C leaves A, C. The child must be in
// the array, because the count drops in either case. The array itself is not shrunk.
static void unlink_child(lv_obj_t* parent, const lv_obj_t* child) {
    uint32_t i = 0;
    while(i < parent->child_count && parent->children[i] != child)
        i++;
    for(; i + 1 < parent->child_count; i++)
        parent->children[i] = parent->children[i + 1];
    parent->child_count--;
}

/* Children first; then the object's delete event and destructors. */
static void delete_tree(lv_obj_t* obj) {
    // Set before any event goes out, so a listener that calls lv_obj_delete on this object returns
    // at once. It also stops the children from sending their deleted event to a parent that is
    // going away itself.
    obj->being_deleted = true;
    lv_event_mark_deleted(obj);
    // Each call unlinks its own object, so the count falls until the loop ends. Taking the last
    // child means that nothing has to be shifted.
    while(obj->child_count > 0)
        delete_tree(obj->children[obj->child_count - 1]);

    lv_obj_send_event(obj, LV_EVENT_DELETE, NULL);
    for(const lv_obj_class_t* c = obj->class_p; c != NULL; c = c->base_class)
        if(c->destructor_cb != NULL)
            c->destructor_cb(c, obj);
    // Animations and align-to references that point at obj have to go before its memory does.
    lv_anim_delete(obj, NULL);
    lv_obj_pos_forget(obj);

    lv_obj_t* parent = obj->parent;
    if(parent != NULL) {
        unlink_child(parent, obj);
        if(parent->child_count == 0) {
            lv_free(parent->children);
            parent->children = NULL;
        }
        // The event still carries obj, whose destructors have already run; its memory is released
        // only further down.
        if(!parent->being_deleted)
            lv_obj_send_event(parent, LV_EVENT_CHILD_DELETED, obj);
    } else
        lv_display_remove_screen(obj->display, obj);
    lv_obj_free_styles(obj);
    lv_event_list_free(&obj->events);
    lv_free(obj->children);
    lv_free(obj);
}

void lv_obj_delete(lv_obj_t* obj) {
    if(obj == NULL || obj->being_deleted)
        return;
    // The old area can only be worked out while the object is still linked to its parents, so this
    // comes before the deletion.
    lv_obj_invalidate(obj);
    if(obj->parent != NULL)
        lv_obj_mark_layout_as_dirty(obj->parent);
    delete_tree(obj);
}

void lv_obj_clean(lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    while(obj->child_count > 0)
        lv_obj_delete(obj->children[obj->child_count - 1]);
}

// Matches the exact class only; lv_obj_has_class also accepts a base class.
bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p) {
    return obj != NULL && obj->class_p == class_p;
}

bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p) {
    if(obj == NULL)
        return false;
    for(const lv_obj_class_t* c = obj->class_p; c != NULL; c = c->base_class)
        if(c == class_p)
            return true;
    return false;
}

const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj) {
    return obj->class_p;
}

lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj) {
    return obj != NULL ? obj->parent : NULL;
}

lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t index) {
    if(obj == NULL)
        return NULL;
    // Negative indexes count from the end: with 3 children, -1 gives 3 - 1 = 2, and -4 gives -1
    // and so NULL. The 64-bit type keeps the unsigned count from turning a negative result into a
    // large one.
    int64_t i = index < 0 ? (int64_t)obj->child_count + index : index;
    if(i < 0 || i >= (int64_t)obj->child_count)
        return NULL;
    return obj->children[i];
}

uint32_t lv_obj_get_child_count(const lv_obj_t* obj) {
    return obj != NULL ? obj->child_count : 0;
}

int32_t lv_obj_get_index(const lv_obj_t* obj) {
    if(obj == NULL || obj->parent == NULL)
        return -1;
    for(uint32_t i = 0; i < obj->parent->child_count; i++)
        if(obj->parent->children[i] == obj)
            return (int32_t)i;
    return -1;
}

lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj) {
    while(obj->parent != NULL)
        obj = obj->parent;
    return (lv_obj_t*)obj;
}

lv_display_t* lv_obj_get_display(const lv_obj_t* obj) {
    return obj != NULL ? obj->display : NULL;
}

// The index applies to the array after obj has been taken out. Moving C to 0 in A, B, C leaves A,
// B, shifts both up and gives C, A, B. No reallocation is needed, since the unlinked slot is
// reused.
static void move_to_index(lv_obj_t* obj, uint32_t index) {
    lv_obj_t* parent = obj->parent;
    if(parent == NULL)
        return;
    unlink_child(parent, obj);
    for(uint32_t i = parent->child_count; i > index; i--)
        parent->children[i] = parent->children[i - 1];
    parent->children[index] = obj;
    parent->child_count++;
    lv_obj_mark_layout_as_dirty(parent);
    lv_obj_invalidate(parent);
}

void lv_obj_move_foreground(lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    // The parent's child count is read here, so a screen has to be filtered out before
    // move_to_index does its own check.
    if(obj->parent != NULL)
        move_to_index(obj, obj->parent->child_count - 1);
}

void lv_obj_move_background(lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    move_to_index(obj, 0);
}

void lv_obj_set_user_data(lv_obj_t* obj, void* user_data) {
    obj->user_data = user_data;
}

void* lv_obj_get_user_data(const lv_obj_t* obj) {
    return obj->user_data;
}

static void change_flags(lv_obj_t* obj, lv_obj_flag_t flags) {
    if(flags == obj->flags)
        return;
    lv_obj_invalidate(obj); /* while still shown, if it is to be hidden */
    obj->flags = flags;
    lv_obj_invalidate(obj);
    lv_obj_mark_layout_as_dirty(obj);
}

void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t flag) {
    LV_ASSERT_NULL(obj);
    change_flags(obj, obj->flags | flag);
}

void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t flag) {
    LV_ASSERT_NULL(obj);
    change_flags(obj, obj->flags & ~flag);
}

// All bits of flag must be set, not just one of them.
bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t flag) {
    return (obj->flags & flag) == flag;
}

static void change_state(lv_obj_t* obj, lv_state_t state) {
    if(state == obj->state)
        return;
    obj->state = state;
    lv_obj_refresh_style(obj, LV_STYLE_PROP_INV);
}

void lv_obj_add_state(lv_obj_t* obj, lv_state_t state) {
    LV_ASSERT_NULL(obj);
    change_state(obj, obj->state | state);
}

void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state) {
    LV_ASSERT_NULL(obj);
    change_state(obj, obj->state & ~state);
}

bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state) {
    return (obj->state & state) == state;
}

lv_state_t lv_obj_get_state(const lv_obj_t* obj) {
    return obj->state;
}

// Clips the object's area by every ancestor in turn: x 50..150 in a parent at 0..99 leaves 50..99.
// It uses the areas from the last layout pass and does not start one. On false, the contents of
// area are not meant for use.
bool lv_obj_get_visible_area(const lv_obj_t* obj, lv_area_t* area) {
    *area = obj->coords;
    const lv_obj_t* o = obj;
    for(; o->parent != NULL; o = o->parent) {
        if(o->flags & LV_OBJ_FLAG_HIDDEN)
            return false;
        lv_area_t clipped;
        if(!lv_area_intersect(&clipped, area, &o->parent->coords))
            return false;
        *area = clipped;
    }
    // The loop stops at the screen without testing its flags, so that happens here. The size
    // checks reject objects not laid out yet, whose area runs from 0 to -1.
    return !(o->flags & LV_OBJ_FLAG_HIDDEN) && lv_display_is_screen_shown(o->display, o) && area->x2 >= area->x1 &&
           area->y2 >= area->y1;
}

void lv_obj_invalidate(const lv_obj_t* obj) {
    lv_area_t area;
    if(lv_obj_get_visible_area(obj, &area))
        lv_display_invalidate_area(obj->display, &area);
}

// The area is in the same coordinates as obj->coords, and parts outside the visible part of obj
// are dropped.
void lv_obj_invalidate_area(const lv_obj_t* obj, const lv_area_t* area) {
    lv_area_t visible;
    lv_area_t clipped;
    if(lv_obj_get_visible_area(obj, &visible) && lv_area_intersect(&clipped, &visible, area))
        lv_display_invalidate_area(obj->display, &clipped);
}
