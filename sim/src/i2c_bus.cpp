/*
 * Routes I2C traffic to attached devices, which are looked up by address and address width. A
 * start that the device accepts makes it current, and writes and reads go to it until a stop,
 * another start, an attach or a detach. The held flag is just stored and returned.
 */
#include <sim/i2c_bus.h>

#include <map>
#include <utility>

namespace {

struct Attached {
    const I2cDevice* device;
    void* context;
};

} // namespace

struct I2cBus {
    std::map<std::pair<uint16_t, bool>, Attached> devices;
    // Points at an entry inside the map, so attach and detach clear it before they change the map.
    const Attached* current = nullptr;
    bool held = false;
};

I2cBus* i2c_bus_alloc(void) {
    return new I2cBus();
}

void i2c_bus_free(I2cBus* bus) {
    delete bus;
}

void i2c_bus_attach(I2cBus* bus, uint16_t address, bool ten_bit, const I2cDevice* device, void* context) {
    bus->current = nullptr;
    bus->devices[{address, ten_bit}] = Attached{device, context};
}

void i2c_bus_detach(I2cBus* bus, uint16_t address, bool ten_bit) {
    bus->current = nullptr;
    bus->devices.erase({address, ten_bit});
}

bool i2c_bus_start(I2cBus* bus, uint16_t address, bool ten_bit, bool read) {
    auto found = bus->devices.find({address, ten_bit});
    // Cleared before the device is asked, so that a refused or unanswered start leaves nobody
    // current.
    bus->current = nullptr;
    if(found == bus->devices.end() || !found->second.device->start(found->second.context, read)) {
        return false;
    }
    bus->current = &found->second;
    return true;
}

bool i2c_bus_write(I2cBus* bus, uint8_t byte) {
    return bus->current && bus->current->device->write(bus->current->context, byte);
}

uint8_t i2c_bus_read(I2cBus* bus) {
    // Without a current device the read gives all ones, like a pulled-up data line that nobody
    // drives.
    return bus->current ? bus->current->device->read(bus->current->context) : 0xFFu;
}

void i2c_bus_stop(I2cBus* bus) {
    if(bus->current) {
        bus->current->device->stop(bus->current->context);
    }
    bus->current = nullptr;
}

void i2c_bus_set_held(I2cBus* bus, bool held) {
    bus->held = held;
}

bool i2c_bus_is_held(I2cBus* bus) {
    return bus->held;
}
