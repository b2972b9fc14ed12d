// The battery's state machine, the filtered charge and voltage, and the
// charge limit.
#include <gtest/gtest.h>

#include <cmath>

#include "power_service_harness.h"
#include "sim_power.h"

namespace {

using power_test::Options;
using power_test::Service;

// A battery well charged and on its own: the estimate stays above every
// charge the tests set, so a set charge does not move while discharging.
Options discharging_options() {
    Options options;
    options.charger.vbus_present = false;
    options.charger.state_of_charge = 0.95;
    options.level = VornLogLevelDebug;
    return options;
}

struct StateCase {
    const char* name;
    PowerBatteryState from;
    float charge;
    bool charging;
    PowerBatteryState to;
};

class PowerBatteryStateTest : public testing::TestWithParam<StateCase> {};

// One tick with the charge at the case's value, from the case's state: the
// old state's Stop event, then the new one's Start event, and the debug
// line; nothing when the state stays.
TEST_P(PowerBatteryStateTest, OneTickMovesAsTheTableSays) {
    const StateCase& c = GetParam();
    Options options = discharging_options();
    if(c.charging) {
        options.charger.vbus_present = true;
        options.charger.state_of_charge = 0.3;
    }
    power_test::run(options, [&](Service& service) {
        service.ticks(1);
        ASSERT_EQ(service.power->info.is_charging, c.charging);
        service.power->battery_state = c.from;
        service.power->charge_last = c.charge;
        service.clear();
        service.ticks(1);
        EXPECT_EQ(service.power->battery_state, c.to);
        std::vector<uint8_t> expected;
        if(c.to != c.from) {
            static const uint8_t start[] = {
                PowerEventBatteryNormalStart, PowerEventBatteryLowStart, PowerEventBatteryCriticalStart};
            expected = {static_cast<uint8_t>(start[c.from] + 1), start[c.to]};
            EXPECT_TRUE(service.has_log(
                'D',
                "Power",
                std::string("Battery state transition: ") + power_battery_state_name(c.from) + " -> " +
                    power_battery_state_name(c.to)
            )) << power_test::timeline_text(service);
        }
        EXPECT_EQ(service.battery_state_events(), expected) << power_test::timeline_text(service);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table,
    PowerBatteryStateTest,
    testing::Values(
        StateCase{"NormalAt12StaysNormal", PowerBatteryStateNormal, 12, false, PowerBatteryStateNormal},
        StateCase{"NormalAt11GoesLow", PowerBatteryStateNormal, 11, false, PowerBatteryStateLow},
        StateCase{"NormalAt2GoesLow", PowerBatteryStateNormal, 2, false, PowerBatteryStateLow},
        StateCase{"NormalAt1GoesCritical", PowerBatteryStateNormal, 1, false, PowerBatteryStateCritical},
        StateCase{"LowAt18StaysLow", PowerBatteryStateLow, 18, false, PowerBatteryStateLow},
        StateCase{"LowAt19GoesNormal", PowerBatteryStateLow, 19, false, PowerBatteryStateNormal},
        StateCase{"LowAt2StaysLow", PowerBatteryStateLow, 2, false, PowerBatteryStateLow},
        StateCase{"LowAt1GoesCritical", PowerBatteryStateLow, 1, false, PowerBatteryStateCritical},
        StateCase{"CriticalAt8StaysCritical", PowerBatteryStateCritical, 8, false, PowerBatteryStateCritical},
        StateCase{"CriticalAt9GoesLow", PowerBatteryStateCritical, 9, false, PowerBatteryStateLow},
        StateCase{"CriticalAt10GoesLow", PowerBatteryStateCritical, 10, false, PowerBatteryStateLow},
        StateCase{"CriticalAt18GoesLow", PowerBatteryStateCritical, 18, false, PowerBatteryStateLow},
        StateCase{"CriticalAt19GoesNormal", PowerBatteryStateCritical, 19, false, PowerBatteryStateNormal},
        StateCase{"ChargingLowGoesNormal", PowerBatteryStateLow, 5, true, PowerBatteryStateNormal},
        StateCase{"ChargingCriticalGoesNormal", PowerBatteryStateCritical, 1, true, PowerBatteryStateNormal},
        StateCase{"ChargingNormalStaysNormal", PowerBatteryStateNormal, 1, true, PowerBatteryStateNormal}
    ),
    [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); }
);

// The whole way down and up again in one run: Normal at 11 % to Low, at 1 %
// to Critical, at 10 % back to Low, at 19 % to Normal.
TEST(PowerBatteryState, DownAndUpPublishesEachStopBeforeItsStart) {
    power_test::run(discharging_options(), [](Service& service) {
        service.ticks(1);
        service.clear();
        for(float charge : {11.0f, 1.0f, 10.0f, 19.0f}) {
            service.power->charge_last = charge;
            service.ticks(1);
        }
        EXPECT_EQ(
            service.battery_state_events(),
            (std::vector<uint8_t>{
                PowerEventBatteryNormalStop,
                PowerEventBatteryLowStart,
                PowerEventBatteryLowStop,
                PowerEventBatteryCriticalStart,
                PowerEventBatteryCriticalStop,
                PowerEventBatteryLowStart,
                PowerEventBatteryLowStop,
                PowerEventBatteryNormalStart,
            })
        ) << power_test::timeline_text(service);
    });
}

// The displayed charges published while the test runs.
std::vector<int> published_charges(const Service& service) {
    std::vector<int> charges;
    for(const std::string& entry : service.timeline()) {
        int type;
        int charge;
        if(std::sscanf(entry.c_str(), "event %d charge=%d", &type, &charge) == 2 &&
           type == PowerEventChargeAmountUpdate) {
            charges.push_back(charge);
        }
    }
    return charges;
}

// The battery's state of charge jumps both ways; the displayed charge only
// follows downwards while discharging and only upwards while charging.
TEST(PowerCharge, FollowsTheEstimateOnlyInTheCurrentsDirection) {
    Options options;
    options.charger.vbus_present = false;
    options.charger.state_of_charge = 0.5;
    power_test::run(options, [](Service& service) {
        service.ticks(1);
        const uint8_t start = service.power->info.charge;
        EXPECT_GT(start, 30);
        EXPECT_LT(start, 70);

        service.clear();
        bq25798_model_set_state_of_charge(service.charger(), 0.95);
        service.ticks(5);
        EXPECT_EQ(service.power->info.charge, start);
        EXPECT_TRUE(published_charges(service).empty());

        // The filtered voltage takes some seconds to come down.
        bq25798_model_set_state_of_charge(service.charger(), 0.1);
        service.ticks(15);
        std::vector<int> down = published_charges(service);
        ASSERT_FALSE(down.empty());
        EXPECT_LT(down.front(), start);
        EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend())) << testing::PrintToString(down);

        // Plugged in: the battery charges.
        sim_power_set_vbus(true, 5000);
        service.ticks(1);
        ASSERT_TRUE(service.power->info.is_charging);
        const uint8_t plugged = service.power->info.charge;
        service.clear();
        bq25798_model_set_state_of_charge(service.charger(), 0.02);
        service.ticks(5);
        EXPECT_EQ(service.power->info.charge, plugged);
        EXPECT_TRUE(published_charges(service).empty());

        bq25798_model_set_state_of_charge(service.charger(), 0.9);
        service.ticks(15);
        std::vector<int> up = published_charges(service);
        ASSERT_FALSE(up.empty());
        EXPECT_GT(up.front(), plugged);
        EXPECT_TRUE(std::is_sorted(up.begin(), up.end())) << testing::PrintToString(up);
    });
}

