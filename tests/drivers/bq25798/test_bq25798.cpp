// The charger driver against the charger model on the simulated board.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <drivers/bq25798/bq25798.h>

#include "charger_run.h"
#include "log_capture.h"

namespace {

// One register write as the driver sent it: the first register and the bytes that followed. A
// write of 16 bits is one entry with two bytes.
struct Write {
    uint8_t reg;
    std::vector<uint8_t> data;
    bool operator==(const Write& other) const {
        return reg == other.reg && data == other.data;
    }
};

// Lets GoogleTest print a failed comparison as, for example, "06: 00 32" instead of raw object
// bytes.
std::ostream& operator<<(std::ostream& out, const Write& write) {
    // Each piece is at most three characters and the terminator, so eight are enough.
    char text[8];
    snprintf(text, sizeof(text), "%02X:", write.reg);
    out << text;
    for(uint8_t byte : write.data) {
        snprintf(text, sizeof(text), " %02X", byte);
        out << text;
    }
    return out;
}

// The writes the model saw from `first` on.
std::vector<Write> writes_since(Bq25798Model* model, size_t first) {
    // Tests take write_count() first and pass it here afterwards, which leaves out the writes of
    // their own preparation.
    std::vector<Write> writes;
    Bq25798ModelRecord record = bq25798_model_get_record(model);
    for(size_t i = first; i < record.writes.size(); i++) {
        writes.push_back(Write{record.writes[i].reg, record.writes[i].data});
    }
    return writes;
}

size_t write_count(Bq25798Model* model) {
    return bq25798_model_get_record(model).writes.size();
}

// ---- Init ----

struct InitCase {
    const char* name;
    bool chip_present;
    uint8_t part_number;
    // What bq25798_init() must return for this chip.
    bool result;
    // The one line expected under the driver's tag. The comparison is with a list of exactly this
    // line, so a second one fails the test.
    const char* line;
};

class Bq25798InitTest : public testing::TestWithParam<InitCase> {};

TEST_P(Bq25798InitTest, LogsThePartAndAcceptsOnlyTheCharger) {
    const InitCase& c = GetParam();
    Bq25798ModelOptions options;
    options.chip_present = c.chip_present;
    options.part_number = c.part_number;
    charger_run(options, [&](VornHalI2cBusHandle* handle, Bq25798Model*) {
        LogCapture capture;
        capture.attach();
        EXPECT_EQ(bq25798_init(handle), c.result);
        capture.detach();
        EXPECT_EQ(log_tag_lines(capture.text(), "bq25798"), (std::vector<std::string>{c.line}));
    });
}

// Part 2 answers on the bus, so ret is 1, yet the init must still refuse it. For the absent chip
// the log shows part 0 although the model was given 3, because nothing could be read.
INSTANTIATE_TEST_SUITE_P(
    Parts,
    Bq25798InitTest,
    testing::Values(
        InitCase{"Charger", true, 3, true, "I ret: 1 pn: 3 rev: 1"},
        InitCase{"OtherPart", true, 2, false, "I ret: 1 pn: 2 rev: 1"},
        InitCase{"Absent", false, 3, false, "I ret: 0 pn: 0 rev: 0"}
    ),
    [](const testing::TestParamInfo<InitCase>& info) { return std::string(info.param.name); }
);

// ---- Set-up ----

TEST(Bq25798, ResetWritesTheRegisterResetBit) {
    charger_run(Bq25798ModelOptions{}, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        // Moves the limit away from its reset value of 1000 mA, so that its return after the reset
        // proves something.
        ASSERT_TRUE(bq25798_set_charge_current_limit(handle, 2000));
        size_t first = write_count(model);
        EXPECT_TRUE(bq25798_reset(handle));
        // The register is written as plain 0x40 and not read first: merged with its reset value
        // 0x05 it would have been 0x45.
        EXPECT_EQ(writes_since(model, first), (std::vector<Write>{{0x09, {0x40}}}));
        /* Back to the reset values. */
        EXPECT_EQ(bq25798_model_get_record(model).charge_current_limit_ma, 1000u);
        // The reset bit does not stay set; the register reads its reset value again.
        EXPECT_EQ(bq25798_model_peek(model, 0x09), 0x05);
    });
}

