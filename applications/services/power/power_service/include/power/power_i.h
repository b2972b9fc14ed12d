/* The power service's objects, for the service itself and for tests. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <power/power.h>
#include <power/power_bat_cal.h>
#include <power/power_usb_pd.h>
#include <vorn/core/event_flag.h>
#include <vorn/core/event_loop.h>
#include <vorn/core/message_queue.h>
#include <vorn/core/pubsub.h>
#include <vorn/core/semaphore.h>

#ifdef __cplusplus
extern "C" {
#endif

#define POWER_MESSAGE_QUEUE_DEPTH 4
#define POWER_INPUT_CURRENT_LIMIT_DEFAULT 500   /* mA */
#define POWER_CHARGE_CURRENT_LIMIT_DEFAULT 1500 /* mA */
#define POWER_CHARGE_VOLTAGE_LIMIT 4200         /* mV */
#define POWER_SETTINGS_VERSION 1

typedef enum {
    PowerMessageTypeOff = 0,
    PowerMessageTypeReboot = 1,
    PowerMessageTypeGetInfo = 2,
    PowerMessageTypeIsUsbConnected = 3,
    PowerMessageTypeIsBatteryReady = 4,
    PowerMessageTypeChargeEnable = 5,
    PowerMessageTypeSetChargeLimit = 6,
    PowerMessageTypeSetChargeCurrent = 7,
    PowerMessageTypePdGetInfo = 8,
    PowerMessageTypePdRequest = 9,
    PowerMessageTypeLoadBatCal = 10,
    PowerMessageTypeUsbPdUpdate = 11,
} PowerMessageType;

/* One request to the service thread (16 bytes on the target). When `lock`
 * is given, the service sets its bit 0 once the request is done. */
typedef struct {
    PowerMessageType type;
    VornEventFlag* lock;
    union {
        PowerRebootMode reboot_mode;
        struct {
            uint32_t voltage; /* mV */
            uint32_t current; /* mA */
        } pd_mode;
        PowerInfo* power_info;
        PowerPdInfo* pd_info;
        bool* param_bool;
        int32_t* param_int;
        char* param_str_owned; /* freed by the service */
    };
} PowerMessage;

/* Settings of the service, layout version POWER_SETTINGS_VERSION. */
typedef struct {
    int charge_limit; /* percent; 100 for none */
} PowerSettings;

struct Power {
    VornEventLoop* event_loop;
    VornMessageQueue* message_queue;
    VornSemaphore* gpio_semaphore; /* released by the charger's interrupt line */
    PowerUsbPd* usb_pd;
    VornPubSub* event_pubsub;

    struct {
        bool charger_alive;
        bool battery_ready;
        bool usb_connected;
        bool pd_initialized;
    } state;

    PowerInfo info;
    PowerPdInfo pd_info;

    uint32_t input_current_limit;   /* mA */
    uint32_t charger_current_limit; /* mA */
    bool charger_enabled;
    /* Charging is off because the charge reached the limit (not because a
     * client turned it off). */
    bool charge_limit_holds;
    PowerBatteryState battery_state;

    const PowerBatCalibration* bat_cal;
    bool tried_to_load_storage_cal;
    float charge_last; /* percent, filtered; negative until the first value */

    bool settings_first_loaded;
    PowerSettings settings;
};

/* The service's start-up: everything up to publishing the record. */
Power* power_alloc(void);

/* Publishes the record "power" and runs the service's loop. */
void power_run(Power* power);

/* The name of a battery state for the log ("Unknown" for other values). */
const char* power_battery_state_name(PowerBatteryState state);

#ifdef __cplusplus
}
#endif
