/*
 * Switches the display power through an open-drain pin and watches the same pin for level and
 * edges, which needs the init first and then an attached callback.
 */
#include <vorn_hal_display_power.h>
#include <vorn_hal_resources.h>

#define VORN_HAL_DISPLAY_POWER_PIN (&gpio_front_display_power_en)

void vorn_hal_display_power_pin_init(void) {
    // Released before the pin turns into an output, so the switch-over does not pull the line low.
    vorn_hal_gpio_write(VORN_HAL_DISPLAY_POWER_PIN, true);
    /* The line and its edges first: an output mode keeps them as long as the
     * line's interrupt is still masked. */
    vorn_hal_gpio_init(VORN_HAL_DISPLAY_POWER_PIN, GpioModeInterruptRiseFall, GpioPullUp, GpioSpeedLow);
    vorn_hal_gpio_init(VORN_HAL_DISPLAY_POWER_PIN, GpioModeOutputOpenDrain, GpioPullUp, GpioSpeedLow);
}

void vorn_hal_display_power_enable(void) {
    // High on an open-drain output only lets go of the line, so the pin can still read low if
    // something else holds it down.
    vorn_hal_gpio_write(VORN_HAL_DISPLAY_POWER_PIN, true);
}

void vorn_hal_display_power_disable(void) {
    vorn_hal_gpio_write(VORN_HAL_DISPLAY_POWER_PIN, false);
}

bool vorn_hal_display_power_pin_read(void) {
    return vorn_hal_gpio_read(VORN_HAL_DISPLAY_POWER_PIN);
}

void vorn_hal_display_power_pin_attach_callback(GpioExtiCallback callback, void* context) {
    vorn_hal_gpio_add_int_callback(VORN_HAL_DISPLAY_POWER_PIN, callback, context);
}

void vorn_hal_display_power_pin_interrupt_enable(void) {
    vorn_hal_gpio_enable_int_callback(VORN_HAL_DISPLAY_POWER_PIN);
}

void vorn_hal_display_power_pin_interrupt_disable(void) {
    vorn_hal_gpio_disable_int_callback(VORN_HAL_DISPLAY_POWER_PIN);
}
