/* VornString: the system's growable, NUL-terminated byte string.
 *
 * Text of at most 6 bytes is kept inside the object; longer text lives in a
 * heap buffer. When an operation needs a capacity n (length plus terminator)
 * above the current one, the buffer grows to n + n / 2 bytes. Editing never
 * gives memory back; only vorn_string_reserve, vorn_string_reset and
 * vorn_string_free do. Lengths and indexes are in bytes.
 *
 * Every operation checks the string and its arguments first (non-NULL
 * strings and C strings, indexes in range as stated below); a violation
 * crashes the system with the failed condition's text as the message. */
#pragma once

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VornString VornString;

/* Returned by the searches when nothing is found. */
#define VORN_STRING_FAILURE ((size_t)-1)

VornString* vorn_string_alloc(void);
VornString* vorn_string_alloc_set_str(const char* cstr);
VornString* vorn_string_alloc_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
VornString* vorn_string_alloc_vprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void vorn_string_free(VornString* string);

/* Empties the string and gives its buffer back. */
void vorn_string_reset(VornString* string);

/* Sets the capacity to `alloc` bytes, but never below length + 1. Up to 7
 * bytes the text moves back into the object; above, the buffer is
 * reallocated to exactly that size. */
void vorn_string_reserve(VornString* string, size_t alloc);

/* Bytes the text may use without growing, terminator included (7 while the
 * text is kept inside the object). */
size_t vorn_string_capacity(const VornString* string);

/* Valid until the next change of the string. */
const char* vorn_string_get_cstr(const VornString* string);
size_t vorn_string_size(const VornString* string);
bool vorn_string_empty(const VornString* string);
/* `index` below the length. */
char vorn_string_get_char(const VornString* string, size_t index);

/* Setting and appending. A C string argument may point into the string's
 * own text. */
void vorn_string_set(VornString* string, const VornString* source);
void vorn_string_set_str(VornString* string, const char* cstr);
/* The first `n` bytes of `str`, or all of it if shorter. */
void vorn_string_set_strn(VornString* string, const char* str, size_t n);
void vorn_string_push_back(VornString* string, char c);
void vorn_string_cat(VornString* string, const VornString* other);
void vorn_string_cat_str(VornString* string, const char* cstr);

/* Replace the text with the formatted result; return the formatted length,
 * negative on a format error (the string is then empty). No argument may be
 * the string's own text (checked for %s): the result would overwrite it
 * while it is read. */
int vorn_string_printf(VornString* string, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vorn_string_vprintf(VornString* string, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

/* Append the formatted result; return the appended length. The string's own
 * text may be an argument. */
int vorn_string_cat_printf(VornString* string, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vorn_string_cat_vprintf(VornString* string, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

/* Replaces the `len` bytes at `pos` with `replacement`, which may be longer
 * or shorter; `pos + len` at most the length. */
void vorn_string_replace_at(VornString* string, size_t pos, size_t len, const char* replacement);

/* Byte-wise, with strcmp's sign convention. */
int vorn_string_cmp(const VornString* string1, const VornString* string2);
int vorn_string_cmp_str(const VornString* string, const char* cstr);
/* An empty prefix always matches. */
bool vorn_string_start_with_str(const VornString* string, const char* prefix);
bool vorn_string_end_with_str(const VornString* string, const char* suffix);

/* Searches from `start`, which is at most the length (from the end nothing
 * is found); VORN_STRING_FAILURE when nothing is found. */
size_t vorn_string_search_str(const VornString* string, const char* needle, size_t start);
size_t vorn_string_search_char(const VornString* string, char c, size_t start);
/* The last `c` at or after `start`. */
size_t vorn_string_search_rchar(const VornString* string, char c, size_t start);

/* Keeps the first `index` bytes (no change if `index` is not below the
 * length). */
void vorn_string_left(VornString* string, size_t index);
/* Drops the first `index` bytes (empty if `index` is not below the
 * length). */
void vorn_string_right(VornString* string, size_t index);
/* Removes every byte that occurs in `chars` from both ends, e.g. " \n\r\t". */
void vorn_string_trim(VornString* string, const char* chars);

#ifdef __cplusplus
}
#endif
