/* The one blending routine of every drawing primitive (docs/drawing.md):
 * the target a primitive draws into, a colour prepared for the target's
 * format, and blending of single pixels and uniform runs. */
#pragma once

#include <gfx/lv_draw.h>

/* x / 255 rounded down, exact for x <= 65534 (every blend sum stays below
 * 255 * 255 + 128). */
static constexpr uint32_t lv_div255(uint32_t x) {
    return (x + 1u + (x >> 8)) >> 8;
}

/* a * b / 255 rounded to the nearest: how opacities and coverages combine. */
static inline uint8_t lv_opa_mix(uint32_t a, uint32_t b) {
    return (uint8_t)lv_div255(a * b + 127u);
}

/* fg over bg with opacity a, rounded to the nearest (one channel). */
static inline uint8_t lv_blend_channel(uint32_t fg, uint32_t bg, uint32_t a) {
    return (uint8_t)lv_div255(fg * a + bg * (255u - a) + 127u);
}

/* What one primitive draws into: the layer's buffer, and the part of its
 * area that lies inside both the clip area and the buffer. */
typedef struct {
    uint8_t* buf;
    uint32_t stride;
    lv_area_t buf_area;
    lv_area_t clip;
    uint8_t px_size; /* 3 for RGB888, 1 for L8 */
    lv_opa_t layer_opa;
} lv_draw_target_t;

/* A colour as the target stores it: B, G, R for RGB888, the luminance in
 * c[0] for L8. */
typedef struct {
    uint8_t c[3];
} lv_draw_px_t;

/* Sets t up for drawing area into layer; false when nothing is left to draw
 * (logged when the layer itself is unusable). */
bool lv_draw_target_init(lv_draw_target_t* t, const lv_layer_t* layer, const lv_area_t* area);

static inline uint8_t* lv_draw_target_px(const lv_draw_target_t* t, int32_t x, int32_t y) {
    return t->buf + (uint32_t)(y - t->buf_area.y1) * t->stride + (uint32_t)(x - t->buf_area.x1) * t->px_size;
}

static inline lv_draw_px_t lv_draw_px_make(const lv_draw_target_t* t, lv_color_t color) {
    lv_draw_px_t px;
    if(t->px_size == 1) {
        px.c[0] = lv_color_luminance(color);
        px.c[1] = px.c[2] = 0;
    } else {
        px.c[0] = color.blue;
        px.c[1] = color.green;
        px.c[2] = color.red;
    }
    return px;
}

/* Blends one pixel of N bytes (3: RGB888, 1: L8) at p with opacity a. */
template <uint32_t N>
static inline void lv_draw_blend_px(uint8_t* p, const lv_draw_px_t* px, uint32_t a, lv_blend_mode_t mode) {
    if(a == 0)
        return;
    if(mode == LV_BLEND_MODE_ADDITIVE) {
        for(uint32_t i = 0; i < N; i++) {
            const uint32_t sum = p[i] + lv_div255(px->c[i] * a + 127u);
            p[i] = (uint8_t)(sum > 255u ? 255u : sum);
        }
    } else if(a == 255) {
        for(uint32_t i = 0; i < N; i++)
            p[i] = px->c[i];
    } else {
        for(uint32_t i = 0; i < N; i++)
            p[i] = lv_blend_channel(px->c[i], p[i], a);
    }
}

/* Blends count pixels, step bytes apart from p on, all with the same colour
 * and opacity a. */
void lv_draw_blend_run(
    const lv_draw_target_t* t,
    uint8_t* p,
    int32_t count,
    int32_t step,
    const lv_draw_px_t* px,
    uint32_t a,
    lv_blend_mode_t mode
);
