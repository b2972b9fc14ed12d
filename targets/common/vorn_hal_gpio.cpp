#include <vorn_hal_gpio.h>

#include <stddef.h>

#include "vorn_hal_gpio_i.h"
#include <vorn/core/check.h>
#include <vorn/core/critical.h>

typedef struct {
    volatile GpioExtiCallback callback;
    void* volatile context;
} GpioInterrupt;

static GpioInterrupt gpio_interrupt[VORN_HAL_GPIO_LINE_COUNT];

typedef struct {
    uint8_t port;
    uint8_t pin; /* also the line */
} VornHalGpioRef;

static VornHalGpioRef vorn_hal_gpio_resolve(const GpioPin* gpio) {
    vorn_check(gpio != NULL);
    const uint32_t port = static_cast<uint32_t>(gpio->port);
    uint16_t mask = gpio->pin;
    if(port >= VORN_HAL_GPIO_PORT_COUNT || mask == 0 || (mask & (mask - 1u)) != 0) {
        vorn_crash("Invalid argument");
    }
    return VornHalGpioRef{static_cast<uint8_t>(port), static_cast<uint8_t>(__builtin_ctz(mask))};
}

void vorn_hal_gpio_init_simple(const GpioPin* gpio, GpioMode mode) {
    vorn_hal_gpio_init(gpio, mode, GpioPullNo, GpioSpeedLow);
}

void vorn_hal_gpio_init(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed) {
    vorn_check(mode != GpioModeAltFunctionPushPull && mode != GpioModeAltFunctionOpenDrain);
    vorn_hal_gpio_init_ex(gpio, mode, pull, speed, GpioAltFnUnused);
}

static void vorn_hal_gpio_init_line(VornHalGpioRef ref, GpioMode mode) {
    bool rising = mode == GpioModeInterruptRise || mode == GpioModeInterruptRiseFall || mode == GpioModeEventRise ||
                  mode == GpioModeEventRiseFall;
    bool falling = mode == GpioModeInterruptFall || mode == GpioModeInterruptRiseFall || mode == GpioModeEventFall ||
                   mode == GpioModeEventRiseFall;
    vorn_hal_gpio_port_set_moder(ref.port, ref.pin, VornHalGpioModerInput);
    vorn_hal_exti_port_route(ref.pin, ref.port);
    if(mode >= GpioModeEventRise) {
        vorn_hal_exti_port_set_event(ref.pin);
    }
    vorn_hal_exti_port_add_triggers(ref.pin, rising, falling);
}

/* A pin that leaves interrupt use takes its line's interrupt along. */
static void vorn_hal_gpio_release_line(VornHalGpioRef ref) {
    // Only the port the line is routed to may shut it down: making pin 3 of one port an output
    // must not stop the interrupt of pin 3 on another. A masked line keeps its triggers, which the
    // display power pin relies on.
    if(vorn_hal_exti_port_get_route(ref.pin) == ref.port && vorn_hal_exti_port_is_unmasked(ref.pin)) {
        vorn_hal_exti_port_set_unmasked(ref.pin, false);
        vorn_hal_exti_port_clear_pending(ref.pin, VornHalExtiEdgeRising);
        vorn_hal_exti_port_clear_pending(ref.pin, VornHalExtiEdgeFalling);
        vorn_hal_exti_port_clear_triggers(ref.pin);
    }
}

void vorn_hal_gpio_init_ex(const GpioPin* gpio, GpioMode mode, GpioPull pull, GpioSpeed speed, GpioAltFn alt_fn) {
    VornHalGpioRef ref = vorn_hal_gpio_resolve(gpio);
    vorn_check(mode <= GpioModeEventRiseFall);
    bool alternate = mode == GpioModeAltFunctionPushPull || mode == GpioModeAltFunctionOpenDrain;
    /* The function number fills a 4-bit field. */
    vorn_check(!alternate || alt_fn < GpioAltFnUnused);

    __VornCriticalInfo critical = __vorn_critical_enter();
    // A speed out of range leaves the pin's speed as it was, while a bad pull stops the system.
    if(speed <= GpioSpeedVeryHigh) {
        vorn_hal_gpio_port_set_speed(ref.port, ref.pin, speed);
    }
    if(pull > GpioPullDown) {
        vorn_crash("Incorrect GpioPull");
    }
    vorn_hal_gpio_port_set_pull(ref.port, ref.pin, pull);

    // Depends on the order of GpioMode: interrupt modes and then event modes at its end, as the
    // line set-up also assumes.
    if(mode >= GpioModeInterruptRise) {
        vorn_hal_gpio_init_line(ref, mode);
    } else {
        vorn_hal_gpio_release_line(ref);
        if(alternate) {
            // The function is chosen before the pin is switched to it, or the pin would briefly
            // carry the previous function.
            vorn_hal_gpio_port_set_alt_fn(ref.port, ref.pin, static_cast<uint8_t>(alt_fn));
        }
        switch(mode) {
        case GpioModeInput:
            vorn_hal_gpio_port_set_moder(ref.port, ref.pin, VornHalGpioModerInput);
            break;
        case GpioModeOutputPushPull:
        case GpioModeOutputOpenDrain:
            // Driver type before output mode, so an open-drain pin does not drive the line high in
            // passing.
            vorn_hal_gpio_port_set_open_drain(ref.port, ref.pin, mode == GpioModeOutputOpenDrain);
            vorn_hal_gpio_port_set_moder(ref.port, ref.pin, VornHalGpioModerOutput);
            break;
        case GpioModeAltFunctionPushPull:
        case GpioModeAltFunctionOpenDrain:
            vorn_hal_gpio_port_set_open_drain(ref.port, ref.pin, mode == GpioModeAltFunctionOpenDrain);
            vorn_hal_gpio_port_set_moder(ref.port, ref.pin, VornHalGpioModerAlternate);
            break;
        default:
            vorn_hal_gpio_port_set_moder(ref.port, ref.pin, VornHalGpioModerAnalog);
            break;
        }
    }
    __vorn_critical_exit(critical);
}

