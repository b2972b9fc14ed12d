/*
 * Models the flags and interrupt enables of the GPDMA channels, while the transfers belong to a
 * driver attached to each channel by a peripheral's model. Reading or clearing flags and enabling
 * interrupts first let the driver catch up; it reports progress through sim_dma_set_flags, which
 * requests the interrupt when an enabled flag is set. Driver callbacks and interrupt requests run
 * with the mutex released, because both can lead back into these functions.
 */
#include <kernel/kernel_host.h>

#include <mutex>

#include "sim_dma.h"
#include "sim_interrupt.h"
#include "vorn_hal_dma_i.h"
#include <vorn/core/check.h>

namespace {

struct SimDmaChannel {
    uint32_t flags;
    uint32_t interrupt_enables;
    // Survives a channel reset, which adds one; only power-on returns it to zero.
    uint32_t reset_count;
    SimDmaDriver driver; /* refresh NULL: none */
};

std::mutex sim_dma_lock;
SimDmaChannel sim_dma_channels[VORN_HAL_GPDMA_CHANNEL_COUNT];

// The caller holds sim_dma_lock for as long as it uses the reference.
SimDmaChannel& sim_dma_channel(uint32_t channel) {
    vorn_check(channel < VORN_HAL_GPDMA_CHANNEL_COUNT);
    return sim_dma_channels[channel];
}

// Returns a copy, so the callbacks can be called after the lock is gone.
SimDmaDriver sim_dma_driver(uint32_t channel) {
    std::lock_guard<std::mutex> guard(sim_dma_lock);
    return sim_dma_channel(channel).driver;
}

/* The channel's driver brings its flags up to date. */
void sim_dma_refresh(uint32_t channel) {
    SimDmaDriver driver = sim_dma_driver(channel);
    if(driver.refresh) {
        driver.refresh(driver.context, channel);
    }
}

void sim_dma_request(uint32_t channel) {
    // Relies on the channels' interrupt ids being consecutive: channel 3 is Channel0 + 3.
    sim_interrupt_request(static_cast<VornHalInterruptId>(VornHalInterruptIdGPDMA1Channel0 + channel));
}

} // namespace

void sim_dma_set_flags(uint32_t channel, uint32_t flags) {
    bool request;
    {
        std::lock_guard<std::mutex> guard(sim_dma_lock);
        SimDmaChannel& state = sim_dma_channel(channel);
        state.flags |= flags;
        // Tests all flags now set, not just the new ones: with flag 1 set and enabled, adding flag
        // 2 requests the interrupt again.
        request = state.flags & state.interrupt_enables;
    }
    if(request) {
        sim_dma_request(channel);
    }
}

uint32_t sim_dma_get_flags(uint32_t channel) {
    sim_dma_refresh(channel);
    std::lock_guard<std::mutex> guard(sim_dma_lock);
    return sim_dma_channel(channel).flags;
}

uint32_t sim_dma_get_interrupt_enables(uint32_t channel) {
    std::lock_guard<std::mutex> guard(sim_dma_lock);
    return sim_dma_channel(channel).interrupt_enables;
}

uint32_t sim_dma_get_reset_count(uint32_t channel) {
    std::lock_guard<std::mutex> guard(sim_dma_lock);
    return sim_dma_channel(channel).reset_count;
}

void sim_dma_attach_driver(uint32_t channel, const SimDmaDriver* driver) {
    // All three callbacks are required, so finding one set elsewhere proves a driver is attached.
    vorn_check(driver && driver->refresh && driver->interrupts_changed && driver->reset);
    std::lock_guard<std::mutex> guard(sim_dma_lock);
    sim_dma_channel(channel).driver = *driver;
}

void sim_dma_power_on(void) {
    {
        std::lock_guard<std::mutex> guard(sim_dma_lock);
        for(SimDmaChannel& state : sim_dma_channels) {
            // Drops the drivers without calling their reset, unlike a channel reset.
            state = SimDmaChannel{};
        }
    }
    vorn_hal_dma_forget();
}

void vorn_hal_dma_port_reset_gpdma_channel(uint32_t channel) {
    SimDmaDriver driver;
    {
        std::lock_guard<std::mutex> guard(sim_dma_lock);
        SimDmaChannel& state = sim_dma_channel(channel);
        state.flags = 0;
        state.interrupt_enables = 0;
        state.reset_count++;
        driver = state.driver;
        // A reset detaches the driver, so the channel must be configured again before it does
        // anything. The copy is told afterwards, outside the lock.
        state.driver = SimDmaDriver{};
    }
    if(driver.reset) {
        driver.reset(driver.context, channel);
    }
}

void vorn_hal_dma_port_enable_gpdma_interrupts(uint32_t channel, uint32_t flags) {
    // A transfer that has ended by now must show its flag before the test below.
    sim_dma_refresh(channel);
    bool request;
    SimDmaDriver driver;
    {
        std::lock_guard<std::mutex> guard(sim_dma_lock);
        SimDmaChannel& state = sim_dma_channel(channel);
        // Only flags newly enabled count: with flags 3 set and 1 enabled, enabling 3 requests
        // because of flag 2 alone.
        request = (state.flags & flags & ~state.interrupt_enables) != 0;
        state.interrupt_enables |= flags;
        driver = state.driver;
    }
    if(driver.interrupts_changed) {
        driver.interrupts_changed(driver.context, channel);
    }
    if(request) {
        sim_dma_request(channel);
    }
}

void vorn_hal_dma_port_disable_gpdma_interrupts(uint32_t channel, uint32_t flags) {
    SimDmaDriver driver;
    {
        std::lock_guard<std::mutex> guard(sim_dma_lock);
        SimDmaChannel& state = sim_dma_channel(channel);
        state.interrupt_enables &= ~flags;
        driver = state.driver;
    }
    if(driver.interrupts_changed) {
        driver.interrupts_changed(driver.context, channel);
    }
}

uint32_t vorn_hal_dma_port_get_gpdma_interrupts(uint32_t channel) {
    std::lock_guard<std::mutex> guard(sim_dma_lock);
    return sim_dma_channel(channel).interrupt_enables;
}

uint32_t vorn_hal_dma_port_get_gpdma_flags(uint32_t channel) {
    // Outside interrupts each read costs simulated time, so a loop polling for a flag reaches the
    // moment it is set.
    if(kernel_host_active_irq() == 0) {
        kernel_host_busy_wait_ns(SIM_DMA_FLAG_READ_NS);
    }
    return sim_dma_get_flags(channel);
}

void vorn_hal_dma_port_clear_gpdma_flags(uint32_t channel, uint32_t flags) {
    // Progress made before the clear is brought in first, or it would appear as a new flag
    // afterwards.
    sim_dma_refresh(channel);
    std::lock_guard<std::mutex> guard(sim_dma_lock);
    sim_dma_channel(channel).flags &= ~flags;
}
