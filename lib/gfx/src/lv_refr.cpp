/* The refresh: invalidated areas, drawing the four layers' object trees into
 * the frame buffer, and the flush of the whole frame. */
#include <gfx/lv_obj.h>

#include <string.h>

#include "lv_display_private.h"
#include "lv_draw_blend.h"

static void screen_area(const lv_display_t* disp, lv_area_t* area) {
    lv_area_set(area, 0, 0, disp->hor_res - 1, disp->ver_res - 1);
}

static int64_t area_size(const lv_area_t* area) {
    return (int64_t)lv_area_get_width(area) * lv_area_get_height(area);
}

/* Touching or overlapping (adjacent areas join without a gap). */
static bool areas_meet(const lv_area_t* a, const lv_area_t* b) {
    return a->x1 <= b->x2 + 1 && b->x1 <= a->x2 + 1 && a->y1 <= b->y2 + 1 && b->y1 <= a->y2 + 1;
}

/* The layer screens in drawing order: bottom, active screen, top, system. */
#define LAYER_COUNT 4
static void layer_screens(const lv_display_t* disp, lv_obj_t* screens[LAYER_COUNT]) {
    screens[0] = disp->bottom_layer;
    screens[1] = disp->act_scr;
    screens[2] = disp->top_layer;
    screens[3] = disp->sys_layer;
}

static void remove_area(lv_display_t* disp, uint32_t index) {
    disp->inv_areas[index] = disp->inv_areas[--disp->inv_count];
}

void lv_display_invalidate_area(lv_display_t* disp, const lv_area_t* area) {
    if(!disp)
        disp = lv_display_get_default();
    if(!disp || !disp->buf || disp->rendering || disp->inv_all)
        return;
    lv_area_t screen, joined;
    screen_area(disp, &screen);
    if(!area) {
        disp->inv_all = true;
        disp->inv_count = 0;
        return;
    }
    if(!lv_area_intersect(&joined, area, &screen))
        return;
    /* Fold in every area it meets, as long as the union wastes no more than
     * the two areas cover; then keep it, or the whole screen when the list
     * is full. */
    for(uint32_t i = 0; i < disp->inv_count;) {
        lv_area_t* other = &disp->inv_areas[i];
        if(lv_area_is_in(&joined, other))
            return;
        lv_area_t candidate;
        lv_area_join(&candidate, &joined, other);
        if(lv_area_is_in(other, &joined) ||
           (areas_meet(&joined, other) && area_size(&candidate) <= area_size(&joined) + area_size(other))) {
            joined = candidate;
            remove_area(disp, i);
            i = 0;
            continue;
        }
        i++;
    }
    if(disp->inv_count == LV_INV_BUF_SIZE) {
        disp->inv_all = true;
        disp->inv_count = 0;
        return;
    }
    disp->inv_areas[disp->inv_count++] = joined;
}

static lv_result_t send_draw(lv_obj_t* obj, lv_layer_t* layer, lv_event_code_t first) {
    for(int code = first; code < first + 3; code++)
        if(lv_obj_send_event(obj, (lv_event_code_t)code, layer) != LV_RESULT_OK)
            return LV_RESULT_INVALID;
    return LV_RESULT_OK;
}

/* Draws obj and its children within layer's clip area: nothing when it is
 * hidden, outside the clip or fully transparent; children are clipped to
 * obj and take its opacity. */
static lv_result_t draw_obj(const lv_layer_t* layer, lv_obj_t* obj) {
    if(obj->flags & LV_OBJ_FLAG_HIDDEN)
        return LV_RESULT_OK;
    lv_layer_t own = *layer;
    if(!lv_area_intersect(&own.clip_area, &obj->coords, &layer->clip_area))
        return LV_RESULT_OK;
    own.opa = lv_opa_mix(layer->opa, lv_obj_get_style_opa(obj, LV_PART_MAIN));
    if(own.opa == LV_OPA_TRANSP)
        return LV_RESULT_OK;
    if(send_draw(obj, &own, LV_EVENT_DRAW_MAIN_BEGIN) != LV_RESULT_OK)
        return LV_RESULT_INVALID;
    for(uint32_t i = 0; i < obj->child_count; i++)
        if(draw_obj(&own, obj->children[i]) != LV_RESULT_OK)
            return LV_RESULT_INVALID;
    return send_draw(obj, &own, LV_EVENT_DRAW_POST_BEGIN);
}

/* Redraws one area from black up through the layers. */
static void draw_area(lv_display_t* disp, const lv_area_t* area) {
    uint32_t bpp = lv_color_format_get_bpp(disp->color_format) / 8;
    lv_layer_t layer;
    layer.buf = disp->buf;
    layer.color_format = disp->color_format;
    layer.stride = (uint32_t)disp->hor_res * bpp;
    screen_area(disp, &layer.buf_area);
    layer.clip_area = *area;
    layer.opa = LV_OPA_COVER;
    for(int32_t y = area->y1; y <= area->y2; y++)
        memset(disp->buf + y * layer.stride + area->x1 * bpp, 0, (size_t)lv_area_get_width(area) * bpp);
    lv_obj_t* screens[LAYER_COUNT];
    layer_screens(disp, screens);
    for(lv_obj_t* screen : screens)
        if(screen && draw_obj(&layer, screen) != LV_RESULT_OK)
            return;
}

static void refresh(lv_display_t* disp) {
    if(!disp->buf || disp->flushing)
        return;
    lv_obj_t* screens[LAYER_COUNT];
    layer_screens(disp, screens);
    for(lv_obj_t* screen : screens)
        if(screen)
            lv_obj_update_layout(screen);
    if(!disp->inv_all && disp->inv_count == 0)
        return;
    if(lv_display_send_event(disp, LV_EVENT_REFR_START, NULL) != LV_RESULT_OK)
        return;
    lv_area_t whole;
    screen_area(disp, &whole);
    disp->rendering = true;
    if(disp->inv_all) {
        draw_area(disp, &whole);
    } else {
        for(uint32_t i = 0; i < disp->inv_count; i++)
            draw_area(disp, &disp->inv_areas[i]);
    }
    disp->rendering = false;
    disp->inv_all = false;
    disp->inv_count = 0;
    if(disp->flush_cb) {
        disp->flushing = true;
        disp->flush_cb(disp, &whole, disp->buf);
    }
    lv_display_send_event(disp, LV_EVENT_REFR_READY, NULL);
}

void lv_refr_now(lv_display_t* disp) {
    if(disp) {
        refresh(disp);
        return;
    }
    for(disp = lv_display_get_next(NULL); disp; disp = lv_display_get_next(disp))
        refresh(disp);
}

void lv_display_refr_timer_cb(lv_timer_t* timer) {
    refresh((lv_display_t*)lv_timer_get_user_data(timer));
}

void lv_display_set_refresh_period(lv_display_t* disp, uint32_t period_ms) {
    if(disp && disp->refr_timer)
        lv_timer_set_period(disp->refr_timer, period_ms);
}
