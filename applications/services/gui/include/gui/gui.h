/* The GUI service: the one graphics-library instance with its two displays
 * (front LED matrix, back OLED), four layers per display on which clients
 * place widgets, and key-event routing. Clients open the record "gui" and
 * hold gui_lock() around every widget or graphics-object operation. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <gui/input.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_GUI "gui"

typedef enum {
    GuiDisplayIdFront = 0,
    GuiDisplayIdBack = 1,
    GuiDisplayIdMax = 2,
} GuiDisplayId;

/* Also the order in which input is offered to the layers. */
typedef enum {
    GuiLayerIdSystem = 0,
    GuiLayerIdTop = 1,
    GuiLayerIdMain = 2,
    GuiLayerIdBottom = 3,
    GuiLayerIdMax = 4,
} GuiLayerId;

typedef struct Gui Gui;
typedef struct GuiLayer GuiLayer;
typedef struct Widget Widget;

/* True when the event was consumed. */
typedef bool (*GuiInputCallback)(const InputEvent* event, void* context);

typedef struct {
    size_t width;
    size_t height;
    size_t bits_per_pixel;
    size_t buffer_size;
} GuiDisplayParameters;

/* The graphics library's global lock (a plain, non-recursive mutex): code
 * that already runs under it (timer, animation, draw, event and widget
 * input callbacks) must not take it again. `instance` is checked. */
void gui_lock(Gui* instance);
void gui_unlock(Gui* instance);

/* `layer_id` below GuiLayerIdMax (checked). */
GuiLayer* gui_get_layer(Gui* instance, GuiLayerId layer_id);
/* The layer's root object on that display: the parent for widgets.
 * `display_id` below GuiDisplayIdMax (checked). */
Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display_id);
/* The display `widget` is on. */
GuiDisplayId gui_get_display_id(Widget* widget);

void gui_layer_add_input_callback(GuiLayer* layer, GuiInputCallback callback, void* context);
void gui_layer_remove_input_callback(GuiLayer* layer, GuiInputCallback callback);

GuiDisplayParameters gui_display_get_parameters(GuiDisplayId display_id);
uint8_t* gui_display_get_frame_buffer(Gui* instance, GuiDisplayId display_id);

#ifdef __cplusplus
}
#endif
