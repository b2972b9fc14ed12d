/* Displays: a width x height frame in RGB888 or L8, drawn in direct mode
 * into one full-frame buffer and handed whole to a flush callback. Each
 * display has four layers, drawn bottom, active screen, top, system. */
#pragma once

#include <gfx/lv_types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lv_display_t lv_display_t;
typedef struct lv_obj_t lv_obj_t;
typedef struct lv_theme_t lv_theme_t;
typedef struct lv_event_t lv_event_t;
typedef void (*lv_event_cb_t)(lv_event_t* e);

typedef enum {
    LV_DISPLAY_RENDER_MODE_DIRECT = 0, /* the only mode: one buffer as large as the frame */
} lv_display_render_mode_t;

/* Called with the whole frame (area = the full screen) after a refresh
 * that drew anything; the callback must call lv_display_flush_ready. */
typedef void (*lv_display_flush_cb_t)(lv_display_t* disp, const lv_area_t* area, uint8_t* px_map);

/* Creates a display, with its four layer objects and a refresh timer
 * (period 33 ms unless changed); the first display becomes the default. */
lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res);
void lv_display_delete(lv_display_t* disp);
lv_display_t* lv_display_get_default(void);
void lv_display_set_default(lv_display_t* disp);

int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp);
int32_t lv_display_get_vertical_resolution(const lv_display_t* disp);

void lv_display_set_color_format(lv_display_t* disp, lv_color_format_t cf); /* RGB888 or L8 */
lv_color_format_t lv_display_get_color_format(const lv_display_t* disp);
/* The buffer must hold width x height pixels of the colour format. */
void lv_display_set_buffers(
    lv_display_t* disp, void* buf1, void* buf2, uint32_t buf_size, lv_display_render_mode_t render_mode
);
void lv_display_set_flush_cb(lv_display_t* disp, lv_display_flush_cb_t flush_cb);
void lv_display_flush_ready(lv_display_t* disp);

void lv_display_set_driver_data(lv_display_t* disp, void* driver_data);
void* lv_display_get_driver_data(lv_display_t* disp);
void lv_display_set_user_data(lv_display_t* disp, void* user_data);
void* lv_display_get_user_data(lv_display_t* disp);

/* The theme is applied to every object created on the display afterwards,
 * and at once to its screens (not to the bottom, top and system layers). */
void lv_display_set_theme(lv_display_t* disp, lv_theme_t* theme);
lv_theme_t* lv_display_get_theme(lv_display_t* disp);

/* Display events: LV_EVENT_CREATE for every new object (parameter: the
 * object), after the theme and the constructor ran. */
void lv_display_add_event_cb(lv_display_t* disp, lv_event_cb_t event_cb, uint32_t filter, void* user_data);

lv_obj_t* lv_display_get_screen_active(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_top(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_sys(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_bottom(lv_display_t* disp);
void lv_screen_load(lv_obj_t* screen);

/* Marks an area (screen coordinates) for redrawing; NULL: the whole screen. */
void lv_display_invalidate_area(lv_display_t* disp, const lv_area_t* area);
/* Refreshes now: lays out, redraws what was invalidated, flushes the frame.
 * NULL: every display. */
void lv_refr_now(lv_display_t* disp);
/* The refresh timer's period in ms. */
void lv_display_set_refresh_period(lv_display_t* disp, uint32_t period_ms);

#ifdef __cplusplus
}
#endif
