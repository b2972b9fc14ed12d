/* QR code objects: the encoded symbol, drawn module by module. */
#include <gfx/lv_log.h>
#include <gfx/lv_qrcode.h>

#include "lv_obj_private.h"
#include "lv_qrcode_encoder.h"

namespace {

// The base object must stay the first member, because pointers are cast between lv_obj_t and this
// type in both directions.
struct lv_qrcode_t {
    lv_obj_t obj;
    // Side length in pixels, without padding; the setter keeps it from going below 0.
    int32_t size;
    lv_color_t dark;
    lv_color_t light;
    qr_symbol_t* symbol; /* NULL until the first successful update */
};

lv_qrcode_t* qrcode_of(const lv_obj_t* obj) {
    LV_ASSERT_MSG(lv_obj_has_class(obj, &lv_qrcode_class), "not a QR code");
    return (lv_qrcode_t*)obj;
}

// x2 and y2 are exclusive, while lv_area_t includes its last pixel, hence the minus one. Empty
// rectangles are skipped; they occur when the size is smaller than the module count and
// neighbouring edges coincide.
void fill(lv_layer_t* layer, lv_color_t color, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_color = color;
    dsc.bg_opa = LV_OPA_COVER;
    lv_area_t area = {x1, y1, x2 - 1, y2 - 1};
    if(x2 > x1 && y2 > y1)
        lv_draw_rect(layer, &dsc, &area);
}

/* The light square, then each run of dark modules in a row as one rectangle;
 * module i spans pixels [i * size / n, (i + 1) * size / n). */
void draw(lv_qrcode_t* qr, lv_layer_t* layer) {
    if(!qr->symbol || qr->size <= 0)
        return;
    lv_area_t area;
    lv_obj_get_content_coords(&qr->obj, &area);
    const qr_symbol_t& s = *qr->symbol;
    int32_t n = s.size;
    // The product is formed in 64 bits so that it can't overflow. For size 100 and n = 21 the
    // edges are 0, 4, 9, 14 and so on: modules are 4 or 5 pixels wide, and neighbours share an
    // edge, so no gaps appear.
    auto edge = [&](int32_t i) { return (int32_t)((int64_t)i * qr->size / n); };
    fill(layer, qr->light, area.x1, area.y1, area.x1 + qr->size, area.y1 + qr->size);
    for(int32_t r = 0; r < n; r++)
        for(int32_t c = 0; c < n;) {
            if(!s.dark[r][c]) {
                c++;
                continue;
            }
            // Module c is known to be dark, so the run holds at least one module and c moves
            // forward with each pass.
            int32_t end = c;
            while(end < n && s.dark[r][end])
                end++;
            fill(layer, qr->dark, area.x1 + edge(c), area.y1 + edge(r), area.x1 + edge(end), area.y1 + edge(r + 1));
            c = end;
        }
}

void constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_qrcode_t* qr = (lv_qrcode_t*)obj;
    qr->size = 100;
    qr->dark = lv_color_black();
    qr->light = lv_color_white();
    // draw and lv_qrcode_update test this pointer, so it must be NULL before either can run.
    qr->symbol = NULL;
}

void destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_free(((lv_qrcode_t*)obj)->symbol);
}

void event(const lv_obj_class_t*, lv_event_t* e) {
    // The base class handles the event first; if it doesn't return LV_RESULT_OK, the object may be
    // gone and must not be touched.
    if(lv_obj_event_base(&lv_qrcode_class, e) != LV_RESULT_OK)
        return;
    lv_qrcode_t* qr = (lv_qrcode_t*)lv_event_get_current_target_obj(e);
    switch(lv_event_get_code(e)) {
    case LV_EVENT_DRAW_MAIN:
        draw(qr, lv_event_get_layer(e));
        break;
    case LV_EVENT_GET_SELF_SIZE: {
        // Only raises the reported size, so a larger value already in the event is kept.
        lv_point_t* self = lv_event_get_self_size_info(e);
        if(qr->size > self->x)
            self->x = qr->size;
        if(qr->size > self->y)
            self->y = qr->size;
        break;
    }
    default:
        break;
    }
}

} // namespace

// With content-sized defaults the object takes its size from the LV_EVENT_GET_SELF_SIZE answer,
// unless a style sets width or height.
const lv_obj_class_t lv_qrcode_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = constructor,
    .destructor_cb = destructor,
    .event_cb = event,
    .user_data = NULL,
    .name = "qrcode",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .instance_size = sizeof(lv_qrcode_t),
};

lv_obj_t* lv_qrcode_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_qrcode_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_qrcode_set_size(lv_obj_t* obj, int32_t size) {
    lv_qrcode_t* qr = qrcode_of(obj);
    if(size < 0)
        size = 0;
    if(size == qr->size)
        return;
    // Requests a redraw of the area covered so far before the size changes; otherwise remains of a
    // larger symbol could stay visible.
    lv_obj_invalidate(obj);
    qr->size = size;
    lv_obj_mark_layout_as_dirty(obj);
    lv_obj_invalidate(obj);
}

void lv_qrcode_set_dark_color(lv_obj_t* obj, lv_color_t color) {
    // Colours are applied only while drawing, so the encoded symbol stays valid and a redraw is
    // enough.
    qrcode_of(obj)->dark = color;
    lv_obj_invalidate(obj);
}

void lv_qrcode_set_light_color(lv_obj_t* obj, lv_color_t color) {
    qrcode_of(obj)->light = color;
    lv_obj_invalidate(obj);
}

lv_result_t lv_qrcode_update(lv_obj_t* obj, const void* data, uint32_t len) {
    lv_qrcode_t* qr = qrcode_of(obj);
    // Checked before anything is changed, so data that is too long leaves the previous symbol on
    // display. qr_encode reports no result of its own, which makes this the only length check
    // here.
    if(len > qr_capacity_max()) {
        LV_LOG_WARN("QR code: %u bytes do not fit (at most %u)", (unsigned)len, (unsigned)qr_capacity_max());
        return LV_RESULT_INVALID;
    }
    // The buffer is allocated once and reused by later updates; the destructor frees it.
    if(!qr->symbol)
        qr->symbol = (qr_symbol_t*)lv_malloc(sizeof(qr_symbol_t));
    if(!qr->symbol) {
        LV_LOG_WARN("QR code: out of memory");
        return LV_RESULT_INVALID;
    }
    qr_encode((const uint8_t*)data, len, qr->symbol);
    // No layout pass is needed, because the pixel size doesn't depend on the number of modules.
    lv_obj_invalidate(obj);
    return LV_RESULT_OK;
}
