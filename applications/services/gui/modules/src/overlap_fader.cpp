/* The overlap fader: a floating two-stop black gradient beside its target. */
#include <gui/modules/overlap_fader.h>

#include <vorn/core/check.h>

#include "widget_i.h"

struct OverlapFader {
    Widget widget;
    // Borrowed from the caller and null until overlap_fader_align_to has run, which is why a
    // realign before that fails its check.
    lv_obj_t* target;
    /* The target's nearest ancestor with a layout, listened to until its
     * first layout change. */
    lv_obj_t* layout_parent;
    // Kept in the instance because the background style stores a pointer to it; a local descriptor
    // would dangle after the call.
    lv_grad_dsc_t gradient_descriptor;
    lv_align_t alignment;
};

namespace {

// The start stop lies at the left or top edge and the end stop at the right or bottom. A fader
// left of its target thus runs from transparent to opaque, and one to the right runs from opaque
// to transparent.
struct SideConfig {
    lv_align_t alignment;
    lv_grad_dir_t direction;
    lv_opa_t start_opa;
    lv_opa_t end_opa;
};

/* By OverlapFaderSide; the opaque end always touches the target. */
constexpr SideConfig side_configs[OverlapFaderSideMax] = {
    {LV_ALIGN_OUT_LEFT_MID, LV_GRAD_DIR_HOR, LV_OPA_TRANSP, LV_OPA_COVER},
    {LV_ALIGN_OUT_RIGHT_MID, LV_GRAD_DIR_HOR, LV_OPA_COVER, LV_OPA_TRANSP},
    {LV_ALIGN_OUT_TOP_MID, LV_GRAD_DIR_VER, LV_OPA_TRANSP, LV_OPA_COVER},
    {LV_ALIGN_OUT_BOTTOM_MID, LV_GRAD_DIR_VER, LV_OPA_COVER, LV_OPA_TRANSP},
};

void layout_parent_event(lv_event_t* e);

// Removes the listener by callback and user data together, so other faders listening to the same
// ancestor keep theirs. Does nothing when no listener is set, so it can be called repeatedly.
void forget_layout_parent(OverlapFader* fader) {
    if(!fader->layout_parent)
        return;
    lv_obj_remove_event_cb_with_user_data(fader->layout_parent, layout_parent_event, fader);
    fader->layout_parent = NULL;
}

/* One-shot: the first layout change aligns the fader again. A deleted
 * layout parent is just forgotten. */
void layout_parent_event(lv_event_t* e) {
    auto* fader = static_cast<OverlapFader*>(lv_event_get_user_data(e));
    const lv_event_code_t code = lv_event_get_code(e);
    if(code != LV_EVENT_LAYOUT_CHANGED && code != LV_EVENT_DELETE)
        return;
    // Comes before the realign so that the listener is gone after one layout change. On deletion
    // it also clears the pointer, which keeps the destructor from reaching into a dead object.
    forget_layout_parent(fader);
    if(code == LV_EVENT_LAYOUT_CHANGED)
        overlap_fader_realign(fader);
}

void constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    // Floating keeps the fader out of its parent's layout and scrolling, so the position set by
    // the alignment stays.
    lv_obj_add_flag(obj, LV_OBJ_FLAG_FLOATING);
    lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, LV_PART_MAIN);
}

// Without this the ancestor would keep a callback whose user data is the deleted fader.
void destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    forget_layout_parent(reinterpret_cast<OverlapFader*>(obj));
}

} // namespace

const lv_obj_class_t overlap_fader_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = constructor,
    .destructor_cb = destructor,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "overlap-fader",
    .width_def = WIDGET_PCT(100),
    .height_def = WIDGET_PCT(100),
    .instance_size = sizeof(OverlapFader),
};

OverlapFader* overlap_fader_alloc(Widget* parent) {
    lv_obj_t* obj = widget_create(&overlap_fader_lvgl_class, parent);
    return reinterpret_cast<OverlapFader*>(obj);
}

void overlap_fader_free(OverlapFader* instance) {
    vorn_check(instance);
    lv_obj_delete(&instance->widget.base);
}

Widget* overlap_fader_get_base(OverlapFader* instance) {
    vorn_check(instance);
    return &instance->widget;
}

void overlap_fader_align_to(OverlapFader* instance, Widget* target, OverlapFaderSide side) {
    vorn_check(instance);
    vorn_check(target);
    vorn_check(side < OverlapFaderSideMax);
    // A second call may name another target, so the listener from the earlier one has to go first.
    forget_layout_parent(instance);

    const SideConfig& config = side_configs[side];
    instance->target = &target->base;
    instance->alignment = config.alignment;
    lv_grad_dsc_t& grad = instance->gradient_descriptor;
    grad.dir = config.direction;
    grad.stops_count = 2;
    grad.stops[0] = {lv_color_black(), config.start_opa, 0};
    grad.stops[1] = {lv_color_black(), config.end_opa, 255};
    lv_obj_set_style_bg_grad(&instance->widget.base, &grad, LV_PART_MAIN);
    // Aligns at once with the coordinates known now. If the target sits in a layout that has yet
    // to run, they may be stale, and the listener set below corrects them after the first layout
    // change.
    overlap_fader_realign(instance);

    // The search starts at the target's parent, as the target's own layout moves its children and
    // not itself. When no ancestor has a layout, no listener is added and the alignment above
    // stands.
    for(lv_obj_t* obj = lv_obj_get_parent(instance->target); obj; obj = lv_obj_get_parent(obj)) {
        if(lv_obj_get_style_layout(obj, LV_PART_MAIN) != LV_LAYOUT_NONE) {
            instance->layout_parent = obj;
            lv_obj_add_event_cb(obj, layout_parent_event, LV_EVENT_ALL, instance);
            break;
        }
    }
}

// Places the fader once from the target's current position. It doesn't follow later moves, so call
// this again after the target has moved.
void overlap_fader_realign(OverlapFader* instance) {
    vorn_check(instance);
    vorn_check(instance->target);
    lv_obj_align_to(&instance->widget.base, instance->target, instance->alignment, 0, 0);
}
