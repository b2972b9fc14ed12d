#include <vorn_hal_dma.h>

#include <stddef.h>

#include "vorn_hal_bus_i.h"
#include "vorn_hal_dma_i.h"
#include <vorn/core/check.h>
#include <vorn/core/critical.h>

typedef struct {
    bool allocated;
    uint32_t interrupt_id;
} VornHalGpdmaChannel;

static VornHalGpdmaChannel vorn_hal_gpdma_channel[VORN_HAL_GPDMA_CHANNEL_COUNT];

void vorn_hal_dma_init_early(void) {
    vorn_hal_bus_set_clock(VornHalBusGPDMA1, true);
    vorn_hal_bus_set_clock(VornHalBusLPDMA1, true);
}

void vorn_hal_dma_deinit_early(void) {
    vorn_hal_bus_set_clock(VornHalBusGPDMA1, false);
    vorn_hal_bus_set_clock(VornHalBusLPDMA1, false);
}

bool vorn_hal_dma_allocate_gpdma_channel(uint32_t* gpdma_channel) {
    vorn_check(gpdma_channel != NULL);
    __VornCriticalInfo critical = __vorn_critical_enter();
    // Highest channel first. The counter is signed because the loop ends by going below 0.
    for(int32_t channel = VORN_HAL_GPDMA_CHANNEL_ALLOCATABLE_LAST; channel >= 0; channel--) {
        VornHalGpdmaChannel* entry = &vorn_hal_gpdma_channel[channel];
        if(entry->allocated) {
            continue;
        }
        entry->allocated = true;
        // Relies on consecutive interrupt numbers: channel 11 gets the number of channel 0 plus
        // 11.
        entry->interrupt_id = VornHalInterruptIdGPDMA1Channel0 + static_cast<uint32_t>(channel);
        vorn_hal_interrupt_set_isr(static_cast<VornHalInterruptId>(entry->interrupt_id), NULL, NULL);
        vorn_hal_dma_port_reset_gpdma_channel(static_cast<uint32_t>(channel));
        __vorn_critical_exit(critical);
        *gpdma_channel = static_cast<uint32_t>(channel);
        return true;
    }
    __vorn_critical_exit(critical);
    return false;
}

/* The entry of a channel in use; misuse stops the system. */
static VornHalGpdmaChannel* vorn_hal_dma_get_allocated(uint32_t gpdma_channel) {
    if(gpdma_channel >= VORN_HAL_GPDMA_CHANNEL_COUNT) {
        vorn_crash("Invalid GPDMA channel");
    }
    VornHalGpdmaChannel* entry = &vorn_hal_gpdma_channel[gpdma_channel];
    if(!entry->allocated) {
        vorn_crash("GPDMA channel is not allocated");
    }
    return entry;
}

void vorn_hal_dma_free_gpdma_channel(uint32_t gpdma_channel) {
    // The lookup sits inside the critical section so that the check for use and the release are
    // one step.
    __VornCriticalInfo critical = __vorn_critical_enter();
    VornHalGpdmaChannel* entry = vorn_hal_dma_get_allocated(gpdma_channel);
    // The entry keeps its interrupt_id, which the handler removal below still reads.
    entry->allocated = false;
    vorn_hal_dma_port_reset_gpdma_channel(gpdma_channel);
    vorn_hal_interrupt_set_isr(static_cast<VornHalInterruptId>(entry->interrupt_id), NULL, NULL);
    __vorn_critical_exit(critical);
}

VornHalInterruptId vorn_hal_dma_get_gpdma_interrupt_id(uint32_t gpdma_channel) {
    return static_cast<VornHalInterruptId>(vorn_hal_dma_get_allocated(gpdma_channel)->interrupt_id);
}

void vorn_hal_dma_forget(void) {
    for(VornHalGpdmaChannel& entry : vorn_hal_gpdma_channel) {
        entry = VornHalGpdmaChannel{};
    }
}

uint32_t vorn_hal_dma_gpdma_get_flags(uint32_t gpdma_channel) {
    vorn_hal_dma_get_allocated(gpdma_channel);
    return vorn_hal_dma_port_get_gpdma_flags(gpdma_channel);
}

void vorn_hal_dma_gpdma_clear_flags(uint32_t gpdma_channel, uint32_t flags) {
    vorn_hal_dma_get_allocated(gpdma_channel);
    vorn_hal_dma_port_clear_gpdma_flags(gpdma_channel, flags);
}

void vorn_hal_dma_gpdma_set_interrupts(uint32_t gpdma_channel, uint32_t flags, bool enabled) {
    vorn_hal_dma_get_allocated(gpdma_channel);
    if(enabled) {
        vorn_hal_dma_port_enable_gpdma_interrupts(gpdma_channel, flags);
    } else {
        vorn_hal_dma_port_disable_gpdma_interrupts(gpdma_channel, flags);
    }
}

uint32_t vorn_hal_dma_gpdma_get_interrupts(uint32_t gpdma_channel) {
    vorn_hal_dma_get_allocated(gpdma_channel);
    return vorn_hal_dma_port_get_gpdma_interrupts(gpdma_channel);
}
