#include <drivers/bq25798/bq25798.h>

#include <vorn/core/check.h>
#include <vorn/core/log.h>

#define TAG "bq25798"

/* Registers the driver uses. */
#define BQ25798_REG_CHARGE_VOLTAGE_LIMIT 0x01u
#define BQ25798_REG_CHARGE_CURRENT_LIMIT 0x03u
#define BQ25798_REG_INPUT_CURRENT_LIMIT 0x06u
#define BQ25798_REG_TERMINATION_CONTROL 0x09u
#define BQ25798_REG_CHARGER_CONTROL_0 0x0Fu
#define BQ25798_REG_CHARGER_CONTROL_1 0x10u
#define BQ25798_REG_CHARGER_CONTROL_2 0x11u
#define BQ25798_REG_CHARGER_CONTROL_3 0x12u
#define BQ25798_REG_CHARGER_CONTROL_5 0x14u
#define BQ25798_REG_NTC_CONTROL_0 0x17u
#define BQ25798_REG_NTC_CONTROL_1 0x18u
#define BQ25798_REG_CHARGER_STATUS_0 0x1Bu
#define BQ25798_REG_FAULT_STATUS_0 0x20u
#define BQ25798_REG_CHARGER_FLAG_0 0x22u
#define BQ25798_REG_CHARGER_MASK_0 0x28u
#define BQ25798_REG_CHARGER_MASK_1 0x29u
#define BQ25798_REG_CHARGER_MASK_2 0x2Au
#define BQ25798_REG_CHARGER_MASK_3 0x2Bu
#define BQ25798_REG_ADC_CONTROL 0x2Eu
#define BQ25798_REG_IBUS_ADC 0x31u
#define BQ25798_REG_VBAT_ADC 0x3Bu
#define BQ25798_REG_PART_INFORMATION 0x48u

#define BQ25798_REG_RST 0x40u              /* termination control */
#define BQ25798_EN_CHG 0x20u               /* charger control 0 */
#define BQ25798_WD_RST 0x08u               /* charger control 1 */
#define BQ25798_WATCHDOG_MASK 0x07u        /* charger control 1 */
#define BQ25798_SDRV_DLY_NONE 0x01u        /* charger control 2 */
#define BQ25798_SDRV_CTRL_SHIFT 1u         /* charger control 2 */
#define BQ25798_SDRV_CTRL_MASK 0x06u       /* charger control 2 */
#define BQ25798_PFM_FWD_DIS 0x10u          /* charger control 3 */
#define BQ25798_SFET_PRESENT 0x80u         /* charger control 5 */
#define BQ25798_EN_IBAT 0x20u              /* charger control 5 */
#define BQ25798_EN_EXTILIM 0x02u           /* charger control 5 */
#define BQ25798_ADC_EN 0x80u               /* ADC control; rate 0: continuous */
#define BQ25798_PART_NUMBER_MASK 0x38u     /* part information */
#define BQ25798_PART_NUMBER_CHARGER 0x18u  /* part number 3 */
#define BQ25798_DEVICE_REVISION_MASK 0x07u /* part information */
#define BQ25798_NTC_CONTROL_0_BOARD 0x72u  /* thermistor thresholds of the board */
#define BQ25798_NTC_CONTROL_1_BOARD 0x34u  /* thermistor thresholds of the board */
#define BQ25798_CHARGER_MASK_0_BOARD 0xFEu /* only the VBUS-present change */
#define BQ25798_CFG_INPUT_CURRENT_LIMIT_MA 500u

#define BQ25798_TS_PERCENT_PER_LSB 0.0976563f
#define BQ25798_TDIE_DEGREES_PER_LSB 0.5f

static bool bq25798_read(VornHalI2cBusHandle* handle, uint8_t reg, uint8_t* data, size_t size) {
    if(!vorn_hal_i2c_read_mem(handle, BQ25798_I2C_ADDRESS, reg, data, size, BQ25798_I2C_TIMEOUT_MS)) {
        VORN_LOG_E(TAG, "Read of 0x%02X failed", reg);
        return false;
    }
    return true;
}

static bool bq25798_write_8(VornHalI2cBusHandle* handle, uint8_t reg, uint8_t value) {
    if(!vorn_hal_i2c_write_reg_8(handle, BQ25798_I2C_ADDRESS, reg, value, BQ25798_I2C_TIMEOUT_MS)) {
        VORN_LOG_E(TAG, "Write of 0x%02X failed", reg);
        return false;
    }
    return true;
}

