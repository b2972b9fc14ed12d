// Runs the power service on the simulated board: the charger model on I2C1
// and PC6 (targets/sim/sim_power.h), optionally a USB-PD source on UCPD1
// whose VBUS feeds the charger, and the storage service over a RAM disk
// for the calibration file. The test body runs on a thread below the
// services' priority, so it only runs while they wait: it may read and
// set the service's fields (power_i.h) between two of its steps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sim/bq25798/bq25798_model.h>
#include <sim/usb_pd_source/usb_pd_source.h>

#include <power/power_i.h>
#include <vorn/core/log.h>

namespace power_test {

struct Options {
    Bq25798ModelOptions charger{};
    // A source plugged into UCPD1; without one the CC lines are open.
    bool source = false;
    UsbPdSourceOptions source_options{};
    VornLogLevel level = VornLogLevelInfo;
    // Files put on the RAM disk before the boot (path, content).
    std::vector<std::pair<std::string, std::string>> files;
};

// One line of the log.
struct LogLine {
    char level;
    std::string tag;
    std::string text;
};

// What the service did, in its order: events ("event <type> charge=<n>")
// and log lines ("<level> <tag>: <text>").
class Service {
  public:
    Power* power = nullptr;
    Bq25798Model* charger() const;
    UsbPdSource* source() const;

    // Simulated time passes; the service's 1 s tick comes `ticks` times.
    void ticks(uint32_t ticks);
    void wait_ms(uint32_t ms);

    // The events published so far (types only) and those of the battery
    // state (0..5).
    std::vector<uint8_t> events() const;
    std::vector<uint8_t> battery_state_events() const;
    // The timeline entries, and the log lines, so far.
    const std::vector<std::string>& timeline() const;
    std::vector<LogLine> log_lines() const;
    std::vector<LogLine> log_lines(const std::string& tag) const;
    bool has_log(char level, const std::string& tag, const std::string& text) const;
    // Forgets what was recorded so far.
    void clear();

    // A register of the charger model as it is now.
    uint8_t charger_register(uint8_t reg) const;
};

// Boots, starts the power service, opens "power", subscribes the recorder,
// starts the storage service and waits until the service has handled its
// start-up messages; then runs `body`. The first 1 s tick is still ahead.
void run(const Options& options, const std::function<void(Service&)>& body);

// The log as text, for failure messages.
std::string timeline_text(const Service& service);

// A calibration file whose one curve lies at `mv` .. `mv` + 300 (4 points),
// for any current: every battery voltage well above maps to 100 %, well
// below to 0 %.
std::string flat_calibration(uint16_t mv);

} // namespace power_test