TEST(Bq25798, SetCfgWritesTheBoardsConfigurationInOrder) {
    charger_run(Bq25798ModelOptions{}, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        // The set-up changes some registers by reading them first, so the bytes expected below
        // hold only from the reset values.
        ASSERT_TRUE(bq25798_reset(handle));
        size_t first = write_count(model);
        EXPECT_TRUE(bq25798_set_cfg(handle));
        /* From the reset values 0x85 (0x10), 0x00 (0x12) and 0x16 (0x14). */
        EXPECT_EQ(
            writes_since(model, first),
            (std::vector<Write>{
                {0x10, {0x88}},
                {0x28, {0xFE}},
                {0x29, {0xFF}},
                {0x2A, {0xFF}},
                {0x2B, {0xFF}},
                {0x2E, {0x80}},
                {0x11, {0x00}},
                {0x12, {0x10}},
                {0x14, {0xB4}},
                {0x17, {0x72}},
                {0x18, {0x34}},
                {0x06, {0x00, 0x32}},
            })
        );
        /* The watchdog is off and its reset bit reads 0. */
        EXPECT_EQ(bq25798_model_peek(model, 0x10), 0x80);
        // The last write, 0x0032, is 50 steps of 10 mA.
        EXPECT_EQ(bq25798_model_get_record(model).input_current_limit_ma, 500u);
    });
}

TEST(Bq25798, SetCfgKeepsTheBitsItDoesNotOwn) {
    charger_run(Bq25798ModelOptions{}, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        // These writes go past the driver and fill the three registers with bits that the set-up
        // must keep. 0xF7 keeps its upper half and gets 8 in the lower, and bit 3 then reads 0,
        // which leaves 0xF0.
        ASSERT_TRUE(vorn_hal_i2c_write_reg_8(handle, 0xD6, 0x10, 0xF7, 50));
        ASSERT_TRUE(vorn_hal_i2c_write_reg_8(handle, 0xD6, 0x12, 0x4F, 50));
        ASSERT_TRUE(vorn_hal_i2c_write_reg_8(handle, 0xD6, 0x14, 0x5F, 50));
        ASSERT_TRUE(bq25798_set_cfg(handle));
        EXPECT_EQ(bq25798_model_peek(model, 0x10), 0xF0);
        // Only bit 4 is added to the 0x4F written above.
        EXPECT_EQ(bq25798_model_peek(model, 0x12), 0x5F);
        // Bits 7 and 5 are set and bit 1 is cleared: 0x5F becomes 0xFD, just as 0x16 becomes 0xB4
        // from the reset values.
        EXPECT_EQ(bq25798_model_peek(model, 0x14), 0xFD);
    });
}

TEST(Bq25798, OperationsFailWhenTheChargerDoesNotAnswer) {
    Bq25798ModelOptions options;
    // The model stays on the board but does not answer, so each call fails at its first access.
    // One log line per call, in call order, also shows that the set-up stops there and does not
    // try its later registers.
    options.chip_present = false;
    charger_run(options, [](VornHalI2cBusHandle* handle, Bq25798Model*) {
        LogCapture capture;
        capture.attach();
        Bq25798ChargerStatus status;
        Bq25798AdcValues adc;
        uint32_t flags = 0;
        EXPECT_FALSE(bq25798_reset(handle));
        EXPECT_FALSE(bq25798_set_cfg(handle));
        EXPECT_FALSE(bq25798_get_charger_status(handle, &status));
        EXPECT_FALSE(bq25798_get_adc_values(handle, &adc));
        EXPECT_FALSE(bq25798_get_charger_irq_flags(handle, &flags));
        EXPECT_FALSE(bq25798_set_input_current_limit(handle, 500));
        EXPECT_FALSE(bq25798_charge_enable(handle, true));
        // A failed read gives the same false as a disabled charger, so a caller cannot tell the
        // two apart from the result; only the log differs.
        EXPECT_FALSE(bq25798_is_charge_enabled(handle));
        EXPECT_FALSE(bq25798_power_switch(handle, Bq25798PowerIdle));
        capture.detach();
        EXPECT_EQ(
            log_tag_lines(capture.text(), "bq25798"),
            (std::vector<std::string>{
                "E Write of 0x09 failed",
                "E Read of 0x10 failed",
                "E Read of 0x1B failed",
                "E Read of 0x31 failed",
                "E Read of 0x22 failed",
                "E Write of 0x06 failed",
                "E Read of 0x0F failed",
                "E Read of 0x0F failed",
                "E Read of 0x11 failed",
            })
        );
    });
}

