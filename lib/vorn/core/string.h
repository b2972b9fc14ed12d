/* VornString: a growable, NUL-terminated byte string on the heap. */
#pragma once

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VornString VornString;

VornString* vorn_string_alloc(void);
VornString* vorn_string_alloc_set_str(const char* cstr);
VornString* vorn_string_alloc_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
VornString* vorn_string_alloc_vprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void vorn_string_free(VornString* string);

/* Empties the string and gives its buffer back. */
void vorn_string_reset(VornString* string);

void vorn_string_set_str(VornString* string, const char* cstr);
void vorn_string_cat_str(VornString* string, const char* cstr);

/* Replace the text with the formatted result; return the formatted length,
 * negative on a format error (the string is then empty). */
int vorn_string_printf(VornString* string, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vorn_string_vprintf(VornString* string, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

/* Append the formatted result; return the appended length. */
int vorn_string_cat_printf(VornString* string, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vorn_string_cat_vprintf(VornString* string, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

/* Valid until the next change of the string. */
const char* vorn_string_get_cstr(const VornString* string);
size_t vorn_string_size(const VornString* string);
bool vorn_string_empty(const VornString* string);

#ifdef __cplusplus
}
#endif
