/* A simulated 160 x 80 grey OLED panel behind its controller, on an SPI bus
 * model (sim/spi_bus.h), selected by its chip-select wire, with a
 * data/command wire (low = command), a panel supply wire (high = on), an
 * optional reset wire (low = in reset) and the frame-sync (tearing) output
 * it drives (sim/gpio_wires.h).
 *
 * Commands (bytes while data/command is low): column window 0x21 and row
 * window 0x22 (start, end: columns 0..79 of two pixels each, rows
 * 0..159), addressing mode 0x20 (0 horizontal, 1 vertical), contrast 0x81,
 * grey-scale table 0xBE with 15 levels, display off/on 0xAE/0xAF, follow
 * memory / all on 0xA4/0xA5, normal / inverse 0xA6/0xA7; accepted without
 * effect, with their argument counts: 0xD5, 0xA8, 0xD3, 0xA2, 0xDA, 0xBC,
 * 0xD9, 0xDB, 0xAD (one each), 0xD8 (three: the bytes this board's table
 * sends with it), 0xA0/0xA1, 0xC0/0xC8 (none). A chip-select rise ends a
 * command cut short. An unknown command, a bad argument, a cut-short
 * command and data written past the end of the window (which then wraps to
 * its start, as the controller's pointer does) are complaints: a line
 * "ssd1320: ..." on standard error and a count.
 *
 * Memory: 80 column bytes x 160 rows of 4-bit pixels, the even pixel in the
 * low nibble. Data bytes land at the window's pointer, which moves along
 * the row (horizontal) or down the column (vertical) and wraps inside the
 * window; setting either window puts the pointer at the window's start.
 *
 * Picture: rows 0..79 of the memory, pixel x of a row in column byte x / 2,
 * as grey levels 0..15 (15 - level when inverse, 15 everywhere when all
 * on). It is dark (all 0) while the supply is off, the display is off or
 * the controller is in reset. Contrast and the grey-scale table are kept
 * (state) but not applied to the picture. The change counter goes up once
 * for each command, data transfer (at its chip-select rise), supply or reset
 * change that changed the picture.
 *
 * Frame sync: while the supply is on and the controller out of reset, the
 * tearing wire pulses high at the start of every frame (one device event a
 * frame; the pulse has no width on simulated time), at 100 Hz by default,
 * the first frame one period after the supply came on. The controller's
 * memory and registers live on the board's logic supply: they survive the
 * panel supply going off; reset brings the registers (not the memory)
 * back to their power-on values.
 *
 * Calls come from the simulated processor, from the model's own events, or
 * from any thread while the scheduler is stopped. */
#pragma once

#include <stdint.h>

#include <sim/spi_bus.h>

#define SSD1320_MODEL_COLUMNS 80u
#define SSD1320_MODEL_ROWS 160u
#define SSD1320_MODEL_WIDTH 160u
#define SSD1320_MODEL_HEIGHT 80u
#define SSD1320_MODEL_FRAME_HZ 100u

/* A wire, in gpio_wires numbering. */
struct Ssd1320ModelWire {
    uint8_t port = 0;
    uint8_t pin = 0;
};

struct Ssd1320ModelPins {
    Ssd1320ModelWire cs;
    Ssd1320ModelWire dc;
    Ssd1320ModelWire supply;
    Ssd1320ModelWire tearing;
    bool has_reset = false;
    Ssd1320ModelWire reset;
};

struct Ssd1320ModelOptions {
    /* Frames a second; 0: no pulses but those of ssd1320_model_pulse. */
    uint32_t frame_hz = SSD1320_MODEL_FRAME_HZ;
};

/* The controller's registers as the commands left them. */
struct Ssd1320ModelState {
    bool supply_on = false;
    bool in_reset = false;
    bool display_on = false;
    bool all_on = false;
    bool inverse = false;
    uint8_t contrast = 0x7F;
    uint8_t grayscale[15] = {};
    uint8_t addressing_mode = 0;
    uint8_t column_start = 0, column_end = SSD1320_MODEL_COLUMNS - 1;
    uint8_t row_start = 0, row_end = SSD1320_MODEL_ROWS - 1;
    uint32_t commands = 0;   /* complete commands taken */
    uint32_t data_bytes = 0; /* data bytes written to memory */
    uint32_t complaints = 0;
    uint32_t frames = 0; /* tearing pulses */
};

typedef struct Ssd1320Model Ssd1320Model;

/* Attaches to `bus` by the chip-select wire and watches the supply and
 * reset wires; registers at their power-on values, memory all 0. */
Ssd1320Model* ssd1320_model_alloc(SpiBus* bus, const Ssd1320ModelPins& pins, const Ssd1320ModelOptions& options);
/* Detaches, stops the pulses and lets the tearing wire go; `model` may be
 * NULL. */
void ssd1320_model_free(Ssd1320Model* model);

Ssd1320ModelState ssd1320_model_get_state(Ssd1320Model* model);
/* The memory byte at (column 0..79, row 0..159). */
uint8_t ssd1320_model_get_ram(Ssd1320Model* model, uint8_t column, uint8_t row);
/* What shows: SSD1320_MODEL_WIDTH x SSD1320_MODEL_HEIGHT levels 0..15, row
 * by row. */
void ssd1320_model_get_picture(Ssd1320Model* model, uint8_t* levels);
uint32_t ssd1320_model_get_picture_changes(Ssd1320Model* model);
/* Called after each change of the picture, in the context that made it
 * (NULL: nothing). */
typedef void (*Ssd1320ModelChangeHook)(void* context);
void ssd1320_model_set_change_hook(Ssd1320Model* model, Ssd1320ModelChangeHook hook, void* context);

/* One tearing pulse now, whatever the supply (for tests). */
void ssd1320_model_pulse(Ssd1320Model* model);