// ---- Limits ----

enum class Limit { Input, ChargeCurrent, ChargeVoltage };

// Turns the limit into the matching driver call, so that the range tests and the crash tests can
// share one body for all three limits.
bool set_limit(VornHalI2cBusHandle* handle, Limit limit, uint32_t value) {
    switch(limit) {
    case Limit::Input:
        return bq25798_set_input_current_limit(handle, value);
    case Limit::ChargeCurrent:
        return bq25798_set_charge_current_limit(handle, value);
    case Limit::ChargeVoltage:
        return bq25798_set_charge_voltage_limit(handle, value);
    }
    // Reached only with a value outside the enum, since each named limit returns above.
    return false;
}

struct LimitCase {
    Limit limit;
    // In mA for the two currents and in mV for the voltage.
    uint32_t value;
    uint8_t reg;
    std::vector<uint8_t> bytes;
};

class Bq25798LimitTest : public testing::TestWithParam<LimitCase> {};

TEST_P(Bq25798LimitTest, WritesTheRegisterMostSignificantByteFirst) {
    const LimitCase& c = GetParam();
    charger_run(Bq25798ModelOptions{}, [&](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        size_t first = write_count(model);
        EXPECT_TRUE(set_limit(handle, c.limit, c.value));
        // The whole list is compared, so a limit must go out as one write of two bytes and not as
        // two single writes.
        EXPECT_EQ(writes_since(model, first), (std::vector<Write>{{c.reg, c.bytes}}));
    });
}

// All three registers count in steps of 10: 3300 / 10 = 330 = 0x014A. 1239 gives 123 = 0x7B, so
// the remainder is cut off and not rounded. 3300, 5000 and 4200 are the highest values accepted;
// the crash tests below use one more.
INSTANTIATE_TEST_SUITE_P(
    Values,
    Bq25798LimitTest,
    testing::Values(
        LimitCase{Limit::Input, 0, 0x06, {0x00, 0x00}},
        LimitCase{Limit::Input, 500, 0x06, {0x00, 0x32}},
        LimitCase{Limit::Input, 1239, 0x06, {0x00, 0x7B}},
        LimitCase{Limit::Input, 3300, 0x06, {0x01, 0x4A}},
        LimitCase{Limit::ChargeCurrent, 1500, 0x03, {0x00, 0x96}},
        LimitCase{Limit::ChargeCurrent, 5000, 0x03, {0x01, 0xF4}},
        LimitCase{Limit::ChargeVoltage, 3600, 0x01, {0x01, 0x68}},
        LimitCase{Limit::ChargeVoltage, 4200, 0x01, {0x01, 0xA4}}
    )
);

struct AboveRangeCase {
    Limit limit;
    uint32_t value;
};

class Bq25798LimitDeathTest : public testing::TestWithParam<AboveRangeCase> {};

