/* The back display's controller: a 160 x 80 panel of 16 grey levels behind
 * a transmit-only SPI link (the board's back-display handle on SPI1), its
 * data/command line PC4 (low = command), panel supply enable PC0 (high =
 * on). Stateless: every call acquires and releases the bus itself, on the
 * calling thread. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SSD1320_WIDTH 160u
#define SSD1320_HEIGHT 80u
/* A frame at 4 bits a pixel: byte i holds pixel 2i in its low nibble. */
#define SSD1320_FRAME_BYTES (SSD1320_WIDTH * SSD1320_HEIGHT / 2u)

/* The controller's grey levels 1 to 15. */
typedef struct {
    uint8_t data[15];
} SSD1320GrayscaleTable;

/* Supply off, the initialisation sequence, the panel memory cleared, supply
 * on, out of sleep. */
void ssd1320_init(void);
/* Writes a whole frame of SSD1320_FRAME_BYTES into the panel's window. */
void ssd1320_draw(const uint8_t* buf);
void ssd1320_set_contrast(uint8_t contrast);
void ssd1320_set_grayscale_table(const SSD1320GrayscaleTable* table);
/* Sleep: supply off, then display off; wake: supply on, then display on. */
void ssd1320_sleep_mode(bool sleep);

#ifdef __cplusplus
}
#endif
