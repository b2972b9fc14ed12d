// The charger on the simulated board: attached by the first init phase with
// its options, and its power switch ending or resetting the run.
#include <gtest/gtest.h>

#include <string>

#include <drivers/bq25798/bq25798.h>

#include "charger_run.h"
#include "program_run.h"
#include "sim_power.h"
#include <vorn/core/kernel.h>
#include <vorn/vorn.h>

namespace {

// Runs `body` with the charger attached as the first init phase does and
// the bus acquired.
void with_board_charger(
    const Bq25798ModelOptions& options, const std::function<void(VornHalI2cBusHandle*, Bq25798Model*)>& body
) {
    sim_power_set_options(options);
    board_run([&] {
        sim_power_power_on();
        vorn_hal_i2c_init_early();
        vorn_hal_i2c_acquire(&vorn_hal_i2c_handle_1);
        body(&vorn_hal_i2c_handle_1, sim_power_get_model());
        vorn_hal_i2c_release(&vorn_hal_i2c_handle_1);
    });
    sim_power_detach();
    sim_power_set_options(Bq25798ModelOptions{});
}

TEST(SimPower, TheFirstInitPhaseAttachesTheCharger) {
    kernel_init();
    vorn_init();
    sim_power_detach();
    vorn_hal_init_early();
    EXPECT_NE(sim_power_get_model(), nullptr);
    sim_power_detach();
}

// By default the device is plugged in with a battery at about 3.8 V.
TEST(SimPower, DefaultIsAChargerWithABatteryAndVbus) {
    with_board_charger(Bq25798ModelOptions{}, [](VornHalI2cBusHandle* handle, Bq25798Model* model) {
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(bq25798_init(handle));
        ASSERT_TRUE(bq25798_adc_enable(handle, true));
        Bq25798ChargerStatus status;
        Bq25798AdcValues adc;
        ASSERT_TRUE(bq25798_get_charger_status(handle, &status));
        ASSERT_TRUE(bq25798_get_adc_values(handle, &adc));
        EXPECT_TRUE(status.vbus_present);
        EXPECT_TRUE(status.vbat_present_stat);
        EXPECT_EQ(adc.usb_v, 5000u);
        EXPECT_EQ(bq25798_model_get_battery(model).ocv_mv, 3800u);
        /* The pull-up holds the interrupt wire high. */
        EXPECT_TRUE(gpio_wire_get_level(charger_int_port(), charger_int_pin()));
    });
}

TEST(SimPower, OptionsReachTheModel) {
    Bq25798ModelOptions options;
    options.chip_present = false;
    with_board_charger(options, [](VornHalI2cBusHandle* handle, Bq25798Model*) { EXPECT_FALSE(bq25798_init(handle)); });
    options = Bq25798ModelOptions{};
    options.battery_present = false;
    options.vbus_present = false;
    with_board_charger(options, [](VornHalI2cBusHandle* handle, Bq25798Model*) {
        Bq25798ChargerStatus status;
        ASSERT_TRUE(bq25798_get_charger_status(handle, &status));
        EXPECT_FALSE(status.vbus_present);
        EXPECT_FALSE(status.vbat_present_stat);
        /* VBUS through the board's entry. */
        sim_power_set_vbus(true, 9000);
        ASSERT_TRUE(bq25798_adc_enable(handle, true));
        Bq25798AdcValues adc;
        ASSERT_TRUE(bq25798_get_adc_values(handle, &adc));
        EXPECT_EQ(adc.usb_v, 9000u);
    });
}

TEST(SimPower, SetVbusBeforePowerOnIsTheStartState) {
    sim_power_detach();
    sim_power_set_vbus(false, 0);
    EXPECT_FALSE(sim_power_get_options().vbus_present);
    sim_power_set_options(Bq25798ModelOptions{});
}

struct SwitchExitCase {
    Bq25798PowerSwitch mode;
    int status;
    const char* stderr_pattern;
};

class SimPowerSwitchDeathTest : public testing::TestWithParam<SwitchExitCase> {};

// Off and shutdown end the run as a power-off; the system power reset as a
// reset of the device.
TEST_P(SimPowerSwitchDeathTest, EndsTheRun) {
    const SwitchExitCase c = GetParam();
    EXPECT_EXIT(
        with_board_charger(
            Bq25798ModelOptions{},
            [&](VornHalI2cBusHandle* handle, Bq25798Model*) {
                bq25798_power_switch(handle, c.mode);
                fputs("still running\n", stderr);
            }
        ),
        testing::ExitedWithCode(c.status),
        c.stderr_pattern
    );
}

INSTANTIATE_TEST_SUITE_P(
    Modes,
    SimPowerSwitchDeathTest,
    testing::Values(
        SwitchExitCase{Bq25798PowerOff, 1, "updater_sim: the device switched itself off"},
        SwitchExitCase{Bq25798PowerShutdown, 1, "updater_sim: the device switched itself off"},
        SwitchExitCase{Bq25798PowerReset, 0, ""}
    )
);

// The command line's charger settings.
// What updater_sim writes, both streams.
int run_updater_sim(const std::vector<std::string>& arguments, std::string* output) {
    ProgramRun run = run_program(UPDATER_SIM_PATH, arguments);
    *output = run.out + run.err;
    return run.exit_code;
}

TEST(UpdaterSimPowerOpt, HelpListsItAndBadSettingsAreUsageErrors) {
    std::string output;
    EXPECT_EQ(run_updater_sim({"--help"}, &output), 0);
    EXPECT_NE(output.find("--power-opt KEY=VALUE"), std::string::npos);
    EXPECT_NE(output.find("battery=present|absent"), std::string::npos);
    EXPECT_EQ(run_updater_sim({"--power-opt", "soc=150"}, &output), 64);
    EXPECT_NE(output.find("updater_sim: invalid soc '150'"), std::string::npos) << output;
    EXPECT_EQ(run_updater_sim({"--power-opt=colour=blue"}, &output), 64);
    EXPECT_NE(output.find("unknown charger option 'colour' (battery, battery-mv, soc,"), std::string::npos) << output;
}

} // namespace
