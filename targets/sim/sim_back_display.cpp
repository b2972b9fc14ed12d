#include "sim_back_display.h"

#include <vorn_hal_resources.h>

#include "sim_gpio.h"
#include "sim_spi.h"

namespace {

Ssd1320ModelOptions sim_back_display_options;
Ssd1320Model* sim_back_display_model;

Ssd1320ModelWire sim_back_display_wire(const GpioPin* pin) {
    return Ssd1320ModelWire{sim_gpio_get_port(pin), sim_gpio_get_pin(pin)};
}

} // namespace

void sim_back_display_set_options(const Ssd1320ModelOptions& options) {
    sim_back_display_options = options;
}

void sim_back_display_power_on(void) {
    sim_back_display_detach();
    Ssd1320ModelPins pins;
    pins.cs = sim_back_display_wire(&gpio_back_display_cs);
    pins.dc = sim_back_display_wire(&gpio_back_display_dc);
    pins.supply = sim_back_display_wire(&gpio_back_display_vcc_en);
    pins.tearing = sim_back_display_wire(&gpio_back_display_fr);
    sim_back_display_model = ssd1320_model_alloc(sim_spi_get_bus(), pins, sim_back_display_options);
}

Ssd1320Model* sim_back_display_get_model(void) {
    return sim_back_display_model;
}

void sim_back_display_detach(void) {
    ssd1320_model_free(sim_back_display_model);
    sim_back_display_model = nullptr;
}
