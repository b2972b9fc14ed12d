#include <vorn/core/log.h>

#include <assert.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <vorn/core/check.h>
#include <vorn/core/kernel.h>
#include <vorn/core/mutex.h>
#include <vorn/core/string.h>

typedef struct VornLogHandlerItem {
    VornLogHandler handler;
    struct VornLogHandlerItem* next;
} VornLogHandlerItem;

typedef struct {
    VornLogLevel log_level;
    VornMutex* mutex;                /* recursive: handlers may print raw text while a line is out */
    VornLogHandlerItem* tx_handlers; /* newest first */
} VornLogParams;

static VornLogParams vorn_log;

static const char* vorn_log_level_letter(VornLogLevel level) {
    switch(level) {
    case VornLogLevelError:
        return "E";
    case VornLogLevelWarn:
        return "W";
    case VornLogLevelInfo:
        return "I";
    case VornLogLevelDebug:
        return "D";
    case VornLogLevelTrace:
        return "T";
    default:
        return " ";
    }
}

static const char* vorn_log_level_colour(VornLogLevel level) {
    switch(level) {
    case VornLogLevelError:
        return "\033[0;31m";
    case VornLogLevelWarn:
        return "\033[0;33m";
    case VornLogLevelInfo:
        return "\033[0;32m";
    case VornLogLevelDebug:
        return "\033[0;34m";
    case VornLogLevelTrace:
        return "\033[0;35m";
    default:
        return "\033[0m";
    }
}

static bool vorn_log_handler_equal(const VornLogHandler* a, const VornLogHandler* b) {
    return a->callback == b->callback && a->context == b->context;
}

static void vorn_log_lock(void) {
    vorn_check(vorn_mutex_acquire(vorn_log.mutex, VornWaitForever) == VornStatusOk);
}

static void vorn_log_unlock(void) {
    vorn_check(vorn_mutex_release(vorn_log.mutex) == VornStatusOk);
}

static void vorn_log_call_handlers(const uint8_t* data, size_t size) {
    for(VornLogHandlerItem* item = vorn_log.tx_handlers; item; item = item->next) {
        item->handler.callback(data, size, item->handler.context);
    }
}

void vorn_log_init(void) {
    /* A new run of the simulated device starts from nothing. */
    while(vorn_log.tx_handlers) {
        VornLogHandlerItem* item = vorn_log.tx_handlers;
        vorn_log.tx_handlers = item->next;
        free(item);
    }
    if(vorn_log.mutex) {
        vorn_mutex_free(vorn_log.mutex);
    }
    vorn_log.log_level = VornLogLevelInfo;
    vorn_log.mutex = vorn_mutex_alloc(VornMutexTypeRecursive);
}

bool vorn_log_add_handler(VornLogHandler handler) {
    vorn_check(handler.callback);
    vorn_log_lock();
    bool found = false;
    for(VornLogHandlerItem* item = vorn_log.tx_handlers; item && !found; item = item->next) {
        found = vorn_log_handler_equal(&item->handler, &handler);
    }
    if(!found) {
        VornLogHandlerItem* item = static_cast<VornLogHandlerItem*>(malloc(sizeof(VornLogHandlerItem)));
        vorn_check(item);
        item->handler = handler;
        item->next = vorn_log.tx_handlers;
        vorn_log.tx_handlers = item;
    }
    vorn_log_unlock();
    return !found;
}

bool vorn_log_remove_handler(VornLogHandler handler) {
    vorn_log_lock();
    bool removed = false;
    VornLogHandlerItem** link = &vorn_log.tx_handlers;
    while(*link) {
        VornLogHandlerItem* item = *link;
        if(vorn_log_handler_equal(&item->handler, &handler)) {
            *link = item->next;
            free(item);
            removed = true;
        } else {
            link = &item->next;
        }
    }
    vorn_log_unlock();
    return removed;
}

