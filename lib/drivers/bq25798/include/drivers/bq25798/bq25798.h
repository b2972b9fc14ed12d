/* The battery charger's register driver: identification, set-up, limits,
 * status, faults, interrupt flags, ADC readings and the power switch.
 *
 * Every operation takes the charger's I2C device handle (on the board
 * vorn_hal_i2c_handle_1 of vorn_hal_i2c_config.h), which the caller has
 * acquired. Transfers go to 8-bit address 0xD6 with a 50 ms time-out each;
 * 16-bit registers move most significant byte first. A false result means a
 * transfer failed (the charger did not answer); it is logged under the tag
 * "bq25798". Values above the charger's ranges are programming errors and
 * crash. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_i2c.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BQ25798_I2C_ADDRESS 0xD6u
#define BQ25798_I2C_TIMEOUT_MS 50u

/* Highest values the limit setters accept. */
#define BQ25798_INPUT_CURRENT_LIMIT_MAX_MA 3300u
#define BQ25798_CHARGE_CURRENT_LIMIT_MAX_MA 5000u
#define BQ25798_CHARGE_VOLTAGE_LIMIT_MAX_MV 4200u

/* What the input source was detected as (status 0x1C bits 4..1). */
typedef enum {
    Bq25798ChargerStatusVbusStatNoInput = 0,
    Bq25798ChargerStatusVbusStatUsbSdp = 1,
    Bq25798ChargerStatusVbusStatUsbCdp = 2,
    Bq25798ChargerStatusVbusStatUsbDcp = 3,
    Bq25798ChargerStatusVbusStatHvdcp = 4,
    Bq25798ChargerStatusVbusStatUnknownAdapter = 5,
    Bq25798ChargerStatusVbusStatNonStandardAdapter = 6,
    Bq25798ChargerStatusVbusStatOtg = 7,
    Bq25798ChargerStatusVbusStatNotQualifiedAdapter = 8,
    Bq25798ChargerStatusVbusStatDirectFromVbus = 11,
    Bq25798ChargerStatusVbusStatBackup = 12,
} Bq25798ChargerStatusVbusStat;

/* The charge cycle's phase (status 0x1C bits 7..5). */
typedef enum {
    Bq25798ChargerStatusChargeStatNot = 0,
    Bq25798ChargerStatusChargeStatTrickle = 1,
    Bq25798ChargerStatusChargeStatPre = 2,
    Bq25798ChargerStatusChargeStatFast = 3,
    Bq25798ChargerStatusChargeStatTaper = 4,
    Bq25798ChargerStatusChargeStatTopOff = 6,
    Bq25798ChargerStatusChargeStatTermination = 7,
} Bq25798ChargerStatusChargeStat;

/* Input current optimisation (status 0x1D bits 7..6). */
typedef enum {
    Bq25798ChargerStatusIcoStatDisabled = 0,
    Bq25798ChargerStatusIcoStatInProgress = 1,
    Bq25798ChargerStatusIcoStatMaxCurrentDetected = 2,
} Bq25798ChargerStatusIcoStat;

/* The five status registers 0x1B..0x1F, as read (`reg`) and by field. */
typedef union {
    uint8_t reg[5];
    struct {
        /* 0x1B */
        uint8_t vbus_present : 1;
        uint8_t ac1_present : 1;
        uint8_t ac2_present : 1;
        uint8_t power_good : 1;
        uint8_t : 1;
        uint8_t watchdog_expired : 1;
        uint8_t vindpm : 1; /* in input voltage (or OTG voltage) regulation */
        uint8_t iindpm : 1; /* in input current (or OTG current) regulation */
        /* 0x1C */
        uint8_t bc12_done : 1;
        Bq25798ChargerStatusVbusStat vbus_stat : 4;
        Bq25798ChargerStatusChargeStat chg_stat : 3;
        /* 0x1D */
        uint8_t vbat_present_stat : 1;
        uint8_t dpdm_in_progress : 1;
        uint8_t thermal_regulation : 1;
        uint8_t : 3;
        Bq25798ChargerStatusIcoStat ico_stat : 2;
        /* 0x1E */
        uint8_t : 1;
        uint8_t precharge_timer_expired : 1;
        uint8_t trickle_timer_expired : 1;
        uint8_t charge_timer_expired : 1;
        uint8_t vsys_min_regulation : 1;
        uint8_t adc_done : 1;
        uint8_t acrb1_on : 1;
        uint8_t acrb2_on : 1;
        /* 0x1F */
        uint8_t ts_hot : 1;
        uint8_t ts_warm : 1;
        uint8_t ts_cool : 1;
        uint8_t ts_cold : 1;
        uint8_t vbat_otg_low : 1;
        uint8_t : 3;
    };
} Bq25798ChargerStatus;

/* The two fault registers 0x20..0x21, as read (`reg`) and by field. */
typedef union {
    uint8_t reg[2];
    struct {
        /* 0x20 */
        uint8_t vac1_ovp : 1;
        uint8_t vac2_ovp : 1;
        uint8_t conv_ocp : 1;
        uint8_t ibat_ocp : 1;
        uint8_t ibus_ocp : 1;
        uint8_t vbat_ovp : 1;
        uint8_t vbus_ovp : 1;
        uint8_t ibat_reg : 1;
        /* 0x21 */
        uint8_t : 2;
        uint8_t thermal_shutdown : 1;
        uint8_t : 1;
        uint8_t otg_uvp : 1;
        uint8_t otg_ovp : 1;
        uint8_t vsys_ovp : 1;
        uint8_t vsys_short : 1;
    };
} Bq25798ChargerFault;

