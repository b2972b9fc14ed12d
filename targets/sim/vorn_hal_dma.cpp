#include <mutex>

#include "sim_dma.h"
#include "sim_interrupt.h"
#include "vorn_hal_dma_i.h"
#include <vorn/core/check.h>

namespace {

struct SimDmaChannel {
    uint32_t flags;
    uint32_t interrupt_enables;
    uint32_t reset_count;
};

std::mutex sim_dma_lock;
SimDmaChannel sim_dma_channels[VORN_HAL_GPDMA_CHANNEL_COUNT];

SimDmaChannel& sim_dma_channel(uint32_t channel) {
    vorn_check(channel < VORN_HAL_GPDMA_CHANNEL_COUNT);
    return sim_dma_channels[channel];
}

} // namespace

void sim_dma_set_flags(uint32_t channel, uint32_t flags) {
    bool request;
    {
        std::lock_guard<std::mutex> guard(sim_dma_lock);
        SimDmaChannel& state = sim_dma_channel(channel);
        state.flags |= flags;
        request = state.flags & state.interrupt_enables;
    }
    if(request) {
        sim_interrupt_request(static_cast<VornHalInterruptId>(VornHalInterruptIdGPDMA1Channel0 + channel));
    }
}

uint32_t sim_dma_get_flags(uint32_t channel) {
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

void sim_dma_power_on(void) {
    {
        std::lock_guard<std::mutex> guard(sim_dma_lock);
        for(SimDmaChannel& state : sim_dma_channels) {
            state = SimDmaChannel{};
        }
    }
    vorn_hal_dma_forget();
}

void vorn_hal_dma_port_reset_gpdma_channel(uint32_t channel) {
    std::lock_guard<std::mutex> guard(sim_dma_lock);
    SimDmaChannel& state = sim_dma_channel(channel);
    state.flags = 0;
    state.interrupt_enables = 0;
    state.reset_count++;
}

void vorn_hal_dma_port_enable_gpdma_interrupts(uint32_t channel, uint32_t flags) {
    bool request;
    {
        std::lock_guard<std::mutex> guard(sim_dma_lock);
        SimDmaChannel& state = sim_dma_channel(channel);
        request = (state.flags & flags & ~state.interrupt_enables) != 0;
        state.interrupt_enables |= flags;
    }
    if(request) {
        sim_interrupt_request(static_cast<VornHalInterruptId>(VornHalInterruptIdGPDMA1Channel0 + channel));
    }
}

void vorn_hal_dma_port_disable_gpdma_interrupts(uint32_t channel, uint32_t flags) {
    std::lock_guard<std::mutex> guard(sim_dma_lock);
    sim_dma_channel(channel).interrupt_enables &= ~flags;
}

uint32_t vorn_hal_dma_port_get_gpdma_interrupts(uint32_t channel) {
    std::lock_guard<std::mutex> guard(sim_dma_lock);
    return sim_dma_channel(channel).interrupt_enables;
}

uint32_t vorn_hal_dma_port_get_gpdma_flags(uint32_t channel) {
    std::lock_guard<std::mutex> guard(sim_dma_lock);
    return sim_dma_channel(channel).flags;
}

void vorn_hal_dma_port_clear_gpdma_flags(uint32_t channel, uint32_t flags) {
    std::lock_guard<std::mutex> guard(sim_dma_lock);
    sim_dma_channel(channel).flags &= ~flags;
}
