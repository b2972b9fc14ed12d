/* Log lines and assertions of the graphics library, routed through hooks
 * that the host system registers. */
#pragma once

#include <gfx/lv_types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_LOG_LEVEL_TRACE = 0,
    LV_LOG_LEVEL_INFO = 1,
    LV_LOG_LEVEL_WARN = 2,
    LV_LOG_LEVEL_ERROR = 3,
    LV_LOG_LEVEL_USER = 4,
    LV_LOG_LEVEL_NONE = 5,
} lv_log_level_t;

/* Receives one formatted line, ending in "\n". */
typedef void (*lv_log_print_cb_t)(lv_log_level_t level, const char* line);
void lv_log_register_print_cb(lv_log_print_cb_t print_cb);

/* Formats one line ("[Level] message\n") and hands it to the hook; without
 * a hook the line is dropped. */
void lv_log_add(lv_log_level_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

#define LV_LOG_TRACE(...) lv_log_add(LV_LOG_LEVEL_TRACE, __VA_ARGS__)
#define LV_LOG_INFO(...) lv_log_add(LV_LOG_LEVEL_INFO, __VA_ARGS__)
#define LV_LOG_WARN(...) lv_log_add(LV_LOG_LEVEL_WARN, __VA_ARGS__)
#define LV_LOG_ERROR(...) lv_log_add(LV_LOG_LEVEL_ERROR, __VA_ARGS__)
#define LV_LOG_USER(...) lv_log_add(LV_LOG_LEVEL_USER, __VA_ARGS__)

/* A failed assertion logs "Asserted at expression: %s (%s)" at error level
 * and calls the handler, which must not return (the system crashes there).
 * Without a handler the library stops in an endless loop. */
typedef void (*lv_assert_handler_t)(void);
void lv_assert_set_handler(lv_assert_handler_t handler);
void lv_assert_fail(const char* expression, const char* message) __attribute__((noreturn));

#define LV_ASSERT_MSG(expr, msg)                                                                                       \
    do {                                                                                                               \
        if(!(expr))                                                                                                    \
            lv_assert_fail(#expr, msg);                                                                                \
    } while(0)
#define LV_ASSERT_NULL(p) LV_ASSERT_MSG((p) != NULL, "NULL pointer")
#define LV_ASSERT(expr) LV_ASSERT_MSG(expr, "Assert failed")

#ifdef __cplusplus
}
#endif
