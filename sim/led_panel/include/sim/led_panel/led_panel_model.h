/* The front LED panel: a chain of nine constant-current driver chips on one
 * serial line (DCLK, SDI, LE) and the scan shift register that selects the
 * lit column group. It hears the serial port's byte stream in dual-line
 * form (per byte four clocks, most significant pair first: the odd bit is
 * LE, the even bit SDI) and the scan bytes in force.
 *
 * Words: each run of bytes (one transfer) is read as 16-clock words from
 * its start. LE high for the last n clocks of a word is command n: 1 data
 * latch, 3 VSYNC, 4/6/8/10 write configuration register 1/2/3/4, 12 enable
 * operation, 13 disable operation, 14 Preactive. A run of one byte with LE
 * high for its first three clocks is a VSYNC too (the port's one-byte
 * write). The chain holds the last nine words shifted; chip w is the one
 * that holds word w of a nine-word group when it is latched (w = 3 x third
 * + colour; colour 0 blue, 1 green, 2 red; third 0, 1, 2 = columns 48-71,
 * 24-47, 0-23).
 *
 * A data latch after nine words stores each chip's word in its frame
 * memory at the latch pointer (scan line = pointer / 16, channel = pointer
 * mod 16), which then advances, wrapping after 384; a VSYNC sets it back to
 * 0. A register command needs a Preactive word followed by exactly nine
 * words. A transfer must end on a frame boundary (pointer 0).
 *
 * What does not fit says so on standard error, one line each ("led_panel:
 * ..."), and counts an error: a word whose LE is not high for a run of last
 * clocks, an unknown command, a latch or register write after the wrong
 * number of words, a transfer that is not whole words, a transfer ending
 * mid-frame (the pointer then goes back to 0).
 *
 * Picture: scan line c drives columns c, c + 24 and c + 48; a chip's
 * channels there are lit while it operates (enable operation received) and
 * the scan byte in force for line c is the one that selects it. Channel k
 * drives row 15 - k for k below 8, row k - 8 otherwise. The change counter
 * counts every change of what the picture call returns. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#define LED_PANEL_WIDTH 72
#define LED_PANEL_HEIGHT 16
#define LED_PANEL_CHIPS 9
#define LED_PANEL_CHANNELS 16
#define LED_PANEL_SCAN_LINES 24
#define LED_PANEL_FRAME_LATCHES (LED_PANEL_SCAN_LINES * LED_PANEL_CHANNELS)

typedef struct LedPanelModel LedPanelModel;

/* One driver chip's registers. */
typedef struct {
    uint16_t config[4]; /* configuration registers 1 to 4 */
    bool operating;     /* enable operation received, disable not since */
} LedPanelChip;

typedef struct {
    uint64_t vsyncs;
    uint64_t data_latches;
    uint64_t register_writes; /* configuration writes, enable and disable operation */
    uint64_t frames;          /* latch pointer wraps: whole frames received */
    uint64_t errors;          /* lines written to standard error */
} LedPanelCounts;

/* Powered off: registers and frame memory zero, no scan. */
LedPanelModel* led_panel_model_alloc(void);
void led_panel_model_free(LedPanelModel* model);

/* Power off and on again: everything as after alloc (the change counter
 * goes on counting). */
void led_panel_model_power_cycle(LedPanelModel* model);

/* One transfer on the serial lines; the lines go idle after it. */
void led_panel_model_receive(LedPanelModel* model, const uint8_t* bytes, size_t size);

/* The shift register's byte for each scan line, as the scan runs; NULL for
 * a stopped scan (no line lit). */
void led_panel_model_set_scan(LedPanelModel* model, const uint8_t* scan_bytes);

/* 16-bit channel values by row, column and R, G, B; all zero while dark. */
void led_panel_model_picture(const LedPanelModel* model, uint16_t rgb[LED_PANEL_HEIGHT][LED_PANEL_WIDTH][3]);
/* Some scan line is lit. */
bool led_panel_model_is_lit(const LedPanelModel* model);
/* Counts every change of the picture. */
uint64_t led_panel_model_changes(const LedPanelModel* model);

LedPanelChip led_panel_model_chip(const LedPanelModel* model, uint8_t chip);
/* Chip `chip`'s frame memory at `line` and `channel`. */
uint16_t led_panel_model_memory(const LedPanelModel* model, uint8_t chip, uint8_t line, uint8_t channel);
LedPanelCounts led_panel_model_counts(const LedPanelModel* model);
