/*
 * Starts the library's modules once and stops them again, using a flag to ignore a repeated start
 * or stop.
 */
#include <gfx/lv_init.h>

#include "lv_internal.h"

static bool initialized;

void lv_init(void) {
    if(initialized)
        return;
    lv_os_init_lock();
    lv_timer_core_init();
    lv_anim_core_init();
    lv_fs_core_init();
    lv_image_decoder_core_init();
    initialized = true;
}

void lv_deinit(void) {
    if(!initialized)
        return;
    // Displays go first, while the timers, animations and decoders still exist.
    lv_display_core_deinit();
    lv_image_decoder_core_deinit();
    lv_fs_core_deinit();
    lv_anim_core_deinit();
    lv_timer_core_deinit();
    lv_os_deinit_lock();
    initialized = false;
}

bool lv_is_initialized(void) {
    return initialized;
}
