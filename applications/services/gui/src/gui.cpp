/* The GUI service's client calls: the lock, layers and their roots, input
 * callbacks and the displays' parameters. */
#include "gui_i.h"

#include <stdlib.h>

#include <back_display/back_display.h>
#include <vorn/core/check.h>

#define GUI_FRONT_WIDTH 72u
#define GUI_FRONT_HEIGHT 16u
#define GUI_FRONT_BITS_PER_PIXEL 24u
#define GUI_BACK_BITS_PER_PIXEL 8u

void gui_lock(Gui* instance) {
    vorn_check(instance);
    lv_lock();
}

void gui_unlock(Gui* instance) {
    vorn_check(instance);
    lv_unlock();
}

GuiLayer* gui_get_layer(Gui* instance, GuiLayerId layer_id) {
    vorn_check(instance);
    vorn_check(layer_id < GuiLayerIdMax);
    return &instance->layers[layer_id];
}

Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display_id) {
    vorn_check(layer);
    vorn_check(display_id < GuiDisplayIdMax);
    /* A plain object: only the parent of widgets, never used as one. */
    return reinterpret_cast<Widget*>(layer->root_objs[display_id]);
}

GuiDisplayId gui_get_display_id(Widget* widget) {
    vorn_check(widget);
    lv_display_t* display = lv_obj_get_display(reinterpret_cast<lv_obj_t*>(widget));
    return static_cast<GuiDisplayId>(reinterpret_cast<uintptr_t>(lv_display_get_user_data(display)) & 0xFFu);
}

/* Added at the end: callbacks run in the order they were added. */
void gui_layer_add_input_callback(GuiLayer* layer, GuiInputCallback callback, void* context) {
    vorn_check(layer);
    vorn_check(callback);
    GuiInputItem* item = static_cast<GuiInputItem*>(malloc(sizeof(GuiInputItem)));
    item->callback = callback;
    item->context = context;
    GuiInputItem** end = &layer->input_list;
    while(*end) {
        end = &(*end)->next;
    }
    *end = item;
}

/* Removes every item of `callback`, whatever its context. */
void gui_layer_remove_input_callback(GuiLayer* layer, GuiInputCallback callback) {
    vorn_check(layer);
    GuiInputItem** link = &layer->input_list;
    while(*link) {
        GuiInputItem* item = *link;
        if(item->callback == callback) {
            *link = item->next;
            free(item);
        } else {
            link = &item->next;
        }
    }
}

GuiDisplayParameters gui_display_get_parameters(GuiDisplayId display_id) {
    vorn_check(display_id < GuiDisplayIdMax);
    GuiDisplayParameters parameters = {};
    if(display_id == GuiDisplayIdFront) {
        parameters.width = GUI_FRONT_WIDTH;
        parameters.height = GUI_FRONT_HEIGHT;
        parameters.bits_per_pixel = GUI_FRONT_BITS_PER_PIXEL;
    } else {
        parameters.width = back_display_get_width();
        parameters.height = back_display_get_height();
        parameters.bits_per_pixel = GUI_BACK_BITS_PER_PIXEL;
    }
    parameters.buffer_size = parameters.width * parameters.height * parameters.bits_per_pixel / 8u;
    return parameters;
}

uint8_t* gui_display_get_frame_buffer(Gui* instance, GuiDisplayId display_id) {
    vorn_check(instance);
    vorn_check(display_id < GuiDisplayIdMax);
    return instance->displays[display_id].draw_buffer;
}
