/* The QR code card: a widget holding one QR object, sized to it. */
#include <gfx/lv_qrcode.h>
#include <gui/modules/qr_code_card.h>

#include <string.h>

#include <vorn/core/check.h>

#include "widget_i.h"

struct QrCodeCard {
    Widget widget;
    lv_obj_t* qr;
};

namespace {

void constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    // Built from the class below instead of by the library's own create function, so that the
    // object carries that class. Creating allocates it and the init call runs the constructors, so
    // both steps are needed.
    lv_obj_t* qr = lv_obj_class_create_obj(&qr_code_card_qr_lvgl_class, obj);
    lv_obj_class_init_obj(qr);
    reinterpret_cast<QrCodeCard*>(obj)->qr = qr;
}

} // namespace

const lv_obj_class_t qr_code_card_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = constructor,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-qr_code",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .instance_size = sizeof(QrCodeCard),
};

// An instance size of 0 makes LVGL take the size from the nearest base class that has one. With
// default sizes of 0, the code takes up no room until qr_code_card_set_size is called.
const lv_obj_class_t qr_code_card_qr_lvgl_class = {
    .base_class = &lv_qrcode_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "qr_code-qr",
    .width_def = 0,
    .height_def = 0,
    .instance_size = 0, /* the QR code's */
};

QrCodeCard* qr_code_card_alloc(Widget* parent) {
    return reinterpret_cast<QrCodeCard*>(widget_create(&qr_code_card_lvgl_class, parent));
}

Widget* qr_code_card_get_base(QrCodeCard* instance) {
    vorn_check(instance);
    return &instance->widget;
}

// The length leaves out the terminating zero, so only the text itself is encoded. Returns false
// when the library can't encode or draw it, for instance if the text is too long.
bool qr_code_card_set_data(QrCodeCard* instance, const char* data) {
    vorn_check(instance);
    vorn_check(data);
    return lv_qrcode_update(instance->qr, data, (uint32_t)strlen(data)) == LV_RESULT_OK;
}

// Call this before qr_code_card_set_data: the size determines the buffer into which the code is
// drawn.
void qr_code_card_set_size(QrCodeCard* instance, int32_t size) {
    vorn_check(instance);
    lv_qrcode_set_size(instance->qr, size);
}