TEST_P(Bq25798LimitDeathTest, AboveTheRangeCrashes) {
    // Copied from the parameter before the child process runs the lambda that uses it.
    const AboveRangeCase c = GetParam();
    EXPECT_EXIT(
        board_run_logged([&] {
            vorn_hal_i2c_init_early();
            vorn_hal_i2c_acquire(&vorn_hal_i2c_handle_1);
            set_limit(&vorn_hal_i2c_handle_1, c.limit, c.value);
        }),
        testing::ExitedWithCode(2),
        "vorn_check failed"
    );
}

// Each value is one above the highest accepted, and would give the same register value as that one
// after the division by 10. Only a check on the value before scaling can catch it.
INSTANTIATE_TEST_SUITE_P(
    Values,
    Bq25798LimitDeathTest,
    testing::Values(
        AboveRangeCase{Limit::Input, 3301},
        AboveRangeCase{Limit::ChargeCurrent, 5001},
        AboveRangeCase{Limit::ChargeVoltage, 4201}
    )
);

// The mode takes two bits of register 0x11, so 4 would spill into the bit above them. The driver
// must stop instead of writing it.
TEST(Bq25798DeathTest, PowerSwitchAboveResetCrashes) {
    EXPECT_EXIT(
        board_run_logged([] {
            vorn_hal_i2c_init_early();
            vorn_hal_i2c_acquire(&vorn_hal_i2c_handle_1);
            bq25798_power_switch(&vorn_hal_i2c_handle_1, static_cast<Bq25798PowerSwitch>(4));
        }),
        testing::ExitedWithCode(2),
        "vorn_check failed"
    );
}

// ---- Charge enable and power switch ----

TEST(Bq25798, ChargeEnableTouchesOnlyItsBit) {
    charger_run(Bq25798ModelOptions{}, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        // Charging is on from the reset values, which makes disabling it the first real change.
        EXPECT_TRUE(bq25798_is_charge_enabled(handle));
        size_t first = write_count(model);
        EXPECT_TRUE(bq25798_charge_enable(handle, false));
        EXPECT_FALSE(bq25798_is_charge_enabled(handle));
        EXPECT_TRUE(bq25798_charge_enable(handle, true));
        EXPECT_TRUE(bq25798_is_charge_enabled(handle));
        // Only bit 5 differs between 0x82 and 0xA2. The list has two entries although the state
        // was read in between, so asking for it writes nothing.
        EXPECT_EQ(writes_since(model, first), (std::vector<Write>{{0x0F, {0x82}}, {0x0F, {0xA2}}}));
    });
}

// A power mode, the byte it must put in register 0x11 and the switch action the model should
// report for it.
struct SwitchCase {
    Bq25798PowerSwitch mode;
    uint8_t value; /* 0x11 from its reset value 0x40 */
    int hooked;    /* the model's switch, 0 for none */
};

class Bq25798SwitchTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(Bq25798SwitchTest, SetsTheModeWithoutDelay) {
    const SwitchCase c = GetParam();
    charger_run(Bq25798ModelOptions{}, [&](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        std::vector<int> hooked;
        // The hook is a plain function with a context pointer, so the lambda captures nothing and
        // gets the vector through the context.
        bq25798_model_set_switch_hook(
            model,
            [](void* context, Bq25798ModelSwitch mode) {
                static_cast<std::vector<int>*>(context)->push_back(static_cast<int>(mode));
            },
            &hooked
        );
        size_t first = write_count(model);
        EXPECT_TRUE(bq25798_power_switch(handle, c.mode));
        EXPECT_EQ(writes_since(model, first), (std::vector<Write>{{0x11, {c.value}}}));
        // Idle must not reach the hook at all, so its expected list is empty.
        EXPECT_EQ(hooked, c.hooked ? std::vector<int>{c.hooked} : std::vector<int>{});
        Bq25798ModelRecord record = bq25798_model_get_record(model);
        // An assertion that stops the test here, because the next check reads element 0.
        ASSERT_EQ(record.switch_requests.size(), c.hooked ? 1u : 0u);
        if(c.hooked) {
            EXPECT_FALSE(record.switch_requests[0].delayed);
        }
    });
}