static bool bq25798_write_16(VornHalI2cBusHandle* handle, uint8_t reg, uint16_t value) {
    if(!vorn_hal_i2c_write_reg_16(handle, BQ25798_I2C_ADDRESS, reg, value, BQ25798_I2C_TIMEOUT_MS)) {
        VORN_LOG_E(TAG, "Write of 0x%02X failed", reg);
        return false;
    }
    return true;
}

/* Read, keep the bits outside `clear`, add `set`, write back. */
static bool bq25798_modify(VornHalI2cBusHandle* handle, uint8_t reg, uint8_t clear, uint8_t set) {
    uint8_t value = 0;
    if(!bq25798_read(handle, reg, &value, 1)) {
        return false;
    }
    return bq25798_write_8(handle, reg, static_cast<uint8_t>((value & ~clear) | set));
}

static uint16_t bq25798_be16(const uint8_t* data) {
    return static_cast<uint16_t>((data[0] << 8) | data[1]);
}

bool bq25798_init(VornHalI2cBusHandle* handle) {
    vorn_check(handle);
    uint8_t part = 0;
    bool ret = vorn_hal_i2c_read_reg_8(
        handle, BQ25798_I2C_ADDRESS, BQ25798_REG_PART_INFORMATION, &part, BQ25798_I2C_TIMEOUT_MS
    );
    VORN_LOG_I(
        TAG,
        "ret: %u pn: %u rev: %u",
        ret ? 1u : 0u,
        static_cast<unsigned>((part & BQ25798_PART_NUMBER_MASK) >> 3),
        static_cast<unsigned>(part & BQ25798_DEVICE_REVISION_MASK)
    );
    return ret && (part & BQ25798_PART_NUMBER_MASK) == BQ25798_PART_NUMBER_CHARGER;
}

bool bq25798_reset(VornHalI2cBusHandle* handle) {
    vorn_check(handle);
    return bq25798_write_8(handle, BQ25798_REG_TERMINATION_CONTROL, BQ25798_REG_RST);
}

bool bq25798_set_cfg(VornHalI2cBusHandle* handle) {
    vorn_check(handle);
    return bq25798_modify(
               handle, BQ25798_REG_CHARGER_CONTROL_1, BQ25798_WD_RST | BQ25798_WATCHDOG_MASK, BQ25798_WD_RST
           ) &&
           bq25798_write_8(handle, BQ25798_REG_CHARGER_MASK_0, BQ25798_CHARGER_MASK_0_BOARD) &&
           bq25798_write_8(handle, BQ25798_REG_CHARGER_MASK_1, 0xFF) &&
           bq25798_write_8(handle, BQ25798_REG_CHARGER_MASK_2, 0xFF) &&
           bq25798_write_8(handle, BQ25798_REG_CHARGER_MASK_3, 0xFF) &&
           bq25798_write_8(handle, BQ25798_REG_ADC_CONTROL, BQ25798_ADC_EN) &&
           bq25798_write_8(handle, BQ25798_REG_CHARGER_CONTROL_2, 0x00) &&
           bq25798_modify(handle, BQ25798_REG_CHARGER_CONTROL_3, 0, BQ25798_PFM_FWD_DIS) &&
           bq25798_modify(
               handle, BQ25798_REG_CHARGER_CONTROL_5, BQ25798_EN_EXTILIM, BQ25798_SFET_PRESENT | BQ25798_EN_IBAT
           ) &&
           bq25798_write_8(handle, BQ25798_REG_NTC_CONTROL_0, BQ25798_NTC_CONTROL_0_BOARD) &&
           bq25798_write_8(handle, BQ25798_REG_NTC_CONTROL_1, BQ25798_NTC_CONTROL_1_BOARD) &&
           bq25798_set_input_current_limit(handle, BQ25798_CFG_INPUT_CURRENT_LIMIT_MA);
}

bool bq25798_adc_enable(VornHalI2cBusHandle* handle, bool enable) {
    vorn_check(handle);
    return bq25798_write_8(handle, BQ25798_REG_ADC_CONTROL, enable ? BQ25798_ADC_EN : 0x00);
}

bool bq25798_get_charger_status(VornHalI2cBusHandle* handle, Bq25798ChargerStatus* status) {
    vorn_check(handle);
    vorn_check(status);
    return bq25798_read(handle, BQ25798_REG_CHARGER_STATUS_0, status->reg, sizeof(status->reg));
}

bool bq25798_get_charger_fault(VornHalI2cBusHandle* handle, Bq25798ChargerFault* fault) {
    vorn_check(handle);
    vorn_check(fault);
    return bq25798_read(handle, BQ25798_REG_FAULT_STATUS_0, fault->reg, sizeof(fault->reg));
}

