/* Displays, object side: creation with the four layers, screens, theme,
 * buffers, callbacks and the display's listeners. The refresh is in
 * lv_refr.cpp. */
#include <gfx/lv_log.h>
#include <gfx/lv_theme.h>

#include "lv_display_private.h"
#include "lv_internal.h"
#include "lv_obj_private.h"

#define REFR_PERIOD_DEFAULT 33

static lv_display_t* displays;
static lv_display_t* default_display;

lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res) {
    auto* disp = (lv_display_t*)lv_malloc_zeroed(sizeof(lv_display_t));
    if(disp == NULL) {
        LV_LOG_ERROR("no memory for a display\n");
        return NULL;
    }
    disp->hor_res = hor_res;
    disp->ver_res = ver_res;
    disp->color_format = LV_COLOR_FORMAT_RGB888;
    disp->render_mode = LV_DISPLAY_RENDER_MODE_DIRECT;
    disp->inv_all = true;
    lv_display_t** tail = &displays;
    while(*tail != NULL)
        tail = &(*tail)->next;
    *tail = disp;

    /* The layers are screens of this display: create them with it as the
     * default. */
    lv_display_t* prev_default = default_display;
    default_display = disp;
    disp->bottom_layer = lv_obj_create(NULL);
    disp->act_scr = lv_obj_create(NULL);
    disp->top_layer = lv_obj_create(NULL);
    disp->sys_layer = lv_obj_create(NULL);
    if(prev_default != NULL)
        default_display = prev_default;

    disp->refr_timer = lv_timer_create(lv_display_refr_timer_cb, REFR_PERIOD_DEFAULT, disp);
    return disp;
}

void lv_display_delete(lv_display_t* disp) {
    if(disp == NULL)
        return;
    lv_event_mark_deleted(disp);
    while(disp->screen_count > 0)
        lv_obj_delete(disp->screens[disp->screen_count - 1]);
    lv_free(disp->screens);
    lv_timer_delete(disp->refr_timer);
    lv_event_list_free(&disp->events);
    lv_display_t** link = &displays;
    while(*link != disp)
        link = &(*link)->next;
    *link = disp->next;
    if(default_display == disp)
        default_display = displays;
    lv_free(disp);
}

void lv_display_core_deinit(void) {
    while(displays != NULL)
        lv_display_delete(displays);
}

lv_display_t* lv_display_get_default(void) {
    return default_display;
}

void lv_display_set_default(lv_display_t* disp) {
    default_display = disp;
}

lv_display_t* lv_display_get_next(const lv_display_t* disp) {
    return disp == NULL ? displays : disp->next;
}

static lv_display_t* or_default(const lv_display_t* disp) {
    return disp != NULL ? (lv_display_t*)disp : default_display;
}

int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp) {
    disp = or_default(disp);
    return disp != NULL ? disp->hor_res : 0;
}

int32_t lv_display_get_vertical_resolution(const lv_display_t* disp) {
    disp = or_default(disp);
    return disp != NULL ? disp->ver_res : 0;
}

void lv_display_set_color_format(lv_display_t* disp, lv_color_format_t cf) {
    if(cf != LV_COLOR_FORMAT_RGB888 && cf != LV_COLOR_FORMAT_L8) {
        LV_LOG_WARN("display colour format %d is not RGB888 or L8\n", (int)cf);
        return;
    }
    disp->color_format = cf;
    lv_display_invalidate_area(disp, NULL);
}

lv_color_format_t lv_display_get_color_format(const lv_display_t* disp) {
    return disp->color_format;
}

void lv_display_set_buffers(
    lv_display_t* disp, void* buf1, void* buf2, uint32_t buf_size, lv_display_render_mode_t render_mode
) {
    if(buf2 != NULL)
        LV_LOG_WARN("a second display buffer is not used\n");
    disp->buf = (uint8_t*)buf1;
    disp->buf_size = buf_size;
    disp->render_mode = render_mode;
    lv_display_invalidate_area(disp, NULL);
}

