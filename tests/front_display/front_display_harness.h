// Runs the front display service on the simulated board beside the power
// service (with the charger model, which says whether a battery is there)
// and the storage service on a RAM disk (the power service reads its
// calibration through it). The test body runs below the services'
// priority, so it only runs while they wait: it may read the service's and
// the driver's state between two of their steps.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <sim/bq25798/bq25798_model.h>

#include "front_display_driver.h"
#include "front_display_i.h"

namespace front_display_test {

struct Options {
    Bq25798ModelOptions charger{};
};

// Boots, starts the power and storage services and then "FrontDisplaySrv"
// as the service table would, opens "front_display" and runs `body`.
void run(const Options& options, const std::function<void(FrontDisplaySrv*)>& body);

// A frame of random bytes from a fixed seed.
std::vector<uint8_t> random_frame(uint32_t seed);

// Simulated time passes in steps of 1 ms until `done` holds or `limit_ms`
// has passed; true when it held.
bool wait_until(const std::function<bool()>& done, uint32_t limit_ms);

// The charger model's battery, attached or taken away now.
void set_battery_present(bool present);

} // namespace front_display_test
