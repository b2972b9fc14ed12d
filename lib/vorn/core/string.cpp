/*
 * Implements a growable text buffer that starts without storage and allocates on the first write
 * that needs it. Public calls check the string's invariant first, then setting and appending go
 * through two byte helpers that share one growth routine. Formatting writes straight into the
 * buffer, while formatted appending builds a temporary string and joins it on. Misuse ends in a
 * crash check, and a failed buffer growth aborts.
 */
#include "core/string.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/check.h"

struct VornString {
    char* data;      /* NULL while nothing was ever stored */
    size_t size;     /* bytes of text */
    size_t capacity; /* bytes of `data`, terminator included */
};

// The size is compared with the capacity before the terminator is read, so a bad size is caught
// without reading past the buffer.
static void vorn_string_check(const VornString* string) {
    vorn_check(string);
    vorn_check(
        string->data ? string->size < string->capacity && string->data[string->size] == '\0' : string->size == 0
    );
}

/* Makes room for `needed` bytes (terminator included), growing by half again. */
static void vorn_string_ensure(VornString* string, size_t needed) {
    if(needed <= string->capacity) {
        return;
    }
    // Keeps the one-and-a-half growth below from wrapping around; a request for 10 bytes yields a
    // capacity of 15.
    if(needed > SIZE_MAX / 3 * 2) {
        abort();
    }
    size_t capacity = needed + needed / 2;
    char* data = static_cast<char*>(realloc(string->data, capacity));
    if(!data) {
        abort();
    }
    // A first buffer holds indeterminate bytes, so it is terminated to match its size of 0.
    if(!string->data) {
        data[0] = '\0';
    }
    string->data = data;
    string->capacity = capacity;
}

static void vorn_string_set_bytes(VornString* string, const char* bytes, size_t size) {
    vorn_string_ensure(string, size + 1);
    // The source may be the tail of this same string: it then fits the present capacity, so
    // nothing was reallocated, and memmove copes with the overlap.
    memmove(string->data, bytes, size);
    string->data[size] = '\0';
    string->size = size;
}

static void vorn_string_cat_bytes(VornString* string, const char* bytes, size_t size) {
    // Also covers a null source with no bytes, as an empty formatted result passes, and leaves an
    // unallocated string unallocated.
    if(size == 0) {
        return;
    }
    /* The bytes may be the string's own text, which growing moves. */
    uintptr_t start = reinterpret_cast<uintptr_t>(string->data);
    uintptr_t from = reinterpret_cast<uintptr_t>(bytes);
    bool own = string->data && from >= start && from < start + string->capacity;
    size_t offset = from - start;
    vorn_string_ensure(string, string->size + size + 1);
    // Growth may have released the old buffer, so the source is found again by its offset in the
    // new one.
    if(own) {
        bytes = string->data + offset;
    }
    memmove(string->data + string->size, bytes, size);
    string->size += size;
    string->data[string->size] = '\0';
}

VornString* vorn_string_alloc(void) {
    VornString* string = static_cast<VornString*>(calloc(1, sizeof(VornString)));
    vorn_check(string);
    return string;
}

VornString* vorn_string_alloc_set_str(const char* cstr) {
    VornString* string = vorn_string_alloc();
    vorn_string_set_str(string, cstr);
    return string;
}

VornString* vorn_string_alloc_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VornString* string = vorn_string_alloc_vprintf(format, args);
    va_end(args);
    return string;
}

VornString* vorn_string_alloc_vprintf(const char* format, va_list args) {
    VornString* string = vorn_string_alloc();
    vorn_string_vprintf(string, format, args);
    return string;
}

void vorn_string_free(VornString* string) {
    vorn_string_check(string);
    free(string->data);
    free(string);
}

void vorn_string_reset(VornString* string) {
    vorn_string_check(string);
    free(string->data);
    string->data = NULL;
    string->size = 0;
    string->capacity = 0;
}

void vorn_string_set_str(VornString* string, const char* cstr) {
    vorn_string_check(string);
    vorn_check(cstr);
    vorn_string_set_bytes(string, cstr, strlen(cstr));
}

void vorn_string_cat_str(VornString* string, const char* cstr) {
    vorn_string_check(string);
    vorn_check(cstr);
    vorn_string_cat_bytes(string, cstr, strlen(cstr));
}

int vorn_string_printf(VornString* string, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int size = vorn_string_vprintf(string, format, args);
    va_end(args);
    return size;
}

int vorn_string_vprintf(VornString* string, const char* format, va_list args) {
    vorn_string_check(string);
    vorn_check(format);
    va_list again;
    // The first pass uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    int size = vsnprintf(string->data, string->capacity, format, args);
    // vsnprintf returns the full length without the terminator, even when it truncates. With
    // capacity 15, a result of 14 fits, while 15 needs 16 bytes and grows the buffer to 24.
    if(size > 0 && static_cast<size_t>(size) + 1 > string->capacity) {
        vorn_string_ensure(string, static_cast<size_t>(size) + 1);
        int second = vsnprintf(string->data, string->capacity, format, again);
        vorn_check(second == size);
    }
    va_end(again);
    if(size < 0) {
        if(string->data) {
            string->data[0] = '\0';
        }
        string->size = 0;
    } else {
        string->size = static_cast<size_t>(size);
    }
    return size;
}

int vorn_string_cat_printf(VornString* string, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int size = vorn_string_cat_vprintf(string, format, args);
    va_end(args);
    return size;
}

int vorn_string_cat_vprintf(VornString* string, const char* format, va_list args) {
    vorn_string_check(string);
    // Formatting into a separate string lets the arguments point into the destination's own text.
    // On a format error the temporary is empty, so the destination keeps its text and the negative
    // result is returned.
    VornString* appended = vorn_string_alloc();
    int size = vorn_string_vprintf(appended, format, args);
    vorn_string_cat_bytes(string, appended->data, appended->size);
    vorn_string_free(appended);
    return size;
}

const char* vorn_string_get_cstr(const VornString* string) {
    vorn_string_check(string);
    return string->data ? string->data : "";
}

size_t vorn_string_size(const VornString* string) {
    vorn_string_check(string);
    return string->size;
}

bool vorn_string_empty(const VornString* string) {
    return vorn_string_size(string) == 0;
}
