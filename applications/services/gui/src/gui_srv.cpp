/* The GUI service thread: the graphics library with its two displays, the
 * layers, the 8 ms library tick and input delivery. */
#include <gui/gui_srv.h>

#include <stdlib.h>
#include <string.h>

#include <back_display/back_display.h>
#include <front_display/front_display.h>
#include <gui/modules/widget.h>
#include <lvgl_addons/lv_os_vorn.h>
#include <lvgl_addons/lv_storage_fs.h>
#include <lvgl_addons/lv_themes.h>
#include <vorn/core/check.h>
#include <vorn/core/event_loop_tick.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>
#include <vorn/core/record.h>
#include <vorn/core/thread.h>

#include "gui_i.h"

#define TAG "Gui"

#define GUI_TICK_MS 8u
/* The back display's main layer leaves this many columns on the right. */
#define GUI_BACK_MAIN_RIGHT_MARGIN 12

static void gui_tick_callback(void* context) {
    (void)context;
    lv_timer_periodic_handler();
}

static VornLogLevel gui_log_level(lv_log_level_t level) {
    switch(level) {
    case LV_LOG_LEVEL_INFO:
        return VornLogLevelInfo;
    case LV_LOG_LEVEL_WARN:
        return VornLogLevelWarn;
    case LV_LOG_LEVEL_ERROR:
        return VornLogLevelError;
    default:
        return VornLogLevelDebug;
    }
}

/* The library's lines end in a line end, which the core log adds itself. */
static void gui_log_callback(lv_log_level_t level, const char* line) {
    size_t length = strlen(line);
    size_t kept = length > 0 ? length - 1 : 0;
    char* copy = static_cast<char*>(malloc(kept + 1));
    memcpy(copy, line, kept);
    copy[kept] = '\0';
    vorn_log_print_format(gui_log_level(level), TAG, "%s", copy);
    free(copy);
}

/* The library has logged the failed expression. */
static void gui_assert_handler(void) {
    vorn_crash("Graphics library assertion");
}

/* The whole frame goes to the display service, which copies or converts it
 * before returning: the library may draw again at once. */
static GuiDisplay* gui_flushed_display(lv_display_t* lv_display, const uint8_t* px_map) {
    GuiDisplay* display = static_cast<GuiDisplay*>(lv_display_get_driver_data(lv_display));
    vorn_check(display);
    vorn_check(px_map == display->draw_buffer);
    return display;
}

static void gui_front_flush_callback(lv_display_t* lv_display, const lv_area_t* area, uint8_t* px_map) {
    (void)area;
    GuiDisplay* display = gui_flushed_display(lv_display, px_map);
    front_display_draw(static_cast<FrontDisplaySrv*>(display->driver), display->draw_buffer);
    lv_display_flush_ready(lv_display);
}

static void gui_back_flush_callback(lv_display_t* lv_display, const lv_area_t* area, uint8_t* px_map) {
    (void)area;
    GuiDisplay* display = gui_flushed_display(lv_display, px_map);
    back_display_draw(static_cast<BackDisplaySrv*>(display->driver), display->draw_buffer);
    lv_display_flush_ready(lv_display);
}

/* After the theme and the constructor: widgets get their per-display
 * style. */
static void gui_object_created_callback(lv_event_t* event) {
    lv_obj_t* obj = static_cast<lv_obj_t*>(lv_event_get_param(event));
    if(widget_is_widget(obj)) {
        widget_style(NULL, reinterpret_cast<Widget*>(obj));
    }
}

typedef struct {
    const char* record;
    lv_color_format_t color_format;
    lv_display_flush_cb_t flush_callback;
    lv_theme_t* (*theme_alloc)(lv_display_t* lv_display);
} GuiDisplaySetup;

static const GuiDisplaySetup gui_display_setups[GuiDisplayIdMax] = {
    {RECORD_FRONT_DISPLAY, LV_COLOR_FORMAT_RGB888, gui_front_flush_callback, lv_theme_front_alloc},
    {RECORD_BACK_DISPLAY, LV_COLOR_FORMAT_L8, gui_back_flush_callback, lv_theme_back_alloc},
};

static void gui_display_init(Gui* gui, GuiDisplayId display_id) {
    const GuiDisplaySetup* setup = &gui_display_setups[display_id];
    GuiDisplayParameters parameters = gui_display_get_parameters(display_id);
    GuiDisplay* display = &gui->displays[display_id];
    display->draw_buffer = static_cast<uint8_t*>(malloc(parameters.buffer_size));
    display->lv_display =
        lv_display_create(static_cast<int32_t>(parameters.width), static_cast<int32_t>(parameters.height));
    display->driver = vorn_record_open(setup->record);
    lv_display_set_driver_data(display->lv_display, display);
    lv_display_set_user_data(display->lv_display, reinterpret_cast<void*>(static_cast<uintptr_t>(display_id)));
    lv_display_set_flush_cb(display->lv_display, setup->flush_callback);
    lv_display_set_color_format(display->lv_display, setup->color_format);
    lv_display_set_buffers(
        display->lv_display,
        display->draw_buffer,
        NULL,
        static_cast<uint32_t>(parameters.buffer_size),
        LV_DISPLAY_RENDER_MODE_DIRECT
    );
    lv_display_set_theme(display->lv_display, setup->theme_alloc(display->lv_display));
    lv_display_add_event_cb(display->lv_display, gui_object_created_callback, LV_EVENT_CREATE, gui);
}

