/* The power service thread: sets up the charger, follows the battery and the
 * USB input once a second and on the charger's interrupt, publishes power
 * events, drives the USB-PD sink and serves the client messages. */
#include <power/power.h>

#include <math.h>
#include <stdlib.h>

#include <vorn_hal_cortex.h>
#include <vorn_hal_gpio.h>
#include <vorn_hal_i2c_config.h>
#include <vorn_hal_power.h>
#include <vorn_hal_resources.h>

#include <power/power_i.h>
#include <vorn/core/check.h>
#include <vorn/core/event_loop_tick.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>
#include <vorn/core/record.h>

#define TAG "Power"

// The period also sets the speed of the two filters, which take one step per tick: half of a
// sudden change shows after about 7 ticks in the voltage (0.9^7 is about 0.48) and about 14 in the
// charge (0.95^14 is about 0.49).
#define POWER_INFO_UPDATE_INTERVAL_MS 1000
/* Below this the stored battery voltage is no reading yet. */
#define POWER_BATTERY_VOLTAGE_VALID_MV 2500.0f
#define POWER_PD_PREFERRED_VOLTAGE_MV 9000
#define POWER_PD_DEFAULT_VOLTAGE_MV 5000
/* The charge limit band: charging stops at the limit and resumes this many
 * points below it. */
#define POWER_CHARGE_LIMIT_BAND 10
#define POWER_CHARGE_LIMIT_NONE 100
// With the band of 10, the smallest limit in force resumes charging at 11 - 10 = 1 %. A limit of 0
// to 10 is stored and reported but treated as no limit.
#define POWER_CHARGE_LIMIT_MIN 11
#define POWER_HARDWARE_RESET_WAIT_MS 100

/* Type, lock and one parameter of two words at most: 16 bytes on the
 * target. */
static_assert(sizeof(PowerMessage) == 8 + 2 * sizeof(void*), "a message is type, lock and 8 bytes");

/* The charger's device handle on the shared bus. */
static VornHalI2cBusHandle* const power_charger = &vorn_hal_i2c_handle_1;

/* The debug lines for the bits of the charger's interrupt word. */
static const struct {
    uint32_t flag;
    const char* text;
} power_irq_flag_texts[] = {
    {Bq25798ChargerIrqVbusPresent, "\tVbus present"},
    {Bq25798ChargerIrqAc1Present, "\tAC1 present"},
    {Bq25798ChargerIrqAc2Present, "\tAC2 present"},
    {Bq25798ChargerIrqPowerGood, "\tPower good"},
    {Bq25798ChargerIrqPoorSource, "\tPoor source"},
    {Bq25798ChargerIrqWatchdog, "\tWatchdog"},
    {Bq25798ChargerIrqVindpm, "\tVindpm Votg"},
    {Bq25798ChargerIrqIindpm, "\tIindpm Iotg"},
    {Bq25798ChargerIrqBc12Done, "\tBC1.2 done"},
    {Bq25798ChargerIrqVbatPresent, "\tVbat present"},
    {Bq25798ChargerIrqThermalRegulation, "\tThermal regulation"},
    {Bq25798ChargerIrqVbusStatus, "\tVbus status"},
    {Bq25798ChargerIrqIcoStatus, "\tICO status"},
    {Bq25798ChargerIrqChargeStatus, "\tCharge status"},
    {Bq25798ChargerIrqTopOffTimer, "\tTop off timer"},
    {Bq25798ChargerIrqPreChargeTimer, "\tPre charge timer"},
    {Bq25798ChargerIrqTrickleChargeTimer, "\tTrickle charge timer"},
    {Bq25798ChargerIrqFastChargeTimer, "\tFast charge timer"},
    {Bq25798ChargerIrqVsysMinRegulation, "\tVsys min regulation"},
    {Bq25798ChargerIrqAdcDone, "\tADC done"},
    {Bq25798ChargerIrqDpDmDone, "\tDP DM done"},
    {Bq25798ChargerIrqThermalShutdown, "\tThermal shutdown"},
    {Bq25798ChargerIrqThermalWarm, "\tThermal warm"},
    {Bq25798ChargerIrqThermalCool, "\tThermal cool"},
    {Bq25798ChargerIrqThermalCold, "\tThermal cold"},
    {Bq25798ChargerIrqVbatOtgLow, "\tVbat OTG low"},
};

