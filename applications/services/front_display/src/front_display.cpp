/* The front display service thread: follows the panel's power line and the
 * battery, keeps the latest frame, fades brightness, and hands frames to
 * the driver one at a time. */
#include <front_display/front_display.h>

#include <stdlib.h>
#include <string.h>

#include <vorn_hal_display_power.h>

#include <vorn/core/check.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>
#include <vorn/core/record.h>

#include "front_display_driver.h"
#include "front_display_i.h"
#include "front_display_scan.h"

#define TAG "FrontDisplaySrv"

#define FRONT_DISPLAY_POWER_SETTLE_MS 50u
#define FRONT_DISPLAY_PANEL_START_MS 5u

// Does not wait for room in the queue, since interrupts call it too; a full queue crashes. The
// zeroed message has no `api_lock`, so the handler signals nobody.
void front_display_post(FrontDisplaySrv* instance, FrontDisplayMessageType type) {
    FrontDisplayMessage message = {};
    message.type = static_cast<uint8_t>(type);
    vorn_check(vorn_message_queue_put(instance->message_queue, &message, 0) == VornStatusOk);
}

// While blanked, the fade's level counts, so a new setting cannot light the panel. Blanked at 0
// and set to 60, the driver still gets 0, and 60 becomes the goal of the next unblanking.
static uint8_t front_display_effective_brightness(const FrontDisplaySrv* instance) {
    return instance->is_blanked ? instance->brightness_current : instance->brightness_override;
}

/* Interrupt context: the line's level says whether the panel has power. */
static void front_display_power_pin_callback(void* context) {
    FrontDisplaySrv* instance = static_cast<FrontDisplaySrv*>(context);
    front_display_post(
        instance, vorn_hal_display_power_pin_read() ? FrontDisplayMessageTypeOn : FrontDisplayMessageTypeOff
    );
}

/* On the power service's thread. */
static void front_display_power_event_callback(const void* message, void* context) {
    const PowerEvent* event = static_cast<const PowerEvent*>(message);
    if(event->type == PowerEventBatteryPresent) {
        front_display_post(static_cast<FrontDisplaySrv*>(context), FrontDisplayMessageTypeBatteryReady);
    }
}

/* Interrupt context: a frame has gone out. */
static void front_display_update_done_callback(void* context) {
    front_display_post(static_cast<FrontDisplaySrv*>(context), FrontDisplayMessageTypeDrawEnd);
}

// The pin interrupt is off during the cycle, so that this deliberate power cut does not post Off
// and On messages of its own. The two delays hold up the service thread for 100 ms.
static void front_display_power_reset(void) {
    vorn_hal_display_power_pin_interrupt_disable();
    vorn_hal_display_power_disable();
    vorn_delay_ms(FRONT_DISPLAY_POWER_SETTLE_MS);
    vorn_hal_display_power_enable();
    vorn_delay_ms(FRONT_DISPLAY_POWER_SETTLE_MS);
    vorn_hal_display_power_pin_interrupt_enable();
}

// The order matters. Driver init clears the driver's whole state, so the callback is set after it,
// and it rebuilds the gamma table, hence the brightness argument. The scan must run before
// front_display_driver_start, which waits for blank transfers that the scan sets off.
static void front_display_panel_start(FrontDisplaySrv* instance) {
    front_display_scan_init();
    front_display_driver_init(front_display_effective_brightness(instance));
    front_display_driver_set_update_callback(front_display_update_done_callback, instance);
    front_display_scan_start();
    front_display_driver_start();
    vorn_delay_ms(FRONT_DISPLAY_PANEL_START_MS);
}

// The scan stops first because it starts the driver's transfers, and the driver then gives up its
// DMA channel.
static void front_display_panel_stop(void) {
    front_display_scan_deinit();
    front_display_driver_deinit();
}

// The driver encodes `last_frame` into its own buffer during the call, so `last_frame` may change
// while the transfer runs. A second send would overwrite that buffer, so callers first check that
// `send_in_progress` is false.
static void front_display_send(FrontDisplaySrv* instance) {
    instance->need_update = false;
    instance->send_in_progress = true;
    front_display_driver_send_frame(instance->last_frame);
}

static void front_display_unsubscribe_power(FrontDisplaySrv* instance) {
    if(instance->power_subscription) {
        vorn_pubsub_unsubscribe(power_get_pubsub(instance->power), instance->power_subscription);
        instance->power_subscription = NULL;
    }
}

