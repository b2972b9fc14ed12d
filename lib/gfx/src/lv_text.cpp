/* UTF-8 decoding, line breaking and text measurement. */
#include "lv_text_private.h"

static bool utf8_is_continuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

uint32_t lv_text_utf8_next(const char* text, uint32_t* index) {
    const uint8_t* s = (const uint8_t*)text + *index;
    uint32_t length;
    uint32_t code_point;
    uint32_t min; /* the smallest code point of this length: anything below is an overlong form */
    if(s[0] == 0)
        return 0;
    if(s[0] < 0x80) {
        (*index)++;
        return s[0];
    }
    if((s[0] & 0xE0) == 0xC0) {
        length = 2;
        code_point = s[0] & 0x1F;
        min = 0x80;
    } else if((s[0] & 0xF0) == 0xE0) {
        length = 3;
        code_point = s[0] & 0x0F;
        min = 0x800;
    } else if((s[0] & 0xF8) == 0xF0) {
        length = 4;
        code_point = s[0] & 0x07;
        min = 0x10000;
    } else {
        (*index)++;
        return 0xFFFD;
    }
    /* A terminator is no continuation byte, so this stops in front of it. */
    for(uint32_t i = 1; i < length; i++) {
        if(!utf8_is_continuation(s[i])) {
            (*index)++;
            return 0xFFFD;
        }
        code_point = (code_point << 6) | (s[i] & 0x3F);
    }
    if(code_point < min || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        (*index)++;
        return 0xFFFD;
    }
    *index += length;
    return code_point;
}

/* What a letter adds to a run's width: its advance, plus the letter space
 * when the run already holds a glyph; false (nothing) when the font lacks it. */
static bool glyph_step(const lv_font_t* font, int32_t letter_space, uint32_t letter, bool run_empty, int32_t* step) {
    lv_font_glyph_dsc_t glyph;
    if(!lv_font_get_glyph_dsc(font, &glyph, letter))
        return false;
    *step = glyph.adv_w + (run_empty ? 0 : letter_space);
    return true;
}

uint32_t lv_text_get_next_line(
    const char* text, const lv_font_t* font, int32_t letter_space, int32_t max_width, uint32_t* next
) {
    int32_t width = 0;
    bool empty = true;
    bool have_space = false; /* a space seen: the line may end in front of it */
    uint32_t space_at = 0;
    uint32_t index = 0;
    for(;;) {
        uint32_t letter_at = index;
        uint32_t letter = lv_text_utf8_next(text, &index);
        if(letter == 0 || letter == '\n') {
            *next = index;
            return letter_at;
        }
        int32_t step;
        if(!glyph_step(font, letter_space, letter, empty, &step))
            continue;
        if(max_width != LV_COORD_MAX && width + step > max_width && !empty) {
            if(letter == ' ' || have_space) {
                /* Break at the space, which goes with neither line (nor does a line break after it). */
                uint32_t line_end = letter == ' ' ? letter_at : space_at;
                *next = line_end + 1;
                if(text[*next] == '\n')
                    (*next)++;
                return line_end;
            }
            /* A word wider than the line breaks in front of this letter. */
            *next = letter_at;
            return letter_at;
        }
        width += step;
        empty = false;
        if(letter == ' ' && letter_at > 0) {
            have_space = true;
            space_at = letter_at;
        }
    }
}

int32_t lv_text_get_width(const char* text, uint32_t len, const lv_font_t* font, int32_t letter_space) {
    int32_t width = 0;
    bool empty = true;
    uint32_t index = 0;
    while(index < len) {
        uint32_t letter = lv_text_utf8_next(text, &index);
        if(letter == 0)
            break;
        int32_t step;
        if(glyph_step(font, letter_space, letter, empty, &step)) {
            width += step;
            empty = false;
        }
    }
    return width;
}

void lv_text_line_walk_init(lv_text_line_walk_t* walk) {
    walk->next = 0;
    walk->finished = false;
}

bool lv_text_line_walk_next(
    lv_text_line_walk_t* walk,
    const char* text,
    const lv_font_t* font,
    int32_t letter_space,
    int32_t max_width,
    uint32_t* start,
    uint32_t* length
) {
    if(walk->finished)
        return false;
    uint32_t next;
    *start = walk->next;
    *length = lv_text_get_next_line(text + *start, font, letter_space, max_width, &next);
    /* After a "\n" another line follows, even an empty one; after a wrap only when text is left. */
    walk->finished = text[*start + *length] != '\n' && text[*start + next] == '\0';
    walk->next = *start + next;
    return true;
}

void lv_text_get_size(
    lv_point_t* size,
    const char* text,
    const lv_font_t* font,
    int32_t letter_space,
    int32_t line_space,
    int32_t max_width
) {
    size->x = 0;
    size->y = 0;
    if(text == NULL || font == NULL)
        return;
    lv_text_line_walk_t walk;
    lv_text_line_walk_init(&walk);
    uint32_t start;
    uint32_t length;
    int32_t lines = 0;
    while(lv_text_line_walk_next(&walk, text, font, letter_space, max_width, &start, &length)) {
        int32_t width = lv_text_get_width(text + start, length, font, letter_space);
        if(width > size->x)
            size->x = width;
        lines++;
    }
    size->y = lines * font->line_height + (lines - 1) * line_space;
}