const char* power_battery_state_name(PowerBatteryState state) {
    switch(state) {
    case PowerBatteryStateNormal:
        return "Normal";
    case PowerBatteryStateLow:
        return "Low";
    case PowerBatteryStateCritical:
        return "Critical";
    }
    return "Unknown";
}

static void power_publish(Power* power, PowerEventType type) {
    PowerEvent event = {static_cast<uint8_t>(type)};
    vorn_pubsub_publish(power->event_pubsub, &event);
}

// Takes the bus itself, so a caller must have released it; power_update_info does so before
// power_update_charge can lead here. charger_enabled holds the requested state until the next
// information update replaces it with what the charger reports.
static void power_set_charger_enable(Power* power, bool enable) {
    VORN_LOG_D(TAG, "Charger enable: %s", enable ? "true" : "false");
    power->charger_enabled = enable;
    vorn_hal_i2c_acquire(power_charger);
    bq25798_charge_enable(power_charger, enable);
    vorn_hal_i2c_release(power_charger);
}

static bool power_charge_limit_in_force(const Power* power) {
    int limit = power->settings.charge_limit;
    return limit != POWER_CHARGE_LIMIT_NONE && limit >= POWER_CHARGE_LIMIT_MIN;
}

/* Charging stops when the charge reaches the limit and resumes once it has
 * fallen by the band; inside the band nothing changes. */
static void power_limit_battery_charge(Power* power) {
    // Without this return, a limit of 0 would meet charge >= limit at each call and keep charging
    // switched off.
    if(!power_charge_limit_in_force(power)) {
        return;
    }
    int limit = power->settings.charge_limit;
    int charge = power->info.charge;
    // With a limit of 80, charging goes off at 80 % and on again at 70 %; from 71 to 79 % the
    // charger keeps its last state, so it does not toggle around one value.
    if(charge >= limit) {
        VORN_LOG_D(TAG, "Charge limit exceeded");
        // Remembers that the limit, not a client, switched charging off;
        // power_set_charge_limit_value relies on this when the limit is lifted.
        power->charge_limit_holds = true;
        power_set_charger_enable(power, false);
    } else if(charge <= limit - POWER_CHARGE_LIMIT_BAND) {
        VORN_LOG_D(TAG, "Discharge limit exceeded");
        power->charge_limit_holds = false;
        power_set_charger_enable(power, true);
    }
}

static void power_set_charge_limit_value(Power* power, int32_t limit) {
    vorn_check(limit >= 0 && limit <= POWER_CHARGE_LIMIT_NONE);
    power->settings.charge_limit = limit;
    power->info.charge_level_limit = static_cast<uint32_t>(limit);
    // A new limit acts at once: at 85 % with a limit of 80, charging stops here. Otherwise
    // power_limit_battery_charge runs when the whole percent changes.
    if(power_charge_limit_in_force(power)) {
        power_limit_battery_charge(power);
    } else if(power->charge_limit_holds) {
        /* The limit is lifted: what it switched off comes back on. */
        power->charge_limit_holds = false;
        power_set_charger_enable(power, true);
    }
}

static PowerBatteryState power_battery_state_next(PowerBatteryState state, uint8_t charge, bool charging) {
    // Charging overrides the level: at 1 % with the charger running the state is Normal, and once
    // charging ends the level is judged from Normal again.
    if(charging) {
        return PowerBatteryStateNormal;
    }
    // The thresholds differ by direction so that a charge wavering around one of them does not
    // flip the state. Low starts at 11 % and ends at 19 %; Critical starts at 1 % and goes back to
    // Low at 9 %. A jump may skip Low: Normal at 1 % becomes Critical directly, and Critical at 19
    // % becomes Normal.
    switch(state) {
    case PowerBatteryStateNormal:
        if(charge < 2) {
            return PowerBatteryStateCritical;
        }
        if(charge <= 11) {
            return PowerBatteryStateLow;
        }
        break;
    case PowerBatteryStateLow:
        if(charge > 18) {
            return PowerBatteryStateNormal;
        }
        if(charge <= 1) {
            return PowerBatteryStateCritical;
        }
        break;
    case PowerBatteryStateCritical:
        if(charge > 18) {
            return PowerBatteryStateNormal;
        }
        if(charge >= 9) {
            return PowerBatteryStateLow;
        }
        break;
    }
    return state;
}

