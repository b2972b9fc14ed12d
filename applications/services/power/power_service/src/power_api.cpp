/* The power service's client calls: each one a message to the service
 * thread, most of them waiting until it has been handled. */
#include <stdlib.h>
#include <string.h>

#include <power/power.h>
#include <power/power_i.h>
#include <vorn/core/check.h>

// Waits as long as the queue is full; a put that fails for another reason stops the system.
static void power_message_put(Power* power, const PowerMessage* message) {
    vorn_check(vorn_message_queue_put(power->message_queue, message, VornWaitForever) == VornStatusOk);
}

/* Posts `message` with a fresh lock and waits until the service is done. */
static void power_message_send(Power* power, PowerMessage* message) {
    // The service sets this flag from power_message_callback after its handler has run, so a call
    // made on the service thread itself would wait for good. The wait also keeps the caller's
    // variables, to which the message may point, alive while the service uses them.
    message->lock = vorn_event_flag_alloc();
    power_message_put(power, message);
    vorn_event_flag_wait(message->lock, 1, VornFlagWaitAny, VornWaitForever);
    vorn_event_flag_free(message->lock);
}

/* Sends a request of `type` with the bool the service reads or fills in. */
static void power_send_bool(Power* power, PowerMessageType type, bool* value) {
    PowerMessage message = {};
    message.type = type;
    message.param_bool = value;
    power_message_send(power, &message);
}

/* Sends a request of `type` with `value` for the service to read. */
static void power_send_int(Power* power, PowerMessageType type, int32_t value) {
    PowerMessage message = {};
    message.type = type;
    message.param_int = &value;
    power_message_send(power, &message);
}

// Needs no message: power_alloc sets the pointer before the record is created, and the service
// keeps it from then on.
VornPubSub* power_get_pubsub(Power* power) {
    vorn_check(power);
    return power->event_pubsub;
}

void power_off(Power* power) {
    vorn_check(power);
    PowerMessage message = {};
    message.type = PowerMessageTypeOff;
    power_message_send(power, &message);
}

void power_reboot(Power* power, PowerRebootMode mode) {
    vorn_check(power);
    PowerMessage message = {};
    message.type = PowerMessageTypeReboot;
    message.reboot_mode = mode;
    power_message_send(power, &message);
}

bool power_is_usb_connected(Power* power) {
    vorn_check(power);
    bool result = false;
    power_send_bool(power, PowerMessageTypeIsUsbConnected, &result);
    return result;
}

bool power_is_battery_ready(Power* power) {
    vorn_check(power);
    bool result = false;
    power_send_bool(power, PowerMessageTypeIsBatteryReady, &result);
    return result;
}

void power_get_info(Power* power, PowerInfo* info) {
    vorn_check(power && info);
    PowerMessage message = {};
    message.type = PowerMessageTypeGetInfo;
    message.power_info = info;
    power_message_send(power, &message);
}

void power_charge_enable(Power* power, bool enable) {
    vorn_check(power);
    power_send_bool(power, PowerMessageTypeChargeEnable, &enable);
}

void power_set_charge_limit(Power* power, uint32_t limit) {
    // Limits of 0 to 10 pass this check but do not take effect; the service treats them like 100.
    vorn_check(power && limit <= 100);
    power_send_int(power, PowerMessageTypeSetChargeLimit, static_cast<int32_t>(limit));
}

void power_set_charge_current(Power* power, uint32_t current_ma) {
    vorn_check(power && current_ma <= BQ25798_CHARGE_CURRENT_LIMIT_MAX_MA);
    power_send_int(power, PowerMessageTypeSetChargeCurrent, static_cast<int32_t>(current_ma));
}

void power_get_pd_info(Power* power, PowerPdInfo* info) {
    vorn_check(power && info);
    PowerMessage message = {};
    message.type = PowerMessageTypePdGetInfo;
    message.pd_info = info;
    power_message_send(power, &message);
}

// The request carries a current of 0, as the service's own request for 9 V does. Returning means
// that the request was handled, not that the source has agreed; power_get_pd_info gives the last
// voltage reported.
void power_set_pd_mode(Power* power, uint32_t voltage_mv) {
    vorn_check(power);
    PowerMessage message = {};
    message.type = PowerMessageTypePdRequest;
    message.pd_mode.voltage = voltage_mv;
    message.pd_mode.current = 0;
    power_message_send(power, &message);
}

// Posts without a lock and returns without waiting for the load, which lets power_alloc call it
// before the loop runs. The path is copied to the heap with its terminating zero because the
// caller's string may be gone when the message is handled; power_load_bat_cal_handle frees the
// copy.
void power_load_bat_cal(Power* power, const char* path) {
    vorn_check(power && path);
    PowerMessage message = {};
    message.type = PowerMessageTypeLoadBatCal;
    size_t size = strlen(path) + 1;
    message.param_str_owned = static_cast<char*>(malloc(size));
    memcpy(message.param_str_owned, path, size);
    power_message_put(power, &message);
}