// Reached from both the power line and the battery event; whichever comes second finds `enabled`
// set and does nothing. Starting leaves the panel blank, so `need_update` has the kept frame sent
// again once the message is handled.
static void front_display_handle_on(FrontDisplaySrv* instance) {
    if(instance->enabled) {
        return;
    }
    front_display_power_reset();
    front_display_panel_start(instance);
    instance->enabled = true;
    instance->need_update = true;
}

/* Where a fade starts blanking and ends unblanking: the override, above 100
 * counting as 100 as in the gamma table. */
static uint8_t front_display_fade_top(const FrontDisplaySrv* instance) {
    return instance->brightness_override > 100 ? 100 : instance->brightness_override;
}

/* Every 16 ms while a fade runs. */
static void front_display_transition(void* context) {
    FrontDisplaySrv* instance = static_cast<FrontDisplaySrv*>(context);
    int32_t current = instance->brightness_current;
    int32_t goal = front_display_fade_top(instance);
    // The end is noticed one tick after the last step. `>=` also covers an override lowered below
    // the level already reached; the brightness message has by then given the driver the new
    // value.
    if((instance->is_blanked && current == 0) || (!instance->is_blanked && current >= goal)) {
        vorn_event_loop_timer_stop(instance->transition_timer);
        instance->transition_running = false;
        return;
    }
    // Worked out afresh on each tick, so a brightness set during a fade changes its speed. For an
    // override smaller than the number of steps the division gives 0, and without the minimum of 1
    // the fade would never finish.
    int32_t step = instance->brightness_override / static_cast<int32_t>(FRONT_DISPLAY_TRANSITION_STEPS);
    if(step < 1) {
        step = 1;
    }
    /* Blanking ends at 0; unblanking at the override, never beyond it. */
    if(instance->is_blanked) {
        // Signed 32-bit values let the difference go below zero before it is clamped: level 3 with
        // step 5 ends at 0, where uint8_t would wrap to 254.
        current = current - step < 0 ? 0 : current - step;
    } else {
        current = current + step > goal ? goal : current + step;
    }
    instance->brightness_current = static_cast<uint8_t>(current);
    front_display_driver_set_brightness(instance->brightness_current);
    instance->need_update = true;
}

static void front_display_handle_set_blanked(FrontDisplaySrv* instance, bool blanked) {
    if(blanked == instance->is_blanked) {
        return;
    }
    // Set before the check for a running fade, because the timer callback reads it on each tick to
    // choose its direction.
    instance->is_blanked = blanked;
    /* A running fade turns towards the new goal from where it is. */
    if(instance->transition_running) {
        return;
    }
    // An override of 150 starts the fade at 100, since higher values look no brighter and the
    // first steps would show nothing.
    instance->brightness_current = blanked ? front_display_fade_top(instance) : 0;
    instance->transition_running = true;
    vorn_event_loop_timer_start(instance->transition_timer, FRONT_DISPLAY_TRANSITION_PERIOD_MS);
}

static void front_display_handle_message(FrontDisplaySrv* instance, const FrontDisplayMessage* message) {
    switch(message->type) {
    case FrontDisplayMessageTypeDraw:
        vorn_check(message->frame_buffer);
        if(instance->is_blanked) {
            break;
        }
        // The copy is what allows the client to go on: front_display_message_callback sets its
        // flag after this handler returns.
        memcpy(instance->last_frame, message->frame_buffer, FRONT_DISPLAY_FRAME_SIZE);
        // A frame that cannot go out now waits in `last_frame`. Later draws overwrite it, so a
        // fast client loses the frames in between and the newest is sent.
        if(!instance->enabled || instance->send_in_progress) {
            instance->need_update = true;
        } else {
            front_display_send(instance);
        }
        break;
    case FrontDisplayMessageTypeDrawEnd:
        instance->send_in_progress = false;
        // Cutting the power leaves `enabled` alone; it turns false when the power line's interrupt
        // posts Off.
        if(instance->power_off_pending) {
            vorn_hal_display_power_disable();
            instance->power_off_pending = false;
        }
        break;
    case FrontDisplayMessageTypeBrightness:
        instance->brightness_override = message->brightness;
        front_display_driver_set_brightness(front_display_effective_brightness(instance));
        // Brightness acts through the gamma table when a frame is encoded, so the kept frame must
        // be sent again to show the change.
        instance->need_update = true;
        break;
    case FrontDisplayMessageTypeBlanking:
        front_display_handle_set_blanked(instance, message->bool_param);
        break;
    case FrontDisplayMessageTypeSleep:
        if(message->bool_param) {
            if(instance->enabled) {
                // This discards the client's picture, so after a wake the panel stays black until
                // something is drawn.
                memset(instance->last_frame, 0, sizeof(instance->last_frame));
                instance->need_update = true;
                front_display_scan_output_enable(false);
                /* Cut once the black frame has gone out. */
                instance->power_off_pending = true;
            }
        } else {
            // Only the supply is switched here; starting the panel is left to the On message from
            // the power line.
            vorn_hal_display_power_enable();
            instance->power_off_pending = false;
        }
        break;
    case FrontDisplayMessageTypeOn:
        front_display_handle_on(instance);
        break;
    case FrontDisplayMessageTypeOff:
        /* A panel never started has nothing to stop. */
        if(instance->enabled) {
            front_display_panel_stop();
        }
        instance->enabled = false;
        // The stopped transfer may never report its end. If the flag stayed set, no frame would be
        // sent after the next start.
        instance->send_in_progress = false;
        break;
    case FrontDisplayMessageTypeBatteryReady:
        // Done here on the service thread, not inside the callback, which runs on the power
        // service's thread. The battery event is needed only once.
        front_display_unsubscribe_power(instance);
        front_display_handle_on(instance);
        break;
    default:
        vorn_crash();
    }
}

