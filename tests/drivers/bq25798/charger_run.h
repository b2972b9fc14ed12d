// Runs test code on the simulated board with the charger model on I2C1 and
// its interrupt wire, the bus acquired through the charger's handle.
#pragma once

#include <functional>

#include <sim/bq25798/bq25798_model.h>
#include <vorn_hal.h>

#include "board_run.h"
#include "sim_gpio.h"
#include "sim_i2c.h"

inline uint8_t charger_int_port() {
    return sim_gpio_get_port(&gpio_bq25798_irq);
}
inline uint8_t charger_int_pin() {
    return sim_gpio_get_pin(&gpio_bq25798_irq);
}

// `body` gets the acquired handle and the model, which lives for the run.
inline void
charger_run(const Bq25798ModelOptions& options, const std::function<void(VornHalI2cBusHandle*, Bq25798Model*)>& body) {
    board_run([&] {
        Bq25798Model* model = bq25798_model_alloc(sim_i2c_get_bus(), charger_int_port(), charger_int_pin(), options);
        vorn_hal_resources_init_early();
        vorn_hal_i2c_init_early();
        vorn_hal_i2c_acquire(&vorn_hal_i2c_handle_1);
        body(&vorn_hal_i2c_handle_1, model);
        vorn_hal_i2c_release(&vorn_hal_i2c_handle_1);
        bq25798_model_free(model);
    });
}