static lv_obj_t* gui_layer_root_create(lv_display_t* lv_display, GuiDisplayId display_id, GuiLayerId layer_id) {
    switch(layer_id) {
    case GuiLayerIdSystem:
        return lv_display_get_layer_sys(lv_display);
    case GuiLayerIdTop:
        return lv_display_get_layer_top(lv_display);
    case GuiLayerIdMain: {
        lv_obj_t* screen = lv_display_get_screen_active(lv_display);
        if(display_id != GuiDisplayIdBack) {
            return screen;
        }
        lv_obj_t* root = lv_obj_create(screen);
        lv_obj_set_size(
            root,
            lv_display_get_horizontal_resolution(lv_display) - GUI_BACK_MAIN_RIGHT_MARGIN,
            lv_display_get_vertical_resolution(lv_display)
        );
        return root;
    }
    case GuiLayerIdBottom:
        return lv_display_get_layer_bottom(lv_display);
    default:
        vorn_crash("Unknown layer");
    }
}

static void gui_layers_init(Gui* gui) {
    for(uint32_t layer_id = 0; layer_id < GuiLayerIdMax; layer_id++) {
        GuiLayer* layer = &gui->layers[layer_id];
        for(uint32_t display_id = 0; display_id < GuiDisplayIdMax; display_id++) {
            vorn_check(layer->root_objs[display_id] == NULL);
            lv_obj_t* root = gui_layer_root_create(
                gui->displays[display_id].lv_display,
                static_cast<GuiDisplayId>(display_id),
                static_cast<GuiLayerId>(layer_id)
            );
            lv_obj_remove_flag(root, LV_OBJ_FLAG_SCROLLABLE);
            layer->root_objs[display_id] = root;
        }
        layer->input_list = NULL;
    }
}

/* Every widget child of the layer's roots gets the event, even after one
 * consumed it. */
static bool gui_layer_input_widgets(GuiLayer* layer, const InputEvent* event) {
    bool consumed = false;
    for(uint32_t display_id = 0; display_id < GuiDisplayIdMax; display_id++) {
        lv_obj_t* root = layer->root_objs[display_id];
        for(uint32_t index = 0; index < lv_obj_get_child_count(root); index++) {
            lv_obj_t* child = lv_obj_get_child(root, static_cast<int32_t>(index));
            if(widget_is_widget(child) && widget_input(reinterpret_cast<Widget*>(child), event)) {
                consumed = true;
            }
        }
    }
    return consumed;
}

/* Every callback of the layer gets the event, even after one consumed it. */
static bool gui_layer_input_callbacks(GuiLayer* layer, const InputEvent* event) {
    bool consumed = false;
    for(GuiInputItem* item = layer->input_list; item; item = item->next) {
        if(item->callback(event, item->context)) {
            consumed = true;
        }
    }
    return consumed;
}

/* Layers in order System, Top, Main, Bottom; the first that consumes the
 * event ends its way. */
static void gui_input_deliver(Gui* gui, const InputEvent* event) {
    for(uint32_t layer_id = 0; layer_id < GuiLayerIdMax; layer_id++) {
        GuiLayer* layer = &gui->layers[layer_id];
        if(gui_layer_input_widgets(layer, event) || gui_layer_input_callbacks(layer, event)) {
            return;
        }
    }
}

static void gui_input_queue_callback(VornEventLoopObject* object, void* context) {
    vorn_check(context);
    Gui* gui = static_cast<Gui*>(context);
    vorn_check(object == gui->input_queue);
    lv_lock();
    InputEvent event;
    while(vorn_message_queue_get(gui->input_queue, &event, 0) == VornStatusOk) {
        gui_input_deliver(gui, &event);
    }
    lv_unlock();
}

static Gui* gui_alloc(void) {
    Gui* gui = static_cast<Gui*>(malloc(sizeof(Gui)));
    gui->power = static_cast<Power*>(vorn_record_open(RECORD_POWER));

    gui->event_loop = vorn_event_loop_alloc();
    gui->input_queue = vorn_message_queue_alloc(GUI_INPUT_QUEUE_SIZE, sizeof(InputEvent));
    vorn_event_loop_subscribe_message_queue(
        gui->event_loop, gui->input_queue, VornEventLoopEventIn, gui_input_queue_callback, gui
    );
    vorn_event_loop_tick_set(gui->event_loop, GUI_TICK_MS, gui_tick_callback, gui);

    lv_os_vorn_install();
    lv_init();
    lv_storage_driver_init();
    lv_tick_set_cb(vorn_get_tick);
    lv_delay_set_cb(vorn_delay_ms);
    lv_log_register_print_cb(gui_log_callback);
    lv_assert_set_handler(gui_assert_handler);

    gui_display_init(gui, GuiDisplayIdFront);
    gui_display_init(gui, GuiDisplayIdBack);
    gui_layers_init(gui);

    vorn_thread_set_current_priority(VornThreadPriorityHigh);
    vorn_record_create(RECORD_GUI, gui);
    return gui;
}

int32_t gui_srv(void* arg) {
    (void)arg;
    Gui* gui = gui_alloc();
    vorn_event_loop_run(gui->event_loop);
    return 0;
}
