// The charger model: its registers, battery and charge cycle on simulated
// time, its interrupt wire and its power switch.
#include <gtest/gtest.h>

#include <kernel/kernel_host.h>

#include <cstdint>
#include <string>
#include <vector>

#include <drivers/bq25798/bq25798.h>

#include "charger_run.h"
#include <vorn/core/kernel.h>

namespace {

// The value does not fit in 7 bits, so this is the bus address already shifted left by one: 0x6B
// << 1 = 0xD6.
constexpr uint8_t kAddress = 0xD6;
// Nanoseconds in a millisecond, for comparing spans of kernel_host_time_ns().
constexpr uint64_t kMs = 1000000u;

// Starts from 0xEE so that a failed transfer which leaves the value alone still returns something
// defined. The EXPECT records the failure but lets the test go on.
uint8_t read_reg(VornHalI2cBusHandle* handle, uint8_t reg) {
    uint8_t value = 0xEE;
    EXPECT_TRUE(vorn_hal_i2c_read_reg_8(handle, kAddress, reg, &value, 50));
    return value;
}

void write_reg(VornHalI2cBusHandle* handle, uint8_t reg, uint8_t value) {
    EXPECT_TRUE(vorn_hal_i2c_write_reg_8(handle, kAddress, reg, value, 50));
}

// ---- Registers ----

TEST(Bq25798Model, MultiByteAccessGoesOnFromTheFirstRegister) {
    charger_run(Bq25798ModelOptions{}, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        // The first byte selects the register. The four after it go to 0x28, 0x29, 0x2A and 0x2B
        // in turn.
        const uint8_t masks[] = {0x28, 0x01, 0x02, 0x03, 0x04};
        EXPECT_TRUE(vorn_hal_i2c_tx(handle, kAddress, masks, sizeof(masks), 50));
        uint8_t read[4] = {};
        EXPECT_TRUE(vorn_hal_i2c_read_mem(handle, kAddress, 0x28, read, sizeof(read), 50));
        EXPECT_EQ(std::vector<uint8_t>(read, read + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
        /* A read-only register takes the write and keeps its value. */
        write_reg(handle, 0x48, 0x00);
        // 0x19 is what the register held before, so the zero just written has left no trace in it.
        EXPECT_EQ(read_reg(handle, 0x48), 0x19);
        Bq25798ModelRecord record = bq25798_model_get_record(model);
        // The burst counts as one write with four data bytes. The write to the read-only register
        // is recorded too, although it changed nothing, which makes two. This is an ASSERT because
        // the next lines index the vector.
        ASSERT_EQ(record.writes.size(), 2u);
        EXPECT_EQ(record.writes[0].reg, 0x28);
        EXPECT_EQ(record.writes[0].data, (std::vector<uint8_t>{1, 2, 3, 4}));
    });
}

TEST(Bq25798Model, RegisterResetBringsBackTheResetValues) {
    charger_run(Bq25798ModelOptions{}, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        // These two calls move registers away from their reset values first; without them the
        // checks below would pass even if the reset did nothing.
        ASSERT_TRUE(bq25798_set_cfg(handle));
        ASSERT_TRUE(bq25798_set_charge_voltage_limit(handle, 4000));
        ASSERT_TRUE(bq25798_reset(handle));
        struct Expected {
            uint8_t reg;
            uint8_t value;
        };
        // Two-register values have the high byte first: 0x01 and 0x02 together hold 0x01A4 = 420,
        // the 4200 mV charge voltage limit in steps of 10 mV.
        for(Expected e :
            {Expected{0x01, 0x01},
             Expected{0x02, 0xA4},
             Expected{0x06, 0x01},
             Expected{0x07, 0x2C},
             Expected{0x09, 0x05},
             Expected{0x0F, 0xA2},
             Expected{0x10, 0x85},
             Expected{0x11, 0x40},
             Expected{0x14, 0x16},
             Expected{0x28, 0x00},
             Expected{0x2E, 0x30}}) {
            // Peek looks into the model without a bus transfer. The cast to int makes a failure
            // print the register as a hex number and not as a character.
            EXPECT_EQ(bq25798_model_peek(model, e.reg), e.value) << std::hex << int(e.reg);
        }
    });
}

// The reset value of the watchdog (40 s) runs out without a reset of the
// timer: its status and flag, and the limits back at their reset values.
TEST(Bq25798Model, WatchdogExpiresUnlessRestarted) {
    charger_run(Bq25798ModelOptions{}, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        ASSERT_TRUE(bq25798_set_charge_current_limit(handle, 2000));
        // One second short of the 40 s period.
        vorn_delay_ms(39000);
        // 0x85 is the register's reset value, so the period stays as it was and only the restart
        // bit is added. Without this write the second wait would end at 78 s, well past expiry.
        write_reg(handle, 0x10, 0x85 | 0x08); /* timer reset */
        vorn_delay_ms(39000);
        Bq25798ChargerStatus status;
        ASSERT_TRUE(bq25798_get_charger_status(handle, &status));
        EXPECT_FALSE(status.watchdog_expired);
        // The limit set at the start is still in force, so no expiry has happened unseen in
        // between.
        EXPECT_EQ(bq25798_model_get_record(model).charge_current_limit_ma, 2000u);

        // 39 s + 2 s = 41 s since the restart, just past the period.
        vorn_delay_ms(2000);
        ASSERT_TRUE(bq25798_get_charger_status(handle, &status));
        EXPECT_TRUE(status.watchdog_expired);
        uint32_t flags = 0;
        ASSERT_TRUE(bq25798_get_charger_irq_flags(handle, &flags));
        EXPECT_EQ(flags & Bq25798ChargerIrqWatchdog, uint32_t{Bq25798ChargerIrqWatchdog});
        // Expiry has replaced the 2000 mA set above with the reset value.
        EXPECT_EQ(bq25798_model_get_record(model).charge_current_limit_ma, 1000u);

        // Compared with 0x85, the low bits go from 5 to 0, which stops the timer. The same write
        // clears the expired status, as the next read shows.
        write_reg(handle, 0x10, 0x88); /* timer reset and watchdog off */
        ASSERT_TRUE(bq25798_get_charger_status(handle, &status));
        EXPECT_FALSE(status.watchdog_expired);
        // Five full periods, so a watchdog that was still running would have expired again.
        vorn_delay_ms(200000);
        ASSERT_TRUE(bq25798_get_charger_status(handle, &status));
        EXPECT_FALSE(status.watchdog_expired);
    });
}