static void front_display_message_callback(VornEventLoopObject* object, void* context) {
    (void)object;
    FrontDisplaySrv* instance = static_cast<FrontDisplaySrv*>(context);
    FrontDisplayMessage message;
    if(vorn_message_queue_get(instance->message_queue, &message, 0) != VornStatusOk) {
        vorn_crash("FrontDisplaySrv: Failed to get message from queue");
    }
    front_display_handle_message(instance, &message);
    // Set only after the handler has copied the frame. From here on the client may free the flag
    // and reuse its buffer, so nothing below may touch either.
    if(message.api_lock) {
        vorn_event_flag_set(message.api_lock, 1);
    }
    // Picks up what the handlers left to send: a frame drawn during the previous transfer, the
    // kept frame after a start, or the same frame under a new brightness.
    if(instance->enabled && !instance->send_in_progress && instance->need_update) {
        front_display_send(instance);
    }
}

FrontDisplaySrv* front_display_alloc(void) {
    // Zeroed memory is the starting state: not enabled, not blanked, no send or power cut pending,
    // and a black `last_frame`.
    FrontDisplaySrv* instance = static_cast<FrontDisplaySrv*>(calloc(1, sizeof(FrontDisplaySrv)));
    instance->brightness_override = 100;

    instance->event_loop = vorn_event_loop_alloc();
    instance->transition_timer = vorn_event_loop_timer_alloc(
        instance->event_loop, front_display_transition, VornEventLoopTimerTypePeriodic, instance
    );
    instance->message_queue = vorn_message_queue_alloc(FRONT_DISPLAY_MESSAGE_QUEUE_DEPTH, sizeof(FrontDisplayMessage));
    vorn_event_loop_subscribe_message_queue(
        instance->event_loop, instance->message_queue, VornEventLoopEventIn, front_display_message_callback, instance
    );

    instance->power = static_cast<Power*>(vorn_record_open(RECORD_POWER));

    vorn_hal_display_power_pin_init();
    vorn_hal_display_power_enable();
    vorn_hal_display_power_pin_attach_callback(front_display_power_pin_callback, instance);
    vorn_delay_ms(FRONT_DISPLAY_POWER_SETTLE_MS);

    // Subscribing before asking closes a gap: a battery that becomes ready between the two calls
    // still posts its message. If both report it, the message finds the panel enabled and only
    // drops the subscription.
    instance->power_subscription =
        vorn_pubsub_subscribe(power_get_pubsub(instance->power), front_display_power_event_callback, instance);
    if(power_is_battery_ready(instance->power)) {
        // Started directly instead of through front_display_handle_on, which would cycle the power
        // that was switched on and given time to settle just above.
        front_display_panel_start(instance);
        instance->enabled = true;
        front_display_unsubscribe_power(instance);
    }

    // Clients can post from here on, but a draw returns only once front_display_srv runs the loop.
    vorn_record_create(RECORD_FRONT_DISPLAY, instance);
    return instance;
}

int32_t front_display_srv(void* p) {
    (void)p;
    FrontDisplaySrv* instance = front_display_alloc();
    VORN_LOG_I(TAG, "Front Display Service started");
    vorn_event_loop_run(instance->event_loop);
    return 0;
}
