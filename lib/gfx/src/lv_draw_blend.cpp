#include "lv_draw_blend.h"

#include <gfx/lv_log.h>
#include <string.h>

/* Checked over its whole range at compile time, in parts that stay within
 * the compilers' limits of constant evaluation. */
static constexpr bool div255_is_exact(uint32_t from, uint32_t to) {
    for(uint32_t x = from; x <= to; x++)
        if(lv_div255(x) != x / 255u)
            return false;
    return true;
}
static_assert(div255_is_exact(0, 16383) && div255_is_exact(16384, 32767), "lv_div255 is not exact");
static_assert(div255_is_exact(32768, 49151) && div255_is_exact(49152, 65534), "lv_div255 is not exact");

bool lv_draw_target_init(lv_draw_target_t* t, const lv_layer_t* layer, const lv_area_t* area) {
    if(layer == NULL || layer->buf == NULL ||
       (layer->color_format != LV_COLOR_FORMAT_RGB888 && layer->color_format != LV_COLOR_FORMAT_L8)) {
        LV_LOG_WARN("draw: the layer has no buffer or an unsupported colour format");
        return false;
    }
    t->buf = layer->buf;
    t->stride = layer->stride;
    t->buf_area = layer->buf_area;
    t->px_size = layer->color_format == LV_COLOR_FORMAT_L8 ? 1 : 3;
    t->layer_opa = layer->opa;
    return lv_area_intersect(&t->clip, &layer->clip_area, &layer->buf_area) &&
           lv_area_intersect(&t->clip, &t->clip, area);
}

/* lv_draw_blend_px over a run, with the terms that are the same for every
 * pixel worked out once (a full-screen translucent fill takes about 40 %
 * fewer instructions so). */
template <uint32_t N>
static void
blend_run(uint8_t* p, int32_t count, int32_t step, const lv_draw_px_t* px, uint32_t a, lv_blend_mode_t mode) {
    if(mode == LV_BLEND_MODE_ADDITIVE) {
        uint32_t add[N];
        for(uint32_t i = 0; i < N; i++)
            add[i] = lv_div255(px->c[i] * a + 127u);
        for(; count > 0; count--, p += step)
            for(uint32_t i = 0; i < N; i++) {
                const uint32_t sum = p[i] + add[i];
                p[i] = (uint8_t)(sum > 255u ? 255u : sum);
            }
        return;
    }
    if(a == 255) {
        if(N == 1 && step == 1) {
            memset(p, px->c[0], (size_t)count);
            return;
        }
        for(; count > 0; count--, p += step)
            for(uint32_t i = 0; i < N; i++)
                p[i] = px->c[i];
        return;
    }
    uint32_t fg[N];
    const uint32_t inv = 255u - a;
    for(uint32_t i = 0; i < N; i++)
        fg[i] = px->c[i] * a + 127u;
    for(; count > 0; count--, p += step)
        for(uint32_t i = 0; i < N; i++)
            p[i] = (uint8_t)lv_div255(fg[i] + p[i] * inv);
}

void lv_draw_blend_run(
    const lv_draw_target_t* t,
    uint8_t* p,
    int32_t count,
    int32_t step,
    const lv_draw_px_t* px,
    uint32_t a,
    lv_blend_mode_t mode
) {
    if(a == 0 || count <= 0)
        return;
    if(t->px_size == 1)
        blend_run<1>(p, count, step, px, a, mode);
    else
        blend_run<3>(p, count, step, px, a, mode);
}