// ---- Battery and charge cycle ----

// From empty: pre-charge, fast charge, taper and termination, in that order
// and at sensible times for 1000 mAh at 1 A.
TEST(Bq25798Model, ChargeCycleFromEmptyToTermination) {
    Bq25798ModelOptions options;
    options.state_of_charge = 0.0;
    charger_run(options, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        ASSERT_TRUE(bq25798_reset(handle));
        ASSERT_TRUE(bq25798_set_cfg(handle));
        ASSERT_TRUE(bq25798_set_charge_current_limit(handle, 1000));
        // High enough that the input never limits the charge: even at 4.2 V, 3000 mA x 5 V / 4.2 V
        // x 0.9 - 150 mA is about 3060 mA, far above the 1000 mA charge limit.
        ASSERT_TRUE(bq25798_set_input_current_limit(handle, 3000));
        // One entry for each run of equal charge status: the status, the time it was first seen
        // and the battery current at that sample.
        struct Phase {
            uint8_t stat;
            uint64_t start_s;
            int16_t first_current;
        };
        std::vector<Phase> phases;
        int16_t last_current = 0;
        // Four hours of simulated time, sampled every 10 s. The start times are therefore only
        // exact to one sample.
        for(uint64_t s = 0; s <= 4 * 3600; s += 10) {
            Bq25798ChargerStatus status;
            Bq25798AdcValues adc;
            ASSERT_TRUE(bq25798_get_charger_status(handle, &status));
            ASSERT_TRUE(bq25798_get_adc_values(handle, &adc));
            // Only a change of status opens an entry. A phase that came back later would add a
            // fifth one, so the size check below also proves that the order is kept without a
            // return.
            if(phases.empty() || phases.back().stat != status.chg_stat) {
                phases.push_back(Phase{static_cast<uint8_t>(status.chg_stat), s, adc.bat_i});
            } else if(status.chg_stat == Bq25798ChargerStatusChargeStatTaper) {
                // The current may stay level or fall during taper, but not rise. The first taper
                // sample takes the branch above and is not compared with fast charge.
                EXPECT_LE(adc.bat_i, last_current) << s;
            }
            last_current = adc.bat_i;
            vorn_delay_ms(10000);
        }
        ASSERT_EQ(phases.size(), 4u);
        EXPECT_EQ(phases[0].stat, Bq25798ChargerStatusChargeStatPre);
        EXPECT_EQ(phases[0].first_current, 120);
        EXPECT_EQ(phases[1].stat, Bq25798ChargerStatusChargeStatFast);
        EXPECT_EQ(phases[1].first_current, 1000);
        EXPECT_EQ(phases[2].stat, Bq25798ChargerStatusChargeStatTaper);
        EXPECT_LT(phases[2].first_current, 1000);
        EXPECT_EQ(phases[3].stat, Bq25798ChargerStatusChargeStatTermination);
        EXPECT_EQ(phases[3].first_current, 0);
        /* Pre-charge to about 1 %, fast charge to about 95 %, then taper. */
        EXPECT_GT(phases[1].start_s, 60u);
        // 1 % of 1000 mAh is 10 mAh, which takes 300 s at the 120 mA of pre-charge.
        EXPECT_LT(phases[1].start_s, 600u);
        // The 94 % from 1 % to 95 % is 940 mAh, or 3384 s at 1000 mA. Added to the 300 s of
        // pre-charge this gives about 3680 s.
        EXPECT_GT(phases[2].start_s, 3000u);
        EXPECT_LT(phases[2].start_s, 3800u);
        EXPECT_GT(phases[3].start_s, phases[2].start_s + 300);
        EXPECT_GT(bq25798_model_get_battery(model).state_of_charge, 0.98);
        EXPECT_EQ(bq25798_model_get_record(model).charge_voltage_limit_mv, 4200u);
    });
}

