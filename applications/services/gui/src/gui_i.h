/* The GUI service's state, shared by the client calls and the service
 * thread. */
#pragma once

#include <gui/gui.h>

#include <gfx/gfx.h>
#include <power/power.h>
#include <vorn/core/event_loop.h>
#include <vorn/core/message_queue.h>

#define GUI_INPUT_QUEUE_SIZE 16u

typedef struct GuiInputItem {
    GuiInputCallback callback;
    void* context;
    struct GuiInputItem* next;
} GuiInputItem;

typedef struct {
    lv_display_t* lv_display;
    uint8_t* draw_buffer; /* the one full-frame buffer, owned */
    void* driver;         /* the display service's record */
} GuiDisplay;

struct GuiLayer {
    GuiInputItem* input_list; /* called front to back */
    lv_obj_t* root_objs[GuiDisplayIdMax];
};

struct Gui {
    Power* power;
    VornEventLoop* event_loop;
    VornMessageQueue* input_queue; /* of InputEvent */
    GuiDisplay displays[GuiDisplayIdMax];
    GuiLayer layers[GuiLayerIdMax];
};
