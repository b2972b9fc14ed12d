/* Log lines formatted into a fixed buffer and handed to the host's hook. */
#include <gfx/lv_log.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

/* A longer line is cut here and still ends in "\n". */
#define LV_LOG_LINE_MAX 256

static lv_log_print_cb_t log_print_cb;
static lv_assert_handler_t assert_handler;

static const char* const log_prefixes[] = {"[Trace] ", "[Info] ", "[Warn] ", "[Error] ", "[User] "};

void lv_log_register_print_cb(lv_log_print_cb_t print_cb) {
    log_print_cb = print_cb;
}

void lv_log_add(lv_log_level_t level, const char* format, ...) {
    if(log_print_cb == NULL || level < LV_LOG_LEVEL_TRACE || level >= LV_LOG_LEVEL_NONE)
        return;
    char line[LV_LOG_LINE_MAX];
    size_t used = strlen(log_prefixes[level]);
    memcpy(line, log_prefixes[level], used);
    va_list args;
    va_start(args, format);
    /* Room for the message and its NUL, keeping one byte for the "\n". */
    size_t room = sizeof(line) - used - 1;
    int written = vsnprintf(line + used, room, format, args);
    va_end(args);
    if(written > 0)
        used += (size_t)written < room ? (size_t)written : room - 1;
    line[used] = '\n';
    line[used + 1] = '\0';
    log_print_cb(level, line);
}

void lv_assert_set_handler(lv_assert_handler_t handler) {
    assert_handler = handler;
}

void lv_assert_fail(const char* expression, const char* message) {
    lv_log_add(LV_LOG_LEVEL_ERROR, "Asserted at expression: %s (%s)", expression, message);
    if(assert_handler != NULL)
        assert_handler();
    for(;;) {
    }
}
