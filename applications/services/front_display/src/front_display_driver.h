/* The LED driver chips: the gamma table, the stream position table, the
 * serial port with its DMA, the chips' configuration and the frame
 * transfers, started in step with the scan (front_display_scan.h). One
 * static instance; used by the service only. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "led_driver.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frame transfers after init that fill the chips' memory with the scan
 * output still dark; the next one enables it. */
#define FRONT_DISPLAY_DRIVER_DARK_REFRESHES 10u
#define FRONT_DISPLAY_DRIVER_GAMMA 2.8f

typedef void (*FrontDisplayCallback)(void* context);

typedef struct {
    uint8_t spi_buf[LED_DRIVER_FRAME_STREAM_SIZE]; /* also the register writes */
    uint16_t gamma_lut[256];
    uint16_t index_lut[FRONT_DISPLAY_PIXEL_COUNT];
    uint32_t dma_channel;
    uint32_t refresh_count; /* completed frame transfers, up to 11 */
    uint32_t vsync_count;   /* VSYNC commands sent, up to 10 */
    FrontDisplayCallback load_done_callback;
    void* callback_context;
} FrontDisplayDriver;

/* Builds the tables, sets up the serial port and its DMA, configures the
 * chips and sends one blank frame (directly, waiting for its end). */
void front_display_driver_init(uint8_t initial_brightness);
void front_display_driver_deinit(void);
/* Sends blank frames in step with the scan until ten have gone out. */
void front_display_driver_start(void);
/* Encodes `frame_buf` and prepares its transfer; the scan starts it. */
void front_display_driver_send_frame(const uint8_t* frame_buf);
void front_display_driver_set_brightness(uint8_t brightness);
/* Called (interrupt context) when a frame transfer completes once the
 * scan output is lit. */
void front_display_driver_set_update_callback(FrontDisplayCallback callback, void* context);

/* Interrupt context, from the scan's frame-synchronisation point: a VSYNC
 * command while fewer than ten were sent, then the prepared transfer. */
void front_display_driver_vsync_trig(void);

/* The instance, for tests. */
const FrontDisplayDriver* front_display_driver_get(void);

#ifdef __cplusplus
}
#endif
