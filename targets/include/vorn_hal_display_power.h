/* The front display's supply line (gpio_front_display_power_en): an
 * open-drain output with pull-up, released for power on and driven low for
 * power off, whose level is also watched for edges (either side may pull
 * it low). */
#pragma once

#include <stdbool.h>

#include <vorn_hal_gpio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The line as an open-drain output with pull-up, released, with both edges
 * routed to its line interrupt (still masked). */
void vorn_hal_display_power_pin_init(void);

/* Releases the line (power on) / drives it low (power off). */
void vorn_hal_display_power_enable(void);
void vorn_hal_display_power_disable(void);

/* The line's level: high while the supply is on. */
bool vorn_hal_display_power_pin_read(void);

/* Once: the edge callback (interrupt context); unmasks the line. */
void vorn_hal_display_power_pin_attach_callback(GpioExtiCallback callback, void* context);

/* Unmasks / masks the line's interrupt (pending edges are dropped when
 * masking). */
void vorn_hal_display_power_pin_interrupt_enable(void);
void vorn_hal_display_power_pin_interrupt_disable(void);

#ifdef __cplusplus
}
#endif
