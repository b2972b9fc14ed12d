/*
 * Forwards each call to the C library's formatting function and returns its result unchanged; the
 * pointer variants fix the format to %p.
 */
#include "printf_probe.h"

#include <stdarg.h>
#include <stdio.h>

int printf_probe_snprintf(char* buffer, size_t size, const void* pointer) {
    return snprintf(buffer, size, "%p", pointer);
}

int printf_probe_sprintf(char* buffer, const void* pointer) {
    return sprintf(buffer, "%p", pointer);
}

int printf_probe_vsnprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vsnprintf(buffer, size, format, args);
    va_end(args);
    return result;
}