// The first reading is taken as it is; later ones are filtered 9:1.
TEST(PowerCharge, FirstBatteryVoltageIsTakenUnfiltered) {
    Options options;
    options.charger.vbus_present = false;
    options.charger.state_of_charge = 0.3;
    power_test::run(options, [](Service& service) {
        EXPECT_EQ(service.power->info.voltage_battery, 0.0f);
        service.ticks(1);
        const float first = service.power->info.voltage_battery;
        const float terminals = static_cast<float>(bq25798_model_get_battery(service.charger()).voltage_mv);
        EXPECT_NEAR(first, terminals, 2.0f);

        bq25798_model_set_state_of_charge(service.charger(), 0.9);
        const float reading = static_cast<float>(bq25798_model_get_battery(service.charger()).voltage_mv);
        ASSERT_GT(reading - first, 200.0f);
        service.ticks(1);
        EXPECT_NEAR(service.power->info.voltage_battery, 0.9f * first + 0.1f * reading, 2.0f);
    });
}

// Plugged in with a low battery: the estimate stays below the charges the
// tests set, so a set charge does not move while charging.
Options charging_options() {
    Options options;
    options.charger.state_of_charge = 0.3;
    options.level = VornLogLevelDebug;
    return options;
}

bool charging_enabled_in_charger(const Service& service) {
    return service.charger_register(0x0F) & 0x20;
}

// Indices of the timeline entries equal to `text`.
std::vector<size_t> entries(const Service& service, const std::string& text) {
    std::vector<size_t> found;
    for(size_t i = 0; i < service.timeline().size(); i++) {
        if(service.timeline()[i] == text) {
            found.push_back(i);
        }
    }
    return found;
}

