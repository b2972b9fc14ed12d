/* The front display service's client API. The service ("FrontDisplaySrv")
 * owns the 72 x 16 LED panel and publishes the record "front_display";
 * frames are 3456 bytes of RGB888 in memory order blue, green, red, row by
 * row from the top left. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_FRONT_DISPLAY "front_display"

typedef struct FrontDisplaySrv FrontDisplaySrv;

typedef struct {
    uint8_t val; /* percent */
} FrontDisplayBrightness;

/* Hands a frame to the service; returns once the service has its copy, so
 * the caller may reuse the buffer at once. Neither argument may be NULL. */
void front_display_draw(FrontDisplaySrv* instance, const uint8_t* frame_buffer);

/* Each posts one message and returns without waiting. */
void front_display_set_brightness(FrontDisplaySrv* instance, FrontDisplayBrightness brightness);
/* True fades the panel to black (frames drawn meanwhile are dropped); false
 * fades it back in. */
void front_display_set_blanked(FrontDisplaySrv* instance, bool blanked);
/* True sends one black frame and then cuts the panel's power; false
 * restores it. */
void front_display_sleep_mode(FrontDisplaySrv* instance, bool sleep);

/* The service table's thread body: allocates the service, publishes the
 * record and runs the service's loop (never returns). */
int32_t front_display_srv(void* p);

#ifdef __cplusplus
}
#endif