void vorn_log_set_level(VornLogLevel level) {
    vorn_check(level <= VornLogLevelTrace);
    vorn_log.log_level = level == VornLogLevelDefault ? VornLogLevelInfo : level;
}

VornLogLevel vorn_log_get_level(void) {
    return vorn_log.log_level;
}

void vorn_log_print_format(VornLogLevel level, const char* tag, const char* format, ...) {
    if(level > vorn_log.log_level) {
        return;
    }
    /* Interrupt handlers may not take the lock, and in a masked section every
     * piece would be dropped because this thread holds it. */
    if(vorn_kernel_is_irq_or_masked()) {
        return;
    }
    /* Before the scheduler nobody could ever give the lock back. */
    VornWait wait = vorn_kernel_is_running() ? VornWaitForever : 0;
    if(vorn_mutex_acquire(vorn_log.mutex, wait) != VornStatusOk) {
        return;
    }

    VornString* string = vorn_string_alloc_printf(
        "%lu %s[%s][%s] \033[0m",
        (unsigned long)vorn_get_tick(),
        vorn_log_level_colour(level),
        vorn_log_level_letter(level),
        tag
    );
    vorn_log_puts(vorn_string_get_cstr(string));

    vorn_string_reset(string);
    va_list args;
    va_start(args, format);
    vorn_string_vprintf(string, format, args);
    va_end(args);
    vorn_log_puts(vorn_string_get_cstr(string));
    vorn_string_free(string);

    vorn_log_puts("\r\n");
    vorn_log_unlock();
}

void vorn_log_tx(const uint8_t* data, size_t size) {
    /* No lock means vorn_log_init has not run: nothing is registered. */
    if(!vorn_log.mutex) {
        return;
    }
    if(vorn_kernel_is_irq_or_masked()) {
        if(vorn_mutex_get_owner(vorn_log.mutex) == NULL) {
            vorn_log_call_handlers(data, size);
        }
        return;
    }
    if(vorn_kernel_is_running()) {
        vorn_log_lock();
    } else if(vorn_mutex_acquire(vorn_log.mutex, 0) != VornStatusOk) {
        return;
    }
    vorn_log_call_handlers(data, size);
    vorn_log_unlock();
}

void vorn_log_puts(const char* data) {
    vorn_check(data);
    vorn_log_tx(reinterpret_cast<const uint8_t*>(data), strlen(data));
}

/* Fits "4294967295" and its terminator. */
#define VORN_LOG_NUMBER_BUFFER 11

void vorn_log_putu32(uint32_t value) {
    char buffer[VORN_LOG_NUMBER_BUFFER];
    char* cursor = &buffer[VORN_LOG_NUMBER_BUFFER - 1];
    *cursor = '\0';
    do {
        *--cursor = static_cast<char>('0' + value % 10u);
        value /= 10u;
    } while(value);
    vorn_log_puts(cursor);
}

void vorn_log_puthex32(uint32_t value) {
    static const char digits[] = "0123456789abcdef";
    char buffer[VORN_LOG_NUMBER_BUFFER];
    char* cursor = &buffer[VORN_LOG_NUMBER_BUFFER - 1];
    *cursor = '\0';
    do {
        *--cursor = digits[value & 0xFu];
        value >>= 4;
    } while(value);
    vorn_log_puts(cursor);
}

/* The C library's assertion hook: a failed assert() crashes with the
 * expression's text as the message. */
#if defined(__GLIBC__)
/* The host's name for it. The build renames it in the system's libraries, so
 * that only the system's own asserts arrive here. */
extern "C" void
__assert_fail(const char* expression, const char* file, unsigned int line, const char* function) __THROW {
    (void)file;
    (void)line;
    (void)function;
    vorn_crash(expression);
}
#else
extern "C" void __assert_func(const char* file, int line, const char* function, const char* expression) {
    (void)file;
    (void)line;
    (void)function;
    vorn_crash(expression);
}
#endif
