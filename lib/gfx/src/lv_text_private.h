/* Walking the lines of a text, for its size and its drawing. */
#pragma once

#include <gfx/lv_text.h>

typedef struct {
    uint32_t next; /* index where the next line starts */
    bool finished; /* the last line has been given */
} lv_text_line_walk_t;

/* Starts a walk; every text has at least one (maybe empty) line. */
void lv_text_line_walk_init(lv_text_line_walk_t* walk);
/* The next line's first byte and byte count; false after the last line. */
bool lv_text_line_walk_next(
    lv_text_line_walk_t* walk,
    const char* text,
    const lv_font_t* font,
    int32_t letter_space,
    int32_t max_width,
    uint32_t* start,
    uint32_t* length
);
