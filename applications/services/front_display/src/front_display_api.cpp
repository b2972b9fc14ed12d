/* The front display service's client calls: each one a message to the
 * service thread; only Draw waits for it. */
#include <front_display/front_display.h>

#include <vorn/core/check.h>

#include "front_display_i.h"

// Waits for room when the queue is full, unlike front_display_post, so a burst of calls slows the
// client instead of crashing.
static void front_display_put(FrontDisplaySrv* instance, const FrontDisplayMessage* message) {
    vorn_check(vorn_message_queue_put(instance->message_queue, message, VornWaitForever) == VornStatusOk);
}

void front_display_draw(FrontDisplaySrv* instance, const uint8_t* frame_buffer) {
    vorn_check(instance && frame_buffer);
    FrontDisplayMessage message = {};
    // A flag of its own for each call, so clients drawing at the same time each wake for their own
    // frame.
    message.api_lock = vorn_event_flag_alloc();
    message.type = FrontDisplayMessageTypeDraw;
    message.frame_buffer = frame_buffer;
    front_display_put(instance, &message);
    // The message carries only the pointer, so the buffer must stay untouched until the service
    // has copied it. Called on the service thread this would wait forever, as that thread sets the
    // flag.
    vorn_event_flag_wait(message.api_lock, 1, VornFlagWaitAny, VornWaitForever);
    vorn_event_flag_free(message.api_lock);
}

void front_display_set_brightness(FrontDisplaySrv* instance, FrontDisplayBrightness brightness) {
    vorn_check(instance);
    FrontDisplayMessage message = {};
    message.type = FrontDisplayMessageTypeBrightness;
    // Passed on as given; values above 100 are limited later, in the service.
    message.brightness = brightness.val;
    front_display_put(instance, &message);
}

/* The messages that carry one bool. */
static void front_display_put_bool(FrontDisplaySrv* instance, FrontDisplayMessageType type, bool value) {
    vorn_check(instance);
    // With `api_lock` left null, the service signals nobody and the caller does not wait.
    FrontDisplayMessage message = {};
    message.type = type;
    message.bool_param = value;
    front_display_put(instance, &message);
}

void front_display_set_blanked(FrontDisplaySrv* instance, bool blanked) {
    front_display_put_bool(instance, FrontDisplayMessageTypeBlanking, blanked);
}

void front_display_sleep_mode(FrontDisplaySrv* instance, bool sleep) {
    front_display_put_bool(instance, FrontDisplayMessageTypeSleep, sleep);
}
