// Start-up with and without a charger, battery presence, the charger's
// interrupt and USB presence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <vorn_hal_i2c_config.h>

#include "power_service_harness.h"
#include "sim_power.h"

namespace {

using power_test::LogLine;
using power_test::Options;
using power_test::Service;

// Puts the level letter in front of each text, so one comparison covers severity, wording and
// order: level 'E' with "Charger is absent" becomes "E Charger is absent".
std::vector<std::string> texts(const std::vector<LogLine>& lines) {
    std::vector<std::string> found;
    for(const LogLine& line : lines) {
        found.push_back(std::string(1, line.level) + " " + line.text);
    }
    return found;
}

// The whole list is compared, so an extra, missing or reordered "Power" line at start-up fails
// this test, not just a changed one.
TEST(PowerStart, WithTheChargerSetsItUpAndReportsTheBattery) {
    power_test::run(Options{}, [](Service& service) {
        EXPECT_EQ(
            texts(service.log_lines("Power")),
            (std::vector<std::string>{
                "I Configuring interrupt source",
                "I Initializing charger",
                "I Charger is ready",
                "I Battery is present",
                "I Running event loop",
            })
        ) << power_test::timeline_text(service);
        // The driver logs under its own tag, which is why this line is not in the "Power" list
        // above.
        EXPECT_TRUE(service.has_log('I', "bq25798", "ret: 1 pn: 3 rev: 1")) << power_test::timeline_text(service);
        EXPECT_TRUE(service.power->state.charger_alive);
        EXPECT_TRUE(power_is_battery_ready(service.power));
        EXPECT_TRUE(power_is_usb_connected(service.power));

        // The set-up the service asked for: its charge current and voltage
        // limits, the driver's input current limit, VBUS its only
        // interrupt.
        Bq25798ModelRecord record = bq25798_model_get_record(service.charger());
        EXPECT_EQ(record.charge_current_limit_ma, 1500u);
        EXPECT_EQ(record.charge_voltage_limit_mv, 4200u);
        EXPECT_EQ(record.input_current_limit_ma, 500u);
        // 0xFE leaves only bit 0 clear. A set bit masks its interrupt, so VBUS is the one source
        // left able to pull the line; the test of the missed change relies on this by setting that
        // last bit.
        EXPECT_EQ(service.charger_register(0x28), 0xFE);
    });
}

// An absent charger is one error line, not a stop: the battery is then reported as not present and
// the event loop still starts.
TEST(PowerStart, WithoutTheChargerGoesOnAndAnswers) {
    Options options;
    options.charger.chip_present = false;
    power_test::run(options, [](Service& service) {
        std::vector<std::string> lines = texts(service.log_lines("Power"));
        EXPECT_EQ(
            lines,
            (std::vector<std::string>{
                "I Configuring interrupt source",
                "I Initializing charger",
                "E Charger is absent",
                "I Battery is not present",
                "I Running event loop",
            })
        ) << power_test::timeline_text(service);
        EXPECT_FALSE(service.power->state.charger_alive);

        // Seconds pass without a reading (none would work) and the service
        // answers.
        service.clear();
        // The log was cleared first, so the start-up error does not count. Any line from the
        // service or the driver in these three ticks would mean that a tick still tries to reach
        // the missing chip.
        service.ticks(3);
        EXPECT_TRUE(service.log_lines("Power").empty()) << power_test::timeline_text(service);
        EXPECT_TRUE(service.log_lines("bq25798").empty()) << power_test::timeline_text(service);
        EXPECT_FALSE(power_is_battery_ready(service.power));
        EXPECT_FALSE(power_is_usb_connected(service.power));
        PowerInfo info;
        power_get_info(service.power, &info);
        // No reading can have been taken, so the voltage is exactly zero rather than close to it,
        // and a plain float comparison is enough.
        EXPECT_EQ(info.voltage_battery, 0.0f);
        EXPECT_FALSE(service.power->state.pd_initialized);
    });
}

// The battery comes and goes while the service runs: one event and one line
// per change, seen by the next tick.
TEST(PowerStart, BatteryPresenceChangesArePublished) {
    power_test::run(Options{}, [](Service& service) {
        // The first tick and the clear put the start-up events and lines out of the way, so that
        // what is collected below comes from the two changes alone.
        service.ticks(1);
        service.clear();
        bq25798_model_set_battery_present(service.charger(), false);
        service.ticks(1);
        EXPECT_FALSE(power_is_battery_ready(service.power));
        // A second tick with the battery still absent: publishing on each tick instead of on each
        // change would add a second event and line here.
        service.ticks(1);
        bq25798_model_set_battery_present(service.charger(), true);
        service.ticks(1);
        EXPECT_TRUE(power_is_battery_ready(service.power));

        std::vector<uint8_t> presence;
        // Other event types may come in between, so only the two presence types are kept, in their
        // order of arrival.
        for(uint8_t type : service.events()) {
            if(type == PowerEventBatteryPresent || type == PowerEventBatteryNotPresent) {
                presence.push_back(type);
            }
        }
        EXPECT_EQ(presence, (std::vector<uint8_t>{PowerEventBatteryNotPresent, PowerEventBatteryPresent}));
        std::vector<std::string> lines;
        for(const LogLine& line : service.log_lines("Power")) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            if(line.text.rfind("Battery", 0) == 0) {
                lines.push_back(line.text);
            }
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"Battery is not present", "Battery is ready"}))
            << power_test::timeline_text(service);
    });
}