static PowerEventType power_battery_state_start_event(PowerBatteryState state) {
    switch(state) {
    case PowerBatteryStateLow:
        return PowerEventBatteryLowStart;
    case PowerBatteryStateCritical:
        return PowerEventBatteryCriticalStart;
    default:
        return PowerEventBatteryNormalStart;
    }
}

/* Each state's Stop event follows its Start event. */
static PowerEventType power_battery_state_stop_event(PowerBatteryState state) {
    return static_cast<PowerEventType>(power_battery_state_start_event(state) + 1);
}

// Publishes nothing while the state stays the same. On a change, the old state's Stop event goes
// out while battery_state still holds the old state, then the new state's Start event once it is
// set: Normal to Low gives the Normal Stop event and then PowerEventBatteryLowStart. The service
// begins in Normal without a Start event.
static void power_update_battery_state(Power* power, uint8_t charge, bool charging) {
    PowerBatteryState old_state = power->battery_state;
    PowerBatteryState new_state = power_battery_state_next(old_state, charge, charging);
    if(new_state == old_state) {
        return;
    }
    VORN_LOG_D(
        TAG,
        "Battery state transition: %s -> %s",
        power_battery_state_name(old_state),
        power_battery_state_name(new_state)
    );
    power_publish(power, power_battery_state_stop_event(old_state));
    power->battery_state = new_state;
    power_publish(power, power_battery_state_start_event(new_state));
}

// Termination is left out: a finished charge counts as not charging, and power_update_info reports
// it as is_full_charged instead.
static bool power_chg_stat_is_charging(Bq25798ChargerStatusChargeStat stat) {
    return stat == Bq25798ChargerStatusChargeStatTrickle || stat == Bq25798ChargerStatusChargeStatPre ||
           stat == Bq25798ChargerStatusChargeStatFast || stat == Bq25798ChargerStatusChargeStatTaper ||
           stat == Bq25798ChargerStatusChargeStatTopOff;
}

/* From fast charge on the input can be asked for more. */
static bool power_chg_stat_allows_pd(Bq25798ChargerStatusChargeStat stat) {
    // Unlike power_chg_stat_is_charging, this accepts Termination and leaves out Trickle and Pre,
    // so a battery that is already full at start-up still gets the sink started.
    return stat == Bq25798ChargerStatusChargeStatFast || stat == Bq25798ChargerStatusChargeStatTaper ||
           stat == Bq25798ChargerStatusChargeStatTopOff || stat == Bq25798ChargerStatusChargeStatTermination;
}

/* The filtered charge follows the estimate only in the direction the
 * current allows: down while discharging, up while charging. */
static void power_update_charge(Power* power, int32_t current_ma) {
    float estimate = static_cast<float>(
        power_get_battery_charge(power->bat_cal, static_cast<int32_t>(power->info.voltage_battery), current_ma)
    );
    // power_alloc sets charge_last to -1 to mean no estimate yet; the first estimate is then taken
    // whole instead of being approached by a twentieth per tick.
    if(power->charge_last < 0.0f) {
        power->charge_last = estimate;
    } else if(current_ma <= 0 ? power->charge_last >= estimate : power->charge_last < estimate) {
        // From 80 with an estimate of 60 while discharging, one tick gives 0.95 x 80 + 0.05 x 60 =
        // 79. An estimate of 85 would leave 80 as it is, which keeps the charge from rising under
        // discharge when the voltage recovers. A current of 0 counts as discharging.
        power->charge_last = 0.95f * power->charge_last + 0.05f * estimate;
    }
    uint8_t charge = static_cast<uint8_t>(lroundf(power->charge_last));
    // Subscribers and the charge limit see whole percents: a move from 79.6 to 79.4 turns 80 into
    // 79 and counts, one from 79.4 to 79.1 does not.
    if(charge != power->info.charge) {
        power->info.charge = charge;
        power_publish(power, PowerEventChargeAmountUpdate);
        power_limit_battery_charge(power);
    }
}

