/* A QR code on a card: the inner QR object (class "qr_code-qr", the graphics
 * library's QR code under its own name) as the only child, the card sized
 * to it; the theme gives the card its look (padding, radius, background). */
#pragma once

#include <stdbool.h>

#include <gui/modules/widget.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QrCodeCard QrCodeCard;

extern const lv_obj_class_t qr_code_card_lvgl_class;
extern const lv_obj_class_t qr_code_card_qr_lvgl_class;

/* `parent` is checked. */
QrCodeCard* qr_code_card_alloc(Widget* parent);
Widget* qr_code_card_get_base(QrCodeCard* instance);

/* Encodes the string (checked) without its terminator; false when it does
 * not fit a QR code (more than 213 bytes): the code shown before stays. */
bool qr_code_card_set_data(QrCodeCard* instance, const char* data);
/* The code's side in pixels (100 by default); the card adds its padding. */
void qr_code_card_set_size(QrCodeCard* instance, int32_t size);

#ifdef __cplusplus
}
#endif
