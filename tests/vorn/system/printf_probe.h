// System code that formats with the C library's names: built like the
// system's own libraries, so that on the host its calls reach the system's
// printf engine.
#pragma once

#include <stddef.h>

extern "C" {
int printf_probe_snprintf(char* buffer, size_t size, const void* pointer);
int printf_probe_sprintf(char* buffer, const void* pointer);
int printf_probe_vsnprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
}
