/* The back display service's objects, for the service itself and for
 * tests. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <back_display/back_display.h>
#include <drivers/ssd1320/ssd1320.h>
#include <vorn/core/event_loop.h>
#include <vorn/core/mutex.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BACK_DISPLAY_CONTRAST_DEFAULT 25u

typedef enum {
    BackDisplayEventDraw = 1,
    BackDisplayEventTearing = 2,
    BackDisplayEventUpdateContrast = 4,
    BackDisplayEventUpdateGamma = 8,
    BackDisplayEventUpdateSleep = 16,
} BackDisplayEvent;

struct BackDisplaySrv {
    VornEventLoop* event_loop;
    uint8_t data[2][SSD1320_FRAME_BYTES];
    /* Guards the two pointers, `fresh` and the drawing buffer. */
    VornMutex* buffers_mutex;
    uint8_t* send_buffer;
    uint8_t* draw_buffer;
    /* A frame was drawn into `draw_buffer` since the last swap. */
    bool fresh;
    /* `send_buffer` holds a frame not yet written (service thread only). */
    bool dirty;
    /* Guards the three fields below. */
    VornMutex* property_mutex;
    BackDisplayGammaTable gamma_table;
    uint8_t sensor_contrast;
    size_t sleep_holders;
};

/* Packs `l4_size` bytes: byte i = pixel 2i + 1's upper nibble above pixel
 * 2i's. */
void back_display_l8_to_l4(uint8_t* l4, const uint8_t* l8, size_t l4_size);

/* The service's start-up on the calling thread, up to the frame-sync
 * interrupt: the panel is on. */
BackDisplaySrv* back_display_alloc(void);

/* The loop's handling of the event bits raised since its last run. */
void back_display_process(BackDisplaySrv* instance, uint32_t events);

#ifdef __cplusplus
}
#endif