/* Bits of bq25798_get_charger_irq_flags' word: flag register 0x22 in bits
 * 7..0, 0x23 in 15..8, 0x24 in 23..16, 0x25 in 31..24. */
typedef enum {
    Bq25798ChargerIrqVbusPresent = 1u << 0,
    Bq25798ChargerIrqAc1Present = 1u << 1,
    Bq25798ChargerIrqAc2Present = 1u << 2,
    Bq25798ChargerIrqPowerGood = 1u << 3,
    Bq25798ChargerIrqPoorSource = 1u << 4,
    Bq25798ChargerIrqWatchdog = 1u << 5,
    Bq25798ChargerIrqVindpm = 1u << 6,
    Bq25798ChargerIrqIindpm = 1u << 7,
    Bq25798ChargerIrqBc12Done = 1u << 8,
    Bq25798ChargerIrqVbatPresent = 1u << 9,
    Bq25798ChargerIrqThermalRegulation = 1u << 10,
    Bq25798ChargerIrqVbusStatus = 1u << 12,
    Bq25798ChargerIrqIcoStatus = 1u << 14,
    Bq25798ChargerIrqChargeStatus = 1u << 15,
    Bq25798ChargerIrqTopOffTimer = 1u << 16,
    Bq25798ChargerIrqPreChargeTimer = 1u << 17,
    Bq25798ChargerIrqTrickleChargeTimer = 1u << 18,
    Bq25798ChargerIrqFastChargeTimer = 1u << 19,
    Bq25798ChargerIrqVsysMinRegulation = 1u << 20,
    Bq25798ChargerIrqAdcDone = 1u << 21,
    Bq25798ChargerIrqDpDmDone = 1u << 22,
    Bq25798ChargerIrqThermalShutdown = 1u << 24,
    Bq25798ChargerIrqThermalWarm = 1u << 25,
    Bq25798ChargerIrqThermalCool = 1u << 26,
    Bq25798ChargerIrqThermalCold = 1u << 27,
    Bq25798ChargerIrqVbatOtgLow = 1u << 28,
} Bq25798ChargerIrqFlag;

/* The ADC's readings. */
typedef struct {
    uint16_t bat_v;     /* battery voltage, mV */
    int16_t bat_i;      /* battery current, mA, positive while charging */
    uint16_t usb_v;     /* VBUS voltage, mV */
    uint16_t usb_i;     /* input current, mA (0 when current flows out) */
    uint16_t sys_v;     /* system voltage, mV */
    float temp_bat_pct; /* thermistor reading, percent of the regulation voltage */
    float temp_charger; /* die temperature, degrees Celsius */
} Bq25798AdcValues;

/* Power switch requests (control 0x11 bits 2..1). */
typedef enum {
    Bq25798PowerIdle = 0,
    Bq25798PowerShutdown = 1, /* shutdown mode: off until an adapter is plugged in */
    Bq25798PowerOff = 2,      /* ship mode: off until the button or an adapter */
    Bq25798PowerReset = 3,    /* system power reset */
} Bq25798PowerSwitch;

/* Reads the part information (0x48) and logs "ret: %u pn: %u rev: %u";
 * true when the read worked and the part number is the charger's (3). */
bool bq25798_init(VornHalI2cBusHandle* handle);

/* Resets every register to its default (the register-reset bit). */
bool bq25798_reset(VornHalI2cBusHandle* handle);

/* The board's configuration: watchdog off, every interrupt masked but the
 * VBUS-present change, ADC on and continuous, no input-type detection, PFM
 * off in forward mode, ship FET present, battery discharge sensing on,
 * external input-current limit off, the thermistor thresholds, and an input
 * current limit of 500 mA. */
bool bq25798_set_cfg(VornHalI2cBusHandle* handle);

/* ADC on (continuous) or off. */
bool bq25798_adc_enable(VornHalI2cBusHandle* handle, bool enable);

bool bq25798_get_charger_status(VornHalI2cBusHandle* handle, Bq25798ChargerStatus* status);
bool bq25798_get_charger_fault(VornHalI2cBusHandle* handle, Bq25798ChargerFault* fault);

/* The four flag registers as one word (see Bq25798ChargerIrqFlag); reading
 * clears them in the charger. */
bool bq25798_get_charger_irq_flags(VornHalI2cBusHandle* handle, uint32_t* flags);

bool bq25798_get_adc_values(VornHalI2cBusHandle* handle, Bq25798AdcValues* values);

/* Limits in 10 mA or 10 mV steps (rounded down); above the maximum
 * (checked). */
bool bq25798_set_input_current_limit(VornHalI2cBusHandle* handle, uint32_t current_ma);
bool bq25798_set_charge_current_limit(VornHalI2cBusHandle* handle, uint32_t current_ma);
bool bq25798_set_charge_voltage_limit(VornHalI2cBusHandle* handle, uint32_t voltage_mv);

/* Charging on or off; the other bits of the control register stay. */
bool bq25798_charge_enable(VornHalI2cBusHandle* handle, bool enable);
/* Whether charging is enabled; false also when the read fails (logged). */
bool bq25798_is_charge_enabled(VornHalI2cBusHandle* handle);

/* Requests `mode` (at most Bq25798PowerReset, checked) without the switch's
 * delay. */
bool bq25798_power_switch(VornHalI2cBusHandle* handle, Bq25798PowerSwitch mode);

#ifdef __cplusplus
}
#endif
