/* The processor core of the simulated board: debugger state, resets, jumps
 * and faults. A reset or a jump ends the process (sim_exit.h). */
#include <vorn_hal_cortex.h>

#include <kernel/kernel_host.h>
#include <stdio.h>

#include "sim_cortex.h"
#include "sim_exit.h"
#include "sim_interrupt.h"
#include "vorn_hal_cortex_i.h"
#include "vorn_hal_interrupt_i.h"

/* Exception numbers - 16 of the core's faults. */
#define SIM_CORTEX_IRQ_HARD_FAULT (-13)
// Worked out the same way: memory management is exception 4, and 4 - 16 is -12.
#define SIM_CORTEX_IRQ_MEM_MANAGE (-12)
#define SIM_CORTEX_IRQ_BUS_FAULT (-11)
#define SIM_CORTEX_IRQ_USAGE_FAULT (-10)

static bool sim_cortex_debugger_attached;

/* The fault registers of the fault being raised. */
static uint32_t sim_cortex_cfsr;
// The raise passes no context, so the handlers below get their values from these two variables.
static uint32_t sim_cortex_fault_address;

bool vorn_hal_cortex_is_debugger_attached(void) {
    return sim_cortex_debugger_attached;
}

void sim_cortex_set_debugger_attached(bool attached) {
    sim_cortex_debugger_attached = attached;
}

void vorn_hal_cortex_system_reset(void) {
    sim_exit_reset();
}

void vorn_hal_cortex_port_jump(uint32_t address) {
    // The address only picks the wording; whatever it is, the process ends with SimExitNoReset. An
    // address that matches neither constant is reported as the main firmware.
    const char* name = address == 0x0BF90000u   ? "the system bootloader"
                       : address == 0x20000000u ? "an image in SRAM"
                                                : "the main firmware";
    fprintf(stderr, "updater_sim: the device jumped to %s at 0x%08x\n", name, static_cast<unsigned>(address));
    sim_exit(SimExitNoReset);
}

static void sim_cortex_hard_fault(void* context) {
    (void)context;
    vorn_hal_interrupt_hard_fault();
}

static void sim_cortex_mem_manage(void* context) {
    (void)context;
    vorn_hal_interrupt_mem_fault(sim_cortex_cfsr, sim_cortex_fault_address);
}

static void sim_cortex_bus_fault(void* context) {
    (void)context;
    vorn_hal_interrupt_bus_fault(sim_cortex_cfsr, sim_cortex_fault_address);
}

// Passes the status word alone; this handler takes no address.
static void sim_cortex_usage_fault(void* context) {
    (void)context;
    vorn_hal_interrupt_usage_fault(sim_cortex_cfsr);
}

void sim_cortex_raise_fault(SimCortexFault fault, uint32_t cfsr, uint32_t address) {
    // Stored before the raise, since the handler reads them when it runs.
    sim_cortex_cfsr = cfsr;
    sim_cortex_fault_address = address;
    // As on a Cortex-M core, a fault whose own handler is not enabled escalates to a hard fault.
    // The stored registers keep the original cause, though the hard fault handler is not passed
    // them.
    if(fault != SimCortexFaultHard && !sim_interrupt_get_core().fault_handlers_enabled) {
        fault = SimCortexFaultHard;
    }
    switch(fault) {
    case SimCortexFaultHard:
        kernel_host_irq_raise(SIM_CORTEX_IRQ_HARD_FAULT, sim_cortex_hard_fault, NULL);
        break;
    case SimCortexFaultMemManage:
        kernel_host_irq_raise(SIM_CORTEX_IRQ_MEM_MANAGE, sim_cortex_mem_manage, NULL);
        break;
    case SimCortexFaultBus:
        kernel_host_irq_raise(SIM_CORTEX_IRQ_BUS_FAULT, sim_cortex_bus_fault, NULL);
        break;
    case SimCortexFaultUsage:
        kernel_host_irq_raise(SIM_CORTEX_IRQ_USAGE_FAULT, sim_cortex_usage_fault, NULL);
        break;
    }
}

// An ordinary interrupt line, not a core exception, so it goes through the interrupt model's
// request path and is not subject to the escalation above.
void sim_cortex_raise_fpu_exception(void) {
    sim_interrupt_request_irq(VORN_HAL_IRQ_FPU);
}
