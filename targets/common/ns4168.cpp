#include "ns4168.h"

#include <stdlib.h>

#include <vorn/core/check.h>

struct NS4168 {
    const GpioPin* gpio_pin;
};

NS4168* ns4168_alloc(const GpioPin* gpio_pin) {
    vorn_check(gpio_pin != NULL);
    NS4168* handle = static_cast<NS4168*>(malloc(sizeof(NS4168)));
    handle->gpio_pin = gpio_pin;
    return handle;
}

void ns4168_init(NS4168* handle) {
    vorn_check(handle != NULL);
    // The level is written first so the pin does not start out high.
    vorn_hal_gpio_write(handle->gpio_pin, false);
    vorn_hal_gpio_init(handle->gpio_pin, GpioModeOutputPushPull, GpioPullNo, GpioSpeedLow);
}