// The log and the events are not cleared here, so a presence event published once and then taken
// back would still be found by the loop at the end.
TEST(PowerStart, WithoutABatteryReportsItAbsent) {
    Options options;
    options.charger.battery_present = false;
    power_test::run(options, [](Service& service) {
        EXPECT_TRUE(service.has_log('I', "Power", "Battery is not present"));
        EXPECT_FALSE(power_is_battery_ready(service.power));
        service.ticks(2);
        EXPECT_FALSE(power_is_battery_ready(service.power));
        for(uint8_t type : service.events()) {
            EXPECT_NE(type, PowerEventBatteryPresent);
        }
    });
}

// The debug lines of one interrupt: the word, then one line per set flag.
std::vector<std::string> expected_flag_lines(uint32_t flags) {
    // Bit number and text, in ascending bit order because the result is compared in order. Bits
    // 11, 13, 23 and 29 to 31 have no entry and add no line. The leading tab is what
    // interrupt_groups uses to recognise a flag line.
    static const std::pair<int, const char*> names[] = {
        {0, "\tVbus present"},
        {1, "\tAC1 present"},
        {2, "\tAC2 present"},
        {3, "\tPower good"},
        {4, "\tPoor source"},
        {5, "\tWatchdog"},
        {6, "\tVindpm Votg"},
        {7, "\tIindpm Iotg"},
        {8, "\tBC1.2 done"},
        {9, "\tVbat present"},
        {10, "\tThermal regulation"},
        {12, "\tVbus status"},
        {14, "\tICO status"},
        {15, "\tCharge status"},
        {16, "\tTop off timer"},
        {17, "\tPre charge timer"},
        {18, "\tTrickle charge timer"},
        {19, "\tFast charge timer"},
        {20, "\tVsys min regulation"},
        {21, "\tADC done"},
        {22, "\tDP DM done"},
        {24, "\tThermal shutdown"},
        {25, "\tThermal warm"},
        {26, "\tThermal cool"},
        {27, "\tThermal cold"},
        {28, "\tVbat OTG low"},
    };
    // The text takes 25 characters and the word eight digits, so 34 bytes with the terminator fit
    // easily. The zero padding matters: flags 1 must read 00000001.
    char word[64];
    std::snprintf(word, sizeof(word), "Charger Interrupt flags: %08X", flags);
    std::vector<std::string> lines{word};
    for(const auto& [bit, name] : names) {
        // For example, 0x1001 has bits 0 and 12 set and gives the word, then "Vbus present", then
        // "Vbus status".
        if(flags & (1u << bit)) {
            lines.push_back(name);
        }
    }
    return lines;
}

// The interrupt's lines as logged, split into groups that each start with
// the flags word; the word's value alongside.
std::vector<std::pair<uint32_t, std::vector<std::string>>> interrupt_groups(const Service& service) {
    std::vector<std::pair<uint32_t, std::vector<std::string>>> groups;
    for(const LogLine& line : service.log_lines("Power")) {
        // Lines of other levels logged between the flag lines are passed over and do not end a
        // group.
        if(line.level != 'D') {
            continue;
        }
        unsigned flags;
        // A result of 1 means that the fixed text matched and a number was read, so this line
        // opens a new group.
        if(std::sscanf(line.text.c_str(), "Charger Interrupt flags: %8X", &flags) == 1) {
            groups.push_back({flags, {line.text}});
        } else if(!groups.empty() && !line.text.empty() && line.text[0] == '\t') {
            // Reached only when a group exists, since back() on an empty vector is undefined; a
            // tab line before the first word is dropped.
            groups.back().second.push_back(line.text);
        }
    }
    return groups;
}