// The mode sits in bits 2 and 1 beside a set bit 0, over the kept 0x40. Ship mode is 2, so 0x40 +
// (2 << 1) + 1 = 0x45.
INSTANTIATE_TEST_SUITE_P(
    Modes,
    Bq25798SwitchTest,
    testing::Values(
        SwitchCase{Bq25798PowerIdle, 0x41, 0},
        SwitchCase{Bq25798PowerShutdown, 0x43, Bq25798ModelSwitchShutdown},
        SwitchCase{Bq25798PowerOff, 0x45, Bq25798ModelSwitchShip},
        SwitchCase{Bq25798PowerReset, 0x47, Bq25798ModelSwitchSystemReset}
    )
);

// ---- Status, faults, flags ----

TEST(Bq25798, StatusFieldsFollowTheCharger) {
    charger_run(Bq25798ModelOptions{}, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        Bq25798ChargerStatus status;
        // With the default options the model has an adapter and a battery, and is fast charging.
        ASSERT_TRUE(bq25798_get_charger_status(handle, &status));
        EXPECT_TRUE(status.vbus_present);
        EXPECT_TRUE(status.power_good);
        EXPECT_TRUE(status.vbat_present_stat);
        EXPECT_EQ(status.chg_stat, Bq25798ChargerStatusChargeStatFast);
        EXPECT_EQ(status.vbus_stat, Bq25798ChargerStatusVbusStatUnknownAdapter);
        EXPECT_EQ(status.ico_stat, Bq25798ChargerStatusIcoStatDisabled);
        // The raw bytes in the status are registers 0x1B to 0x1F, in that order.
        for(int i = 0; i < 5; i++) {
            EXPECT_EQ(status.reg[i], bq25798_model_peek(model, static_cast<uint8_t>(0x1B + i))) << i;
        }

        // Both sources are taken away and the same status variable is read again, so a field that
        // the driver does not refresh would keep its old value and fail.
        bq25798_model_set_vbus(model, false, 0);
        bq25798_model_set_battery_present(model, false);
        ASSERT_TRUE(bq25798_get_charger_status(handle, &status));
        EXPECT_FALSE(status.vbus_present);
        EXPECT_FALSE(status.power_good);
        EXPECT_FALSE(status.vbat_present_stat);
        EXPECT_EQ(status.chg_stat, Bq25798ChargerStatusChargeStatNot);
        EXPECT_EQ(status.vbus_stat, Bq25798ChargerStatusVbusStatNoInput);
    });
}

TEST(Bq25798, FaultFieldsAreTheTwoRegisters) {
    charger_run(Bq25798ModelOptions{}, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        // Two bits in each register: 0x41 is bits 6 and 0, 0x84 is bits 7 and 2. Four of the named
        // fields below must be set, while ibat_reg and vsys_ovp, whose bits are clear, must not
        // be.
        bq25798_model_set_faults(model, 0x41, 0x84);
        Bq25798ChargerFault fault;
        ASSERT_TRUE(bq25798_get_charger_fault(handle, &fault));
        EXPECT_EQ(fault.reg[0], 0x41);
        EXPECT_EQ(fault.reg[1], 0x84);
        EXPECT_TRUE(fault.vac1_ovp);
        EXPECT_TRUE(fault.vbus_ovp);
        EXPECT_FALSE(fault.ibat_reg);
        EXPECT_TRUE(fault.thermal_shutdown);
        EXPECT_TRUE(fault.vsys_short);
        EXPECT_FALSE(fault.vsys_ovp);
    });
}

