/* One picture of the device's two panels as a person sees them: the front
 * LED panel above, eight pixels an LED, each LED a round dot in its 8 x 8
 * cell on black; below it the back panel, four pixels a pixel, in its grey
 * levels. Both are centred on a black ground with a margin of
 * PANEL_VIEW_MARGIN pixels around and between them. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <sim/led_panel/led_panel_model.h>
#include <sim/ssd1320/ssd1320_model.h>

#define PANEL_VIEW_FRONT_SCALE 8u
#define PANEL_VIEW_BACK_SCALE 4u
#define PANEL_VIEW_MARGIN 8u
#define PANEL_VIEW_FRONT_WIDTH (LED_PANEL_WIDTH * PANEL_VIEW_FRONT_SCALE)
#define PANEL_VIEW_FRONT_HEIGHT (LED_PANEL_HEIGHT * PANEL_VIEW_FRONT_SCALE)
#define PANEL_VIEW_BACK_WIDTH (SSD1320_MODEL_WIDTH * PANEL_VIEW_BACK_SCALE)
#define PANEL_VIEW_BACK_HEIGHT (SSD1320_MODEL_HEIGHT * PANEL_VIEW_BACK_SCALE)
#define PANEL_VIEW_WIDTH                                                                                               \
    (2 * PANEL_VIEW_MARGIN +                                                                                           \
     (PANEL_VIEW_FRONT_WIDTH > PANEL_VIEW_BACK_WIDTH ? PANEL_VIEW_FRONT_WIDTH : PANEL_VIEW_BACK_WIDTH))
#define PANEL_VIEW_HEIGHT (3 * PANEL_VIEW_MARGIN + PANEL_VIEW_FRONT_HEIGHT + PANEL_VIEW_BACK_HEIGHT)
/* Where the panels' top-left corners are. */
#define PANEL_VIEW_FRONT_X ((PANEL_VIEW_WIDTH - PANEL_VIEW_FRONT_WIDTH) / 2)
#define PANEL_VIEW_FRONT_Y PANEL_VIEW_MARGIN
#define PANEL_VIEW_BACK_X ((PANEL_VIEW_WIDTH - PANEL_VIEW_BACK_WIDTH) / 2)
#define PANEL_VIEW_BACK_Y (2 * PANEL_VIEW_MARGIN + PANEL_VIEW_FRONT_HEIGHT)

/* The panels' contents: the LED panel model's picture and the SSD1320
 * model's (levels 0..15, row by row). */
struct PanelViewScreens {
    uint16_t front[LED_PANEL_HEIGHT][LED_PANEL_WIDTH][3];
    uint8_t back[SSD1320_MODEL_HEIGHT * SSD1320_MODEL_WIDTH];
};

/* A 16-bit channel value as the eye sees it: the LED drivers' 2.8 gamma
 * undone, round(255 * (v / 65535) ^ (1 / 2.8)). */
uint8_t panel_view_channel_to_8bit(uint16_t value);

/* The picture as PANEL_VIEW_WIDTH x PANEL_VIEW_HEIGHT pixels of 3 bytes in
 * B, G, R order (png_writer's RGB888). */
void panel_view_compose(const PanelViewScreens* screens, uint8_t* pixels);

/* Writes a composed picture to `path` as PNG; on failure false and why in
 * `error`. */
bool panel_view_write_png(const char* path, const uint8_t* pixels, char* error, size_t error_size);
