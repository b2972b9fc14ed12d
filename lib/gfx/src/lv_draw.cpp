/* Rectangles, glyphs and images drawn into a layer; every pixel goes
 * through the blending of lv_draw_blend.h. */
#include <gfx/lv_draw.h>
#include <gfx/lv_log.h>
#include <string.h>

#include "lv_draw_blend.h"

void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->bg_color = lv_color_black();
    dsc->bg_opa = LV_OPA_COVER;
    dsc->bg_grad.dir = LV_GRAD_DIR_NONE;
    dsc->blend_mode = LV_BLEND_MODE_NORMAL;
}

void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->opa = LV_OPA_COVER;
    dsc->recolor = lv_color_black();
    dsc->recolor_opa = LV_OPA_TRANSP;
    dsc->blend_mode = LV_BLEND_MODE_NORMAL;
}

void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->color = lv_color_black();
    dsc->opa = LV_OPA_COVER;
    dsc->align = LV_TEXT_ALIGN_AUTO;
    dsc->blend_mode = LV_BLEND_MODE_NORMAL;
}

/* ---- rectangles ---- */

/* A rectangle's outline: its area and the clamped corner radius. */
typedef struct {
    lv_area_t a;
    int32_t r;
} rect_shape_t;

/* Coverage 0..255 of a pixel inside a corner box: 256 * (r + 1/2 - d),
 * d the distance from the pixel's centre to the corner circle's centre.
 * Distances are kept doubled so that pixel centres stay integers. */
static uint32_t corner_coverage(const rect_shape_t* s, int32_t x, int32_t y) {
    const int32_t r = s->r;
    const int32_t cx = x < s->a.x1 + r ? s->a.x1 + r : s->a.x2 + 1 - r;
    const int32_t cy = y < s->a.y1 + r ? s->a.y1 + r : s->a.y2 + 1 - r;
    const int64_t dx = 2 * (int64_t)x + 1 - 2 * (int64_t)cx;
    const int64_t dy = 2 * (int64_t)y + 1 - 2 * (int64_t)cy;
    const int64_t d2 = dx * dx + dy * dy; /* (2d)^2 */
    const int64_t inner = 2 * (int64_t)r - 1;
    const int64_t outer = 2 * (int64_t)r + 1;
    if(d2 <= inner * inner)
        return 255;
    if(d2 >= outer * outer)
        return 0;
    /* The largest c with 256 d <= 256 r + 128 - c, found bit by bit. */
    const int64_t lhs = 16384 * d2;
    const int64_t base = 256 * (int64_t)r + 128;
    uint32_t c = 0;
    for(uint32_t bit = 128; bit != 0; bit >>= 1) {
        const int64_t v = base - (int64_t)(c | bit);
        if(v * v >= lhs)
            c |= bit;
    }
    return c;
}

/* Blends the pixels lo..hi of one row (along x, at cross = y) or one column
 * (along y, at cross = x) of the shape in one colour; pixels in a corner
 * box are weighted by their coverage. */
static void rect_run(
    const lv_draw_target_t* t,
    const rect_shape_t* s,
    bool column,
    int32_t cross,
    int32_t lo,
    int32_t hi,
    const lv_draw_px_t* px,
    uint32_t a,
    lv_blend_mode_t mode
) {
    const int32_t r = s->r;
    const int32_t a1 = column ? s->a.y1 : s->a.x1, a2 = column ? s->a.y2 : s->a.x2;
    const int32_t b1 = column ? s->a.x1 : s->a.y1, b2 = column ? s->a.x2 : s->a.y2;
    const int32_t step = column ? (int32_t)t->stride : t->px_size;
    uint8_t* p = column ? lv_draw_target_px(t, cross, lo) : lv_draw_target_px(t, lo, cross);
    int32_t mid_lo = lo, mid_hi = hi;
    const bool in_corner_band = r > 0 && (cross < b1 + r || cross > b2 - r);
    if(in_corner_band) {
        mid_lo = lo > a1 + r ? lo : a1 + r;
        mid_hi = hi < a2 - r ? hi : a2 - r;
    }
    for(int32_t i = lo; i <= hi; i++, p += step) {
        if(i == mid_lo && mid_lo <= mid_hi) {
            lv_draw_blend_run(t, p, mid_hi - mid_lo + 1, step, px, a, mode);
            p += step * (mid_hi - mid_lo);
            i = mid_hi;
            continue;
        }
        const uint32_t cov = column ? corner_coverage(s, cross, i) : corner_coverage(s, i, cross);
        if(t->px_size == 1)
            lv_draw_blend_px<1>(p, px, lv_opa_mix(a, cov), mode);
        else
            lv_draw_blend_px<3>(p, px, lv_opa_mix(a, cov), mode);
    }
}

