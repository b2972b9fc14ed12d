/* The back display's controller and panel on the simulated board: the model
 * of sim/ssd1320/ssd1320_model.h on SPI1 with chip select PA6, data/command
 * PC4, panel supply PC0 and its frame-sync output on PC5. Every power-on of
 * the board by the first init phase attaches a new model (memory cleared,
 * display off) with the options set here.
 *
 * Set options while the scheduler is stopped. */
#pragma once

#include <sim/ssd1320/ssd1320_model.h>

/* For the next power-on. */
void sim_back_display_set_options(const Ssd1320ModelOptions& options);

/* The first init phase's power-on: replaces the model. */
void sim_back_display_power_on(void);

/* The model attached, or NULL before the first power-on. */
Ssd1320Model* sim_back_display_get_model(void);

/* Detaches and frees the model. */
void sim_back_display_detach(void);
