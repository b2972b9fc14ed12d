/* The power service's client API: the charger, the battery's state, the USB
 * input with its Power Delivery contract, shutdown and reboot. The service
 * ("PowerSrv") publishes the record "power" once the charger is set up;
 * every call below is carried to the service thread as a message. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <drivers/bq25798/bq25798.h>
#include <vorn/core/pubsub.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_POWER "power"

/* Where the factory calibration of the charge estimate lives. */
#define POWER_BAT_CAL_PATH "/bkp/recovery/resources/power/factory.bat_cal"

typedef struct Power Power;

typedef enum {
    PowerEventBatteryNormalStart = 0,
    PowerEventBatteryNormalStop = 1,
    PowerEventBatteryLowStart = 2,
    PowerEventBatteryLowStop = 3,
    PowerEventBatteryCriticalStart = 4,
    PowerEventBatteryCriticalStop = 5,
    PowerEventBatteryNotPresent = 6,
    PowerEventBatteryPresent = 7,
    PowerEventChargingStateUpdate = 8,
    PowerEventChargeAmountUpdate = 9,
    PowerEventUsbConnectionStateUpdate = 10,
    /* Published before the device switches off or reboots; subscribers
     * finish their work in the callback (the storage service syncs). */
    PowerEventShutdown = 11,
} PowerEventType;

/* Published on power_get_pubsub, on the service thread. */
typedef struct {
    uint8_t type; /* PowerEventType */
} PowerEvent;

typedef enum {
    PowerBatteryStateNormal = 0,
    PowerBatteryStateLow = 1,
    PowerBatteryStateCritical = 2,
} PowerBatteryState;

typedef enum {
    PowerRebootHardware = 0,  /* the charger cuts and restores the system power */
    PowerRebootNormal = 1,    /* both processors restart into their firmware */
    PowerRebootNormalU5 = 2,  /* only the main processor restarts */
    PowerRebootNormal917 = 3, /* only the co-processor restarts */
    PowerRebootDfuU5 = 4,     /* the main processor enters its system bootloader */
    PowerRebootDfu917 = 5,    /* the co-processor restarts into its bootloader */
} PowerRebootMode;

typedef struct {
    bool is_charging;
    bool is_full_charged;
    bool charge_enabled;
    uint8_t charge;               /* percent */
    int32_t current_battery;      /* mA, positive while charging */
    uint32_t current_usb;         /* mA */
    float voltage_battery;        /* mV, filtered */
    float voltage_usb;            /* mV */
    float temperature_charger;    /* degrees Celsius */
    float temperature_battery;    /* the charger's thermistor reading, percent */
    uint32_t charge_ilim_usb;     /* mA */
    uint32_t charge_ilim_battery; /* mA */
    uint32_t charge_level_limit;  /* percent */
    struct {
        Bq25798ChargerStatus charger_status;
        Bq25798ChargerFault charger_fault;
    } debug;
} PowerInfo;

#define POWER_PD_CAP_MAX 7

/* One capability the USB-PD source offers. */
typedef struct {
    uint32_t voltage_min; /* mV */
    uint32_t voltage_max; /* mV; equal to voltage_min for a fixed supply */
    uint32_t current_max; /* mA */
    uint8_t pdo_id;       /* 1-based position in the source's capabilities */
    bool is_fixed;        /* fixed supply, else programmable */
} PowerPdCap;

typedef struct {
    uint8_t cap_number;
    uint8_t cc_line;               /* 0 none, 1 CC1, 2 CC2 */
    uint8_t cap_id;                /* position of the selected capability, 0 for none */
    uint32_t voltage_set;          /* mV of the contract */
    uint32_t current_max;          /* mA of the contract */
    uint32_t passive_mode_current; /* mA the Type-C advertisement allows */
    PowerPdCap cap[POWER_PD_CAP_MAX];
} PowerPdInfo;

/* The event publisher; `power` must not be NULL. */
VornPubSub* power_get_pubsub(Power* power);

/* PowerEventShutdown, then the charger switches the system off. */
void power_off(Power* power);

/* Carries out `mode` (see PowerRebootMode); for every mode but
 * PowerRebootNormal917 PowerEventShutdown is published first. */
void power_reboot(Power* power, PowerRebootMode mode);

bool power_is_usb_connected(Power* power);

/* True once the charger has reported a battery. */
bool power_is_battery_ready(Power* power);

/* A copy of the latest measurements; `info` must not be NULL. */
void power_get_info(Power* power, PowerInfo* info);

void power_charge_enable(Power* power, bool enable);

/* Charging stops at `limit` percent and resumes 10 points below it; 100 or
 * a value below 11 lifts the limit. Above 100 is a programming error. */
void power_set_charge_limit(Power* power, uint32_t limit);

/* The charge current limit; at most 5000 mA (checked). */
void power_set_charge_current(Power* power, uint32_t current_ma);

/* A copy of the latest USB-PD contract and capabilities; `info` must not be
 * NULL. */
void power_get_pd_info(Power* power, PowerPdInfo* info);

/* Asks the source for `voltage_mv` with its most current; ignored until the
 * battery is ready and USB PD has been started. */
void power_set_pd_mode(Power* power, uint32_t voltage_mv);

/* Replaces the charge estimate's calibration with the file at `path` (not
 * NULL) if it loads; the path is copied. Does not wait. */
void power_load_bat_cal(Power* power, const char* path);

/* The service table's thread body: allocates the service and runs it. */
int32_t power_srv_app(void* p);

#ifdef __cplusplus
}
#endif
