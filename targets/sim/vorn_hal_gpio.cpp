/*
 * Keeps the registers of the simulated GPIO pins and external interrupt lines in memory. A change
 * to a pin's mode, latch, pull or open-drain setting is stored first, then turned into a drive and
 * a pull for the pin's simulated wire. Wire changes come back through a listener, which latches
 * the edges a line is set up for and requests its interrupt if the line is unmasked. A latched
 * edge stays until it is cleared, and unmasking looks at it again, so an edge caught while masked
 * is delivered later. sim_gpio_power_on installs the listener, so it has to run before edges on
 * the wires can be noticed.
 */
#include <mutex>

#include "sim_gpio.h"
#include "sim_interrupt.h"
#include "vorn_hal_gpio_i.h"
#include "vorn_hal_interrupt_i.h"
#include <sim/gpio_wires.h>

namespace {

// One line serves the same pin number of every port, and port picks the one it listens to. The two
// edges latch separately, so a handler can tell them apart and both may be pending together.
struct SimExtiLine {
    uint8_t port;
    bool rising;
    bool falling;
    bool event;
    bool unmasked;
    bool pending_rising;
    bool pending_falling;
};

/* The lock covers the registers; wires and interrupts are called outside
 * it, since either may come straight back (an edge, an interrupt taken at
 * once). */
std::recursive_mutex sim_gpio_lock;
// Indexed by port, then by bit position in the port (0 to 15), not by pin mask.
SimGpioPinState sim_gpio_pins[VORN_HAL_GPIO_PORT_COUNT][16];
SimExtiLine sim_exti_lines[VORN_HAL_GPIO_LINE_COUNT];

/* The wire's drive and pull from the pin's registers. */
void sim_gpio_update_wire(uint8_t port, uint8_t pin) {
    GpioWireDrive drive = GpioWireDriveNone;
    GpioWirePull pull = GpioWirePullNone;
    {
        std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
        const SimGpioPinState& state = sim_gpio_pins[port][pin];
        if(state.moder == VornHalGpioModerOutput) {
            // A low latch drives the wire in both output types. A high latch drives it only in
            // push-pull; with open_drain set the drive stays None, which leaves the level to the
            // pull and to whatever else is on the wire.
            if(!state.latch) {
                drive = GpioWireDriveLow;
            } else if(!state.open_drain) {
                drive = GpioWireDriveHigh;
            }
        }
        // In the other modes the wire gets no pull, though the register keeps its value and takes
        // effect again once the pin returns to input or output.
        if(state.moder == VornHalGpioModerInput || state.moder == VornHalGpioModerOutput) {
            pull = state.pull == GpioPullUp     ? GpioWirePullUp
                   : state.pull == GpioPullDown ? GpioWirePullDown
                                                : GpioWirePullNone;
        }
    }
    gpio_wire_set_chip(port, pin, drive, pull);
}

/* Requests the line's interrupt when it is unmasked with an edge pending. */
void sim_exti_update(uint8_t line) {
    bool request;
    {
        std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
        const SimExtiLine& state = sim_exti_lines[line];
        // Worked out under the lock and acted on after it, from a single consistent view of mask
        // and edges.
        request = state.unmasked && (state.pending_rising || state.pending_falling);
    }
    if(request) {
        sim_interrupt_request_irq(VORN_HAL_IRQ_EXTI0 + line);
    }
}

/* Edge detection on every wire. */
void sim_exti_on_wire(void* context, uint8_t port, uint8_t pin, bool level, uint64_t time_ns) {
    (void)context;
    (void)time_ns;
    {
        std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
        SimExtiLine& line = sim_exti_lines[pin];
        if(line.port != port) {
            return;
        }
        // The level is the one after the change: high means a rising edge, low a falling one. The
        // edge is latched even while the line is masked.
        if(level && line.rising) {
            line.pending_rising = true;
        }
        if(!level && line.falling) {
            line.pending_falling = true;
        }
    }
    sim_exti_update(pin);
}

} // namespace

uint8_t sim_gpio_get_port(const GpioPin* gpio) {
    return static_cast<uint8_t>(gpio->port);
}

uint8_t sim_gpio_get_pin(const GpioPin* gpio) {
    // Turns the one-bit mask into a bit position, so 0x0020 gives 5. The mask must not be zero,
    // for which __builtin_ctz is undefined.
    return static_cast<uint8_t>(__builtin_ctz(gpio->pin));
}

SimGpioPinState sim_gpio_get_state(const GpioPin* gpio) {
    std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
    return sim_gpio_pins[sim_gpio_get_port(gpio)][sim_gpio_get_pin(gpio)];
}

SimExtiLineState sim_exti_get_state(uint8_t line) {
    std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
    const SimExtiLine& state = sim_exti_lines[line];
    return SimExtiLineState{
        state.port,
        state.rising,
        state.falling,
        state.event,
        state.unmasked,
        state.pending_rising,
        state.pending_falling};
}

