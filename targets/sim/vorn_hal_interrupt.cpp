#include <vorn_hal_interrupt.h>

#include <stddef.h>

#include "sim_irq.h"

/* The processor's core exceptions by exception number (interrupt number + 16). */
static const char* const sim_interrupt_core_names[16] = {
    NULL,
    NULL,
    "NMI",
    "HardFault",
    "MemMgmt",
    "BusFault",
    "UsageFault",
    "SecureFault",
    NULL,
    NULL,
    NULL,
    "SVC",
    "DebugMon",
    NULL,
    "PendSV",
    "SysTick",
};

const char* vorn_hal_interrupt_get_name(int32_t irq) {
    if(irq < 0 && irq >= -16) {
        return sim_interrupt_core_names[16 + irq];
    }
    if(irq == SimIrqTimeLimit) {
        return "SimTimeLimit";
    }
    return NULL;
}