static void power_update_battery_presence(Power* power, bool present) {
    if(present && !power->state.battery_ready) {
        power->state.battery_ready = true;
        power_publish(power, PowerEventBatteryPresent);
        VORN_LOG_I(TAG, "Battery is ready");
    } else if(!present && power->state.battery_ready) {
        power->state.battery_ready = false;
        power_publish(power, PowerEventBatteryNotPresent);
        VORN_LOG_I(TAG, "Battery is not present");
    }
}

/* The 1 s information update. Without a charger there is nothing to read. */
static void power_update_info(void* context) {
    Power* power = static_cast<Power*>(context);
    if(!power->state.charger_alive) {
        return;
    }
    Bq25798ChargerStatus status = {};
    Bq25798AdcValues adc = {};
    vorn_hal_i2c_acquire(power_charger);
    vorn_check(bq25798_get_charger_status(power_charger, &status));
    bq25798_get_charger_fault(power_charger, &power->info.debug.charger_fault);
    vorn_check(bq25798_get_adc_values(power_charger, &adc));
    power->charger_enabled = bq25798_is_charge_enabled(power_charger);
    // Released before the first event, since subscribers run below and power_limit_battery_charge
    // may take the bus again.
    vorn_hal_i2c_release(power_charger);
    power->info.debug.charger_status = status;

    power_update_battery_presence(power, status.vbat_present_stat);

    /* A change the interrupt has not reported yet is reported here, once. */
    bool usb_connected = status.vbus_present;
    // state.usb_connected is shared with power_charger_irq_callback on the same thread: whichever
    // sees the change first updates it and publishes, and the other then finds no difference.
    if(usb_connected != power->state.usb_connected) {
        power->state.usb_connected = usb_connected;
        power_publish(power, PowerEventUsbConnectionStateUpdate);
    }

    float reading = static_cast<float>(adc.bat_v);
    // A stored voltage under 2500 mV, such as the 0 set at start-up, is replaced by the reading as
    // it is; averaging from 0 would turn 3800 mV into 380. Otherwise the value moves a tenth of
    // the way: 3700 stored and 3800 read give 3710.
    if(power->info.voltage_battery < POWER_BATTERY_VOLTAGE_VALID_MV) {
        power->info.voltage_battery = reading;
    } else {
        power->info.voltage_battery = 0.9f * power->info.voltage_battery + 0.1f * reading;
    }

    Bq25798ChargerStatusChargeStat chg_stat = status.chg_stat;
    bool charging = power_chg_stat_is_charging(chg_stat);
    if(charging != power->info.is_charging) {
        power->info.is_charging = charging;
        power_publish(power, PowerEventChargingStateUpdate);
    }

    // Comes after the voltage because the estimate uses the smoothed value, and before the battery
    // state, which uses the charge computed here.
    power_update_charge(power, adc.bat_i);

    power->info.is_full_charged = chg_stat == Bq25798ChargerStatusChargeStatTermination;
    power->info.current_battery = adc.bat_i;
    power->info.current_usb = adc.usb_i;
    power->info.voltage_usb = static_cast<float>(adc.usb_v);
    power->info.temperature_charger = adc.temp_charger;
    power->info.temperature_battery = adc.temp_bat_pct;
    power->info.charge_ilim_usb = power->input_current_limit;
    power->info.charge_ilim_battery = power->charger_current_limit;
    power->info.charge_enabled = power->charger_enabled;
    power->info.charge_level_limit = static_cast<uint32_t>(power->settings.charge_limit);

    // The flag is cleared nowhere but in power_charger_setup, so the sink is started at most once
    // in a run. Clients' PD requests are dropped until then.
    if(!power->state.pd_initialized && power_chg_stat_allows_pd(chg_stat)) {
        VORN_LOG_I(TAG, "Initializing USB PD");
        power->state.pd_initialized = true;
        power_usb_pd_start(power->usb_pd);
    }

    power_update_battery_state(power, power->info.charge, charging);
}