// The registers go first: with both triggers of every line cleared, a level change during the wire
// reset cannot latch an edge.
void sim_gpio_power_on(void) {
    {
        std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
        for(auto& port : sim_gpio_pins) {
            for(SimGpioPinState& pin : port) {
                pin = SimGpioPinState{};
                pin.moder = VornHalGpioModerAnalog;
            }
        }
        for(SimExtiLine& line : sim_exti_lines) {
            line = SimExtiLine{};
        }
    }
    gpio_wires_reset();
    gpio_wires_set_chip_listener(sim_exti_on_wire, nullptr);
    vorn_hal_gpio_forget();
}

void vorn_hal_gpio_port_set_speed(uint8_t port, uint8_t pin, GpioSpeed speed) {
    std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
    sim_gpio_pins[port][pin].speed = static_cast<uint8_t>(speed);
}

void vorn_hal_gpio_port_set_pull(uint8_t port, uint8_t pin, GpioPull pull) {
    {
        std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
        sim_gpio_pins[port][pin].pull = static_cast<uint8_t>(pull);
        // Stored for sim_gpio_get_state; only pull has a say in what the wire gets.
        sim_gpio_pins[port][pin].standby_pull = static_cast<uint8_t>(pull);
    }
    sim_gpio_update_wire(port, pin);
}

void vorn_hal_gpio_port_set_open_drain(uint8_t port, uint8_t pin, bool open_drain) {
    {
        std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
        sim_gpio_pins[port][pin].open_drain = open_drain;
    }
    sim_gpio_update_wire(port, pin);
}

void vorn_hal_gpio_port_set_alt_fn(uint8_t port, uint8_t pin, uint8_t alt_fn) {
    std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
    // No wire update is needed, since drive and pull do not depend on the alternate function.
    sim_gpio_pins[port][pin].alt_fn = alt_fn;
}

void vorn_hal_gpio_port_set_moder(uint8_t port, uint8_t pin, VornHalGpioModer moder) {
    {
        std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
        sim_gpio_pins[port][pin].moder = static_cast<uint8_t>(moder);
    }
    // A latch written while the pin was not an output reaches the wire here, so writing the level
    // before switching to output avoids a short pulse of the old level.
    sim_gpio_update_wire(port, pin);
}

void vorn_hal_gpio_port_write(uint8_t port, uint16_t mask, bool state) {
    // Only the lowest set bit counts: a mask of 0x0006 writes pin 1 and leaves pin 2 alone.
    uint8_t pin = static_cast<uint8_t>(__builtin_ctz(mask));
    {
        std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
        sim_gpio_pins[port][pin].latch = state;
    }
    sim_gpio_update_wire(port, pin);
}

bool vorn_hal_gpio_port_read(uint8_t port, uint16_t mask) {
    // Reads the wire and not the latch, so an open-drain output written high can still read low
    // when something else pulls it down.
    return gpio_wire_get_level(port, static_cast<uint8_t>(__builtin_ctz(mask)));
}

void vorn_hal_exti_port_route(uint8_t line, uint8_t port) {
    std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
    // Triggers, mask and pending edges stay as they were, so an edge latched from the former port
    // is still pending after the change.
    sim_exti_lines[line].port = port;
}

uint8_t vorn_hal_exti_port_get_route(uint8_t line) {
    std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
    return sim_exti_lines[line].port;
}

void vorn_hal_exti_port_add_triggers(uint8_t line, bool rising, bool falling) {
    std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
    // Triggers add up: rising first and falling in a later call leaves both set. Passing false
    // removes nothing; that takes vorn_hal_exti_port_clear_triggers.
    sim_exti_lines[line].rising = sim_exti_lines[line].rising || rising;
    sim_exti_lines[line].falling = sim_exti_lines[line].falling || falling;
}

void vorn_hal_exti_port_clear_triggers(uint8_t line) {
    std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
    // Stops further edges from latching, but those already pending remain.
    sim_exti_lines[line].rising = false;
    sim_exti_lines[line].falling = false;
}

void vorn_hal_exti_port_set_event(uint8_t line) {
    std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
    // Set until the next sim_gpio_power_on; clearing the triggers leaves it on.
    sim_exti_lines[line].event = true;
}

void vorn_hal_exti_port_set_unmasked(uint8_t line, bool unmasked) {
    {
        std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
        sim_exti_lines[line].unmasked = unmasked;
    }
    // Unmasking with an edge already pending requests the interrupt at once, possibly before this
    // call returns. When masking, the check finds nothing to request.
    sim_exti_update(line);
}

bool vorn_hal_exti_port_is_unmasked(uint8_t line) {
    std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
    return sim_exti_lines[line].unmasked;
}

bool vorn_hal_exti_port_is_pending(uint8_t line, VornHalExtiEdge edge) {
    std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
    const SimExtiLine& state = sim_exti_lines[line];
    return edge == VornHalExtiEdgeRising ? state.pending_rising : state.pending_falling;
}

void vorn_hal_exti_port_clear_pending(uint8_t line, VornHalExtiEdge edge) {
    std::lock_guard<std::recursive_mutex> guard(sim_gpio_lock);
    if(edge == VornHalExtiEdgeRising) {
        // The other edge stays pending, and an interrupt already requested for the line is not
        // withdrawn.
        sim_exti_lines[line].pending_rising = false;
    } else {
        sim_exti_lines[line].pending_falling = false;
    }
}
