/* The display record, shared by the object side (lv_display.cpp) and the
 * refresh (lv_refr.cpp). */
#pragma once

#include <gfx/lv_display.h>
#include <gfx/lv_event.h>
#include <gfx/lv_timer.h>

/* Areas waiting for a redraw; when they do not fit, the whole screen is. */
#define LV_INV_BUF_SIZE 8

struct lv_display_t {
    lv_display_t* next; /* every display, in creation order */
    int32_t hor_res;
    int32_t ver_res;
    lv_color_format_t color_format;

    uint8_t* buf; /* one full frame */
    uint32_t buf_size;
    lv_display_render_mode_t render_mode;
    lv_display_flush_cb_t flush_cb;
    volatile bool flushing; /* set during a flush until lv_display_flush_ready */

    void* driver_data;
    void* user_data;
    lv_theme_t* theme;
    lv_event_list_t events;
    lv_timer_t* refr_timer;

    /* Every parentless object of the display, including the layers. */
    lv_obj_t** screens;
    uint32_t screen_count;
    lv_obj_t* act_scr;
    lv_obj_t* bottom_layer;
    lv_obj_t* top_layer;
    lv_obj_t* sys_layer;

    /* Invalidation (the refresh's): areas in screen coordinates. */
    lv_area_t inv_areas[LV_INV_BUF_SIZE];
    uint32_t inv_count;
    bool inv_all;
    bool rendering; /* a refresh is drawing: invalidations are not taken */
};

/* The refresh timer's callback (user data: the display). */
void lv_display_refr_timer_cb(lv_timer_t* timer);
/* The display after disp in creation order; NULL: the first. */
lv_display_t* lv_display_get_next(const lv_display_t* disp);
/* Sends an event to the display's listeners (target: the display). */
lv_result_t lv_display_send_event(lv_display_t* disp, lv_event_code_t code, void* param);