void vorn_hal_gpio_write(const GpioPin* gpio, bool state) {
    VornHalGpioRef ref = vorn_hal_gpio_resolve(gpio);
    vorn_hal_gpio_port_write(ref.port, gpio->pin, state);
}

bool vorn_hal_gpio_read(const GpioPin* gpio) {
    VornHalGpioRef ref = vorn_hal_gpio_resolve(gpio);
    return vorn_hal_gpio_port_read(ref.port, gpio->pin);
}

void vorn_hal_gpio_add_int_callback(const GpioPin* gpio, GpioExtiCallback cb, void* ctx) {
    vorn_check(gpio != NULL);
    vorn_check(cb != NULL);
    VornHalGpioRef ref = vorn_hal_gpio_resolve(gpio);
    __VornCriticalInfo critical = __vorn_critical_enter();
    GpioInterrupt* entry = &gpio_interrupt[ref.pin];
    // One callback per line: a second pin of the same number on another port fails here, as does a
    // repeated call, because disabling the interrupt keeps the slot filled.
    vorn_check(entry->callback == NULL);
    // Context before callback, so the handler cannot pair the new callback with an old context;
    // volatile keeps the two stores in order.
    entry->context = ctx;
    entry->callback = cb;
    vorn_hal_exti_port_set_unmasked(ref.pin, true);
    __vorn_critical_exit(critical);
}

void vorn_hal_gpio_enable_int_callback(const GpioPin* gpio) {
    VornHalGpioRef ref = vorn_hal_gpio_resolve(gpio);
    __VornCriticalInfo critical = __vorn_critical_enter();
    vorn_hal_exti_port_set_unmasked(ref.pin, true);
    __vorn_critical_exit(critical);
}

void vorn_hal_gpio_disable_int_callback(const GpioPin* gpio) {
    VornHalGpioRef ref = vorn_hal_gpio_resolve(gpio);
    __VornCriticalInfo critical = __vorn_critical_enter();
    vorn_hal_exti_port_set_unmasked(ref.pin, false);
    // Edges that came in before the masking are dropped and do not fire when the line is enabled
    // again.
    vorn_hal_exti_port_clear_pending(ref.pin, VornHalExtiEdgeRising);
    vorn_hal_exti_port_clear_pending(ref.pin, VornHalExtiEdgeFalling);
    __vorn_critical_exit(critical);
}

static void vorn_hal_gpio_exti_edge(uint8_t line, VornHalExtiEdge edge) {
    if(vorn_hal_exti_port_is_pending(line, edge)) {
        // Read once, so the test and the call use the same pointer.
        GpioExtiCallback callback = gpio_interrupt[line].callback;
        if(callback) {
            callback(gpio_interrupt[line].context);
        }
        // Cleared even without a callback; a flag left pending would raise the interrupt again at
        // once.
        vorn_hal_exti_port_clear_pending(line, edge);
    }
}

void vorn_hal_gpio_exti_isr(uint8_t line) {
    vorn_check(line < VORN_HAL_GPIO_LINE_COUNT);
    vorn_hal_gpio_exti_edge(line, VornHalExtiEdgeRising);
    vorn_hal_gpio_exti_edge(line, VornHalExtiEdgeFalling);
}

void vorn_hal_gpio_forget(void) {
    for(GpioInterrupt& entry : gpio_interrupt) {
        entry.callback = NULL;
        entry.context = NULL;
    }
}