// Termination holds until the battery falls by the recharge threshold
// (200 mV below the 4.2 V limit).
TEST(Bq25798Model, ChargesAgainBelowTheRechargeThreshold) {
    Bq25798ModelOptions options;
    // Full enough that the cycle counts as finished from the start, so no charge has to be
    // simulated first.
    options.state_of_charge = 0.999;
    charger_run(options, [](VornHalI2cBusHandle*, Bq25798Model* model) {
        EXPECT_EQ(bq25798_model_get_battery(model).charge_stat, Bq25798ChargerStatusChargeStatTermination);
        // The threshold is 4200 - 200 = 4000 mV. 4010 mV lies just above it and must not restart
        // the charge; 3990 mV below lies just under it. The curve is used backwards to turn the
        // voltage into a state of charge.
        bq25798_model_set_state_of_charge(model, bq25798_model_soc_for_ocv(4010));
        EXPECT_EQ(bq25798_model_get_battery(model).charge_stat, Bq25798ChargerStatusChargeStatTermination);
        bq25798_model_set_state_of_charge(model, bq25798_model_soc_for_ocv(3990));
        EXPECT_EQ(bq25798_model_get_battery(model).charge_stat, Bq25798ChargerStatusChargeStatFast);
    });
}

// One row of the table below: what is set, and the charge status, battery current and input-limit
// status expected from it. A positive current flows into the battery, a negative one out of it.
struct CurrentCase {
    const char* name;
    uint32_t input_limit_ma; /* 0x06 */
    uint8_t control_0;       /* 0x0F */
    bool vbus;
    bool battery;
    uint8_t stat;
    int32_t current_ma;
    bool iindpm;
};