bool bq25798_get_charger_irq_flags(VornHalI2cBusHandle* handle, uint32_t* flags) {
    vorn_check(handle);
    vorn_check(flags);
    uint8_t data[4] = {};
    if(!bq25798_read(handle, BQ25798_REG_CHARGER_FLAG_0, data, sizeof(data))) {
        return false;
    }
    *flags = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
             static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    return true;
}

bool bq25798_get_adc_values(VornHalI2cBusHandle* handle, Bq25798AdcValues* values) {
    vorn_check(handle);
    vorn_check(values);
    /* IBUS, IBAT, VBUS; then VBAT, VSYS, TS, TDIE. */
    uint8_t input[6] = {};
    uint8_t battery[8] = {};
    if(!bq25798_read(handle, BQ25798_REG_IBUS_ADC, input, sizeof(input)) ||
       !bq25798_read(handle, BQ25798_REG_VBAT_ADC, battery, sizeof(battery))) {
        return false;
    }
    /* Input current and die temperature are two's complement as well: a
     * current flowing out reads as none, a die below 0 degrees as negative. */
    int16_t usb_i = static_cast<int16_t>(bq25798_be16(&input[0]));
    values->usb_i = usb_i < 0 ? 0 : static_cast<uint16_t>(usb_i);
    values->bat_i = static_cast<int16_t>(bq25798_be16(&input[2]));
    values->usb_v = bq25798_be16(&input[4]);
    values->bat_v = bq25798_be16(&battery[0]);
    values->sys_v = bq25798_be16(&battery[2]);
    values->temp_bat_pct = static_cast<float>(bq25798_be16(&battery[4])) * BQ25798_TS_PERCENT_PER_LSB;
    values->temp_charger =
        static_cast<float>(static_cast<int16_t>(bq25798_be16(&battery[6]))) * BQ25798_TDIE_DEGREES_PER_LSB;
    return true;
}

bool bq25798_set_input_current_limit(VornHalI2cBusHandle* handle, uint32_t current_ma) {
    vorn_check(handle);
    vorn_check(current_ma <= BQ25798_INPUT_CURRENT_LIMIT_MAX_MA);
    return bq25798_write_16(handle, BQ25798_REG_INPUT_CURRENT_LIMIT, static_cast<uint16_t>(current_ma / 10));
}

bool bq25798_set_charge_current_limit(VornHalI2cBusHandle* handle, uint32_t current_ma) {
    vorn_check(handle);
    vorn_check(current_ma <= BQ25798_CHARGE_CURRENT_LIMIT_MAX_MA);
    return bq25798_write_16(
        handle, BQ25798_REG_CHARGE_CURRENT_LIMIT, static_cast<uint16_t>((current_ma / 10) & 0x1FFu)
    );
}

bool bq25798_set_charge_voltage_limit(VornHalI2cBusHandle* handle, uint32_t voltage_mv) {
    vorn_check(handle);
    vorn_check(voltage_mv <= BQ25798_CHARGE_VOLTAGE_LIMIT_MAX_MV);
    return bq25798_write_16(
        handle, BQ25798_REG_CHARGE_VOLTAGE_LIMIT, static_cast<uint16_t>((voltage_mv / 10) & 0x7FFu)
    );
}

bool bq25798_charge_enable(VornHalI2cBusHandle* handle, bool enable) {
    vorn_check(handle);
    return bq25798_modify(handle, BQ25798_REG_CHARGER_CONTROL_0, BQ25798_EN_CHG, enable ? BQ25798_EN_CHG : 0);
}

bool bq25798_is_charge_enabled(VornHalI2cBusHandle* handle) {
    vorn_check(handle);
    uint8_t value = 0;
    if(!bq25798_read(handle, BQ25798_REG_CHARGER_CONTROL_0, &value, 1)) {
        return false;
    }
    return (value & BQ25798_EN_CHG) != 0;
}

bool bq25798_power_switch(VornHalI2cBusHandle* handle, Bq25798PowerSwitch mode) {
    vorn_check(handle);
    vorn_check(static_cast<uint32_t>(mode) <= Bq25798PowerReset);
    return bq25798_modify(
        handle,
        BQ25798_REG_CHARGER_CONTROL_2,
        BQ25798_SDRV_CTRL_MASK,
        static_cast<uint8_t>((static_cast<uint32_t>(mode) << BQ25798_SDRV_CTRL_SHIFT) | BQ25798_SDRV_DLY_NONE)
    );
}
