/* The simulated interrupt controller (vorn_hal_interrupt.cpp): a request
 * stays pending until its interrupt is enabled, and is delivered in
 * interrupt context (kernel_host_irq_raise) with the chip's interrupt
 * number. Priorities are recorded; simulated interrupts never pre-empt each
 * other. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_interrupt.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A peripheral requests interrupt `id`, as a device model or a test makes
 * it. */
void sim_interrupt_request(VornHalInterruptId id);
/* The same by the chip's interrupt number, for the board's own interrupts
 * (external lines, tamper, DMA). */
void sim_interrupt_request_irq(int32_t irqn);

/* The controller's state of a chip interrupt. */
bool sim_interrupt_is_enabled(int32_t irqn);
bool sim_interrupt_is_pending(int32_t irqn);
uint8_t sim_interrupt_get_priority(int32_t irqn);

/* What vorn_hal_interrupt_init set in the core. */
typedef struct {
    bool fault_handlers_enabled; /* usage, bus and memory faults have their own handlers */
    bool fpu_exceptions_masked;
    uint8_t pendsv_priority;
} SimInterruptCore;
SimInterruptCore sim_interrupt_get_core(void);

/* Power-on: nothing enabled or pending, every priority 0, the core's
 * settings at reset, and the registration table forgotten. */
void sim_interrupt_power_on(void);

#ifdef __cplusplus
}
#endif