// Runs in the interrupt, where bus transfers do not belong, so it just gives the semaphore; the
// loop then calls power_charger_irq_callback on the service thread.
static void power_gpio_irq(void* context) {
    vorn_semaphore_release(static_cast<VornSemaphore*>(context));
}

static void power_charger_irq_callback(VornEventLoopObject* object, void* context) {
    (void)object;
    Power* power = static_cast<Power*>(context);
    // The loop calls this when the semaphore can be taken, so no waiting is needed. It is taken
    // even without a charger; left untaken, it would have the loop call back again.
    vorn_check(vorn_semaphore_acquire(power->gpio_semaphore, 0) == VornStatusOk);
    if(!power->state.charger_alive) {
        return;
    }
    vorn_hal_i2c_acquire(power_charger);
    uint32_t flags = 0;
    vorn_check(bq25798_get_charger_irq_flags(power_charger, &flags));
    VORN_LOG_D(TAG, "Charger Interrupt flags: %08lX", static_cast<unsigned long>(flags));
    for(const auto& entry : power_irq_flag_texts) {
        if(flags & entry.flag) {
            VORN_LOG_D(TAG, "%s", entry.text);
        }
    }
    // The flags tell what has changed, the status what holds now; a VBUS flag can mean plugged in
    // or removed, and status.vbus_present tells which.
    Bq25798ChargerStatus status = {};
    vorn_check(bq25798_get_charger_status(power_charger, &status));
    bool usb_changed = false;
    if(flags & Bq25798ChargerIrqVbusPresent) {
        bool vbus_present = status.vbus_present;
        if(vbus_present) {
            bq25798_set_input_current_limit(power_charger, power->input_current_limit);
        }
        usb_changed = vbus_present != power->state.usb_connected;
        power->state.usb_connected = vbus_present;
    }
    bq25798_adc_enable(power_charger, true);
    vorn_hal_i2c_release(power_charger);
    /* Subscribers run without the bus held. */
    if(usb_changed) {
        power_publish(power, PowerEventUsbConnectionStateUpdate);
    }
}

/* The USB-PD sink's report, on the service thread (the sink's queue is served
 * by the service's loop): queued for the loop like a client message. */
static void power_on_usb_pd_update(void* context, uint32_t voltage_mv, uint32_t current_ma) {
    Power* power = static_cast<Power*>(context);
    PowerMessage message = {};
    message.type = PowerMessageTypeUsbPdUpdate;
    message.pd_mode.voltage = voltage_mv;
    message.pd_mode.current = current_ma;
    vorn_check(vorn_message_queue_put(power->message_queue, &message, VornWaitForever) == VornStatusOk);
}