/* The gradient's colour and opacity at pixel i of n along its direction. */
static void gradient_at(const lv_grad_dsc_t* g, int32_t i, int32_t n, lv_color_t* color, uint32_t* opa) {
    const lv_grad_stop_t* s0 = &g->stops[0];
    const lv_grad_stop_t* s1 = &g->stops[1];
    const int32_t pos = n > 1 ? (int32_t)(((int64_t)i * 255 + (n - 1) / 2) / (n - 1)) : 0;
    if(pos <= s0->frac) {
        *color = s0->color;
        *opa = s0->opa;
        return;
    }
    if(pos >= s1->frac) {
        *color = s1->color;
        *opa = s1->opa;
        return;
    }
    const int32_t span = s1->frac - s0->frac;
    const uint32_t m = (uint32_t)(((pos - s0->frac) * 255 + span / 2) / span);
    color->red = lv_blend_channel(s1->color.red, s0->color.red, m);
    color->green = lv_blend_channel(s1->color.green, s0->color.green, m);
    color->blue = lv_blend_channel(s1->color.blue, s0->color.blue, m);
    *opa = lv_blend_channel(s1->opa, s0->opa, m);
}

void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords) {
    lv_draw_target_t t;
    if(dsc == NULL || coords == NULL || !lv_draw_target_init(&t, layer, coords))
        return;
    const uint32_t opa = lv_opa_mix(dsc->bg_opa, t.layer_opa);
    if(opa == 0)
        return;
    rect_shape_t s;
    s.a = *coords;
    const int32_t w = lv_area_get_width(coords), h = lv_area_get_height(coords);
    const int32_t r_max = (w < h ? w : h) / 2;
    s.r = dsc->radius < 0 ? 0 : (dsc->radius > r_max ? r_max : dsc->radius);
    const lv_grad_dsc_t* g = &dsc->bg_grad;
    const bool gradient = g->dir != LV_GRAD_DIR_NONE && g->stops_count >= 2;

    if(gradient && g->dir == LV_GRAD_DIR_HOR) {
        /* Columns, so that each column's colour is worked out once. */
        for(int32_t x = t.clip.x1; x <= t.clip.x2; x++) {
            lv_color_t color;
            uint32_t stop_opa;
            gradient_at(g, x - coords->x1, w, &color, &stop_opa);
            const lv_draw_px_t px = lv_draw_px_make(&t, color);
            rect_run(&t, &s, true, x, t.clip.y1, t.clip.y2, &px, lv_opa_mix(opa, stop_opa), dsc->blend_mode);
        }
        return;
    }
    lv_draw_px_t px = lv_draw_px_make(&t, dsc->bg_color);
    uint32_t a = opa;
    for(int32_t y = t.clip.y1; y <= t.clip.y2; y++) {
        if(gradient) {
            lv_color_t color;
            uint32_t stop_opa;
            gradient_at(g, y - coords->y1, h, &color, &stop_opa);
            px = lv_draw_px_make(&t, color);
            a = lv_opa_mix(opa, stop_opa);
        }
        rect_run(&t, &s, false, y, t.clip.x1, t.clip.x2, &px, a, dsc->blend_mode);
    }
}

/* ---- glyphs ---- */

/* Walks a row of pixels packed at bpp (1, 2, 4 or 8) bits, most
 * significant bits first, from pixel i on. */
typedef struct {
    const uint8_t* byte;
    uint32_t shift;
    uint32_t bpp;
    uint32_t mask;
} packed_reader_t;

static inline packed_reader_t packed_reader(const uint8_t* row, uint32_t i, uint32_t bpp) {
    const uint32_t bit = i * bpp;
    return {row + (bit >> 3), 8u - bpp - (bit & 7u), bpp, (1u << bpp) - 1u};
}

