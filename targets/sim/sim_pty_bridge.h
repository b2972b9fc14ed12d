/* A program on a pseudo-terminal as the peer of a serial line: the device's
 * bytes go to the program's standard input, its standard output goes back on
 * the line at the device's current speed (a pseudo-terminal has none of its
 * own). The terminal is in raw mode and is the program's controlling
 * terminal; its standard error stays the simulator's. For external peers,
 * with the real clock. */
#pragma once

#include <stdbool.h>

#include <sim/uart_line.h>

typedef struct SimPtyBridge SimPtyBridge;

SimPtyBridge* sim_pty_bridge_alloc(UartLine* line);
/* Stops a running program first. */
void sim_pty_bridge_free(SimPtyBridge* bridge);

/* Starts `/bin/sh -c command` and attaches as the line's peer; false (with a
 * note on standard error) if the terminal or the process cannot be made or a
 * program runs already. */
bool sim_pty_bridge_start(SimPtyBridge* bridge, const char* command);
/* Ends the program (SIGTERM to its process group, SIGKILL after a second)
 * and detaches; nothing when none runs. */
void sim_pty_bridge_stop(SimPtyBridge* bridge);
bool sim_pty_bridge_is_running(SimPtyBridge* bridge);
/* Waits up to `timeout_ms` for the program to end by itself; its exit status
 * (128 + signal number when killed), or -1 if it still runs or none was
 * started. The bridge stays attached until sim_pty_bridge_stop, so what the
 * program wrote last still reaches the device. */
int sim_pty_bridge_wait(SimPtyBridge* bridge, int timeout_ms);