static void power_on_usb_pd_update_handle(Power* power, uint32_t voltage_mv, uint32_t current_ma) {
    VORN_LOG_I(TAG, "USB PD Mode: %.3fV %.3fA", voltage_mv / 1000.0, current_ma / 1000.0);
    PowerUsbPdCapability caps = {};
    power_usb_pd_get_capabilities(power->usb_pd, &caps);
    // Both loops index arrays with this count, so a number above POWER_PD_CAP_MAX is cut to it;
    // the entries beyond are neither logged nor kept.
    size_t cap_number = caps.cap_number < POWER_PD_CAP_MAX ? caps.cap_number : POWER_PD_CAP_MAX;
    VORN_LOG_I(
        TAG,
        "PD Capabilities: %u (default %.3fA)",
        static_cast<unsigned>(cap_number),
        caps.passive_mode_current / 1000.0
    );
    for(size_t i = 0; i < cap_number; i++) {
        const PowerUsbPdCapabilityEntry* cap = &caps.cap[i];
        if(cap->is_fixed) {
            VORN_LOG_I(
                TAG,
                "[%u] fixed %.3fV %.3fA",
                static_cast<unsigned>(cap->pdo_id),
                cap->voltage_max / 1000.0,
                cap->current_max / 1000.0
            );
        } else {
            VORN_LOG_I(
                TAG,
                "[%u] PPS %.3f-%.3fV %.3fA",
                static_cast<unsigned>(cap->pdo_id),
                cap->voltage_min / 1000.0,
                cap->voltage_max / 1000.0,
                cap->current_max / 1000.0
            );
        }
    }

    PowerPdInfo* info = &power->pd_info;
    info->voltage_set = voltage_mv;
    info->current_max = current_ma;
    info->cc_line = caps.cc_line;
    info->cap_id = caps.cap_id_current;
    info->passive_mode_current = caps.passive_mode_current;
    info->cap_number = static_cast<uint8_t>(cap_number);
    for(size_t i = 0; i < cap_number; i++) {
        info->cap[i].voltage_min = caps.cap[i].voltage_min;
        info->cap[i].voltage_max = caps.cap[i].voltage_max;
        info->cap[i].current_max = caps.cap[i].current_max;
        info->cap[i].pdo_id = caps.cap[i].pdo_id;
        info->cap[i].is_fixed = caps.cap[i].is_fixed;
    }

    // Asks for 9 V when the source came up at 5 V and offers a choice. A report of 9000 mV does
    // not match the test, so it causes no further request. Until the sink has been started no
    // request is made.
    if(voltage_mv == POWER_PD_DEFAULT_VOLTAGE_MV && cap_number > 1 && power->state.pd_initialized) {
        power_usb_pd_request_power(power->usb_pd, POWER_PD_PREFERRED_VOLTAGE_MV, 0);
    }

    // Kept as well as written: the next plug-in interrupt sets this value in the charger again,
    // and power_update_info reports it as charge_ilim_usb.
    power->input_current_limit = current_ma;
    vorn_hal_i2c_acquire(power_charger);
    bq25798_set_input_current_limit(power_charger, current_ma);
    vorn_hal_i2c_release(power_charger);
}

static void power_charger_power_switch(Bq25798PowerSwitch mode) {
    vorn_hal_i2c_acquire(power_charger);
    bq25798_power_switch(power_charger, mode);
    vorn_hal_i2c_release(power_charger);
}

static void power_reboot_handle(Power* power, PowerRebootMode mode) {
    vorn_check(mode <= PowerRebootDfu917);
    // Subscribers hear of a shutdown before the reset is triggered, while they can still act.
    // Restarting the 917 alone leaves this service running, so no event goes out for it.
    if(mode != PowerRebootNormal917) {
        power_publish(power, PowerEventShutdown);
    }
    switch(mode) {
    case PowerRebootHardware:
        power_charger_power_switch(Bq25798PowerReset);
        // Leaves the charger time to cut the power; reaching the crash means it did not do so
        // within 100 ms.
        vorn_delay_ms(POWER_HARDWARE_RESET_WAIT_MS);
        vorn_crash("Should never happen");
    // The 917 is reset first, while this code still runs. The reset cases have no break: they
    // count on vorn_hal_power_reset not returning, or control would run on into the case below.
    case PowerRebootNormal:
        vorn_hal_power_reset_917(false);
        vorn_hal_power_reset();
    case PowerRebootNormalU5:
        vorn_hal_power_reset();
    case PowerRebootNormal917:
        vorn_hal_power_reset_917(false);
        break;
    case PowerRebootDfuU5:
        vorn_hal_deinit_early();
        vorn_hal_cortex_jump(VornHalCortexJumpDFU);
    case PowerRebootDfu917:
        vorn_hal_power_reset_917(true);
        break;
    }
}

static void power_load_bat_cal_handle(Power* power, char* path) {
    power->tried_to_load_storage_cal = true;
    PowerBatCalibration* cal = power_load_bat_calibration(path);
    // Loading comes before unloading, so on failure the calibration in use stays. The swap needs
    // no lock because power_update_charge reads bat_cal on this same thread.
    if(cal) {
        /* A calibration loaded before is ours to free; the built-in one is
         * left alone by the unload. */
        power_unload_bat_calibration(const_cast<PowerBatCalibration*>(power->bat_cal));
        power->bat_cal = cal;
    }
    free(path);
}

