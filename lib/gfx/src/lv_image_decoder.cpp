/*
 * Keeps a linked list of image decoders and finds one for a given source. A lookup sorts the
 * source by its first byte, then asks the info callbacks, newest decoder first, until one accepts
 * it. Opening runs the same lookup and then the chosen decoder's open callback. The list head and
 * the flag for an already logged rejection are shared by these functions, and each lookup resets
 * the flag.
 */
#include <gfx/lv_image_decoder.h>
#include <gfx/lv_log.h>

#include <stdarg.h>
#include <stdio.h>

#include "lv_image_decoder_i.h"
#include "lv_internal.h"

/* Newest first. */
static lv_image_decoder_t* decoders;
/* Set when a decoder logged its own reason for rejecting the current source. */
static bool source_logged;

// Reads one byte only. The header magic is tested first, so it wins over the printable ASCII
// range; a path starting with "A" (0x41) counts as a file.
lv_image_src_t lv_image_src_get_type(const void* src) {
    if(src == NULL)
        return LV_IMAGE_SRC_UNKNOWN;
    const uint8_t first = *static_cast<const uint8_t*>(src);
    if(first == LV_IMAGE_HEADER_MAGIC)
        return LV_IMAGE_SRC_VARIABLE;
    if(first >= 0x20 && first <= 0x7E)
        return LV_IMAGE_SRC_FILE;
    return LV_IMAGE_SRC_UNKNOWN;
}

lv_image_decoder_t* lv_image_decoder_create(void) {
    lv_image_decoder_t* decoder = static_cast<lv_image_decoder_t*>(lv_malloc_zeroed(sizeof(lv_image_decoder_t)));
    if(decoder == NULL)
        return NULL;
    decoder->next = decoders;
    decoders = decoder;
    return decoder;
}

void lv_image_decoder_delete(lv_image_decoder_t* decoder) {
    // Walks the links rather than the nodes, so removing the head needs no special case. A decoder
    // that is not in the list is neither unlinked nor freed.
    for(lv_image_decoder_t** link = &decoders; *link != NULL; link = &(*link)->next) {
        if(*link == decoder) {
            *link = decoder->next;
            lv_free(decoder);
            return;
        }
    }
}

void lv_image_decoder_log_bad_source(const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    // Text beyond 159 characters is cut. The result is then passed on as a "%s" argument, so
    // percent signs in a path are not interpreted a second time.
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    lv_log_add(LV_LOG_LEVEL_ERROR, "%s", line);
    source_logged = true;
}

/* Names a source in log lines: its path, or that it is a descriptor. */
static const char* source_name(const void* src) {
    switch(lv_image_src_get_type(src)) {
    case LV_IMAGE_SRC_FILE:
        return static_cast<const char*>(src);
    case LV_IMAGE_SRC_VARIABLE:
        return "(image descriptor)";
    default:
        return "(unknown source)";
    }
}

/* The newest decoder whose info callback accepts src, its header in *header;
 * NULL (logged once) when none does. */
static lv_image_decoder_t* find_decoder(const void* src, lv_image_header_t* header) {
    source_logged = false;
    if(lv_image_src_get_type(src) != LV_IMAGE_SRC_UNKNOWN) {
        // A logged rejection also ends the search: that decoder recognised the source, so older
        // ones are not asked.
        for(lv_image_decoder_t* decoder = decoders; decoder != NULL && !source_logged; decoder = decoder->next) {
            *header = lv_image_header_t{};
            if(decoder->info_cb != NULL && decoder->info_cb(decoder, src, header) == LV_RESULT_OK)
                return decoder;
        }
    }
    if(!source_logged)
        LV_LOG_WARN("No image decoder accepts %s", source_name(src));
    return NULL;
}

lv_result_t lv_image_decoder_get_info(const void* src, lv_image_header_t* header) {
    return find_decoder(src, header) != NULL ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_image_decoder_open(lv_image_decoder_dsc_t* dsc, const void* src) {
    *dsc = lv_image_decoder_dsc_t{};
    dsc->src = src;
    dsc->src_type = lv_image_src_get_type(src);
    lv_image_decoder_t* decoder = find_decoder(src, &dsc->header);
    if(decoder == NULL)
        return LV_RESULT_INVALID;
    dsc->decoder = decoder;
    // An open callback that reports success without setting decoded still counts as failed. The
    // decoder is stored beforehand so that the close call below reaches its close callback, which
    // must therefore cope with a half-opened descriptor.
    if(decoder->open_cb == NULL || decoder->open_cb(decoder, dsc) != LV_RESULT_OK || dsc->decoded == NULL) {
        if(!source_logged)
            LV_LOG_WARN("Image decoder failed to open %s", source_name(src));
        lv_image_decoder_close(dsc);
        return LV_RESULT_INVALID;
    }
    return LV_RESULT_OK;
}

// Clearing the decoder makes a second close skip the callback.
void lv_image_decoder_close(lv_image_decoder_dsc_t* dsc) {
    if(dsc->decoder != NULL && dsc->decoder->close_cb != NULL)
        dsc->decoder->close_cb(dsc->decoder, dsc);
    dsc->decoder = NULL;
    dsc->decoded = NULL;
    dsc->user_data = NULL;
}

void lv_image_decoder_core_init(void) {
    lv_bin_decoder_init();
}

void lv_image_decoder_core_deinit(void) {
    while(decoders != NULL)
        lv_image_decoder_delete(decoders);
}