// With a limit of 80 %: charging stops when the charge reaches 80 %, and
// resumes the first time the falling charge is at 70 % or below.
TEST(PowerChargeLimit, StopsAtTheLimitAndResumesTenPointsBelow) {
    power_test::run(charging_options(), [](Service& service) {
        service.ticks(1);
        ASSERT_TRUE(service.power->info.is_charging);
        power_set_charge_limit(service.power, 80);
        service.power->charge_last = 79.0f;
        service.ticks(1);
        EXPECT_TRUE(charging_enabled_in_charger(service));
        EXPECT_TRUE(entries(service, "D Power: Charge limit exceeded").empty());

        service.clear();
        service.power->charge_last = 80.0f;
        service.ticks(1);
        EXPECT_FALSE(charging_enabled_in_charger(service));
        EXPECT_EQ(
            service.timeline().size() >= 3
                ? std::vector<std::string>(service.timeline().begin(), service.timeline().begin() + 3)
                : service.timeline(),
            (std::vector<std::string>{
                "event 9 charge=80", "D Power: Charge limit exceeded", "D Power: Charger enable: false"})
        ) << power_test::timeline_text(service);

        // Not charging any more, the charge falls towards the estimate.
        service.clear();
        for(int i = 0; i < 30 && !charging_enabled_in_charger(service); i++) {
            service.ticks(1);
        }
        ASSERT_TRUE(charging_enabled_in_charger(service)) << power_test::timeline_text(service);
        std::vector<size_t> resumed = entries(service, "D Power: Discharge limit exceeded");
        ASSERT_EQ(resumed.size(), 1u) << power_test::timeline_text(service);
        EXPECT_EQ(service.timeline()[resumed[0] + 1], "D Power: Charger enable: true");
        std::vector<int> charges = published_charges(service);
        ASSERT_FALSE(charges.empty());
        EXPECT_LE(charges.back(), 70);
        for(size_t i = 0; i + 1 < charges.size(); i++) {
            EXPECT_GT(charges[i], 70) << testing::PrintToString(charges);
        }
        EXPECT_TRUE(entries(service, "D Power: Charge limit exceeded").empty());
        service.ticks(1);
        EXPECT_TRUE(service.power->info.is_charging);
    });
}

// Lifting the limit while it holds charging off turns charging on again.
TEST(PowerChargeLimit, LiftingTheLimitResumesCharging) {
    power_test::run(charging_options(), [](Service& service) {
        service.ticks(1);
        power_set_charge_limit(service.power, 80);
        service.power->charge_last = 85.0f;
        service.ticks(1);
        ASSERT_FALSE(charging_enabled_in_charger(service));
        power_set_charge_limit(service.power, 100);
        EXPECT_TRUE(charging_enabled_in_charger(service));
        service.ticks(1);
        EXPECT_TRUE(service.power->info.is_charging);
        EXPECT_EQ(service.power->info.charge_level_limit, 100u);
    });
}

// A limit set below the charge stops charging at once; one of 100 or below
// 11 does nothing.
TEST(PowerChargeLimit, ANewLimitActsAtOnceAndTheNoLimitValuesDoNothing) {
    power_test::run(charging_options(), [](Service& service) {
        service.ticks(1);
        service.power->charge_last = 50.0f;
        service.ticks(1);
        for(uint32_t none : {100u, 10u, 0u}) {
            power_set_charge_limit(service.power, none);
            EXPECT_TRUE(charging_enabled_in_charger(service)) << none;
        }
        power_set_charge_limit(service.power, 40);
        EXPECT_FALSE(charging_enabled_in_charger(service));
        EXPECT_TRUE(service.has_log('D', "Power", "Charge limit exceeded"));
    });
}

// Below the resume point every change of the charge switches charging on
// again, whatever a client chose before.
TEST(PowerChargeLimit, BelowTheResumePointChargingComesBack) {
    power_test::run(charging_options(), [](Service& service) {
        service.ticks(1);
        power_set_charge_limit(service.power, 80);
        power_charge_enable(service.power, false);
        ASSERT_FALSE(charging_enabled_in_charger(service));
        service.clear();
        service.power->charge_last = 60.0f;
        service.ticks(1);
        EXPECT_TRUE(charging_enabled_in_charger(service));
        EXPECT_EQ(entries(service, "D Power: Discharge limit exceeded").size(), 1u)
            << power_test::timeline_text(service);
    });
}

TEST(PowerChargeLimitDeathTest, AboveOneHundredCrashes) {
    EXPECT_EXIT(
        power_test::run(charging_options(), [](Service& service) { power_set_charge_limit(service.power, 101); }),
        testing::ExitedWithCode(2),
        ""
    );
}

} // namespace
