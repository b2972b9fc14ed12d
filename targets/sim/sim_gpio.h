/* The simulated pin ports and external-interrupt lines (vorn_hal_gpio.cpp).
 * Each pin drives its wire of sim/gpio_wires.h: an output drives its latch
 * (an open-drain output only low), inputs and outputs apply their pull, and
 * analog and alternate-function pins let go (the peripherals' own signals
 * are not modelled on the wires). Wire edges set the line's pending flags
 * when the line is routed to the pin's port and has that trigger; an
 * unmasked line with a pending edge requests its interrupt. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_gpio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The wire of a board pin. */
uint8_t sim_gpio_get_port(const GpioPin* gpio);
uint8_t sim_gpio_get_pin(const GpioPin* gpio);

/* The registers of one pin. */
typedef struct {
    uint8_t moder; /* 0 input, 1 output, 2 alternate function, 3 analog */
    bool open_drain;
    uint8_t speed;
    uint8_t pull;         /* GpioPull */
    uint8_t standby_pull; /* GpioPull, as mirrored into the power controller */
    uint8_t alt_fn;
    bool latch; /* the output latch */
} SimGpioPinState;
SimGpioPinState sim_gpio_get_state(const GpioPin* gpio);

typedef struct {
    uint8_t port; /* the port routed to the line */
    bool rising;
    bool falling;
    bool event;
    bool unmasked;
    bool pending_rising;
    bool pending_falling;
} SimExtiLineState;
SimExtiLineState sim_exti_get_state(uint8_t line);

/* Power-on: every pin analog without pull, latches low, lines routed to
 * port A without triggers, masked and idle; every wire let go; the line
 * callbacks forgotten. */
void sim_gpio_power_on(void);

#ifdef __cplusplus
}
#endif
