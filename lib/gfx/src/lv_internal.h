/* Set-up and tear-down of the library's modules, called by lv_init and
 * lv_deinit in this order (tear-down in reverse). */
#pragma once

void lv_os_init_lock(void);
void lv_os_deinit_lock(void);
void lv_timer_core_init(void);
void lv_timer_core_deinit(void);
void lv_anim_core_init(void);
void lv_anim_core_deinit(void);
void lv_fs_core_init(void);
void lv_fs_core_deinit(void);
void lv_image_decoder_core_init(void);
void lv_image_decoder_core_deinit(void);
void lv_display_core_deinit(void);
