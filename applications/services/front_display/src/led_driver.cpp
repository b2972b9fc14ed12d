/* Encoding of the LED driver chips' serial stream and the tables it uses. */
#include "led_driver.h"

#include <math.h>
#include <string.h>

#include <vorn/core/check.h>

#define LED_DRIVER_WORD_CLOCKS 16u

/* A nibble spread over the even (SDI) bits of one byte. */
static const uint8_t led_driver_nibble_sdi[16] = {
    0x00,
    0x01,
    0x04,
    0x05,
    0x10,
    0x11,
    0x14,
    0x15,
    0x40,
    0x41,
    0x44,
    0x45,
    0x50,
    0x51,
    0x54,
    0x55,
};

/* LE of clock `clock` (0 to 15) of a word: the odd bit of its pair. */
static void led_driver_set_le(uint8_t* word, uint32_t clock) {
    word[clock / 4u] |= static_cast<uint8_t>(0x80u >> (2u * (clock % 4u)));
}

/* The 16 data bits on SDI, most significant first, with LE low. */
static inline void led_driver_put_data(uint8_t* out, uint16_t data) {
    out[0] = led_driver_nibble_sdi[data >> 12];
    out[1] = led_driver_nibble_sdi[(data >> 8) & 0xFu];
    out[2] = led_driver_nibble_sdi[(data >> 4) & 0xFu];
    out[3] = led_driver_nibble_sdi[data & 0xFu];
}

void led_driver_encode_word(uint8_t* out, uint16_t data, uint32_t cmd) {
    vorn_check(cmd <= LED_DRIVER_WORD_CLOCKS);
    led_driver_put_data(out, data);
    for(uint32_t clock = LED_DRIVER_WORD_CLOCKS - cmd; clock < LED_DRIVER_WORD_CLOCKS; clock++) {
        led_driver_set_le(out, clock);
    }
}

void led_driver_encode_buffer(
    uint8_t* out, const uint8_t* frame, const uint16_t* gamma_lut, const uint16_t* index_lut
) {
    uint8_t* word = out;
    for(uint32_t t = 0; t < FRONT_DISPLAY_PIXEL_COUNT; t++) {
        const uint8_t* pixel = frame ? &frame[index_lut[t] * 3u] : NULL;
        if(!pixel || (pixel[0] | pixel[1] | pixel[2]) == 0) {
            memset(word, 0, 3u * LED_DRIVER_WORD_SIZE);
        } else {
            for(uint32_t i = 0; i < 3u; i++) {
                led_driver_put_data(&word[i * LED_DRIVER_WORD_SIZE], gamma_lut[pixel[i]]);
            }
        }
        word += 3u * LED_DRIVER_WORD_SIZE;
        if(t % 3u == 2u) {
            led_driver_set_le(word - LED_DRIVER_WORD_SIZE, LED_DRIVER_WORD_CLOCKS - 1u);
        }
    }
}

void led_driver_encode_reg_write(uint8_t* out, LedDriverCommand cmd, const uint16_t data[3]) {
    led_driver_encode_word(out, 0, LedDriverCmdPreactive);
    for(uint32_t group = 0; group < 3u; group++) {
        for(uint32_t i = 0; i < 3u; i++) {
            bool last = group == 2u && i == 2u;
            uint8_t* word = &out[(1u + 3u * group + i) * LED_DRIVER_WORD_SIZE];
            led_driver_encode_word(word, data[2u - i], last ? cmd : LedDriverCmdNone);
        }
    }
}

void front_display_gamma_lut_generate(uint16_t* gamma_lut, float gamma, uint8_t brightness) {
    if(brightness == 0) {
        memset(gamma_lut, 0, 256u * sizeof(uint16_t));
        return;
    }
    float level = brightness > 100 ? 100.0f : static_cast<float>(brightness);
    /* Steeper at full brightness, nearer 2.5 when dim. */
    float effective_gamma = 2.5f + level * (gamma - 2.5f) / 100.0f;
    float scale = level * 65535.0f / 100.0f;
    for(uint32_t i = 0; i < 256u; i++) {
        float value = ceilf(scale * powf(static_cast<float>(i) / 255.0f, effective_gamma));
        gamma_lut[i] = static_cast<uint16_t>(value);
    }
}

void front_display_index_lut_generate(uint16_t* index_lut) {
    for(uint32_t t = 0; t < FRONT_DISPLAY_PIXEL_COUNT; t++) {
        uint32_t column = t / 48u;
        uint32_t k = (t / 3u) % 16u;
        /* Rows 15 down to 8, then 0 up to 7. */
        uint32_t y = k >= 8u ? k - 8u : 15u - k;
        /* The three pixels of a group lie a third of the panel apart. */
        uint32_t x = column + 48u - 24u * (t % 3u);
        index_lut[t] = static_cast<uint16_t>(y * FRONT_DISPLAY_WIDTH + x);
    }
}
