/* The charger with its battery on the simulated board: the model of
 * sim/bq25798/bq25798_model.h on I2C1 (7-bit address 0x6B) with its
 * interrupt output on PC6. Every power-on of the board by the first init
 * phase attaches a new model with the options set here; by default the
 * charger is there, with a battery at about 3.8 V (60 %) and VBUS at 5 V.
 *
 * The charger's power switch acts on the run: a system power reset resets
 * the device as vorn_hal_power_reset does; shutdown and ship mode end the
 * run as the device switching itself off (stderr "updater_sim: the device
 * switched itself off", exit status 1).
 *
 * Set options while the scheduler is stopped; the rest may be called from
 * the simulated processor as well. */
#pragma once

#include <stdint.h>

#include <sim/bq25798/bq25798_model.h>

/* For the next power-on. */
void sim_power_set_options(const Bq25798ModelOptions& options);
Bq25798ModelOptions sim_power_get_options(void);

/* The first init phase's power-on: replaces the model. */
void sim_power_power_on(void);

/* The model attached, or NULL before the first power-on. */
Bq25798Model* sim_power_get_model(void);

/* The USB input: the model attached now and the options of the next
 * power-on. Fits a VBUS observer of a source model. */
void sim_power_set_vbus(bool present, uint32_t millivolts);

/* Detaches and frees the model. */
void sim_power_detach(void);
