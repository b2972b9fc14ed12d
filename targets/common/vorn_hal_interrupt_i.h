/* Inside interrupt dispatch: the portable half (vorn_hal_interrupt.cpp) keeps
 * the registration table, its rules, the chip's interrupt numbers and names,
 * and the fault reports; each back-end drives its interrupt controller and
 * clock-security flags through the port operations below and calls the
 * vector bodies from its vectors. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_interrupt.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_HAL_INTERRUPT_TAG "VornHalInterrupt"

/* Interrupt numbers of the chip that the board handles itself. */
#define VORN_HAL_IRQ_TAMP 4
#define VORN_HAL_IRQ_EXTI0 11 /* EXTI0 to EXTI15 are 11 to 26 */
#define VORN_HAL_IRQ_FPU 95
/* The chip's interrupts are 0 to this. */
#define VORN_HAL_IRQ_LAST 131

/* Pre-emption levels of the core's own exceptions. */
#define VORN_HAL_INTERRUPT_PRIORITY_TAMP 0u
#define VORN_HAL_INTERRUPT_PRIORITY_LOWEST_HW 15u

/* Fault status bits (configurable fault status register). */
#define VORN_HAL_CFSR_IACCVIOL (1u << 0)
#define VORN_HAL_CFSR_DACCVIOL (1u << 1)
#define VORN_HAL_CFSR_MUNSTKERR (1u << 3)
#define VORN_HAL_CFSR_MSTKERR (1u << 4)
#define VORN_HAL_CFSR_MLSPERR (1u << 5)
#define VORN_HAL_CFSR_MMARVALID (1u << 7)
#define VORN_HAL_CFSR_IBUSERR (1u << 8)
#define VORN_HAL_CFSR_PRECISERR (1u << 9)
#define VORN_HAL_CFSR_IMPRECISERR (1u << 10)
#define VORN_HAL_CFSR_UNSTKERR (1u << 11)
#define VORN_HAL_CFSR_STKERR (1u << 12)
#define VORN_HAL_CFSR_LSPERR (1u << 13)
#define VORN_HAL_CFSR_BFARVALID (1u << 15)
#define VORN_HAL_CFSR_UNDEFINSTR (1u << 16)
#define VORN_HAL_CFSR_INVSTATE (1u << 17)
#define VORN_HAL_CFSR_INVPC (1u << 18)
#define VORN_HAL_CFSR_NOCP (1u << 19)
#define VORN_HAL_CFSR_STKOF (1u << 20)
#define VORN_HAL_CFSR_UNALIGNED (1u << 24)
#define VORN_HAL_CFSR_DIVBYZERO (1u << 25)

/* The chip's interrupt number of `id` (below VornHalInterruptIdMax); -1 for
 * the ids without an interrupt on this device. */
int32_t vorn_hal_interrupt_get_irqn(VornHalInterruptId id);

/* The hardware pre-emption level of a priority: 10 - its value. */
uint8_t vorn_hal_interrupt_get_hw_priority(VornHalInterruptPriority priority);

/* Forgets every registration, as a power-on does, without touching the hardware. For
 * the host simulator, whose memory outlives a simulated restart. */
void vorn_hal_interrupt_forget(void);

/* ---- Vector bodies, called by the back-end's vectors ---- */

/* The registered handler of `id` with its context; an empty slot stops the
 * system. */
void vorn_hal_interrupt_call(VornHalInterruptId id);

/* NMI: a failed high-speed crystal resets the system. */
void vorn_hal_interrupt_nmi(void);
/* Tamper: the clock security of the 32 kHz crystal. */
void vorn_hal_interrupt_tamper(void);

[[noreturn]] void vorn_hal_interrupt_hard_fault(void);
[[noreturn]] void vorn_hal_interrupt_fpu_fault(void);
/* Reports from the fault status and address registers, then the crash. */
[[noreturn]] void vorn_hal_interrupt_mem_fault(uint32_t cfsr, uint32_t mmfar);
[[noreturn]] void vorn_hal_interrupt_bus_fault(uint32_t cfsr, uint32_t bfar);
[[noreturn]] void vorn_hal_interrupt_usage_fault(uint32_t cfsr);

/* ---- Supplied by each back-end ---- */

/* Tamper interrupt at level 0 and enabled; PendSV at 15; FPU interrupt at 15
 * and enabled with its six exception sources masked; the usage, bus and
 * memory fault handlers enabled. */
void vorn_hal_interrupt_port_init(void);

/* Interrupt controller, by chip interrupt number. */
void vorn_hal_interrupt_port_enable(int32_t irqn);
void vorn_hal_interrupt_port_disable(int32_t irqn);
void vorn_hal_interrupt_port_clear_pending(int32_t irqn);
void vorn_hal_interrupt_port_set_priority(int32_t irqn, uint8_t level);

/* The high-speed crystal's clock-security flag was set; it is cleared. */
bool vorn_hal_interrupt_port_take_hse_css(void);
/* The 32 kHz crystal's clock security: failure detected, its switch, and
 * whether the crystal runs. */
bool vorn_hal_interrupt_port_lse_css_detected(void);
void vorn_hal_interrupt_port_set_lse_css(bool on);
bool vorn_hal_interrupt_port_lse_ready(void);

/* Names of the back-end's own interrupts beyond the chip's; NULL for
 * none. */
const char* vorn_hal_interrupt_port_get_name(int32_t irq);

#ifdef __cplusplus
}
#endif
