/* Inside the pin unit: the portable half (vorn_hal_gpio.cpp) validates pins,
 * maps modes onto the port and line registers and keeps the line callbacks;
 * each back-end supplies the register operations below (port index 0 to 9
 * for ports A to J, pin and line numbers 0 to 15, all checked by the
 * portable half). */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_gpio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_HAL_GPIO_PORT_COUNT 10u
#define VORN_HAL_GPIO_LINE_COUNT 16u

/* The mode field of a pin. */
typedef enum {
    VornHalGpioModerInput = 0,
    VornHalGpioModerOutput = 1,
    VornHalGpioModerAlternate = 2,
    VornHalGpioModerAnalog = 3,
} VornHalGpioModer;

typedef enum {
    VornHalExtiEdgeRising = 0,
    VornHalExtiEdgeFalling = 1,
} VornHalExtiEdge;

/* The vector body of line `line`: the callback for a pending rising edge,
 * then for a pending falling edge, each edge's flag cleared after its
 * call. */
void vorn_hal_gpio_exti_isr(uint8_t line);

/* Forgets every line callback, as a power-on does, without touching the hardware. For
 * the host simulator, whose memory outlives a simulated restart. */
void vorn_hal_gpio_forget(void);

/* ---- Supplied by each back-end ---- */

void vorn_hal_gpio_port_set_speed(uint8_t port, uint8_t pin, GpioSpeed speed);
/* The pull field, mirrored into the power controller's standby pulls. */
void vorn_hal_gpio_port_set_pull(uint8_t port, uint8_t pin, GpioPull pull);
void vorn_hal_gpio_port_set_open_drain(uint8_t port, uint8_t pin, bool open_drain);
void vorn_hal_gpio_port_set_alt_fn(uint8_t port, uint8_t pin, uint8_t alt_fn);
void vorn_hal_gpio_port_set_moder(uint8_t port, uint8_t pin, VornHalGpioModer moder);
/* One atomic set/reset write. */
void vorn_hal_gpio_port_write(uint8_t port, uint16_t mask, bool state);
bool vorn_hal_gpio_port_read(uint8_t port, uint16_t mask);

/* The external-interrupt lines. */
void vorn_hal_exti_port_route(uint8_t line, uint8_t port);
uint8_t vorn_hal_exti_port_get_route(uint8_t line);
/* Adds edge triggers; triggers already set stay. */
void vorn_hal_exti_port_add_triggers(uint8_t line, bool rising, bool falling);
void vorn_hal_exti_port_clear_triggers(uint8_t line);
/* Lets the line's edges raise events (wake-ups) as well. */
void vorn_hal_exti_port_set_event(uint8_t line);
void vorn_hal_exti_port_set_unmasked(uint8_t line, bool unmasked);
bool vorn_hal_exti_port_is_unmasked(uint8_t line);
bool vorn_hal_exti_port_is_pending(uint8_t line, VornHalExtiEdge edge);
void vorn_hal_exti_port_clear_pending(uint8_t line, VornHalExtiEdge edge);

#ifdef __cplusplus
}
#endif