// Serves one message per call on the service thread, so its handlers do not overlap the tick or
// the charger callback and share the Power fields without locking. Pointers in a request refer to
// the waiting client's variables and are valid until its lock is set.
static void power_message_callback(VornEventLoopObject* object, void* context) {
    (void)object;
    Power* power = static_cast<Power*>(context);
    PowerMessage message;
    vorn_check(vorn_message_queue_get(power->message_queue, &message, 0) == VornStatusOk);
    switch(message.type) {
    case PowerMessageTypeOff:
        power_publish(power, PowerEventShutdown);
        power_charger_power_switch(Bq25798PowerOff);
        break;
    case PowerMessageTypeReboot:
        power_reboot_handle(power, message.reboot_mode);
        break;
    case PowerMessageTypeGetInfo:
        vorn_check(message.power_info);
        *message.power_info = power->info;
        break;
    case PowerMessageTypeIsUsbConnected:
        vorn_check(message.param_bool);
        *message.param_bool = power->state.usb_connected;
        break;
    case PowerMessageTypeIsBatteryReady:
        vorn_check(message.param_bool);
        *message.param_bool = power->state.battery_ready;
        break;
    case PowerMessageTypeChargeEnable:
        vorn_check(message.param_bool);
        /* Lifting the limit later leaves a client's choice alone. */
        power->charge_limit_holds = false;
        power_set_charger_enable(power, *message.param_bool);
        break;
    case PowerMessageTypeSetChargeLimit:
        vorn_check(message.param_int);
        power_set_charge_limit_value(power, *message.param_int);
        break;
    case PowerMessageTypeSetChargeCurrent:
        vorn_check(message.param_int && *message.param_int >= 0);
        power->charger_current_limit = static_cast<uint32_t>(*message.param_int);
        vorn_hal_i2c_acquire(power_charger);
        bq25798_set_charge_current_limit(power_charger, power->charger_current_limit);
        vorn_hal_i2c_release(power_charger);
        break;
    case PowerMessageTypePdGetInfo:
        vorn_check(message.pd_info);
        *message.pd_info = power->pd_info;
        break;
    case PowerMessageTypePdRequest:
        // Without a battery, or before the sink is started, the request is dropped; the client is
        // still released and gets no sign of it.
        if(power->state.battery_ready && power->state.pd_initialized) {
            power_usb_pd_request_power(power->usb_pd, message.pd_mode.voltage, message.pd_mode.current);
        }
        break;
    case PowerMessageTypeLoadBatCal:
        power_load_bat_cal_handle(power, message.param_str_owned);
        break;
    case PowerMessageTypeUsbPdUpdate:
        power_on_usb_pd_update_handle(power, message.pd_mode.voltage, message.pd_mode.current);
        break;
    default:
        vorn_crash();
    }
    // Has to be the last use of the message: once the flag is set, the client may free the lock
    // and leave the frame its pointers refer to. Calibration loads and sink reports carry no lock.
    if(message.lock) {
        vorn_event_flag_set(message.lock, 1);
    }
}

