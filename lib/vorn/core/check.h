/* Checks and the crash entry. A failed check never returns: it prints a crash
 * report on the log's raw output and restarts or halts the device. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Small codes standing for the fixed crash texts. */
#define VORN_CHECK_CODE_FATAL ((const char*)0)
#define VORN_CHECK_CODE_ASSERT ((const char*)1)
#define VORN_CHECK_CODE_CHECK ((const char*)2)

/* The crash in progress: its message (or code) and the caller's registers
 * r0..r11 and lr. */
extern volatile const char* __vorn_check_message;
extern volatile uint32_t __vorn_check_registers[13];

[[noreturn]] void __vorn_crash_implementation(const char* message);

#ifdef __cplusplus
}
#endif

#define vorn_crash(...) __vorn_crash_implementation(VORN_CRASH_MESSAGE_(__VA_ARGS__ __VA_OPT__(, ) VORN_CHECK_CODE_FATAL))
#define VORN_CRASH_MESSAGE_(message, ...) (message)

#define vorn_check(condition)                                   \
    do {                                                        \
        if(!(condition)) {                                      \
            __vorn_crash_implementation(VORN_CHECK_CODE_CHECK); \
        }                                                       \
    } while(0)

#define vorn_assert(condition)                                   \
    do {                                                         \
        if(!(condition)) {                                       \
            __vorn_crash_implementation(VORN_CHECK_CODE_ASSERT); \
        }                                                        \
    } while(0)
