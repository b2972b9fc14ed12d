/*
 * Keeps the simulated board's clock tree as plain data: the system frequency, bus enables and
 * resets by group, and the state of the two oscillators' failure detection. The HAL's port
 * functions change it and the simulator's queries read it, under one mutex. Power-on wipes it,
 * then early and full initialisation set the frequency in turn. An injected failure is stored
 * under the mutex, but its interrupt is raised after the mutex is released.
 */
#include <kernel/kernel_host.h>

#include <mutex>

#include "sim_clock.h"
#include "sim_interrupt.h"
#include "vorn_hal_bus_i.h"
#include "vorn_hal_clock_i.h"
#include "vorn_hal_interrupt_i.h"

#define SIM_CLOCK_EARLY_HZ 4000000u
// The NMI's exception number less 16: 2 - 16.
#define SIM_CLOCK_IRQ_NMI (-14)

namespace {

struct SimClock {
    // 0 from power-on until early initialisation.
    uint32_t system_hz;
    bool tick_interrupt;
    bool pll1_set_up;
    bool pll1p[2]; /* by VornHalClockHW */
    // One word per bus group; a bus is the bit that vorn_hal_bus_get_mask gives within its group's
    // word.
    uint32_t enable[VornHalBusGroupCount];
    uint32_t reset[VornHalBusGroupCount];
    // Latched by a failure and held until the interrupt code takes it.
    bool hse_css_flag;
    bool lse_css_on;
    bool lse_css_detected;
    bool lse_ready;
};

std::mutex sim_clock_lock;
SimClock sim_clock = {};

void sim_clock_nmi(void* context) {
    (void)context;
    vorn_hal_interrupt_nmi();
}

} // namespace

uint32_t sim_clock_get_system_hz(void) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    return sim_clock.system_hz;
}

bool sim_clock_get_tick_interrupt(void) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    return sim_clock.tick_interrupt;
}

bool sim_bus_is_enabled(VornHalBus bus) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    // A non-zero result becomes true, whichever bit the mask holds.
    return sim_clock.enable[vorn_hal_bus_get_group(bus)] & vorn_hal_bus_get_mask(bus);
}

bool sim_bus_is_in_reset(VornHalBus bus) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    return sim_clock.reset[vorn_hal_bus_get_group(bus)] & vorn_hal_bus_get_mask(bus);
}

// The flag is set before the NMI so that its handler finds it. The lock's scope ends first because
// taking the flag locks the same non-recursive mutex.
void sim_clock_fail_hse(void) {
    {
        std::lock_guard<std::mutex> guard(sim_clock_lock);
        sim_clock.hse_css_flag = true;
    }
    kernel_host_irq_raise(SIM_CLOCK_IRQ_NMI, sim_clock_nmi, nullptr);
}

void sim_clock_fail_lse(bool still_running) {
    {
        std::lock_guard<std::mutex> guard(sim_clock_lock);
        // With detection off, the failure leaves no trace: no flag, no change of readiness, no
        // interrupt.
        if(!sim_clock.lse_css_on) {
            return;
        }
        sim_clock.lse_css_detected = true;
        // Detection and readiness are separate: a failure can be detected while the oscillator
        // still reports ready.
        sim_clock.lse_ready = still_running;
    }
    sim_interrupt_request_irq(VORN_HAL_IRQ_TAMP);
}

bool sim_clock_lse_css_is_on(void) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    return sim_clock.lse_css_on;
}

void sim_clock_power_on(void) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    // Bus enables, resets and the frequency go to zero; the low-speed oscillator then starts out
    // ready and watched.
    sim_clock = SimClock{};
    sim_clock.lse_css_on = true;
    sim_clock.lse_ready = true;
}

void vorn_hal_clock_port_init_early(void) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    sim_clock.system_hz = SIM_CLOCK_EARLY_HZ;
    sim_clock.tick_interrupt = false;
}

void vorn_hal_clock_port_init(void) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    sim_clock.pll1_set_up = true;
    sim_clock.system_hz = VORN_HAL_CLOCK_FULL_HZ;
    sim_clock.tick_interrupt = true;
}

bool vorn_hal_clock_port_pll1_is_set_up(void) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    return sim_clock.pll1_set_up;
}

void vorn_hal_clock_port_select_pll1p(VornHalClockHW hw) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    sim_clock.pll1p[hw] = true;
}

bool vorn_hal_clock_port_is_pll1p(VornHalClockHW hw) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    return sim_clock.pll1p[hw];
}

void vorn_hal_bus_port_set_enable(VornHalBusGroup group, uint32_t mask, bool on) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    // The whole read-modify-write is under the lock, so changes to two buses of one group do not
    // lose each other. Switching mask 4 off in 5 leaves 1.
    sim_clock.enable[group] = on ? (sim_clock.enable[group] | mask) : (sim_clock.enable[group] & ~mask);
}

void vorn_hal_bus_port_set_reset(VornHalBusGroup group, uint32_t mask, bool held) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    sim_clock.reset[group] = held ? (sim_clock.reset[group] | mask) : (sim_clock.reset[group] & ~mask);
}

uint32_t vorn_hal_bus_port_get_enable(VornHalBusGroup group) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    return sim_clock.enable[group];
}

bool vorn_hal_interrupt_port_take_hse_css(void) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    // Read and cleared in one locked step, so one failure is reported to one caller.
    bool flag = sim_clock.hse_css_flag;
    sim_clock.hse_css_flag = false;
    return flag;
}

bool vorn_hal_interrupt_port_lse_css_detected(void) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    return sim_clock.lse_css_detected;
}

void vorn_hal_interrupt_port_set_lse_css(bool on) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    sim_clock.lse_css_on = on;
    // Switching detection off also forgets a past detection, so switching it on again starts
    // fresh. Readiness is left as it is.
    if(!on) {
        sim_clock.lse_css_detected = false;
    }
}

bool vorn_hal_interrupt_port_lse_ready(void) {
    std::lock_guard<std::mutex> guard(sim_clock_lock);
    return sim_clock.lse_ready;
}
