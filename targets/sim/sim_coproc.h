/* The co-processor on the simulated board's USART2, reset wire (PA4) and
 * boot strap (PC7): the SiWx917 model (sim/siwx917/siwx917_model.h) or an
 * external program on a pseudo-terminal. One at a time; attaching replaces
 * what was attached. Attach while the scheduler is stopped (before a run) or
 * from the simulated processor. */
#pragma once

#include <sim/siwx917/siwx917_model.h>

/* The model, started in its firmware. Returns it for its record; it stays
 * owned here. */
Siwx917Model* sim_coproc_attach_model(const Siwx917Options& options);

/* An external co-processor: every time reset is released with the strap low,
 * `/bin/sh -c command` starts with its standard input and output on a
 * pseudo-terminal in raw mode that carries USART2's bytes both ways
 * (sim_pty_bridge.h); the next falling reset edge ends it. Needs the real
 * clock. */
void sim_coproc_attach_exec(const char* command);

/* The model attached, or NULL. */
Siwx917Model* sim_coproc_get_model(void);

/* Ends a running command, detaches and frees what is attached. */
void sim_coproc_detach(void);

/* The power fails: as sim_coproc_detach, and the model's running session is
 * recorded as cut short (siwx917_model_cut_power). */
void sim_coproc_cut_power(void);
