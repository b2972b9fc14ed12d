/* The interrupt controller of the simulated board. Its vectors run the
 * board's vector bodies: registered handlers, the external lines, tamper and
 * the FPU interrupt. */
#include <kernel/kernel_host.h>

#include <cstdlib>
#include <mutex>

#include "sim_interrupt.h"
#include "sim_irq.h"
#include "vorn_hal_gpio_i.h"
#include "vorn_hal_interrupt_i.h"

// Interrupt numbers serve directly as indexes, so the last one needs the extra slot.
#define SIM_INTERRUPT_COUNT (VORN_HAL_IRQ_LAST + 1)

namespace {

// An interrupt is delivered when it is both enabled and pending. The raised flag covers the time
// between the raise and the start of the vector, and keeps one interrupt from being raised twice
// meanwhile.
struct SimNvicEntry {
    bool enabled;
    bool pending;
    bool raised; /* a delivery is on its way */
    uint8_t priority;
};

// Not recursive: code holding it must not call a function here that takes it, nor raise an
// interrupt, whose vector takes it as well.
std::mutex sim_nvic_lock;
SimNvicEntry sim_nvic[SIM_INTERRUPT_COUNT];
SimInterruptCore sim_core;

SimNvicEntry& sim_nvic_entry(int32_t irqn) {
    // A number outside the table ends the program instead of touching foreign memory. Callers hold
    // the lock while they use the returned reference.
    if(irqn < 0 || irqn >= SIM_INTERRUPT_COUNT) {
        abort();
    }
    return sim_nvic[irqn];
}

/* The registered id behind a chip interrupt, or VornHalInterruptIdMax. */
VornHalInterruptId sim_interrupt_id_of(int32_t irqn) {
    // The first id with a matching number wins.
    for(uint32_t id = 0; id < VornHalInterruptIdMax; id++) {
        if(vorn_hal_interrupt_get_irqn(static_cast<VornHalInterruptId>(id)) == irqn) {
            return static_cast<VornHalInterruptId>(id);
        }
    }
    return VornHalInterruptIdMax;
}

void sim_interrupt_vector(void* context) {
    // The number itself travels in the context pointer, so there is nothing to allocate or free.
    int32_t irqn = static_cast<int32_t>(reinterpret_cast<intptr_t>(context));
    {
        std::lock_guard<std::mutex> guard(sim_nvic_lock);
        SimNvicEntry& entry = sim_nvic_entry(irqn);
        // Cleared even when nothing is run, or the interrupt could not be raised again.
        entry.raised = false;
        // The interrupt may have been disabled or its request cleared since the raise; a request
        // left pending while disabled waits for the next enable.
        if(!entry.enabled || !entry.pending) {
            return;
        }
        // Cleared before the handler runs, so a request made during the handler counts as new and
        // raises the interrupt once more.
        entry.pending = false;
    }
    if(irqn == VORN_HAL_IRQ_TAMP) {
        vorn_hal_interrupt_tamper();
    } else if(irqn >= VORN_HAL_IRQ_EXTI0 && irqn < VORN_HAL_IRQ_EXTI0 + static_cast<int32_t>(VORN_HAL_GPIO_LINE_COUNT)) {
        vorn_hal_gpio_exti_isr(static_cast<uint8_t>(irqn - VORN_HAL_IRQ_EXTI0));
    } else if(irqn == VORN_HAL_IRQ_FPU) {
        vorn_hal_interrupt_fpu_fault();
    } else {
        vorn_hal_interrupt_call(sim_interrupt_id_of(irqn));
    }
}

/* With the lock held: whether the caller must raise the interrupt, once it
 * has let go of the lock (a raise by the running code is taken at once). */
bool sim_interrupt_take_delivery_locked(int32_t irqn) {
    SimNvicEntry& entry = sim_nvic_entry(irqn);
    // Two requests before the vector starts therefore lead to a single run.
    if(entry.enabled && entry.pending && !entry.raised) {
        entry.raised = true;
        return true;
    }
    return false;
}

void sim_interrupt_raise(int32_t irqn) {
    kernel_host_irq_raise(irqn, sim_interrupt_vector, reinterpret_cast<void*>(static_cast<intptr_t>(irqn)));
}

/* Sets `enabled` and / or `pending` and delivers what became due. */
void sim_interrupt_update(int32_t irqn, bool enable, bool request) {
    bool raise;
    {
        std::lock_guard<std::mutex> guard(sim_nvic_lock);
        SimNvicEntry& entry = sim_nvic_entry(irqn);
        // False leaves a flag as it is; switching off has its own functions. Enabling an interrupt
        // that is already pending delivers it, just as requesting an enabled one does.
        entry.enabled = entry.enabled || enable;
        entry.pending = entry.pending || request;
        raise = sim_interrupt_take_delivery_locked(irqn);
    }
    if(raise) {
        sim_interrupt_raise(irqn);
    }
}

} // namespace