void lv_display_set_flush_cb(lv_display_t* disp, lv_display_flush_cb_t flush_cb) {
    disp->flush_cb = flush_cb;
}

void lv_display_flush_ready(lv_display_t* disp) {
    disp->flushing = false;
}

void lv_display_set_driver_data(lv_display_t* disp, void* driver_data) {
    disp->driver_data = driver_data;
}

void* lv_display_get_driver_data(lv_display_t* disp) {
    return disp->driver_data;
}

void lv_display_set_user_data(lv_display_t* disp, void* user_data) {
    disp->user_data = user_data;
}

void* lv_display_get_user_data(lv_display_t* disp) {
    return disp->user_data;
}

static bool is_layer(const lv_display_t* disp, const lv_obj_t* screen) {
    return screen == disp->bottom_layer || screen == disp->top_layer || screen == disp->sys_layer;
}

void lv_display_set_theme(lv_display_t* disp, lv_theme_t* theme) {
    disp->theme = theme;
    for(uint32_t i = 0; i < disp->screen_count; i++)
        if(!is_layer(disp, disp->screens[i]))
            lv_theme_apply(disp->screens[i]);
}

lv_theme_t* lv_display_get_theme(lv_display_t* disp) {
    return disp->theme;
}

void lv_display_add_event_cb(lv_display_t* disp, lv_event_cb_t event_cb, uint32_t filter, void* user_data) {
    lv_event_list_add(&disp->events, event_cb, filter, user_data);
}

lv_result_t lv_display_send_event(lv_display_t* disp, lv_event_code_t code, void* param) {
    return lv_event_send(disp, NULL, &disp->events, code, param);
}

lv_obj_t* lv_display_get_screen_active(lv_display_t* disp) {
    disp = or_default(disp);
    return disp != NULL ? disp->act_scr : NULL;
}

lv_obj_t* lv_display_get_layer_top(lv_display_t* disp) {
    disp = or_default(disp);
    return disp != NULL ? disp->top_layer : NULL;
}

lv_obj_t* lv_display_get_layer_sys(lv_display_t* disp) {
    disp = or_default(disp);
    return disp != NULL ? disp->sys_layer : NULL;
}

lv_obj_t* lv_display_get_layer_bottom(lv_display_t* disp) {
    disp = or_default(disp);
    return disp != NULL ? disp->bottom_layer : NULL;
}

void lv_screen_load(lv_obj_t* screen) {
    LV_ASSERT_NULL(screen);
    lv_display_t* disp = screen->display;
    if(screen->parent != NULL || is_layer(disp, screen)) {
        LV_LOG_WARN("only a screen can be loaded\n");
        return;
    }
    disp->act_scr = screen;
    lv_obj_mark_layout_as_dirty(screen);
    lv_display_invalidate_area(disp, NULL);
}

void lv_display_add_screen(lv_display_t* disp, lv_obj_t* screen) {
    auto* screens = (lv_obj_t**)lv_realloc(disp->screens, (disp->screen_count + 1) * sizeof(lv_obj_t*));
    if(screens == NULL) {
        LV_LOG_ERROR("no memory to list a screen\n");
        return;
    }
    disp->screens = screens;
    disp->screens[disp->screen_count++] = screen;
}

void lv_display_remove_screen(lv_display_t* disp, lv_obj_t* screen) {
    uint32_t i = 0;
    while(i < disp->screen_count && disp->screens[i] != screen)
        i++;
    if(i < disp->screen_count) {
        for(; i + 1 < disp->screen_count; i++)
            disp->screens[i] = disp->screens[i + 1];
        disp->screen_count--;
    }
    lv_obj_t** layers[] = {&disp->act_scr, &disp->bottom_layer, &disp->top_layer, &disp->sys_layer};
    for(lv_obj_t** layer : layers)
        if(*layer == screen)
            *layer = NULL;
}

bool lv_display_is_screen_shown(const lv_display_t* disp, const lv_obj_t* screen) {
    return screen == disp->act_scr || is_layer(disp, screen);
}
