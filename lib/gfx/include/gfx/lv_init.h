/* Starting and stopping the library. The OS layer, tick, log and assertion
 * hooks may be set before lv_init; file-system drivers after it. */
#pragma once

#include <gfx/lv_types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sets up the global lock, the timer and animation lists and the built-in
 * image decoders. Calling it again does nothing. */
void lv_init(void);
/* Deletes every display (and its objects), timer, animation, decoder and
 * font-less state, and unregisters the file-system drivers, so a test can
 * start from a clean library. */
void lv_deinit(void);
bool lv_is_initialized(void);

#ifdef __cplusplus
}
#endif