static inline uint32_t packed_next(packed_reader_t* r) {
    const uint32_t v = (*r->byte >> r->shift) & r->mask;
    if(r->shift == 0) {
        r->shift = 8u - r->bpp;
        r->byte++;
    } else {
        r->shift -= r->bpp;
    }
    return v;
}

template <uint32_t N>
static void glyph_rows(
    const lv_draw_target_t* t,
    const lv_font_glyph_dsc_t* g,
    int32_t x,
    int32_t y,
    const lv_draw_px_t* px,
    uint32_t a,
    lv_blend_mode_t mode
) {
    const uint32_t bpp = g->bpp;
    const uint32_t row_bytes = (g->box_w * bpp + 7u) / 8u;
    const uint32_t scale = 255u / ((1u << bpp) - 1u); /* the largest value is opaque */
    const uint8_t* row = g->bitmap + (uint32_t)(t->clip.y1 - y) * row_bytes;
    uint8_t* line = lv_draw_target_px(t, t->clip.x1, t->clip.y1);
    const int32_t count = t->clip.x2 - t->clip.x1 + 1;
    for(int32_t py = t->clip.y1; py <= t->clip.y2; py++, row += row_bytes, line += t->stride) {
        packed_reader_t bits = packed_reader(row, (uint32_t)(t->clip.x1 - x), bpp);
        uint8_t* p = line;
        for(int32_t n = 0; n < count; n++, p += N) {
            const uint32_t v = packed_next(&bits) * scale;
            if(v != 0)
                lv_draw_blend_px<N>(p, px, a == 255 ? v : lv_opa_mix(v, a), mode);
        }
    }
}

void lv_draw_glyph(
    lv_layer_t* layer,
    const lv_font_glyph_dsc_t* glyph,
    int32_t x,
    int32_t y,
    lv_color_t color,
    lv_opa_t opa,
    lv_blend_mode_t blend_mode
) {
    if(glyph == NULL || glyph->box_w == 0 || glyph->box_h == 0)
        return;
    const uint32_t bpp = glyph->bpp;
    if((bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8) || glyph->bitmap == NULL) {
        LV_LOG_WARN("draw: glyph with %u bits per pixel or no bitmap", (unsigned)bpp);
        return;
    }
    lv_area_t box;
    lv_area_set(&box, x, y, x + glyph->box_w - 1, y + glyph->box_h - 1);
    lv_draw_target_t t;
    if(!lv_draw_target_init(&t, layer, &box))
        return;
    const uint32_t a = lv_opa_mix(opa, t.layer_opa);
    if(a == 0)
        return;
    const lv_draw_px_t px = lv_draw_px_make(&t, color);
    if(t.px_size == 1)
        glyph_rows<1>(&t, glyph, x, y, &px, a, blend_mode);
    else
        glyph_rows<3>(&t, glyph, x, y, &px, a, blend_mode);
}

/* ---- images ---- */

/* Checks that an image's descriptor fits its data; logs why not. */
static bool image_is_valid(const lv_image_dsc_t* image) {
    const lv_color_format_t cf = (lv_color_format_t)image->header.cf;
    if(cf != LV_COLOR_FORMAT_I1 && cf != LV_COLOR_FORMAT_I4 && cf != LV_COLOR_FORMAT_L8 &&
       cf != LV_COLOR_FORMAT_RGB888 && cf != LV_COLOR_FORMAT_ARGB8888) {
        LV_LOG_WARN("draw: image colour format 0x%02x cannot be drawn", (unsigned)cf);
        return false;
    }
    const uint32_t w = image->header.w, h = image->header.h, stride = image->header.stride;
    const uint32_t row_bytes = lv_image_stride(cf, w);
    const uint32_t needed = lv_color_format_get_palette_size(cf) * 4u + (h ? (h - 1u) * stride + row_bytes : 0u);
    if(image->data == NULL || stride < row_bytes || image->data_size < needed) {
        LV_LOG_WARN(
            "draw: image %ux%u with stride %u does not fit its %u data bytes",
            (unsigned)w,
            (unsigned)h,
            (unsigned)stride,
            (unsigned)image->data_size
        );
        return false;
    }
    return true;
}