void sim_interrupt_request_irq(int32_t irqn) {
    sim_interrupt_update(irqn, false, true);
}

void sim_interrupt_request(VornHalInterruptId id) {
    int32_t irqn = vorn_hal_interrupt_get_irqn(id);
    // An id with a negative interrupt number has no entry in the table, and its request is
    // dropped.
    if(irqn >= 0) {
        sim_interrupt_request_irq(irqn);
    }
}

bool sim_interrupt_is_enabled(int32_t irqn) {
    std::lock_guard<std::mutex> guard(sim_nvic_lock);
    return sim_nvic_entry(irqn).enabled;
}

bool sim_interrupt_is_pending(int32_t irqn) {
    std::lock_guard<std::mutex> guard(sim_nvic_lock);
    return sim_nvic_entry(irqn).pending;
}

uint8_t sim_interrupt_get_priority(int32_t irqn) {
    std::lock_guard<std::mutex> guard(sim_nvic_lock);
    return sim_nvic_entry(irqn).priority;
}

SimInterruptCore sim_interrupt_get_core(void) {
    std::lock_guard<std::mutex> guard(sim_nvic_lock);
    return sim_core;
}

void sim_interrupt_power_on(void) {
    {
        std::lock_guard<std::mutex> guard(sim_nvic_lock);
        for(SimNvicEntry& entry : sim_nvic) {
            /* A delivery still on its way finds the interrupt disabled. */
            bool raised = entry.raised;
            entry = SimNvicEntry{};
            // Keeping the flag stops a second raise while the first is still under way; its vector
            // then clears it.
            entry.raised = raised;
        }
        sim_core = SimInterruptCore{};
    }
    // Called after the lock is released, so it may use the functions here that take it.
    vorn_hal_interrupt_forget();
}

void vorn_hal_interrupt_port_init(void) {
    {
        std::lock_guard<std::mutex> guard(sim_nvic_lock);
        sim_nvic_entry(VORN_HAL_IRQ_TAMP).priority = VORN_HAL_INTERRUPT_PRIORITY_TAMP;
        sim_core.pendsv_priority = VORN_HAL_INTERRUPT_PRIORITY_LOWEST_HW;
        sim_nvic_entry(VORN_HAL_IRQ_FPU).priority = VORN_HAL_INTERRUPT_PRIORITY_LOWEST_HW;
        sim_core.fpu_exceptions_masked = true;
        sim_core.fault_handlers_enabled = true;
    }
    // Enabled only after the priorities and core settings are in place, since a request already
    // pending is delivered right away.
    sim_interrupt_update(VORN_HAL_IRQ_TAMP, true, false);
    sim_interrupt_update(VORN_HAL_IRQ_FPU, true, false);
}

void vorn_hal_interrupt_port_enable(int32_t irqn) {
    sim_interrupt_update(irqn, true, false);
}

void vorn_hal_interrupt_port_disable(int32_t irqn) {
    std::lock_guard<std::mutex> guard(sim_nvic_lock);
    // A pending request is kept and delivered on the next enable, unless it is cleared first.
    sim_nvic_entry(irqn).enabled = false;
}

void vorn_hal_interrupt_port_clear_pending(int32_t irqn) {
    std::lock_guard<std::mutex> guard(sim_nvic_lock);
    // A delivery already raised still reaches the vector, which finds nothing pending and returns,
    // unless a new request came in between.
    sim_nvic_entry(irqn).pending = false;
}

void vorn_hal_interrupt_port_set_priority(int32_t irqn, uint8_t level) {
    std::lock_guard<std::mutex> guard(sim_nvic_lock);
    // Recorded for sim_interrupt_get_priority; the choice of what to deliver does not look at it.
    sim_nvic_entry(irqn).priority = level;
}

const char* vorn_hal_interrupt_port_get_name(int32_t irq) {
    // The time limit is the one interrupt named here; for others the caller has to cope with NULL.
    if(irq == SimIrqTimeLimit) {
        return "SimTimeLimit";
    }
    return NULL;
}