/* Charger set-up, step by step; the bus is held throughout. */
static void power_charger_setup(Power* power) {
    VORN_LOG_I(TAG, "Initializing charger");
    vorn_hal_i2c_acquire(power_charger);
    // With no charger, status stays zeroed, so USB is recorded as absent and the battery reported
    // as not present, and later ticks and interrupts return early.
    power->state.charger_alive = bq25798_init(power_charger);
    Bq25798ChargerStatus status = {};
    if(power->state.charger_alive) {
        VORN_LOG_I(TAG, "Charger is ready");
        // The reset precedes the configuration and the limits written further down, which a later
        // reset would undo.
        bq25798_reset(power_charger);
        bq25798_set_cfg(power_charger);
        bq25798_get_charger_status(power_charger, &status);
    } else {
        VORN_LOG_E(TAG, "Charger is absent");
    }

    // Recorded without an event: a client learns the state at start-up from
    // power_is_usb_connected, and events tell of later changes.
    power->state.usb_connected = status.vbus_present;
    if(status.vbat_present_stat) {
        power->state.battery_ready = true;
        power_publish(power, PowerEventBatteryPresent);
        VORN_LOG_I(TAG, "Battery is present");
    } else {
        power->state.battery_ready = false;
        power_publish(power, PowerEventBatteryNotPresent);
        VORN_LOG_I(TAG, "Battery is not present");
    }

    power->state.pd_initialized = false;
    power->info.voltage_battery = 0.0f;
    if(power->state.charger_alive) {
        bq25798_set_charge_current_limit(power_charger, power->charger_current_limit);
        bq25798_set_charge_voltage_limit(power_charger, POWER_CHARGE_VOLTAGE_LIMIT);
    }
    vorn_hal_i2c_release(power_charger);
}

// Builds the whole service before the loop runs. The order matters: the queue exists before
// power_load_bat_cal posts to it, the pubsub before power_charger_setup publishes, and the
// semaphore before the interrupt can give it.
Power* power_alloc(void) {
    Power* power = static_cast<Power*>(malloc(sizeof(Power)));
    power->event_loop = vorn_event_loop_alloc();
    power->gpio_semaphore = vorn_semaphore_alloc(1, 0);
    power->message_queue = vorn_message_queue_alloc(POWER_MESSAGE_QUEUE_DEPTH, sizeof(PowerMessage));
    vorn_event_loop_subscribe_message_queue(
        power->event_loop, power->message_queue, VornEventLoopEventIn, power_message_callback, power
    );
    power->input_current_limit = POWER_INPUT_CURRENT_LIMIT_DEFAULT;
    power->charger_current_limit = POWER_CHARGE_CURRENT_LIMIT_DEFAULT;
    power->charger_enabled = true;
    power->charge_limit_holds = false;
    power->battery_state = PowerBatteryStateNormal;
    power->bat_cal = power_get_crude_calibration();
    power->tried_to_load_storage_cal = false;
    power->charge_last = -1.0f;
    power->settings_first_loaded = false;
    power->settings.charge_limit = POWER_CHARGE_LIMIT_NONE;

    VornMessageQueue* pd_queue = NULL;
    power->usb_pd = power_usb_pd_alloc(&pd_queue, power_on_usb_pd_update, power);
    vorn_event_loop_subscribe_message_queue(
        power->event_loop, pd_queue, VornEventLoopEventIn, power_usb_pd_msg_handler, power->usb_pd
    );

    vorn_event_loop_tick_set(power->event_loop, POWER_INFO_UPDATE_INTERVAL_MS, power_update_info, power);

    /* Handled once the loop runs, when the storage service is up. */
    power_load_bat_cal(power, POWER_BAT_CAL_PATH);

    power->event_pubsub = vorn_pubsub_alloc();

    VORN_LOG_I(TAG, "Configuring interrupt source");
    vorn_event_loop_subscribe_semaphore(
        power->event_loop, power->gpio_semaphore, VornEventLoopEventIn, power_charger_irq_callback, power
    );
    // The line is armed after the semaphore has its handler. An edge that comes before power_run
    // leaves the semaphore given, and the loop picks it up later.
    vorn_hal_gpio_init(&gpio_bq25798_irq, GpioModeInterruptFall, GpioPullNo, GpioSpeedLow);
    vorn_hal_gpio_add_int_callback(&gpio_bq25798_irq, power_gpio_irq, power->gpio_semaphore);

    power_charger_setup(power);
    return power;
}

// The record is created after power_alloc has finished, so a client that opens it finds a complete
// service. Calls made before the loop starts wait in the queue.
void power_run(Power* power) {
    vorn_record_create(RECORD_POWER, power);
    VORN_LOG_I(TAG, "Running event loop");
    vorn_event_loop_run(power->event_loop);
}

int32_t power_srv_app(void* p) {
    (void)p;
    Power* power = power_alloc();
    power_run(power);
    return 0;
}
