/* Images: the source decoded once through the image decoders, drawn 1:1. */
#include <gfx/lv_image.h>
#include <gfx/lv_log.h>

#include <string.h>

#include "lv_image_private.h"

namespace {

lv_image_t* image_of(const lv_obj_t* obj) {
    LV_ASSERT_MSG(lv_obj_has_class(obj, &lv_image_class), "not an image");
    return (lv_image_t*)obj;
}

// A non-NULL src means that the decoder is open, and the rest of the widget relies on this. The
// decoder was opened with this same pointer, so it is closed before the path is freed. Only file
// paths are the widget's own copies; other sources belong to the caller and must outlive their use
// here.
void clear_src(lv_image_t* image) {
    if(!image->src)
        return;
    lv_image_decoder_close(&image->decoder);
    if(lv_image_src_get_type(image->src) == LV_IMAGE_SRC_FILE)
        lv_free((void*)image->src);
    image->src = NULL;
}

bool same_src(const void* a, const void* b) {
    // Also catches the pointer handed out by lv_image_get_src, which must not reach clear_src and
    // be freed while it is the new source. Image data changed in place behind the same pointer is
    // not decoded again.
    if(a == b)
        return true;
    if(!a || !b || lv_image_src_get_type(a) != LV_IMAGE_SRC_FILE || lv_image_src_get_type(b) != LV_IMAGE_SRC_FILE)
        return false;
    return strcmp((const char*)a, (const char*)b) == 0;
}

void draw(lv_image_t* image, lv_layer_t* layer) {
    if(!image->src)
        return;
    lv_obj_t* obj = &image->obj;
    const lv_image_dsc_t* decoded = image->decoder.decoded;
    lv_draw_image_dsc_t dsc;
    lv_draw_image_dsc_init(&dsc);
    dsc.opa = lv_obj_get_style_image_opa(obj, LV_PART_MAIN);
    if(dsc.opa == LV_OPA_TRANSP)
        return;
    dsc.recolor = lv_obj_get_style_image_recolor(obj, LV_PART_MAIN);
    dsc.recolor_opa = lv_obj_get_style_image_recolor_opa(obj, LV_PART_MAIN);
    dsc.blend_mode = lv_obj_get_style_blend_mode(obj, LV_PART_MAIN);
    lv_area_t area;
    lv_obj_get_content_coords(obj, &area);
    // Keeps only the top left corner of the content box and takes the size from the decoded image,
    // so nothing is scaled. Areas include their last pixel: width 10 at x1 5 ends at x2 14.
    area.x2 = area.x1 + decoded->header.w - 1;
    area.y2 = area.y1 + decoded->header.h - 1;
    lv_draw_image(layer, &dsc, decoded, &area);
}

void destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    clear_src((lv_image_t*)obj);
}

void event(const lv_obj_class_t*, lv_event_t* e) {
    // The base handler runs first and may lead to the object's deletion, in which case image must
    // not be touched. Naming lv_image_class keeps this right for derived classes too.
    if(lv_obj_event_base(&lv_image_class, e) != LV_RESULT_OK)
        return;
    lv_image_t* image = (lv_image_t*)lv_event_get_current_target_obj(e);
    switch(lv_event_get_code(e)) {
    case LV_EVENT_GET_SELF_SIZE:
        if(image->src) {
            lv_point_t* self = lv_event_get_self_size_info(e);
            // Only ever raises the size: a 10 x 30 image turns a reported 20 x 5 into 20 x 30.
            if(image->decoder.decoded->header.w > self->x)
                self->x = image->decoder.decoded->header.w;
            if(image->decoder.decoded->header.h > self->y)
                self->y = image->decoder.decoded->header.h;
        }
        break;
    case LV_EVENT_DRAW_MAIN:
        draw(image, lv_event_get_layer(e));
        break;
    default:
        break;
    }
}

} // namespace

const lv_obj_class_t lv_image_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = NULL,
    .destructor_cb = destructor,
    .event_cb = event,
    .user_data = NULL,
    .name = "image",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .instance_size = sizeof(lv_image_t),
};

lv_obj_t* lv_image_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_image_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_image_set_src(lv_obj_t* obj, const void* src) {
    lv_image_t* image = image_of(obj);
    if(same_src(image->src, src))
        return;
    lv_obj_invalidate(obj);
    clear_src(image);
    // Done before the NULL check, since removing the image changes the object's own size as well.
    lv_obj_mark_layout_as_dirty(obj);
    if(!src)
        return;
    if(lv_image_src_get_type(src) == LV_IMAGE_SRC_FILE) {
        size_t size = strlen((const char*)src) + 1;
        char* path = (char*)lv_malloc(size);
        memcpy(path, src, size);
        src = path;
    }
    // On failure src stays NULL, so the widget is left empty; the previous image is already gone.
    if(lv_image_decoder_open(&image->decoder, src) != LV_RESULT_OK) {
        if(lv_image_src_get_type(src) == LV_IMAGE_SRC_FILE)
            lv_free((void*)src);
        return;
    }
    image->src = src;
}

const void* lv_image_get_src(const lv_obj_t* obj) {
    // For a file this is the widget's own copy of the path, valid only until the source changes or
    // the object is deleted.
    return image_of(obj)->src;
}
