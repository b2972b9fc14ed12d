/* Pins: configuration, level, and edge interrupts on the sixteen external
 * lines. Line n serves pin n of whichever port was last configured for an
 * interrupt or event on it, so two pins with the same number cannot both
 * have interrupts.
 *
 * Every call may come from any thread; register updates run with interrupts
 * masked. A pin whose port is not A to J, or whose mask is not a
 * single bit, stops the system with "Invalid argument". */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The pin ports; each back-end maps them onto its register blocks. */
typedef enum {
    VornHalGpioPortA = 0,
    VornHalGpioPortB = 1,
    VornHalGpioPortC = 2,
    VornHalGpioPortD = 3,
    VornHalGpioPortE = 4,
    VornHalGpioPortF = 5,
    VornHalGpioPortG = 6,
    VornHalGpioPortH = 7,
    VornHalGpioPortI = 8,
    VornHalGpioPortJ = 9,
} VornHalGpioPort;

/* A pin: constants of the board (vorn_hal_resources.h), passed by pointer. */
typedef struct {
    VornHalGpioPort port;
    uint16_t pin; /* 1 << n for pin n */
} GpioPin;

typedef enum {
    GpioModeInput = 0,
    GpioModeOutputPushPull = 1,
    GpioModeOutputOpenDrain = 2,
    GpioModeAltFunctionPushPull = 3,
    GpioModeAltFunctionOpenDrain = 4,
    GpioModeAnalog = 5,
    GpioModeInterruptRise = 6,
    GpioModeInterruptFall = 7,
    GpioModeInterruptRiseFall = 8,
    GpioModeEventRise = 9,
    GpioModeEventFall = 10,
    GpioModeEventRiseFall = 11,
} GpioMode;

typedef enum {
    GpioPullNo = 0,
    GpioPullUp = 1,
    GpioPullDown = 2,
} GpioPull;

/* A value above VeryHigh leaves the pin's speed as it is. */
typedef enum {
    GpioSpeedLow = 0,
    GpioSpeedMedium = 1,
    GpioSpeedHigh = 2,
    GpioSpeedVeryHigh = 3,
} GpioSpeed;

/* The pin multiplexer's alternate-function numbers, named after the
 * peripherals that use them. */
typedef enum {
    GpioAltFn0MCO = 0,
    GpioAltFn0SWJ = 0,
    GpioAltFn0TRACE = 0,
    GpioAltFn1LPTIM1 = 1,
    GpioAltFn1TIM1 = 1,
    GpioAltFn1TIM2 = 1,
    GpioAltFn1TIM5 = 1,
    GpioAltFn1TIM8 = 1,
    GpioAltFn2LPTIM3 = 2,
    GpioAltFn2TIM1 = 2,
    GpioAltFn2TIM2 = 2,
    GpioAltFn2TIM3 = 2,
    GpioAltFn2TIM4 = 2,
    GpioAltFn2TIM5 = 2,
    GpioAltFn3SPI2 = 3,
    GpioAltFn3TIM1 = 3,
    GpioAltFn3TIM8 = 3,
    GpioAltFn4I2C1 = 4,
    GpioAltFn4I2C2 = 4,
    GpioAltFn4I2C3 = 4,
    GpioAltFn4I2C4 = 4,
    GpioAltFn5SPI1 = 5,
    GpioAltFn5SPI2 = 5,
    GpioAltFn6SPI3 = 6,
    GpioAltFn7USART1 = 7,
    GpioAltFn7USART2 = 7,
    GpioAltFn7USART3 = 7,
    GpioAltFn8UART4 = 8,
    GpioAltFn8UART5 = 8,
    GpioAltFn8LPUART1 = 8,
    GpioAltFn9FDCAN1 = 9,
    GpioAltFn9TSC = 9,
    GpioAltFn10OTG_HS = 10,
    GpioAltFn10OCTOSPI1 = 10,
    GpioAltFn11SDMMC2 = 11,
    GpioAltFn12SDMMC1 = 12,
    GpioAltFn12FMC = 12,
    GpioAltFn13SAI1 = 13,
    GpioAltFn13SAI2 = 13,
    GpioAltFn14TIM2 = 14,
    GpioAltFn14TIM15 = 14,
    GpioAltFn14TIM16 = 14,
    GpioAltFn14TIM17 = 14,
    GpioAltFn14LPTIM2 = 14,
    GpioAltFn15EVENTOUT = 15,
    GpioAltFnUnused = 16,
} GpioAltFn;

/* Interrupt context, at pre-emption priority 10: interrupt-safe work only. */
typedef void (*GpioExtiCallback)(void* context);

/* Pull none, speed low. */
void vorn_hal_gpio_init_simple(const GpioPin* gpio, GpioMode mode);

/* Any mode but the two alternate-function ones (checked: they need a
 * function number). */
void vorn_hal_gpio_init(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed);

/* The full configuration. A pull above Down stops the system with
 * "Incorrect GpioPull". Interrupt and event modes make the pin an input,
 * route its line to this port and add the edge triggers (triggers already
 * set stay); the line's interrupt stays masked until a callback is added or
 * enabled. Other modes on a pin whose line is routed here with its interrupt
 * unmasked mask the line, clear its pending edges and its triggers. */
void vorn_hal_gpio_init_ex(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed, GpioAltFn alt_fn);

/* Drives the output latch: high for true. */
void vorn_hal_gpio_write(const GpioPin* gpio, bool state);

/* The pin's input level. */
bool vorn_hal_gpio_read(const GpioPin* gpio);

/* `gpio` and `cb` given, the pin's line without a callback (checked).
 * Stores the callback and unmasks the line. */
void vorn_hal_gpio_add_int_callback(const GpioPin* gpio, GpioExtiCallback cb, void* ctx);

/* Unmasks the pin's line again. */
void vorn_hal_gpio_enable_int_callback(const GpioPin* gpio);

/* Masks the pin's line and drops its pending edges; the callback stays. */
void vorn_hal_gpio_disable_int_callback(const GpioPin* gpio);

#ifdef __cplusplus
}
#endif
