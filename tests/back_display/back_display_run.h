// Runs test code on the simulated board with the SSD1320 model on SPI1 and
// its wires (targets/sim/sim_back_display.h), the bus and its handle set
// up, and a recorder of what the driver sends.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <sim/spi_bus.h>
#include <sim/ssd1320/ssd1320_model.h>
#include <vorn/core/kernel.h>
#include <vorn_hal.h>

#include "board_run.h"
#include "sim_back_display.h"
#include "sim_gpio.h"
#include "sim_spi.h"

inline uint8_t wire_port(const GpioPin* pin) {
    return sim_gpio_get_port(pin);
}
inline uint8_t wire_pin(const GpioPin* pin) {
    return sim_gpio_get_pin(pin);
}

// The bytes of one chip-select period at one data/command level, and when
// the first came.
struct SpiTransfer {
    bool data;
    std::vector<uint8_t> bytes;
    uint64_t time_ns;
};

// Every byte to the back display's chip select, while it lives.
class SpiRecorder {
  public:
    SpiRecorder() {
        spi_bus_attach(
            sim_spi_get_bus(), wire_port(&gpio_back_display_cs), wire_pin(&gpio_back_display_cs), &kDevice, this
        );
    }
    ~SpiRecorder() {
        spi_bus_detach(sim_spi_get_bus(), &kDevice, this);
    }
    SpiRecorder(const SpiRecorder&) = delete;
    SpiRecorder& operator=(const SpiRecorder&) = delete;

    // The data transfers only.
    std::vector<std::vector<uint8_t>> data() const {
        std::vector<std::vector<uint8_t>> found;
        for(const SpiTransfer& t : transfers) {
            if(t.data) {
                found.push_back(t.bytes);
            }
        }
        return found;
    }

    std::vector<SpiTransfer> transfers;

  private:
    static void on_select(void* context, bool selected) {
        if(selected) {
            static_cast<SpiRecorder*>(context)->open_ = false;
        }
    }
    static uint8_t on_transfer(void* context, const SpiBusFormat* format, uint8_t byte) {
        (void)format;
        SpiRecorder* r = static_cast<SpiRecorder*>(context);
        bool data = gpio_wire_get_level(wire_port(&gpio_back_display_dc), wire_pin(&gpio_back_display_dc));
        if(!r->open_ || r->transfers.back().data != data) {
            r->transfers.push_back(SpiTransfer{data, {}, kernel_host_time_ns()});
            r->open_ = true;
        }
        r->transfers.back().bytes.push_back(byte);
        return 0xFF;
    }
    static constexpr SpiDevice kDevice = {on_select, on_transfer, nullptr};
    bool open_ = false;
};

// board_run with the model attached (options `options`) and SPI1's bus
// and handle initialised; the model goes with the run.
inline void back_display_run(const std::function<void(Ssd1320Model*)>& body, Ssd1320ModelOptions options = {}) {
    board_run(
        [&] { body(sim_back_display_get_model()); },
        [&] {
            sim_back_display_set_options(options);
            sim_back_display_power_on();
            vorn_hal_resources_init_early();
            vorn_hal_spi_config_init_early();
        }
    );
    sim_back_display_detach();
}

// The model's memory rows 0..79 as 4-bit frame bytes.
inline std::vector<uint8_t> shown_ram(Ssd1320Model* model) {
    std::vector<uint8_t> bytes;
    for(uint8_t row = 0; row < SSD1320_MODEL_HEIGHT; row++) {
        for(uint8_t column = 0; column < SSD1320_MODEL_COLUMNS; column++) {
            bytes.push_back(ssd1320_model_get_ram(model, column, row));
        }
    }
    return bytes;
}
