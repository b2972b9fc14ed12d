/* Image decoders turn an image source into a decoded image descriptor. A
 * source is either a path (text) or a `const lv_image_dsc_t*` (its first byte
 * is the header magic 0x19, which no path begins with). Decoders are tried
 * newest first; the first whose info callback accepts the source decodes it.
 * lv_init registers the decoder of in-memory descriptors and the one of our
 * image files (extension "image" only). */
#pragma once

#include <gfx/lv_image_dsc.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_IMAGE_SRC_VARIABLE = 0, /* a const lv_image_dsc_t* */
    LV_IMAGE_SRC_FILE = 1,     /* a path */
    LV_IMAGE_SRC_UNKNOWN = 2,
} lv_image_src_t;

lv_image_src_t lv_image_src_get_type(const void* src);

typedef struct lv_image_decoder_t lv_image_decoder_t;
typedef struct lv_image_decoder_dsc_t lv_image_decoder_dsc_t;

struct lv_image_decoder_dsc_t {
    lv_image_decoder_t* decoder;
    const void* src;
    lv_image_src_t src_type;
    lv_image_header_t header;
    const lv_image_dsc_t* decoded; /* set by open; valid until close */
    void* user_data;               /* the decoder's own state */
};

struct lv_image_decoder_t {
    /* Reads only the header; LV_RESULT_INVALID when the source is not this
     * decoder's. */
    lv_result_t (*info_cb)(lv_image_decoder_t* decoder, const void* src, lv_image_header_t* header);
    lv_result_t (*open_cb)(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc);
    void (*close_cb)(lv_image_decoder_t* decoder, lv_image_decoder_dsc_t* dsc);
    void* user_data;
    lv_image_decoder_t* next;
};

lv_image_decoder_t* lv_image_decoder_create(void);
void lv_image_decoder_delete(lv_image_decoder_t* decoder);
lv_result_t lv_image_decoder_get_info(const void* src, lv_image_header_t* header);
/* Decodes a source into dsc->decoded; LV_RESULT_INVALID (logged) when no
 * decoder accepts it or decoding fails. */
lv_result_t lv_image_decoder_open(lv_image_decoder_dsc_t* dsc, const void* src);
void lv_image_decoder_close(lv_image_decoder_dsc_t* dsc);

#ifdef __cplusplus
}
#endif
