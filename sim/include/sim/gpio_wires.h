/* The board's pin wires, between the simulated processor's pins and the
 * device models: ten ports of sixteen pins, numbered as the processor's
 * (port 0 is GPIOA).
 *
 * Each wire has two sides, the processor's and the devices', each of which
 * may drive it low or high and add a pull. The level follows the drivers
 * (a low driver wins, as on an open-drain line), else the pulls (one
 * direction only), else the wire keeps its last level. Every change of
 * level is stamped with the kernel host port's simulated time and reported
 * to the processor's edge detection first, then to the wire's watchers, in
 * the context that made the change.
 *
 * Calls come from the simulated processor (a task or an interrupt), or from
 * any thread while the scheduler is not running. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPIO_WIRE_PORTS 10u
#define GPIO_WIRE_PINS 16u

typedef enum {
    GpioWireDriveNone = 0,
    GpioWireDriveLow = 1,
    GpioWireDriveHigh = 2,
} GpioWireDrive;

typedef enum {
    GpioWirePullNone = 0,
    GpioWirePullUp = 1,
    GpioWirePullDown = 2,
} GpioWirePull;

/* A level change of wire (port, pin) at `time_ns`. */
typedef void (*GpioWireWatcher)(void* context, uint8_t port, uint8_t pin, bool level, uint64_t time_ns);

/* Power-on: nothing drives or pulls any wire and every level is low.
 * Watchers stay. */
void gpio_wires_reset(void);

/* The processor's side (the board's pin model) and the devices' side. */
void gpio_wire_set_chip(uint8_t port, uint8_t pin, GpioWireDrive drive, GpioWirePull pull);
void gpio_wire_set_device(uint8_t port, uint8_t pin, GpioWireDrive drive, GpioWirePull pull);

bool gpio_wire_get_level(uint8_t port, uint8_t pin);
/* When the level last changed (0: never). */
uint64_t gpio_wire_get_changed_ns(uint8_t port, uint8_t pin);

/* Watchers of one wire; a watcher is its callback and context. */
void gpio_wire_watch(uint8_t port, uint8_t pin, GpioWireWatcher watcher, void* context);
void gpio_wire_unwatch(uint8_t port, uint8_t pin, GpioWireWatcher watcher, void* context);

/* The processor's edge detection, told of every change of every wire;
 * NULL removes it. */
void gpio_wires_set_chip_listener(GpioWireWatcher listener, void* context);

#ifdef __cplusplus
}
#endif
