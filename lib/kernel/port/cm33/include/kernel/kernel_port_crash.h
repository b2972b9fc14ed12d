/* Cortex-M33 port: the processor's part of the crash entry (see kernel_port.h).
 *
 * The slots hold r0..r11 and lr. Interrupts go off first; the word pushed to
 * free a work register is the caller's r0, put into its slot afterwards. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#define KERNEL_PORT_CRASH_CALL "bl"
#define KERNEL_PORT_CRASH_MESSAGE_REGISTER "r12"

#define KERNEL_PORT_CRASH_ENTRY(entry, registers, message, report)                                                     \
    __attribute__((naked)) void entry(void) {                                                                          \
        __asm volatile("cpsid i\n"                                                                                     \
                       "push {r0}\n"                                                                                   \
                       "movw r0, #:lower16:" #registers "\n"                                                           \
                       "movt r0, #:upper16:" #registers "\n"                                                           \
                       "stm r0, {r0-r11}\n"                                                                            \
                       "str lr, [r0, #48]\n"                                                                           \
                       "pop {r1}\n"                                                                                    \
                       "str r1, [r0]\n"                                                                                \
                       "movw r0, #:lower16:" #message "\n"                                                             \
                       "movt r0, #:upper16:" #message "\n"                                                             \
                       "str r12, [r0]\n"                                                                               \
                       "b " #report "\n");                                                                             \
    }

/* IPSR holds the exception number. */
static inline uint32_t kernel_port_crash_exception(void) {
    uint32_t ipsr;
    __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
    return ipsr & 0x1FFu;
}

/* r0..r11 as `registers` hold them, for the debugger; lr carries the flag.
 * Interrupts stay disabled: a pending one only ends the wait. */
[[noreturn]] static inline void kernel_port_crash_halt(const volatile uintptr_t* registers, bool debugger_attached) {
    register const volatile uintptr_t* base __asm__("r12") = registers;
    __asm volatile("mov lr, %0\n"
                   "ldm %1, {r0-r11}\n"
                   "1:\n"
                   "cmp lr, #0\n"
                   "beq 2f\n"
                   "bkpt #0\n"
                   "2:\n"
                   "wfi\n"
                   "b 1b\n"
                   :
                   : "r"((uint32_t)debugger_attached), "r"(base)
                   : "memory");
    __builtin_unreachable();
}
