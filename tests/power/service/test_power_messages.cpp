// The client messages: information, charging, the calibration file, and
// switching off and rebooting.
#include <gtest/gtest.h>

#include <cstdio>

#include <vorn_hal_resources.h>

#include "log_capture.h"
#include "power_service_harness.h"
#include "sim_gpio.h"
#include <sim/gpio_wires.h>

namespace {

using power_test::Options;
using power_test::Service;

// Compares the service's copy of the measurements with the charger model's own battery state, two
// ticks after the start.
TEST(PowerMessages, GetInfoCopiesTheLatestMeasurements) {
    power_test::run(Options{}, [](Service& service) {
        service.ticks(2);
        PowerInfo info;
        power_get_info(service.power, &info);
        Bq25798ModelBattery battery = bq25798_model_get_battery(service.charger());
        EXPECT_TRUE(info.is_charging);
        EXPECT_FALSE(info.is_full_charged);
        EXPECT_TRUE(info.charge_enabled);
        EXPECT_GT(info.charge, 30);
        EXPECT_LT(info.charge, 90);
        EXPECT_GT(info.current_battery, 0);
        EXPECT_NEAR(info.current_battery, battery.current_ma, 20);
        // The second reading enters the filter with a tenth of its weight: 3800 mV and then 3810
        // mV show as 3801 mV, which is why the value may trail the model a little.
        EXPECT_NEAR(info.voltage_battery, battery.voltage_mv, 20.0f);
        EXPECT_NEAR(info.voltage_usb, 5000.0f, 50.0f);
        EXPECT_NEAR(info.temperature_charger, 35.0f, 0.5f);
        EXPECT_NEAR(info.temperature_battery, 56.0f, 0.1f);
        // Compared with the service's own field, not a constant, so the test does not fix which
        // input limit was chosen.
        EXPECT_EQ(info.charge_ilim_usb, service.power->input_current_limit);
        EXPECT_EQ(info.charge_ilim_battery, 1500u);
        EXPECT_EQ(info.charge_level_limit, 100u);
        EXPECT_TRUE(info.debug.charger_status.vbus_present);
        EXPECT_TRUE(info.debug.charger_status.vbat_present_stat);
    });
}

TEST(PowerMessages, ChargeEnableSwitchesTheCharger) {
    Options options;
    // The "Charger enable" lines are debug lines, which the default Info level would leave out.
    options.level = VornLogLevelDebug;
    power_test::run(options, [](Service& service) {
        service.ticks(1);
        power_charge_enable(service.power, false);
        // Read with no tick in between, so the call itself has to have switched the charger. The
        // info fields below are read only after another tick.
        EXPECT_FALSE(service.charger_register(0x0F) & 0x20);
        EXPECT_TRUE(service.has_log('D', "Power", "Charger enable: false"));
        service.ticks(1);
        PowerInfo info;
        power_get_info(service.power, &info);
        EXPECT_FALSE(info.charge_enabled);
        EXPECT_FALSE(info.is_charging);

        power_charge_enable(service.power, true);
        EXPECT_TRUE(service.charger_register(0x0F) & 0x20);
        EXPECT_TRUE(service.has_log('D', "Power", "Charger enable: true"));
        service.ticks(1);
        power_get_info(service.power, &info);
        EXPECT_TRUE(info.is_charging);
    });
}

TEST(PowerMessages, SetChargeCurrentWritesTheLimit) {
    power_test::run(Options{}, [](Service& service) {
        power_set_charge_current(service.power, 800);
        // The charger has the new limit as soon as the call returns; the info is checked after the
        // next tick.
        EXPECT_EQ(bq25798_model_get_record(service.charger()).charge_current_limit_ma, 800u);
        service.ticks(1);
        PowerInfo info;
        power_get_info(service.power, &info);
        EXPECT_EQ(info.charge_ilim_battery, 800u);
    });
}

// 5001 mA is one step above the charger's 5000 mA maximum. The crash ends a child process with
// code 2, and the empty pattern accepts whatever it printed.
TEST(PowerMessagesDeathTest, AChargeCurrentAboveTheChargersRangeCrashes) {
    EXPECT_EXIT(
        power_test::run(Options{}, [](Service& service) { power_set_charge_current(service.power, 5001); }),
        testing::ExitedWithCode(2),
        ""
    );
}

// Each call needs its own EXPECT_EXIT, because the first crash ends the child process it runs in.
TEST(PowerMessagesDeathTest, NullResultsCrash) {
    EXPECT_EXIT(
        power_test::run(Options{}, [](Service& service) { power_get_info(service.power, nullptr); }),
        testing::ExitedWithCode(2),
        ""
    );
    EXPECT_EXIT(
        power_test::run(Options{}, [](Service& service) { power_load_bat_cal(service.power, nullptr); }),
        testing::ExitedWithCode(2),
        ""
    );
}

// The charge a tick shows with the built-in table, a factory file, and
// files loaded later.
struct CalCase {
    const char* name;
    bool factory;        // a factory file that reads 100 %
    const char* later;   // then power_load_bat_cal with this path, or none
    int expected_charge; // -1: the built-in table's (neither 0 nor 100)
    const char* error;   // an expected "PowerSoc" error line, or none
};

class PowerLoadBatCalTest : public testing::TestWithParam<CalCase> {};

// The displayed charge tells which calibration is in force: the factory file's curve at 1000 mV
// reads 100 %, the later file's at 6000 mV reads 0 %, and the built-in table gives something in
// between.
TEST_P(PowerLoadBatCalTest, TheFirstTickUsesTheCalibrationInForce) {
    const CalCase& c = GetParam();
    Options options;
    if(c.factory) {
        // Has to be on the disk before the boot, as the service loads this path during its
        // start-up.
        options.files.push_back({POWER_BAT_CAL_PATH, power_test::flat_calibration(1000)});
    }
    // Present in every case but in force only once a case loads it, so its mere presence must not
    // change the charge.
    options.files.push_back({"/ext/empty.bat_cal", power_test::flat_calibration(6000)});
    power_test::run(options, [&](Service& service) {
        // Tells that the load was attempted, not that it worked: it is true in the case without a
        // factory file as well.
        EXPECT_TRUE(service.power->tried_to_load_storage_cal);
        if(c.later) {
            power_load_bat_cal(service.power, c.later);
            // Its answer comes after the load queued before it, so the tick below already uses the
            // new calibration.
            power_is_battery_ready(service.power);
        }
        service.ticks(1);
        if(c.expected_charge < 0) {
            EXPECT_GT(service.power->info.charge, 0);
            EXPECT_LT(service.power->info.charge, 100);
        } else {
            EXPECT_EQ(service.power->info.charge, c.expected_charge);
        }
        if(c.error) {
            EXPECT_TRUE(service.has_log('E', "PowerSoc", c.error)) << power_test::timeline_text(service);
        }
        // Only the built-in table lies in flash, and a negative expected charge marks exactly the
        // cases that should still use it.
        EXPECT_EQ(service.power->bat_cal->is_in_flash, c.expected_charge < 0);
    });
}

// A load that fails leaves the calibration before it in force: with a factory file and a missing
// later one, the charge stays at 100 %.
INSTANTIATE_TEST_SUITE_P(
    Files,
    PowerLoadBatCalTest,
    testing::Values(
        CalCase{
            "NoFactoryFile", false, nullptr, -1, "Failed to open file: /bkp/recovery/resources/power/factory.bat_cal"},
        CalCase{"FactoryFile", true, nullptr, 100, nullptr},
        CalCase{"LoadedLater", false, "/ext/empty.bat_cal", 0, nullptr},
        CalCase{"LoadedLaterReplacesTheFactorys", true, "/ext/empty.bat_cal", 0, nullptr},
        CalCase{
            "MissingFileKeepsTheFactorys",
            true,
            "/ext/missing.bat_cal",
            100,
            "Failed to open file: /ext/missing.bat_cal"}
    ),
    [](const testing::TestParamInfo<CalCase>& info) { return std::string(info.param.name); }
);

// ---- Switching off and rebooting ----

void print_shutdown(const void* message, void* context) {
    (void)context;
    if(static_cast<const PowerEvent*>(message)->type == PowerEventShutdown) {
        // Printed rather than recorded: in a death test the child's memory is lost, and only its
        // stderr and exit code reach the parent.
        std::fputs("shutdown\n", stderr);
    }
}

void print_917_reset(void* context, uint8_t port, uint8_t pin, bool level, uint64_t time_ns) {
    (void)context;
    (void)port;
    (void)pin;
    (void)time_ns;
    std::fputs(level ? "917 reset high\n" : "917 reset low\n", stderr);
}

void print_917_strap(void* context, uint8_t port, uint8_t pin, bool level, uint64_t time_ns) {
    (void)context;
    (void)port;
    (void)pin;
    (void)time_ns;
    std::fputs(level ? "917 strap high\n" : "917 strap low\n", stderr);
}

// Runs `action` with the shutdown event and the co-processor's reset and
// boot-strap lines printed on stderr as they happen, then prints "returned".
void run_printing(const Options& options, const std::function<void(Service&)>& action) {
    power_test::run(options, [&](Service& service) {
        // Neither line is driven from the device's side, only pulled up, so a line the service
        // releases goes back to high.
        gpio_wire_set_device(
            sim_gpio_get_port(&gpio_917_rst), sim_gpio_get_pin(&gpio_917_rst), GpioWireDriveNone, GpioWirePullUp
        );
        gpio_wire_set_device(
            sim_gpio_get_port(&gpio_917_swo), sim_gpio_get_pin(&gpio_917_swo), GpioWireDriveNone, GpioWirePullUp
        );
        // Watched only after the pull-ups are in place, so an edge these cause is not printed.
        gpio_wire_watch(sim_gpio_get_port(&gpio_917_rst), sim_gpio_get_pin(&gpio_917_rst), print_917_reset, nullptr);
        gpio_wire_watch(sim_gpio_get_port(&gpio_917_swo), sim_gpio_get_pin(&gpio_917_swo), print_917_strap, nullptr);
        VornPubSubSubscription* subscription =
            vorn_pubsub_subscribe(power_get_pubsub(service.power), print_shutdown, nullptr);
        service.ticks(1);
        action(service);
        // Proof that the action came back. The patterns of the modes that leave the run end before
        // this line, so printing it there fails the test.
        std::fputs("returned\n", stderr);
        vorn_pubsub_unsubscribe(power_get_pubsub(service.power), subscription);
        // CoProcessorModesReturn calls this function twice in one process; a watch left behind
        // could print the second run's edges twice.
        gpio_wire_unwatch(sim_gpio_get_port(&gpio_917_rst), sim_gpio_get_pin(&gpio_917_rst), print_917_reset, nullptr);
        gpio_wire_unwatch(sim_gpio_get_port(&gpio_917_swo), sim_gpio_get_pin(&gpio_917_swo), print_917_strap, nullptr);
    });
}

struct RebootCase {
    const char* name;
    PowerRebootMode mode;
    // In these tests a device reset ends the process with 0, a jump to the bootloader or switching
    // off with 1, and a crash with 2.
    int exit_code;
    const char* stderr_pattern; // what stderr ends with
};

// Each mode runs in a child process, since a successful reboot never gets back to the test.
class PowerRebootDeathTest : public testing::TestWithParam<RebootCase> {};

// The modes that leave the run: the shutdown event first, then what each
// mode resets; nothing after it.
TEST_P(PowerRebootDeathTest, PublishesShutdownThenResets) {
    const RebootCase& c = GetParam();
    EXPECT_EXIT(
        run_printing(Options{}, [&](Service& service) { power_reboot(service.power, c.mode); }),
        testing::ExitedWithCode(c.exit_code),
        c.stderr_pattern
    );
}

// Normal also pulses the co-processor's reset line before the device resets, while NormalU5 leaves
// it alone. The patterns are anchored at both ends, so an additional line before or after the
// expected ones fails the match.
INSTANTIATE_TEST_SUITE_P(
    Modes,
    PowerRebootDeathTest,
    testing::Values(
        // The charger's system power reset resets the device.
        RebootCase{"Hardware", PowerRebootHardware, 0, "^shutdown\n$"},
        RebootCase{"Normal", PowerRebootNormal, 0, "^shutdown\n917 reset low\n917 reset high\n$"},
        RebootCase{"NormalU5", PowerRebootNormalU5, 0, "^shutdown\n$"},
        RebootCase{
            "DfuU5",
            PowerRebootDfuU5,
            1,
            "^shutdown\nupdater_sim: the device jumped to the system bootloader at 0x0bf90000\n$"}
    ),
    [](const testing::TestParamInfo<RebootCase>& info) { return std::string(info.param.name); }
);

// The co-processor's restarts return and the service goes on; only the one
// into its bootloader publishes the shutdown event.
TEST(PowerReboot, CoProcessorModesReturn) {
    // These modes return, so stderr is captured in the test's own process and no child is needed.
    testing::internal::CaptureStderr();
    run_printing(Options{}, [](Service& service) {
        power_reboot(service.power, PowerRebootNormal917);
        // An answer after the restart shows that the service still handles its messages.
        EXPECT_TRUE(power_is_battery_ready(service.power));
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "917 reset low\n917 reset high\nreturned\n");

    testing::internal::CaptureStderr();
    run_printing(Options{}, [](Service& service) {
        power_reboot(service.power, PowerRebootDfu917);
        EXPECT_TRUE(power_is_battery_ready(service.power));
    });
    // The strap goes low before the reset and high again only after the reset is released, so it
    // is low at the moment the co-processor starts. That is how the bootloader is selected.
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "shutdown\n917 strap low\n917 reset low\n917 reset high\n917 strap high\nreturned\n"
    );
}

// A hardware reset that does not happen (no charger to do it) stops the
// system after 100 ms.
TEST(PowerRebootDeathTest, HardwareResetWithoutTheChargerCrashes) {
    Options options;
    // With no chip on the bus, the request for a system power reset has nothing to act on, and the
    // service runs on into its timeout.
    options.charger.chip_present = false;
    EXPECT_EXIT(
        run_printing(
            options,
            [](Service& service) {
                // The crash text has to reach stderr for the parent to match it. The pattern is
                // not anchored, since other output comes before that text.
                log_to_stderr_visible();
                power_reboot(service.power, PowerRebootHardware);
            }
        ),
        testing::ExitedWithCode(2),
        "Should never happen"
    );
}

// The exact match also shows that switching off moves neither the reset nor the strap line of the
// co-processor.
TEST(PowerOffDeathTest, PublishesShutdownThenSwitchesTheChargerOff) {
    EXPECT_EXIT(
        run_printing(Options{}, [](Service& service) { power_off(service.power); }),
        testing::ExitedWithCode(1),
        "^shutdown\nupdater_sim: the device switched itself off\n$"
    );
}

} // namespace
