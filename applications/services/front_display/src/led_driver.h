/* The LED driver chips' serial stream: words, frames and register writes as
 * the bytes the dual-line serial port shifts out. Each byte carries four
 * clocks, most significant pair first; in each pair the odd bit drives the
 * latch line LE and the even bit the data line SDI. A command is told apart
 * by the number of clocks LE is held high at the end of a 16-bit word. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FRONT_DISPLAY_WIDTH 72u
#define FRONT_DISPLAY_HEIGHT 16u
#define FRONT_DISPLAY_PIXEL_COUNT (FRONT_DISPLAY_WIDTH * FRONT_DISPLAY_HEIGHT)
/* RGB888 in memory order blue, green, red. */
#define FRONT_DISPLAY_FRAME_SIZE (FRONT_DISPLAY_PIXEL_COUNT * 3u)

#define LED_DRIVER_WORD_SIZE 4u
/* One group: three pixels of three words each, sent to the nine chips. */
#define LED_DRIVER_GROUP_SIZE (9u * LED_DRIVER_WORD_SIZE)
#define LED_DRIVER_GROUP_COUNT (FRONT_DISPLAY_PIXEL_COUNT / 3u)
#define LED_DRIVER_FRAME_STREAM_SIZE (LED_DRIVER_GROUP_COUNT * LED_DRIVER_GROUP_SIZE)
/* Preactive, then three groups of three words. */
#define LED_DRIVER_REG_WRITE_SIZE (10u * LED_DRIVER_WORD_SIZE)
/* LE high for three clocks, SDI low: the VSYNC command on its own. */
#define LED_DRIVER_VSYNC_BYTE 0xA8u

/* The number of LE clocks at the end of a word. */
typedef enum {
    LedDriverCmdNone = 0,
    LedDriverCmdDataLatch = 1,
    LedDriverCmdWriteCfg5Dbg = 2,
    LedDriverCmdVsync = 3,
    LedDriverCmdWriteCfg1 = 4,
    LedDriverCmdReadCfg1 = 5,
    LedDriverCmdWriteCfg2 = 6,
    LedDriverCmdReadCfg2 = 7,
    LedDriverCmdWriteCfg3 = 8,
    LedDriverCmdReadCfg3 = 9,
    LedDriverCmdWriteCfg4 = 10,
    LedDriverCmdReadCfg4 = 11,
    LedDriverCmdEnOp = 12,
    LedDriverCmdDisOp = 13,
    LedDriverCmdPreactive = 14,
    LedDriverCmdMbist = 15,
} LedDriverCommand;

/* `data` into `out[4]`, with LE high for the word's last `cmd` clocks (at
 * most 16, checked). */
void led_driver_encode_word(uint8_t* out, uint16_t data, uint32_t cmd);

/* The stream of one frame (FRONT_DISPLAY_FRAME_SIZE bytes) into `out`
 * (LED_DRIVER_FRAME_STREAM_SIZE bytes): for each stream position the pixel
 * index_lut names, its three bytes through gamma_lut; a data latch closes
 * each group. A NULL frame encodes a black one. */
void led_driver_encode_buffer(uint8_t* out, const uint8_t* frame, const uint16_t* gamma_lut, const uint16_t* index_lut);

/* A register write into `out` (LED_DRIVER_REG_WRITE_SIZE bytes): a
 * Preactive word, then three groups of data[2], data[1], data[0] (blue,
 * green and red chips); `cmd` on the last word only. */
void led_driver_encode_reg_write(uint8_t* out, LedDriverCommand cmd, const uint16_t data[3]);

/* The grey value of each 8-bit colour value (256 entries) for `gamma` at
 * `brightness` percent (above 100 counts as 100; 0 gives all zeros). */
void front_display_gamma_lut_generate(uint16_t* gamma_lut, float gamma, uint8_t brightness);

/* The frame pixel of each of the FRONT_DISPLAY_PIXEL_COUNT stream
 * positions. */
void front_display_index_lut_generate(uint16_t* index_lut);

#ifdef __cplusplus
}
#endif
