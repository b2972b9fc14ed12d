/* Host port: the processor's part of the crash entry (see kernel_port.h).
 *
 * The slots hold the x86-64 registers numbered 0 to 11 (rax, rcx, rdx, rbx,
 * rsp, rbp, rsi, rdi, r8..r11), rsp as it was before the call, and in the
 * last one the return address the call pushed: the crash site, as lr is on
 * the chip. Interrupts of the host port arrive only where code enters the
 * kernel, so none can come before the report disables them. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <kernel/kernel.h>
#include <kernel/kernel_host.h>

#define KERNEL_PORT_CRASH_CALL "call"
#define KERNEL_PORT_CRASH_MESSAGE_REGISTER "r12"

#define KERNEL_PORT_CRASH_ENTRY(entry, registers, message, report)                                                     \
    __attribute__((naked)) void entry(void) {                                                                          \
        __asm volatile("movq %rax, " #registers "+0(%rip)\n"                                                           \
                       "movq %rcx, " #registers "+8(%rip)\n"                                                           \
                       "movq %rdx, " #registers "+16(%rip)\n"                                                          \
                       "movq %rbx, " #registers "+24(%rip)\n"                                                          \
                       "leaq 8(%rsp), %rax\n"                                                                          \
                       "movq %rax, " #registers "+32(%rip)\n"                                                          \
                       "movq %rbp, " #registers "+40(%rip)\n"                                                          \
                       "movq %rsi, " #registers "+48(%rip)\n"                                                          \
                       "movq %rdi, " #registers "+56(%rip)\n"                                                          \
                       "movq %r8, " #registers "+64(%rip)\n"                                                           \
                       "movq %r9, " #registers "+72(%rip)\n"                                                           \
                       "movq %r10, " #registers "+80(%rip)\n"                                                          \
                       "movq %r11, " #registers "+88(%rip)\n"                                                          \
                       "movq (%rsp), %rax\n"                                                                           \
                       "movq %rax, " #registers "+96(%rip)\n"                                                          \
                       "movq %r12, " #message "(%rip)\n"                                                               \
                       "andq $-16, %rsp\n"                                                                             \
                       "call " #report "\n"                                                                            \
                       "ud2\n");                                                                                       \
    }

/* The host port numbers interrupts as the chip does; 0 is a valid one. */
static inline uint32_t kernel_port_crash_exception(void) {
    return kernel_in_isr() ? (uint32_t)(kernel_host_active_irq() + 16) : 0u;
}

/* The host's processor cannot wait for a debugger: the board ends the run
 * instead. */
static inline void kernel_port_crash_halt(const volatile uintptr_t* registers, bool debugger_attached) {
    (void)registers;
    (void)debugger_attached;
}
