/*
 * Passes SPI bytes to the devices whose chip-select wire is low. Attaching a device puts a watcher
 * on its wire, which forwards level changes to the device, while transfers read the wire's level
 * themselves. The watcher's context is the bus's own entry for the device, so detach removes the
 * watcher before it frees the entry, and freeing the bus detaches all devices first.
 */
#include <sim/spi_bus.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <sim/gpio_wires.h>

namespace {

struct Attached {
    uint8_t cs_port;
    uint8_t cs_pin;
    const SpiDevice* device;
    void* context;
};

void on_chip_select(void* context, uint8_t port, uint8_t pin, bool level, uint64_t time_ns) {
    (void)port;
    (void)pin;
    (void)time_ns;
    Attached* attached = static_cast<Attached*>(context);
    // The select callback is optional. Chip select is active low, so a low level is passed on as
    // true.
    if(attached->device->select) {
        attached->device->select(attached->context, !level);
    }
}

} // namespace

struct SpiBus {
    // Held by pointer so that an entry keeps its address when the vector grows; the wire watcher
    // holds that address.
    std::vector<std::unique_ptr<Attached>> devices;
};

SpiBus* spi_bus_alloc(void) {
    return new SpiBus();
}

void spi_bus_free(SpiBus* bus) {
    while(!bus->devices.empty()) {
        spi_bus_detach(bus, bus->devices.front()->device, bus->devices.front()->context);
    }
    delete bus;
}

void spi_bus_attach(SpiBus* bus, uint8_t cs_port, uint8_t cs_pin, const SpiDevice* device, void* context) {
    bus->devices.push_back(std::make_unique<Attached>(Attached{cs_port, cs_pin, device, context}));
    // The device hears of later changes only; a wire that is already low at this point causes no
    // select call.
    gpio_wire_watch(cs_port, cs_pin, on_chip_select, bus->devices.back().get());
}

void spi_bus_detach(SpiBus* bus, const SpiDevice* device, void* context) {
    // Takes the first match only, so a pair attached twice must be detached twice.
    auto found = std::find_if(bus->devices.begin(), bus->devices.end(), [&](const std::unique_ptr<Attached>& a) {
        return a->device == device && a->context == context;
    });
    if(found == bus->devices.end()) {
        return;
    }
    gpio_wire_unwatch((*found)->cs_port, (*found)->cs_pin, on_chip_select, found->get());
    bus->devices.erase(found);
}

uint8_t spi_bus_transfer(SpiBus* bus, const SpiBusFormat* format, uint8_t byte) {
    // Stays 0xFF when no device is selected, like a pulled-up data line.
    uint8_t answer = 0xFFu;
    bool answered = false;
    for(const auto& attached : bus->devices) {
        if(gpio_wire_get_level(attached->cs_port, attached->cs_pin)) {
            continue;
        }
        uint8_t reply = attached->device->transfer(attached->context, format, byte);
        // All selected devices receive the byte, but the one attached first gives the answer.
        if(!answered) {
            answer = reply;
            answered = true;
        }
    }
    return answer;
}

void spi_bus_transmit(SpiBus* bus, const SpiBusFormat* format, const uint8_t* bytes, size_t size) {
    for(const auto& attached : bus->devices) {
        if(gpio_wire_get_level(attached->cs_port, attached->cs_pin)) {
            continue;
        }
        // Devices without a block transmit get the bytes one at a time, and their answers are
        // dropped.
        if(attached->device->transmit) {
            attached->device->transmit(attached->context, format, bytes, size);
            continue;
        }
        for(size_t i = 0; i < size; i++) {
            (void)attached->device->transfer(attached->context, format, bytes[i]);
        }
    }
}
