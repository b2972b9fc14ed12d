/*
 * Implements a growable text that keeps short contents inside the object and moves longer ones to
 * the heap. Public functions first check the object's consistency, then work through small helpers
 * that hide which of the two storages is in use. Changes that may lengthen the text follow one
 * path: compute the needed capacity, grow, find an argument again if it lay in the moved storage,
 * copy, and set the length with its terminator. Formatting writes straight into the storage and
 * repeats after growing if the result was cut. Allocation failure and size overflow abort, while a
 * broken precondition crashes with the condition's text.
 */
#include <vorn/core/string.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vorn/core/check.h>
#include <vorn/core/printf.h>

/* Bytes of text kept inside the object, terminator included. */
#define VORN_STRING_INLINE_CAPACITY 7

struct VornString {
    /* Bytes of the heap buffer, terminator included; 0 while the text is
     * kept inside the object. */
    size_t capacity;
    // Both forms share these bytes, so writing one destroys the other. A switch between them has
    // to save whatever it still needs first.
    union {
        struct {
            char* data;
            size_t size;
        } heap;
        struct {
            char text[VORN_STRING_INLINE_CAPACITY];
            uint8_t size;
        } local;
    };
};

/* A failed check crashes with the condition's text as the message. */
#define vorn_string_require(condition)                                                                                 \
    do {                                                                                                               \
        if(!(condition)) {                                                                                             \
            vorn_crash(#condition);                                                                                    \
        }                                                                                                              \
    } while(0)

namespace {

bool is_inline(const VornString* string) {
    return string->capacity == 0;
}

char* storage_text(VornString* string) {
    return is_inline(string) ? string->local.text : string->heap.data;
}

const char* storage_text(const VornString* string) {
    return is_inline(string) ? string->local.text : string->heap.data;
}

size_t storage_capacity(const VornString* string) {
    return is_inline(string) ? VORN_STRING_INLINE_CAPACITY : string->capacity;
}

size_t text_size(const VornString* string) {
    return is_inline(string) ? string->local.size : string->heap.size;
}

/* Sets the length and writes the terminator; `size` fits the storage. */
void set_text_size(VornString* string, size_t size) {
    // Which field receives the length depends on capacity, so a caller that changes the storage
    // has to update capacity before it comes here. The narrowing below loses nothing, as inline
    // text has at most 6 characters.
    storage_text(string)[size] = '\0';
    if(is_inline(string)) {
        string->local.size = static_cast<uint8_t>(size);
    } else {
        string->heap.size = size;
    }
}

void check_string(const VornString* string) {
    vorn_string_require(string != NULL);
    const size_t size = text_size(string);
    // The length is tested first, so that the terminator is only read from inside the storage.
    vorn_string_require(size < storage_capacity(string));
    vorn_string_require(storage_text(string)[size] == '\0');
}

/* Moves the text into storage of `capacity` bytes (above the length): inside
 * the object up to VORN_STRING_INLINE_CAPACITY, otherwise a heap buffer of
 * exactly that size. */
void set_capacity(VornString* string, size_t capacity) {
    // Read before either switch below, since writing the other form overlays the stored length.
    const size_t size = text_size(string);
    if(capacity <= VORN_STRING_INLINE_CAPACITY) {
        if(!is_inline(string)) {
            /* The inline text overlays the buffer pointer: keep it first. */
            char* data = string->heap.data;
            memcpy(string->local.text, data, size + 1);
            string->local.size = static_cast<uint8_t>(size);
            string->capacity = 0;
            free(data);
        }
        return;
    }
    char* data;
    if(is_inline(string)) {
        data = static_cast<char*>(malloc(capacity));
        if(!data) {
            abort();
        }
        // The inline text has to be copied out before the heap fields are written over it. The
        // extra byte is the terminator.
        memcpy(data, string->local.text, size + 1);
        string->heap.size = size;
    } else {
        data = static_cast<char*>(realloc(string->heap.data, capacity));
        if(!data) {
            abort();
        }
    }
    string->heap.data = data;
    string->capacity = capacity;
}

/* Room for `needed` bytes, terminator included: grows to needed + needed / 2. */
void ensure_capacity(VornString* string, size_t needed) {
    // Never shrinks, so text that has grown keeps its buffer for later changes. Only reserve and
    // reset give memory back.
    if(needed <= storage_capacity(string)) {
        return;
    }
    if(needed > SIZE_MAX - needed / 2) {
        abort();
    }
    // A need of 9 bytes yields 9 + 4 = 13. The spare half keeps a run of small appends from
    // reallocating each time. A need that gets here is above the inline capacity, so the result is
    // a heap buffer.
    set_capacity(string, needed + needed / 2);
}

/* The capacity for `size` plus `added` bytes and the terminator. */
size_t needed_capacity(size_t size, size_t added) {
    // Leaves room for the terminator too: past this test size + added is below SIZE_MAX, so adding
    // 1 cannot wrap.
    if(added >= SIZE_MAX - size) {
        abort();
    }
    return size + added + 1;
}

/* Offset of `bytes` in the string's storage, or SIZE_MAX when they lie
 * elsewhere. Growing moves the storage: an argument that lies inside it is
 * found again by its offset. */
size_t own_offset(const VornString* string, const char* bytes) {
    // Compared as integers, because ordering pointers into unrelated objects is not defined by the
    // language.
    uintptr_t start = reinterpret_cast<uintptr_t>(storage_text(string));
    uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
    return at >= start && at - start < storage_capacity(string) ? at - start : SIZE_MAX;
}

void set_bytes(VornString* string, const char* bytes, size_t size) {
    const size_t own = own_offset(string, bytes);
    ensure_capacity(string, needed_capacity(size, 0));
    if(own != SIZE_MAX) {
        bytes = storage_text(string) + own;
    }
    // Source and target may overlap, as when a string is set to its own tail: "abcdef" set from
    // offset 2 becomes "cdef".
    memmove(storage_text(string), bytes, size);
    set_text_size(string, size);
}

void cat_bytes(VornString* string, const char* bytes, size_t added) {
    if(added == 0) {
        return;
    }
    const size_t size = text_size(string);
    // Taken before growing, while the old address still means something. Appending "abcd" to
    // itself needs 9 bytes and moves the text from the object to a 13-byte heap buffer; offset 0
    // then finds the source there.
    const size_t own = own_offset(string, bytes);
    ensure_capacity(string, needed_capacity(size, added));
    if(own != SIZE_MAX) {
        bytes = storage_text(string) + own;
    }
    memmove(storage_text(string) + size, bytes, added);
    set_text_size(string, size + added);
}

/* Formats into the current storage; the result may have been cut. */
int format_in_place(VornString* string, const char* format, va_list args) {
    char* text = storage_text(string);
    const size_t capacity = storage_capacity(string);
    // The storage is passed twice, as the target and as the range that no argument may lie in,
    // since formatting would overwrite such an argument while reading it. The size returned is
    // that of the whole result, even if it was cut.
    int size = vorn_printf_vformat(text, capacity, text, capacity, format, args);
    if(size == VORN_PRINTF_EXCLUDED_ARGUMENT) {
        vorn_crash("vorn_string_printf argument is the string's own text");
    }
    return size;
}

bool in_set(const char* chars, char c) {
    // strchr also finds the terminator of the set, so a zero character has to be ruled out
    // separately.
    return c != '\0' && strchr(chars, c) != NULL;
}

} // namespace

VornString* vorn_string_alloc(void) {
    VornString* string = static_cast<VornString*>(malloc(sizeof(VornString)));
    if(!string) {
        abort();
    }
    string->capacity = 0;
    string->local.text[0] = '\0';
    string->local.size = 0;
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

// The formatter's result is dropped here, so a format that fails yields an empty string and no
// error.
VornString* vorn_string_alloc_vprintf(const char* format, va_list args) {
    VornString* string = vorn_string_alloc();
    vorn_string_vprintf(string, format, args);
    return string;
}

void vorn_string_free(VornString* string) {
    check_string(string);
    if(!is_inline(string)) {
        free(string->heap.data);
    }
    free(string);
}

void vorn_string_reset(VornString* string) {
    check_string(string);
    if(!is_inline(string)) {
        free(string->heap.data);
        // Comes before the length is set, so that the terminator goes into the object and not into
        // the freed buffer.
        string->capacity = 0;
    }
    set_text_size(string, 0);
}

// Can shrink as well as grow. A request below the text is raised to its length plus terminator:
// "abc" with 0 asks for 4 bytes and moves back into the object, while a text of 8 characters gets
// a heap buffer of exactly 9.
void vorn_string_reserve(VornString* string, size_t alloc) {
    check_string(string);
    const size_t minimum = text_size(string) + 1;
    set_capacity(string, alloc > minimum ? alloc : minimum);
}

size_t vorn_string_capacity(const VornString* string) {
    check_string(string);
    return storage_capacity(string);
}

// The pointer leads into the string's own storage. It holds only until the string is freed or a
// change moves the text, and for short text it points inside the object itself.
const char* vorn_string_get_cstr(const VornString* string) {
    check_string(string);
    return storage_text(string);
}

size_t vorn_string_size(const VornString* string) {
    check_string(string);
    return text_size(string);
}

bool vorn_string_empty(const VornString* string) {
    return vorn_string_size(string) == 0;
}

char vorn_string_get_char(const VornString* string, size_t index) {
    check_string(string);
    vorn_string_require(index < text_size(string));
    return storage_text(string)[index];
}

void vorn_string_set(VornString* string, const VornString* source) {
    check_string(string);
    check_string(source);
    if(string != source) {
        set_bytes(string, storage_text(source), text_size(source));
    }
}

void vorn_string_set_str(VornString* string, const char* cstr) {
    check_string(string);
    vorn_string_require(cstr != NULL);
    set_bytes(string, cstr, strlen(cstr));
}

// Reads at most n characters and stops early at a terminator, so str needs no terminator if n
// bytes of it can be read.
void vorn_string_set_strn(VornString* string, const char* str, size_t n) {
    check_string(string);
    vorn_string_require(str != NULL);
    size_t size = 0;
    while(size < n && str[size] != '\0') {
        size++;
    }
    set_bytes(string, str, size);
}

void vorn_string_push_back(VornString* string, char c) {
    check_string(string);
    // c is this call's own copy, so it stays valid while the string's storage moves.
    cat_bytes(string, &c, 1);
}

void vorn_string_cat(VornString* string, const VornString* other) {
    check_string(string);
    check_string(other);
    cat_bytes(string, storage_text(other), text_size(other));
}

void vorn_string_cat_str(VornString* string, const char* cstr) {
    check_string(string);
    vorn_string_require(cstr != NULL);
    cat_bytes(string, cstr, strlen(cstr));
}

int vorn_string_printf(VornString* string, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int size = vorn_string_vprintf(string, format, args);
    va_end(args);
    return size;
}

int vorn_string_vprintf(VornString* string, const char* format, va_list args) {
    check_string(string);
    vorn_string_require(format != NULL);
    va_list again;
    // The first pass uses up args, and a second pass needs the arguments from the beginning.
    va_copy(again, args);
    int size = format_in_place(string, format, args);
    // Inline storage of 7 bytes takes a result of 6 characters. One of 7 needs 8 bytes, grows the
    // storage to 12 and is formatted again.
    if(size > 0 && static_cast<size_t>(size) + 1 > storage_capacity(string)) {
        /* Cut: grow and format again from the same arguments. */
        ensure_capacity(string, static_cast<size_t>(size) + 1);
        int second = format_in_place(string, format, again);
        vorn_string_require(second == size);
    }
    va_end(again);
    // The storage was overwritten whatever happened, so the length is always set anew. A
    // formatting error leaves an empty string, and the caller still gets the negative result.
    set_text_size(string, size < 0 ? 0 : static_cast<size_t>(size));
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
    check_string(string);
    vorn_string_require(format != NULL);
    /* A temporary, so that the string's own text may be an argument. */
    VornString* appended = vorn_string_alloc();
    int size = vorn_string_vprintf(appended, format, args);
    // After a formatting error the temporary is empty, so the string keeps its old text.
    cat_bytes(string, storage_text(appended), text_size(appended));
    vorn_string_free(appended);
    return size;
}

void vorn_string_replace_at(VornString* string, size_t pos, size_t len, const char* replacement) {
    check_string(string);
    vorn_string_require(replacement != NULL);
    const size_t size = text_size(string);
    // pos is tested first so that size - pos cannot wrap. pos equal to size with len 0 is allowed
    // and appends.
    vorn_string_require(pos <= size && len <= size - pos);
    const size_t replacement_size = strlen(replacement);
    /* A replacement from the string's own text would move with the tail:
     * copy it first. */
    char* copy = NULL;
    if(own_offset(string, replacement) != SIZE_MAX) {
        copy = static_cast<char*>(malloc(replacement_size + 1));
        if(!copy) {
            abort();
        }
        memcpy(copy, replacement, replacement_size + 1);
        replacement = copy;
    }
    if(replacement_size != len) {
        ensure_capacity(string, needed_capacity(size - len, replacement_size));
        char* text = storage_text(string);
        // Moves the tail with its terminator. Replacing 5 characters at 0 of "hello world" by
        // "bye" moves 7 bytes from offset 5 to offset 3 and leaves a length of 9, "bye world".
        memmove(text + pos + replacement_size, text + pos + len, size - pos - len + 1);
        set_text_size(string, size - len + replacement_size);
    }
    memcpy(storage_text(string) + pos, replacement, replacement_size);
    free(copy);
}

int vorn_string_cmp(const VornString* string1, const VornString* string2) {
    check_string(string1);
    check_string(string2);
    return strcmp(storage_text(string1), storage_text(string2));
}

int vorn_string_cmp_str(const VornString* string, const char* cstr) {
    check_string(string);
    vorn_string_require(cstr != NULL);
    return strcmp(storage_text(string), cstr);
}

bool vorn_string_start_with_str(const VornString* string, const char* prefix) {
    check_string(string);
    vorn_string_require(prefix != NULL);
    // A string shorter than the prefix differs at its terminator, so it needs no length test. An
    // empty prefix always matches.
    return strncmp(storage_text(string), prefix, strlen(prefix)) == 0;
}

bool vorn_string_end_with_str(const VornString* string, const char* suffix) {
    check_string(string);
    vorn_string_require(suffix != NULL);
    const size_t size = text_size(string);
    const size_t suffix_size = strlen(suffix);
    // The length test has to come first, or the offset size - suffix_size would wrap for a longer
    // suffix.
    return suffix_size <= size && memcmp(storage_text(string) + size - suffix_size, suffix, suffix_size) == 0;
}

size_t vorn_string_search_str(const VornString* string, const char* needle, size_t start) {
    check_string(string);
    vorn_string_require(needle != NULL);
    // Searching from the very end is allowed; there only an empty needle is found. The result
    // counts from the start of the text, not from start.
    vorn_string_require(start <= text_size(string));
    const char* text = storage_text(string);
    const char* found = strstr(text + start, needle);
    return found ? static_cast<size_t>(found - text) : VORN_STRING_FAILURE;
}

size_t vorn_string_search_char(const VornString* string, char c, size_t start) {
    check_string(string);
    const size_t size = text_size(string);
    vorn_string_require(start <= size);
    const char* text = storage_text(string);
    const void* found = memchr(text + start, c, size - start);
    return found ? static_cast<size_t>(static_cast<const char*>(found) - text) : VORN_STRING_FAILURE;
}

size_t vorn_string_search_rchar(const VornString* string, char c, size_t start) {
    check_string(string);
    const size_t size = text_size(string);
    vorn_string_require(start <= size);
    const char* text = storage_text(string);
    // i stands one above the position looked at, so the unsigned counter can stop at start, even
    // at 0. The character at start itself is still examined.
    for(size_t i = size; i > start; i--) {
        if(text[i - 1] == c) {
            return i - 1;
        }
    }
    return VORN_STRING_FAILURE;
}

void vorn_string_left(VornString* string, size_t index) {
    check_string(string);
    if(index < text_size(string)) {
        set_text_size(string, index);
    }
}

// Drops the first index characters: "abcdef" with 2 becomes "cdef". An index at or past the end
// empties the string, and the storage is kept either way.
void vorn_string_right(VornString* string, size_t index) {
    check_string(string);
    const size_t size = text_size(string);
    if(index >= size) {
        set_text_size(string, 0);
        return;
    }
    char* text = storage_text(string);
    memmove(text, text + index, size - index);
    set_text_size(string, size - index);
}

void vorn_string_trim(VornString* string, const char* chars) {
    check_string(string);
    vorn_string_require(chars != NULL);
    char* text = storage_text(string);
    size_t size = text_size(string);
    // The end is trimmed first; text made up wholly of listed characters is then already down to
    // size 0, and the loop from the front does not run.
    while(size > 0 && in_set(chars, text[size - 1])) {
        size--;
    }
    size_t begin = 0;
    while(begin < size && in_set(chars, text[begin])) {
        begin++;
    }
    memmove(text, text + begin, size - begin);
    set_text_size(string, size - begin);
}
