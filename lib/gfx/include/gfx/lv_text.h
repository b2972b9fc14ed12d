/* UTF-8 text measured in a font: line breaks at "\n" and, with a width
 * limit, word wrapping at spaces. Labels and their drawing share it.
 *
 * A text has one line more than it has "\n" (so "" is one empty line and
 * "a\n" two lines), plus the lines wrapping adds. Wrapping ends a line in
 * front of the space after the last word that fits; that space belongs to
 * neither line. A word wider than the whole width breaks in front of its
 * first letter that does not fit (every line holds at least one letter).
 * A run's width is the advances of its glyphs plus the letter space between
 * glyphs (not after the last); code points the font lacks add nothing.
 *
 * Labels' default long mode is wrap: a label with a fixed width wraps its
 * text to that width as above; one whose width is sized to its content
 * does not wrap and is as wide as its widest line. A height sized to the
 * content holds every line. */
#pragma once

#include <gfx/lv_font.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes the code point at text[*index] and advances *index; a malformed
 * sequence yields U+FFFD and skips one byte. 0 at the terminator. */
uint32_t lv_text_utf8_next(const char* text, uint32_t* index);

/* Bytes of the line starting at text (without its "\n"), wrapped so that it
 * fits max_width pixels (LV_COORD_MAX: no wrapping); *next is the index of
 * the next line's start. */
uint32_t
lv_text_get_next_line(const char* text, const lv_font_t* font, int32_t letter_space, int32_t max_width, uint32_t* next);
/* Width of the first len bytes of text, in pixels. */
int32_t lv_text_get_width(const char* text, uint32_t len, const lv_font_t* font, int32_t letter_space);
/* Size of a whole text: the widest line, and lines x line height plus the
 * line spacing between them. */
void lv_text_get_size(
    lv_point_t* size,
    const char* text,
    const lv_font_t* font,
    int32_t letter_space,
    int32_t line_space,
    int32_t max_width
);

#ifdef __cplusplus
}
#endif