// Unplugging and plugging the USB input: the charger's interrupt line tells
// the service, which logs the flags, publishes the change and sets the
// input current limit again when VBUS is back.
TEST(PowerInterrupt, VbusChangesArePublishedWithTheFlagLines) {
    Options options;
    // The flags word and its lines are logged at debug level, and interrupt_groups looks at
    // nothing else.
    options.level = VornLogLevelDebug;
    power_test::run(options, [](Service& service) {
        service.ticks(1);
        service.clear();
        sim_power_set_vbus(false, 0);
        // A short wait instead of ticks(), so the change has to arrive through the interrupt and
        // not through the periodic check.
        service.wait_ms(10);
        EXPECT_FALSE(power_is_usb_connected(service.power)) << power_test::timeline_text(service);
        std::vector<uint8_t> events = service.events();
        // Events add up from the clear above, so the count is 1 after unplugging and 2 after
        // plugging in again.
        EXPECT_EQ(std::count(events.begin(), events.end(), PowerEventUsbConnectionStateUpdate), 1);

        // Marks where the record of writes ends now; only writes from this index on can be the
        // answer to VBUS coming back.
        size_t writes_before = bq25798_model_get_record(service.charger()).writes.size();
        sim_power_set_vbus(true, 5000);
        service.wait_ms(10);
        EXPECT_TRUE(power_is_usb_connected(service.power));
        events = service.events();
        EXPECT_EQ(std::count(events.begin(), events.end(), PowerEventUsbConnectionStateUpdate), 2);

        auto groups = interrupt_groups(service);
        ASSERT_EQ(groups.size(), 2u) << power_test::timeline_text(service);
        for(const auto& [flags, lines] : groups) {
            // Only bit 0 is required. The charger may raise other flags with it, so the expected
            // lines are built from the logged word and not from a fixed list.
            EXPECT_TRUE(flags & 1u) << std::hex << flags;
            EXPECT_EQ(lines, expected_flag_lines(flags)) << power_test::timeline_text(service);
        }

        // Back on VBUS: the input current limit written again (register 0x06)
        // and the ADC turned on (0x2E).
        Bq25798ModelRecord record = bq25798_model_get_record(service.charger());
        bool limit_written = false;
        bool adc_written = false;
        for(size_t i = writes_before; i < record.writes.size(); i++) {
            limit_written = limit_written || record.writes[i].reg == 0x06;
            // The whole data vector is compared, so the write must be exactly one byte, 0x80.
            adc_written =
                adc_written || (record.writes[i].reg == 0x2E && record.writes[i].data == std::vector<uint8_t>{0x80});
        }
        EXPECT_TRUE(limit_written);
        EXPECT_TRUE(adc_written);
        // Compared with the limit the service holds, not with a number, so the check stands
        // whatever limit is in force.
        EXPECT_EQ(record.input_current_limit_ma, service.power->input_current_limit);
    });
}

// A VBUS change the interrupt did not report (its interrupt masked in the
// charger) is published by the next tick, once.
TEST(PowerInterrupt, TheTickPublishesAChangeTheInterruptMissed) {
    Options options;
    options.level = VornLogLevelDebug;
    power_test::run(options, [](Service& service) {
        vorn_hal_i2c_acquire(&vorn_hal_i2c_handle_1);
        // Start-up left 0xFE in this register; 0xFF sets the last clear bit too, so a VBUS change
        // no longer raises the interrupt. The bus is held around the write because it goes past
        // the service.
        EXPECT_TRUE(vorn_hal_i2c_write_reg_8(&vorn_hal_i2c_handle_1, 0xD6, 0x28, 0xFF, 50));
        vorn_hal_i2c_release(&vorn_hal_i2c_handle_1);
        service.ticks(1);
        service.clear();
        sim_power_set_vbus(false, 0);
        service.wait_ms(10);
        // Shows that the mask took effect. Without this check the test could pass through the
        // interrupt path and prove nothing about the tick.
        EXPECT_TRUE(interrupt_groups(service).empty()) << power_test::timeline_text(service);
        // The first tick finds the change; the second shows that it is not published again.
        service.ticks(2);
        std::vector<uint8_t> events = service.events();
        EXPECT_EQ(std::count(events.begin(), events.end(), PowerEventUsbConnectionStateUpdate), 1)
            << power_test::timeline_text(service);
        EXPECT_FALSE(power_is_usb_connected(service.power));
    });
}

} // namespace