// Flags from all four registers in one word, cleared by the read.
TEST(Bq25798, IrqFlagsAssembleTheFourRegistersAndClearOnRead) {
    charger_run(Bq25798ModelOptions{}, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        // Starts as all ones, so that the 0 checked below has to come from the driver.
        uint32_t flags = 0xFFFFFFFF;
        ASSERT_TRUE(bq25798_get_charger_irq_flags(handle, &flags));
        EXPECT_EQ(flags, 0u);

        bq25798_model_set_vbus(model, false, 0); /* 0x22: VBUS, AC1, power good; 0x23: VBUS and charge status */
        // Continuous conversion is stopped first, so that the done flag comes from the one-shot
        // started next.
        ASSERT_TRUE(bq25798_adc_enable(handle, false));
        ASSERT_TRUE(vorn_hal_i2c_write_reg_8(handle, 0xD6, 0x2E, 0xC0, 50)); /* one-shot: 0x24 ADC done */
        bq25798_model_set_temperatures(model, 80.0, 35.0);                   /* 0x25: cold */
        ASSERT_TRUE(bq25798_get_charger_irq_flags(handle, &flags));
        EXPECT_EQ(
            flags,
            uint32_t{
                Bq25798ChargerIrqVbusPresent | Bq25798ChargerIrqAc1Present | Bq25798ChargerIrqPowerGood |
                Bq25798ChargerIrqVbusStatus | Bq25798ChargerIrqChargeStatus | Bq25798ChargerIrqAdcDone |
                Bq25798ChargerIrqThermalCold}
        );
        // The same value as a number fixes the byte order: 0x22 is the lowest byte with 0x0B, then
        // 0x23 with 0x90, 0x24 with 0x20, and 0x25 the highest with 0x08.
        EXPECT_EQ(flags, 0x0820900Bu);
        // Nothing happened since the last read, so a flag still set here would mean that reading
        // did not clear it.
        ASSERT_TRUE(bq25798_get_charger_irq_flags(handle, &flags));
        EXPECT_EQ(flags, 0u);
    });
}

// ---- ADC ----

TEST(Bq25798, AdcValuesWhileCharging) {
    Bq25798ModelOptions options;
    options.state_of_charge = 0.5; /* 3760 mV open-circuit */
    charger_run(options, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        ASSERT_TRUE(bq25798_reset(handle));
        // Switches the ADC on as well, by writing 0x80 to register 0x2E, so no separate enable is
        // needed before the readings.
        ASSERT_TRUE(bq25798_set_cfg(handle));
        ASSERT_TRUE(bq25798_set_charge_current_limit(handle, 500));
        // The set-up leaves an input limit of 500 mA, but the load and the charge together need
        // about 650 * 3810 / 4500 = 550 mA. Without the higher limit the charge current could not
        // be expected to reach 500 mA.
        ASSERT_TRUE(bq25798_set_input_current_limit(handle, 3000));
        Bq25798AdcValues adc;
        ASSERT_TRUE(bq25798_get_adc_values(handle, &adc));
        Bq25798ModelBattery battery = bq25798_model_get_battery(model);
        EXPECT_EQ(adc.bat_i, 500);
        EXPECT_EQ(battery.current_ma, 500);
        // The driver's reading is held against the model's own battery state first, and then
        // against the value worked out by hand.
        EXPECT_EQ(adc.bat_v, battery.voltage_mv);
        EXPECT_NEAR(adc.bat_v, 3760 + 50, 2); /* 500 mA through 100 mOhm */
        EXPECT_EQ(adc.usb_v, 5000u);
        EXPECT_EQ(adc.sys_v, adc.bat_v);
        /* 150 mA of system load and 500 mA of charge, from 5 V at 90 %. */
        EXPECT_NEAR(adc.usb_i, (150.0 + 500.0) * adc.bat_v / (5000 * 0.9), 2);
    });
}

