/*
 * Models wires that join a chip side and a device side, and works out each wire's level from what
 * both sides drive and pull. A setter stores one side, resolves the level and, only when it
 * differs from the last one, records the time and reports to the chip listener and then to the
 * wire's watchers. One mutex guards the wires, the watcher lists and the listener. Callbacks run
 * after it is released.
 */
#include <sim/gpio_wires.h>

#include <kernel/kernel_host.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Side {
    GpioWireDrive drive = GpioWireDriveNone;
    GpioWirePull pull = GpioWirePullNone;
};

struct Wire {
    Side chip;
    Side device;
    bool level = false;
    uint64_t changed_ns = 0;
    std::vector<std::pair<GpioWireWatcher, void*>> watchers;
};

std::mutex wires_lock;
Wire wires[GPIO_WIRE_PORTS][GPIO_WIRE_PINS];
GpioWireWatcher chip_listener;
void* chip_listener_context;

Wire& wire_at(uint8_t port, uint8_t pin) {
    // A port or pin outside the table ends the program, so callers can use the returned reference
    // without a check.
    if(port >= GPIO_WIRE_PORTS || pin >= GPIO_WIRE_PINS) {
        fprintf(stderr, "gpio_wires: no wire at port %u pin %u\n", port, pin);
        abort();
    }
    return wires[port][pin];
}

// A low drive beats a high one and a drive beats a pull. With no pull, or with opposing pulls, the
// wire keeps its last level. Example: the chip pulls up and the device drives low, giving false;
// once the device lets go, only the pull-up is left and the result is true.
bool resolve(const Wire& wire) {
    if(wire.chip.drive == GpioWireDriveLow || wire.device.drive == GpioWireDriveLow) {
        return false;
    }
    if(wire.chip.drive == GpioWireDriveHigh || wire.device.drive == GpioWireDriveHigh) {
        return true;
    }
    bool up = wire.chip.pull == GpioWirePullUp || wire.device.pull == GpioWirePullUp;
    bool down = wire.chip.pull == GpioWirePullDown || wire.device.pull == GpioWirePullDown;
    if(up != down) {
        return up;
    }
    return wire.level;
}

/* Updates one side and reports a change outside the lock. */
void set_side(uint8_t port, uint8_t pin, bool chip, GpioWireDrive drive, GpioWirePull pull) {
    std::vector<std::pair<GpioWireWatcher, void*>> watchers;
    GpioWireWatcher listener;
    void* listener_context;
    bool level;
    uint64_t now;
    {
        std::lock_guard<std::mutex> guard(wires_lock);
        Wire& wire = wire_at(port, pin);
        Side& side = chip ? wire.chip : wire.device;
        side.drive = drive;
        side.pull = pull;
        level = resolve(wire);
        // The new drive and pull are already stored here, so this return skips just the time stamp
        // and the callbacks.
        if(level == wire.level) {
            return;
        }
        now = kernel_host_time_ns();
        wire.level = level;
        wire.changed_ns = now;
        // The copies let a callback call these functions again, which take the same non-recursive
        // mutex, and change the watcher list without disturbing the loop below.
        watchers = wire.watchers;
        listener = chip_listener;
        listener_context = chip_listener_context;
    }
    if(listener) {
        listener(listener_context, port, pin, level, now);
    }
    for(const auto& [watcher, context] : watchers) {
        watcher(context, port, pin, level, now);
    }
}

} // namespace

// Levels drop to low without a report, and watchers and the chip listener stay registered.
void gpio_wires_reset(void) {
    std::lock_guard<std::mutex> guard(wires_lock);
    for(auto& port : wires) {
        for(Wire& wire : port) {
            wire.chip = Side{};
            wire.device = Side{};
            wire.level = false;
            wire.changed_ns = 0;
        }
    }
}

void gpio_wire_set_chip(uint8_t port, uint8_t pin, GpioWireDrive drive, GpioWirePull pull) {
    set_side(port, pin, true, drive, pull);
}

void gpio_wire_set_device(uint8_t port, uint8_t pin, GpioWireDrive drive, GpioWirePull pull) {
    set_side(port, pin, false, drive, pull);
}

bool gpio_wire_get_level(uint8_t port, uint8_t pin) {
    std::lock_guard<std::mutex> guard(wires_lock);
    return wire_at(port, pin).level;
}

uint64_t gpio_wire_get_changed_ns(uint8_t port, uint8_t pin) {
    std::lock_guard<std::mutex> guard(wires_lock);
    return wire_at(port, pin).changed_ns;
}

void gpio_wire_watch(uint8_t port, uint8_t pin, GpioWireWatcher watcher, void* context) {
    std::lock_guard<std::mutex> guard(wires_lock);
    wire_at(port, pin).watchers.emplace_back(watcher, context);
}

// Removes all entries that match in both function and context; without a match the list stays as
// it is.
void gpio_wire_unwatch(uint8_t port, uint8_t pin, GpioWireWatcher watcher, void* context) {
    std::lock_guard<std::mutex> guard(wires_lock);
    auto& watchers = wire_at(port, pin).watchers;
    watchers.erase(std::remove(watchers.begin(), watchers.end(), std::make_pair(watcher, context)), watchers.end());
}

void gpio_wires_set_chip_listener(GpioWireWatcher listener, void* context) {
    std::lock_guard<std::mutex> guard(wires_lock);
    chip_listener = listener;
    chip_listener_context = context;
}
