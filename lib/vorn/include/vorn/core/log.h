/* The log: formatted, coloured lines and raw output, handed to registered
 * output handlers. With no handler registered, output goes nowhere. The
 * module also holds the C library's assertion hook: a failed assert() in the
 * system's code crashes with the expression's text as the message. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A message is printed when its level is at or below the current level. */
typedef enum {
    VornLogLevelDefault = 0, /* as a setting: Info */
    VornLogLevelNone = 1,
    VornLogLevelError = 2,
    VornLogLevelWarn = 3,
    VornLogLevelInfo = 4,
    VornLogLevelDebug = 5,
    VornLogLevelTrace = 6,
} VornLogLevel;

typedef void (*VornLogHandlerCallback)(const uint8_t* data, size_t size, void* context);

/* Two handlers are equal when callback and context are equal. */
typedef struct {
    VornLogHandlerCallback callback;
    void* context;
} VornLogHandler;

/* Level Info, no handlers. Called once before the scheduler starts. */
void vorn_log_init(void);

/* Handlers run with the log lock held, newest first; they must not block for
 * long nor log themselves. Returns false if an equal handler is registered. */
bool vorn_log_add_handler(VornLogHandler handler);

/* Removes every equal handler; false if there was none. */
bool vorn_log_remove_handler(VornLogHandler handler);

void vorn_log_set_level(VornLogLevel level);
VornLogLevel vorn_log_get_level(void);

/* One line: tick, colour, level letter and tag, message, CR LF. Dropped when
 * called from an interrupt. */
void vorn_log_print_format(VornLogLevel level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/* Raw output. From an interrupt or with interrupts masked the bytes go out
 * only while no thread holds the log lock, and are dropped otherwise. These
 * calls allocate nothing. */
void vorn_log_tx(const uint8_t* data, size_t size);
void vorn_log_puts(const char* data);
/* Unsigned decimal. */
void vorn_log_putu32(uint32_t value);
/* Lower-case hexadecimal, no prefix, no leading zeros. */
void vorn_log_puthex32(uint32_t value);

#ifdef __cplusplus
}
#endif

#define VORN_LOG_E(tag, format, ...) vorn_log_print_format(VornLogLevelError, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define VORN_LOG_W(tag, format, ...) vorn_log_print_format(VornLogLevelWarn, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define VORN_LOG_I(tag, format, ...) vorn_log_print_format(VornLogLevelInfo, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define VORN_LOG_D(tag, format, ...) vorn_log_print_format(VornLogLevelDebug, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define VORN_LOG_T(tag, format, ...) vorn_log_print_format(VornLogLevelTrace, tag, format __VA_OPT__(, ) __VA_ARGS__)