// Discharge current is signed (the set-up enables its measurement).
TEST(Bq25798, AdcBatteryCurrentIsNegativeOnBattery) {
    charger_run(Bq25798ModelOptions{}, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        // Without an adapter the battery alone carries the system load of 150 mA.
        bq25798_model_set_vbus(model, false, 0);
        ASSERT_TRUE(bq25798_adc_enable(handle, true));
        Bq25798AdcValues adc;
        ASSERT_TRUE(bq25798_get_adc_values(handle, &adc));
        EXPECT_EQ(adc.bat_i, 0); /* no discharge measurement before the set-up */
        ASSERT_TRUE(bq25798_set_cfg(handle));
        ASSERT_TRUE(bq25798_get_adc_values(handle, &adc));
        // The same load as before the set-up, now measured. The sign shows the direction: negative
        // is out of the battery.
        EXPECT_EQ(adc.bat_i, -150);
        EXPECT_EQ(adc.usb_v, 0u);
        EXPECT_EQ(adc.usb_i, 0u);
        // 150 mA through 100 mOhm takes 15 mV off the open-circuit voltage of 3800 mV.
        EXPECT_NEAR(adc.bat_v, 3800 - 15, 2);
    });
}

// What the model is given, thermistor percentage and die temperature, and what the driver must
// read back after both have passed through the ADC's steps.
struct TemperatureCase {
    double ts_percent;
    double die_c;
    float expect_ts;
    float expect_die;
};

class Bq25798TemperatureTest : public testing::TestWithParam<TemperatureCase> {};

// Thermistor in steps of 0.0976563 %, die temperature in signed half degrees.
TEST_P(Bq25798TemperatureTest, Scales) {
    const TemperatureCase c = GetParam();
    charger_run(Bq25798ModelOptions{}, [&](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        bq25798_model_set_temperatures(model, c.ts_percent, c.die_c);
        // Switched on after the temperatures are set, so that the conversion sees the new values.
        ASSERT_TRUE(bq25798_adc_enable(handle, true));
        Bq25798AdcValues adc;
        ASSERT_TRUE(bq25798_get_adc_values(handle, &adc));
        EXPECT_FLOAT_EQ(adc.temp_bat_pct, c.expect_ts);
        EXPECT_FLOAT_EQ(adc.temp_charger, c.expect_die);
    });
}

// 56.0 % is 573.4 steps and reads as 573, or about 55.96 %. 99.9 % is 1022.98 steps and reads as
// 1023, so the model takes the nearest step. The negative die temperatures fail if the driver
// drops the sign: -12.5 degrees is -25 half degrees.
INSTANTIATE_TEST_SUITE_P(
    Readings,
    Bq25798TemperatureTest,
    testing::Values(
        TemperatureCase{50.0, 35.0, 512 * 0.0976563f, 35.0f},
        TemperatureCase{0.0, 0.0, 0.0f, 0.0f},
        TemperatureCase{99.9, 150.0, 1023 * 0.0976563f, 150.0f},
        TemperatureCase{56.0, 27.5, 573 * 0.0976563f, 27.5f},
        TemperatureCase{56.0, -12.5, 573 * 0.0976563f, -12.5f},
        TemperatureCase{56.0, -40.0, 573 * 0.0976563f, -40.0f}
    )
);

// The ADC off keeps its last readings.
TEST(Bq25798, AdcDisabledHoldsTheLastConversion) {
    charger_run(Bq25798ModelOptions{}, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        ASSERT_TRUE(bq25798_adc_enable(handle, true));
        Bq25798AdcValues before;
        ASSERT_TRUE(bq25798_get_adc_values(handle, &before));
        // From here on readings still succeed, but return the values of the last conversion.
        ASSERT_TRUE(bq25798_adc_enable(handle, false));
        // Changes the input from 5 V to 9 V while the ADC is off. The driver must still report the
        // old voltage, and the new one only after the ADC is enabled again.
        bq25798_model_set_vbus(model, true, 9000);
        Bq25798AdcValues after;
        ASSERT_TRUE(bq25798_get_adc_values(handle, &after));
        EXPECT_EQ(after.usb_v, before.usb_v);
        ASSERT_TRUE(bq25798_adc_enable(handle, true));
        ASSERT_TRUE(bq25798_get_adc_values(handle, &after));
        EXPECT_EQ(after.usb_v, 9000u);
    });
}

} // namespace