/* Recolouring and the target's colour form of one source colour. */
typedef struct {
    const lv_draw_target_t* t;
    lv_color_t recolor;
    uint32_t recolor_opa;
} image_paint_t;

static lv_draw_px_t image_px(const image_paint_t* ip, lv_color_t c) {
    if(ip->recolor_opa != 0) {
        c.red = lv_blend_channel(ip->recolor.red, c.red, ip->recolor_opa);
        c.green = lv_blend_channel(ip->recolor.green, c.green, ip->recolor_opa);
        c.blue = lv_blend_channel(ip->recolor.blue, c.blue, ip->recolor_opa);
    }
    return lv_draw_px_make(ip->t, c);
}

template <uint32_t N>
static void image_rows(
    const lv_draw_target_t* t,
    const lv_image_dsc_t* image,
    const lv_area_t* coords,
    const image_paint_t* ip,
    uint32_t opa,
    lv_blend_mode_t mode
) {
    const lv_color_format_t cf = (lv_color_format_t)image->header.cf;
    const uint32_t bpp = lv_color_format_get_bpp(cf);
    const uint32_t palette_size = lv_color_format_get_palette_size(cf);
    /* Indexed images: every palette entry is prepared once. */
    lv_draw_px_t palette_px[16];
    uint8_t palette_opa[16];
    for(uint32_t i = 0; i < palette_size; i++) {
        const uint8_t* e = image->data + i * 4u;
        palette_px[i] = image_px(ip, lv_color_make(e[2], e[1], e[0]));
        palette_opa[i] = lv_opa_mix(e[3], opa);
    }
    const uint8_t* pixels = image->data + palette_size * 4u;
    const uint32_t first = (uint32_t)(t->clip.x1 - coords->x1);
    const uint32_t end = (uint32_t)(t->clip.x2 - coords->x1) + 1u;
    const uint32_t stride = image->header.stride;
    const uint8_t* row = pixels + (uint32_t)(t->clip.y1 - coords->y1) * stride;
    uint8_t* line = lv_draw_target_px(t, t->clip.x1, t->clip.y1);
    for(int32_t y = t->clip.y1; y <= t->clip.y2; y++, row += stride, line += t->stride) {
        uint8_t* p = line;
        if(palette_size != 0) {
            packed_reader_t bits = packed_reader(row, first, bpp);
            for(uint32_t i = first; i < end; i++, p += N) {
                const uint32_t index = packed_next(&bits);
                lv_draw_blend_px<N>(p, &palette_px[index], palette_opa[index], mode);
            }
        } else if(cf == LV_COLOR_FORMAT_L8) {
            for(uint32_t i = first; i < end; i++, p += N) {
                const lv_draw_px_t px = image_px(ip, lv_color_make(row[i], row[i], row[i]));
                lv_draw_blend_px<N>(p, &px, opa, mode);
            }
        } else {
            const uint32_t size = bpp / 8u;
            for(uint32_t i = first; i < end; i++, p += N) {
                const uint8_t* s = row + i * size;
                const lv_draw_px_t px = image_px(ip, lv_color_make(s[2], s[1], s[0]));
                lv_draw_blend_px<N>(p, &px, size == 4 ? lv_opa_mix(s[3], opa) : opa, mode);
            }
        }
    }
}

void lv_draw_image(
    lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_image_dsc_t* image, const lv_area_t* coords
) {
    if(dsc == NULL || image == NULL || coords == NULL || image->header.w == 0 || image->header.h == 0)
        return;
    if(!image_is_valid(image))
        return;
    lv_area_t area;
    lv_area_set(&area, coords->x1, coords->y1, coords->x1 + image->header.w - 1, coords->y1 + image->header.h - 1);
    lv_draw_target_t t;
    if(!lv_area_intersect(&area, &area, coords) || !lv_draw_target_init(&t, layer, &area))
        return;
    const uint32_t opa = lv_opa_mix(dsc->opa, t.layer_opa);
    if(opa == 0)
        return;
    const image_paint_t ip = {&t, dsc->recolor, dsc->recolor_opa};
    if(t.px_size == 1)
        image_rows<1>(&t, image, coords, &ip, opa, dsc->blend_mode);
    else
        image_rows<3>(&t, image, coords, &ip, opa, dsc->blend_mode);
}
