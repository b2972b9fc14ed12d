/* The back display service's client API: 8-bit grey frames for the
 * 160 x 80 panel, contrast, grey-scale table and sleep. The service
 * ("BackDisplaySrv") publishes the record "back_display" once the panel is
 * up; a frame reaches the panel at its next frame-sync pulse. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_BACK_DISPLAY "back_display"

typedef struct BackDisplaySrv BackDisplaySrv;

typedef struct {
    uint8_t val;
} BackDisplayContrast;

/* The controller's grey levels 1 to 15. */
typedef struct {
    uint8_t data[15];
} BackDisplayGammaTable;

/* 160 and 80: the frame is width x height bytes, row by row. */
uint16_t back_display_get_width(void);
uint16_t back_display_get_height(void);

/* `instance` and `data` given (checked): the 12800-byte 8-bit frame is
 * packed for the panel at once and sent at the next frame-sync pulse. */
void back_display_draw(BackDisplaySrv* instance, const uint8_t* data);

void back_display_set_contrast(BackDisplaySrv* instance, BackDisplayContrast contrast);
/* `table` given (checked). */
void back_display_set_gamma_table(BackDisplaySrv* instance, const BackDisplayGammaTable* table);
/* Counted: the panel sleeps while any party that asked for sleep has not
 * asked for wake. A wake without a sleep before it crashes. */
void back_display_sleep_mode(BackDisplaySrv* instance, bool sleep);

#ifdef __cplusplus
}
#endif
