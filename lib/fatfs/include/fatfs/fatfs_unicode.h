// Character conversions: UTF-8 <-> UTF-16, code page 850, upper case.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Upper case of a UTF-16 unit (simple mapping, units outside the plane and
// surrogates unchanged).
uint16_t fatfs_wtoupper(uint16_t ch);

// Code page 850: the byte for a Unicode character (0 when it has none), and
// the character for a byte.
uint8_t fatfs_uni2oem(uint16_t ch);
uint16_t fatfs_oem2uni(uint8_t oem);

// Decodes one UTF-8 character at *p, advancing it; answers 0xFFFFFFFF for
// malformed input.
uint32_t fatfs_utf8_next(const char** p);

// A character that no FAT or exFAT name may hold: controls and "*:<>?|.
bool fatfs_char_is_invalid(uint32_t c);

// Converts UTF-16 to UTF-8 into out (cap bytes with the zero); answers the
// length, or 0 when it does not fit or the input is malformed.
size_t fatfs_utf16_to_utf8(const uint16_t* in, size_t n, char* out, size_t cap);

// The up-case table as written by the formatter, one 16-bit unit at a time
// (identity runs compressed as 0xFFFF, count).
struct UpcaseWriter {
    uint32_t next_char;
    uint32_t pending; // a run count still to emit, or 0
};
void fatfs_upcase_writer_init(UpcaseWriter* w);
// Answers false at the end of the table.
bool fatfs_upcase_writer_next(UpcaseWriter* w, uint16_t* unit);
