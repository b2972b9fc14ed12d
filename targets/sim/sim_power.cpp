/*
 * Keeps the charger's options apart from the charger model, so that they outlast it: each power-on
 * frees the old model and builds a new one from the stored options. The model reports its power
 * switch through a hook, which turns it into a device reset or the end of the process.
 */
#include "sim_power.h"

#include <stdio.h>

#include <vorn_hal_power.h>
#include <vorn_hal_resources.h>

#include "sim_exit.h"
#include "sim_gpio.h"
#include "sim_i2c.h"

namespace {

Bq25798ModelOptions sim_power_options;
Bq25798Model* sim_power_model;

void sim_power_on_switch(void* context, Bq25798ModelSwitch mode) {
    (void)context;
    if(mode == Bq25798ModelSwitchSystemReset) {
        vorn_hal_power_reset();
    }
    fputs("updater_sim: the device switched itself off\n", stderr);
    sim_exit(SimExitNoReset);
}

} // namespace

void sim_power_set_options(const Bq25798ModelOptions& options) {
    sim_power_options = options;
}

Bq25798ModelOptions sim_power_get_options(void) {
    return sim_power_options;
}

void sim_power_power_on(void) {
    sim_power_detach();
    sim_power_model = bq25798_model_alloc(
        sim_i2c_get_bus(), sim_gpio_get_port(&gpio_bq25798_irq), sim_gpio_get_pin(&gpio_bq25798_irq), sim_power_options
    );
    bq25798_model_set_switch_hook(sim_power_model, sim_power_on_switch, nullptr);
}

Bq25798Model* sim_power_get_model(void) {
    return sim_power_model;
}

void sim_power_set_vbus(bool present, uint32_t millivolts) {
    // Stored even when no model is attached, so a later power-on starts with this input.
    sim_power_options.vbus_present = present;
    sim_power_options.vbus_mv = millivolts;
    if(sim_power_model) {
        bq25798_model_set_vbus(sim_power_model, present, millivolts);
    }
}

void sim_power_detach(void) {
    bq25798_model_free(sim_power_model);
    // Cleared so that sim_power_set_vbus does not reach the freed model.
    sim_power_model = nullptr;
}