class Bq25798CurrentTest : public testing::TestWithParam<CurrentCase> {};

// At 3.8 V open-circuit, 100 mOhm, 150 mA of load and 1 A of charge limit.
TEST_P(Bq25798CurrentTest, BatteryCurrent) {
    const CurrentCase c = GetParam();
    Bq25798ModelOptions options;
    options.vbus_present = c.vbus;
    options.battery_present = c.battery;
    charger_run(options, [&](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        ASSERT_TRUE(bq25798_set_input_current_limit(handle, c.input_limit_ma));
        // This replaces the whole register. 0xA2 is its reset value; the other cases differ by one
        // bit: 0x82 lacks 0x20 and 0xA6 adds 0x04.
        write_reg(handle, 0x0F, c.control_0);
        // The battery is read from the model itself and the input-limit status over the bus, so
        // both views of the same state are checked.
        Bq25798ModelBattery battery = bq25798_model_get_battery(model);
        EXPECT_EQ(battery.charge_stat, c.stat);
        EXPECT_EQ(battery.current_ma, c.current_ma);
        Bq25798ChargerStatus status;
        ASSERT_TRUE(bq25798_get_charger_status(handle, &status));
        EXPECT_EQ(status.iindpm, c.iindpm);
    });
}

// At 3000 mA the input could supply about 3400 mA, so the 1000 mA charge limit decides. 500 mA
// gives 592 - 150 = 442, and 100 mA gives 118 - 150 = -32. With charging disabled the input still
// carries the load and the battery rests at 0. In high impedance or without VBUS the battery
// carries all 150 mA.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    Bq25798CurrentTest,
    testing::Values(
        CurrentCase{"Fast", 3000, 0xA2, true, true, 3, 1000, false},
        /* 500 mA x 5 V / 3.8 V x 0.9 - 150 mA */
        CurrentCase{"InputLimited", 500, 0xA2, true, true, 3, 442, true},
        /* 100 mA x 5 V / 3.8 V x 0.9 - 150 mA: the battery helps out */
        CurrentCase{"Supplement", 100, 0xA2, true, true, 3, -32, true},
        CurrentCase{"Disabled", 3000, 0x82, true, true, 0, 0, false},
        CurrentCase{"HighImpedance", 3000, 0xA6, true, true, 0, -150, false},
        CurrentCase{"OnBattery", 3000, 0xA2, false, true, 0, -150, false},
        CurrentCase{"NoBattery", 3000, 0xA2, true, false, 0, 0, false}
    ),
    [](const testing::TestParamInfo<CurrentCase>& info) { return std::string(info.param.name); }
);

// The steps run on one model, so charging must also start again after the first zone has stopped
// it. Both ends of the range give charge status 0, the three zones between give 3, and the middle
// one sets no bit in status 4.
TEST(Bq25798Model, NoChargingWhenTheBatteryIsColdOrHot) {
    charger_run(Bq25798ModelOptions{}, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        struct Zone {
            double ts;
            uint8_t status_4;
            uint8_t stat;
        };
        for(Zone zone :
            {Zone{75.0, 0x08, 0}, Zone{70.0, 0x04, 3}, Zone{56.0, 0x00, 3}, Zone{45.0, 0x02, 3}, Zone{30.0, 0x01, 0}}) {
            bq25798_model_set_temperatures(model, zone.ts, 35.0);
            Bq25798ChargerStatus status;
            ASSERT_TRUE(bq25798_get_charger_status(handle, &status));
            EXPECT_EQ(status.reg[4], zone.status_4) << zone.ts;
            EXPECT_EQ(status.chg_stat, zone.stat) << zone.ts;
        }
    });
}

