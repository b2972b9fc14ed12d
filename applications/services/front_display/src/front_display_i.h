/* The front display service's objects, for the service, its client calls
 * and tests. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <front_display/front_display.h>
#include <power/power.h>
#include <vorn/core/event_flag.h>
#include <vorn/core/event_loop.h>
#include <vorn/core/event_loop_timer.h>
#include <vorn/core/message_queue.h>
#include <vorn/core/pubsub.h>

#include "led_driver.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FRONT_DISPLAY_MESSAGE_QUEUE_DEPTH 8u
#define FRONT_DISPLAY_TRANSITION_PERIOD_MS 16u
/* The fade reaches its goal in about this many timer periods. */
#define FRONT_DISPLAY_TRANSITION_STEPS 12u

typedef enum {
    FrontDisplayMessageTypeDraw = 0,
    FrontDisplayMessageTypeDrawEnd = 1,
    FrontDisplayMessageTypeBrightness = 2,
    FrontDisplayMessageTypeBlanking = 3,
    FrontDisplayMessageTypeSleep = 4,
    FrontDisplayMessageTypeOn = 5,
    FrontDisplayMessageTypeOff = 6,
    FrontDisplayMessageTypeBatteryReady = 7,
} FrontDisplayMessageType;

/* One message to the service thread. When `api_lock` is given, the service
 * sets its bit 0 once the message is handled. */
typedef struct {
    VornEventFlag* api_lock;
    uint8_t type; /* FrontDisplayMessageType */
    union {
        const uint8_t* frame_buffer;
        uint8_t brightness;
        bool bool_param;
    };
} FrontDisplayMessage;

struct FrontDisplaySrv {
    Power* power;
    VornEventLoop* event_loop;
    VornEventLoopTimer* transition_timer;
    VornMessageQueue* message_queue;
    VornPubSubSubscription* power_subscription; /* held until the battery is ready */

    bool enabled;            /* panel powered, driver and scan running */
    bool send_in_progress;   /* a frame is being shifted out */
    bool need_update;        /* last_frame must be (re)sent */
    bool is_blanked;         /* blanked (faded to black) */
    bool power_off_pending;  /* cut power after the next completed frame */
    bool transition_running; /* the fade timer runs */

    uint8_t last_frame[FRONT_DISPLAY_FRAME_SIZE];
    uint8_t brightness_override; /* percent, the goal */
    uint8_t brightness_current;  /* percent, reached by the fade */
};

/* The service's start-up, up to and including publishing the record. */
FrontDisplaySrv* front_display_alloc(void);

/* Posts a message of `type` without parameter or lock, with zero timeout
 * (a full queue crashes): for the interrupts and callbacks. */
void front_display_post(FrontDisplaySrv* instance, FrontDisplayMessageType type);

#ifdef __cplusplus
}
#endif
