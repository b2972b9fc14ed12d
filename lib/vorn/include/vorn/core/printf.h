/* The system's small printf engine. It defines the C library's vsnprintf,
 * snprintf and sprintf (sprintf is vsnprintf with an unlimited size). On the
 * target they replace the C library's. On the host the build renames them in
 * the system's libraries to vorn_host_vsnprintf, vorn_host_snprintf and
 * vorn_host_sprintf, references included, so that the system's code reaches
 * this engine while tests and tools keep the C library's.
 *
 * Conversions: d i u o x X c s p f F e E g G and %%, with the flags - + space
 * # 0, a width and a precision (digits or *), and the length modifiers hh h
 * l ll z j t. Floating-point conversions are exact (correctly rounded, ties
 * to even). %s of NULL prints "(null)"; %p prints "0x" and lower-case hex
 * digits ("0x0" for NULL). Anything else (among it %n, %L, %lc, %ls, a
 * width or precision beyond INT_MAX, a result longer than INT_MAX) is a
 * format error: the result is -1 and the buffer holds what was formatted up
 * to the error. */
#pragma once

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result of vorn_printf_vformat when a %s argument points into the excluded
 * range. */
#define VORN_PRINTF_EXCLUDED_ARGUMENT (-2)

/* vsnprintf, except that a %s argument pointing into the `excluded_size`
 * bytes at `excluded` stops the formatting, before that argument is read,
 * with VORN_PRINTF_EXCLUDED_ARGUMENT. For formatting into a buffer that must
 * not also be read as an argument. */
int vorn_printf_vformat(
    char* buffer, size_t size, const void* excluded, size_t excluded_size, const char* format, va_list args
) __attribute__((format(printf, 5, 0)));

#ifdef __cplusplus
}
#endif