TEST(Bq25798Model, DischargesWithTheSystemLoad) {
    Bq25798ModelOptions options;
    options.vbus_present = false;
    options.system_load_ma = 500;
    charger_run(options, [](VornHalI2cBusHandle*, Bq25798Model* model) {
        double before = bq25798_model_get_battery(model).state_of_charge;
        // 360000 ms is a tenth of an hour, and 500 mA for that long is 50 mAh, or 0.05 of the
        // capacity.
        vorn_delay_ms(3600 * 1000 / 10); /* 50 mAh of 1000 */
        EXPECT_NEAR(bq25798_model_get_battery(model).state_of_charge, before - 0.05, 1e-6);
        EXPECT_EQ(bq25798_model_get_battery(model).current_ma, -500);
    });
}

// Outside 0 to 1 the curve holds its end values, and the inverse likewise stops at 0.0 and 1.0.
TEST(Bq25798Model, OpenCircuitVoltageCurve) {
    EXPECT_EQ(bq25798_model_ocv_mv(0.0), 2900u);
    EXPECT_EQ(bq25798_model_ocv_mv(0.6), 3800u);
    EXPECT_EQ(bq25798_model_ocv_mv(1.0), 4200u);
    EXPECT_EQ(bq25798_model_ocv_mv(-1.0), 2900u);
    EXPECT_EQ(bq25798_model_ocv_mv(2.0), 4200u);
    for(uint32_t mv = 2900; mv <= 4200; mv += 10) {
        // Going to a state of charge and back may cost 1 mV of rounding.
        EXPECT_NEAR(bq25798_model_ocv_mv(bq25798_model_soc_for_ocv(mv)), mv, 1) << mv;
        // Slightly less charge must not give a higher voltage, so the curve never falls as charge
        // rises at the points tried.
        EXPECT_LT(bq25798_model_ocv_mv(bq25798_model_soc_for_ocv(mv) - 0.001), mv + 1);
    }
    EXPECT_EQ(bq25798_model_soc_for_ocv(1000), 0.0);
    EXPECT_EQ(bq25798_model_soc_for_ocv(5000), 1.0);
}

// ---- Interrupt wire ----

struct EdgeLog {
    std::vector<uint64_t> times;
    // Static, because the GPIO callback is a function with a context pointer; the log itself
    // travels in that pointer.
    static void on_edge(void* context) {
        static_cast<EdgeLog*>(context)->times.push_back(kernel_host_time_ns());
    }
};

