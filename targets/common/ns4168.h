/* The NS4168 class-D amplifier: only its enable line (high = on). */
#pragma once

#include <vorn_hal_gpio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NS4168 NS4168;

/* On the heap; never freed in this system. */
NS4168* ns4168_alloc(const GpioPin* gpio_pin);

/* Drives the enable line low, then makes it a push-pull output: the
 * amplifier is off and stays off. */
void ns4168_init(NS4168* handle);

#ifdef __cplusplus
}
#endif
