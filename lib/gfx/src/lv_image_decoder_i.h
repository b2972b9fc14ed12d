/* Between the decoder registry and the built-in decoders. */
#pragma once

#include <gfx/lv_image_decoder.h>

/* Logs why a decoder rejected a source it recognised (error level), so the
 * registry adds no second line of its own for that source. */
void lv_image_decoder_log_bad_source(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* Registers the decoder of in-memory descriptors and that of image files. */
void lv_bin_decoder_init(void);