// A change of VBUS presence sets its flag and, unmasked, pulls the wire low
// for 256 us: a falling edge on PC6's line.
TEST(Bq25798Model, VbusChangePulsesTheInterruptWire) {
    charger_run(Bq25798ModelOptions{}, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        ASSERT_TRUE(bq25798_set_cfg(handle)); /* only VBUS unmasked */
        EdgeLog log;
        vorn_hal_gpio_init(&gpio_bq25798_irq, GpioModeInterruptFall, GpioPullNo, GpioSpeedLow);
        vorn_hal_gpio_add_int_callback(&gpio_bq25798_irq, EdgeLog::on_edge, &log);
        EXPECT_TRUE(vorn_hal_gpio_read(&gpio_bq25798_irq)); /* the board's pull-up */
        // Started after the pin is set up, so the trace holds only the changes that the pulse
        // makes.
        WireTrace trace({{charger_int_port(), charger_int_pin()}});

        uint64_t start = kernel_host_time_ns();
        // The wire falls within this call, without simulated time passing, which is why the first
        // change is expected at exactly the start time.
        bq25798_model_set_vbus(model, false, 0);
        vorn_delay_ms(1);
        std::vector<WireTrace::Change> changes = trace.of(charger_int_port(), charger_int_pin());
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_FALSE(changes[0].level);
        EXPECT_EQ(changes[0].time_ns, start);
        EXPECT_TRUE(changes[1].level);
        EXPECT_EQ(changes[1].time_ns - changes[0].time_ns, 256000u);
        // The pulse has two edges but the pin interrupts on falls only, so the log gets one entry.
        EXPECT_EQ(log.times, (std::vector<uint64_t>{start}));

        /* Masked changes set their flags without a pulse. */
        bq25798_model_set_battery_present(model, false);
        bq25798_model_set_state_of_charge(model, 0.2);
        vorn_delay_ms(1);
        EXPECT_EQ(log.times.size(), 1u);
        uint32_t flags = 0;
        // Nothing has read the flags since the pulse, so the VBUS flag is still there next to the
        // battery's.
        ASSERT_TRUE(bq25798_get_charger_irq_flags(handle, &flags));
        EXPECT_EQ(
            flags & (Bq25798ChargerIrqVbusPresent | Bq25798ChargerIrqVbatPresent),
            uint32_t{Bq25798ChargerIrqVbusPresent | Bq25798ChargerIrqVbatPresent}
        );

        // Every bit of this mask register is set, VBUS included: the flag must still appear, but
        // the edge count stays at 1.
        write_reg(handle, 0x28, 0xFF);
        bq25798_model_set_vbus(model, true, 5000);
        vorn_delay_ms(1);
        EXPECT_EQ(log.times.size(), 1u);
        ASSERT_TRUE(bq25798_get_charger_irq_flags(handle, &flags));
        EXPECT_EQ(flags & Bq25798ChargerIrqVbusPresent, uint32_t{Bq25798ChargerIrqVbusPresent});

        // Clearing bit 0 alone lets VBUS through to the wire again.
        write_reg(handle, 0x28, 0xFE);
        bq25798_model_set_vbus(model, false, 0);
        vorn_delay_ms(1);
        EXPECT_EQ(log.times.size(), 2u);
        // The first removal and this one; the masked return of VBUS in between made no pulse.
        EXPECT_EQ(bq25798_model_get_record(model).int_pulses, 2u);
        /* The same presence again is no change. */
        bq25798_model_set_vbus(model, false, 0);
        vorn_delay_ms(1);
        EXPECT_EQ(log.times.size(), 2u);
    });
}

// ---- Power switch ----

TEST(Bq25798Model, SwitchWithoutTheNoDelayBitActsTenSecondsLater) {
    charger_run(Bq25798ModelOptions{}, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        struct Hooked {
            std::vector<int> modes;
            std::vector<uint64_t> times;
        } hooked;
        // The lambda captures nothing so that it can be passed as a plain function; the results
        // reach the test through the context pointer.
        bq25798_model_set_switch_hook(
            model,
            [](void* context, Bq25798ModelSwitch mode) {
                Hooked* h = static_cast<Hooked*>(context);
                h->modes.push_back(mode);
                h->times.push_back(kernel_host_time_ns());
            },
            &hooked
        );
        // 0x40 is the register's reset value, and the 0x06 on top of it is the request for a
        // system reset.
        write_reg(handle, 0x11, 0x46);
        uint64_t written = kernel_host_time_ns();
        // 10 ms short of the ten seconds. The 20 ms that follow end at 10010 ms, so the action is
        // caught between the two.
        vorn_delay_ms(9990);
        EXPECT_TRUE(hooked.modes.empty());
        vorn_delay_ms(20);
        ASSERT_EQ(hooked.modes, (std::vector<int>{Bq25798ModelSwitchSystemReset}));
        EXPECT_NEAR(static_cast<double>(hooked.times[0] - written), 10000.0 * kMs, 1.0 * kMs);
        // The request bits clear themselves once the switch has acted.
        EXPECT_EQ(read_reg(handle, 0x11), 0x40);
        Bq25798ModelRecord record = bq25798_model_get_record(model);
        ASSERT_EQ(record.switch_requests.size(), 1u);
        EXPECT_TRUE(record.switch_requests[0].delayed);

        /* Taken back within the delay: nothing. */
        write_reg(handle, 0x11, 0x44);
        vorn_delay_ms(5000);
        write_reg(handle, 0x11, 0x40);
        // This ends 15 s after the request, well past the time at which it would have acted, and
        // the hook has still run only once.
        vorn_delay_ms(10000);
        EXPECT_EQ(hooked.modes.size(), 1u);
    });
}

