/* Test control of the simulated processor core (vorn_hal_cortex.cpp). */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* No debugger is attached until a test says so. */
void sim_cortex_set_debugger_attached(bool attached);

typedef enum {
    SimCortexFaultHard = 0,
    SimCortexFaultMemManage = 1,
    SimCortexFaultBus = 2,
    SimCortexFaultUsage = 3,
} SimCortexFault;

/* The running code faults: the fault's exception is raised with the fault
 * status register `cfsr` and, for memory and bus faults, the fault address
 * register `address`. Before vorn_hal_interrupt_init enables their own
 * handlers, memory, bus and usage faults escalate to a hard fault. */
void sim_cortex_raise_fault(SimCortexFault fault, uint32_t cfsr, uint32_t address);

/* A floating-point exception raises the FPU's interrupt. */
void sim_cortex_raise_fpu_exception(void);

#ifdef __cplusplus
}
#endif
