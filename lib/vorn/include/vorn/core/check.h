/* Checks and the crash entry. A failed check never returns: it prints a crash
 * report on the log's raw output and restarts or halts the device. Checks are
 * compiled into every build, whatever NDEBUG says. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <kernel/kernel_port_crash.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Small codes standing for the fixed crash texts. */
#define VORN_CHECK_CODE_FATAL ((const char*)0)  /* "Fatal Error" */
#define VORN_CHECK_CODE_ASSERT ((const char*)1) /* "vorn_assert failed" */
#define VORN_CHECK_CODE_CHECK ((const char*)2)  /* "vorn_check failed" */

/* The crash in progress: its message (or code) and the registers r0..r11 and
 * lr of the code that entered the crash, one machine word each. */
extern volatile const char* __vorn_check_message;
extern volatile uintptr_t __vorn_check_registers[13];

/* Set by vorn_halt: the crash halts whatever the board would choose. */
extern volatile bool __vorn_check_halt;

/* The fault text kept for the next boot when the message does not lie in the
 * internal flash: "Check serial logs". */
extern const char __vorn_check_fault_text[];

/* The crash entry; never returns. Reached only through VORN_CRASH_ENTER_: it
 * takes the message in a register the report does not show (r12), so that
 * it can store r0..r11 and lr as the crashing code left them. */
[[noreturn]] void __vorn_crash_implementation(void);

#ifdef __cplusplus
}
#endif

/* Loads the message into its register and calls the entry, touching no other
 * register than that one and the return address (lr on the chip; on the
 * host the word the call pushes). The return address tells where the crash
 * happened. */
#define VORN_CRASH_ENTER_(message)                                                                                     \
    do {                                                                                                               \
        register const char* vorn_crash_message_ __asm__(KERNEL_PORT_CRASH_MESSAGE_REGISTER) = (message);              \
        __asm__ volatile(KERNEL_PORT_CRASH_CALL " __vorn_crash_implementation" ::"r"(vorn_crash_message_) : "memory"); \
        __builtin_unreachable();                                                                                       \
    } while(0)

/* vorn_crash() or vorn_crash("text"). */
#define vorn_crash(...) VORN_CRASH_ENTER_(VORN_CRASH_MESSAGE_(__VA_ARGS__ __VA_OPT__(, ) VORN_CHECK_CODE_FATAL))
#define VORN_CRASH_MESSAGE_(message, ...) (message)

/* Like vorn_crash, but the device halts instead of restarting (setting the
 * flag costs the report one register's value). */
#define vorn_halt(message)                                                                                             \
    do {                                                                                                               \
        __vorn_check_halt = true;                                                                                      \
        VORN_CRASH_ENTER_(message);                                                                                    \
    } while(0)

#define vorn_check(condition)                                                                                          \
    do {                                                                                                               \
        if(!(condition)) {                                                                                             \
            VORN_CRASH_ENTER_(VORN_CHECK_CODE_CHECK);                                                                  \
        }                                                                                                              \
    } while(0)

#define vorn_assert(condition)                                                                                         \
    do {                                                                                                               \
        if(!(condition)) {                                                                                             \
            VORN_CRASH_ENTER_(VORN_CHECK_CODE_ASSERT);                                                                 \
        }                                                                                                              \
    } while(0)