// ---- Options ----

struct ParseCase {
    const char* setting;
    bool valid;
};

class Bq25798OptionsTest : public testing::TestWithParam<ParseCase> {};

TEST_P(Bq25798OptionsTest, Parses) {
    Bq25798ModelOptions options;
    std::string error;
    EXPECT_EQ(bq25798_model_options_parse(&options, GetParam().setting, &error), GetParam().valid);
    // The error text is filled exactly when the setting is refused.
    EXPECT_EQ(error.empty(), GetParam().valid) << error;
}

// The numbers sit at the edges: 0 and 100 are both accepted for soc, 101 and -1 are not. Zero is
// allowed as a load but not as a capacity. Trailing text, an empty value, an unknown key and a
// missing equals sign are all refused.
INSTANTIATE_TEST_SUITE_P(
    Settings,
    Bq25798OptionsTest,
    testing::Values(
        ParseCase{"battery=absent", true},
        ParseCase{"battery=present", true},
        ParseCase{"battery=gone", false},
        ParseCase{"battery-mv=3300", true},
        ParseCase{"battery-mv=1999", false},
        ParseCase{"battery-mv=", false},
        ParseCase{"soc=0", true},
        ParseCase{"soc=100", true},
        ParseCase{"soc=101", false},
        ParseCase{"soc=-1", false},
        ParseCase{"capacity-mah=0", false},
        ParseCase{"capacity-mah=3000", true},
        ParseCase{"resistance-mohm=50", true},
        ParseCase{"load-ma=0", true},
        ParseCase{"charger=absent", true},
        ParseCase{"charger=other-part", true},
        ParseCase{"charger=maybe", false},
        ParseCase{"vbus=0", true},
        ParseCase{"vbus=yes", false},
        ParseCase{"vbus-mv=9000", true},
        ParseCase{"vbus-mv=12x", false},
        ParseCase{"colour=blue", false},
        ParseCase{"battery", false}
    )
);

// All settings go into one object, so this also shows that a later setting leaves the earlier
// fields alone.
TEST(Bq25798Options, ValuesLandInTheirFields) {
    Bq25798ModelOptions options;
    std::string error;
    for(const char* setting :
        {"battery=absent",
         "battery-mv=3300",
         "charger=other-part",
         "vbus=0",
         "vbus-mv=9000",
         "capacity-mah=2500",
         "load-ma=80",
         "resistance-mohm=70"}) {
        ASSERT_TRUE(bq25798_model_options_parse(&options, setting, &error)) << setting;
    }
    EXPECT_FALSE(options.battery_present);
    // A battery voltage has no field of its own. It is kept as the state of charge that gives it,
    // so the check goes back through the curve.
    EXPECT_EQ(bq25798_model_ocv_mv(options.state_of_charge), 3300u);
    // The other part still answers on the bus; only its part number differs.
    EXPECT_TRUE(options.chip_present);
    EXPECT_NE(options.part_number, 3);
    EXPECT_FALSE(options.vbus_present);
    EXPECT_EQ(options.vbus_mv, 9000u);
    EXPECT_EQ(options.capacity_mah, 2500u);
    EXPECT_EQ(options.system_load_ma, 80u);
    EXPECT_EQ(options.internal_resistance_mohm, 70u);
    // Percent becomes a fraction, and this replaces the state of charge that battery-mv had set.
    ASSERT_TRUE(bq25798_model_options_parse(&options, "soc=25", &error));
    EXPECT_DOUBLE_EQ(options.state_of_charge, 0.25);
    ASSERT_TRUE(bq25798_model_options_parse(&options, "charger=absent", &error));
    EXPECT_FALSE(options.chip_present);
}

} // namespace
