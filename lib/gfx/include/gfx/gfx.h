/* Every public header of the graphics library. */
#pragma once

#include <gfx/lv_anim.h>
#include <gfx/lv_display.h>
#include <gfx/lv_draw.h>
#include <gfx/lv_event.h>
#include <gfx/lv_flex.h>
#include <gfx/lv_font.h>
#include <gfx/lv_fs.h>
#include <gfx/lv_image_decoder.h>
#include <gfx/lv_image_dsc.h>
#include <gfx/lv_init.h>
#include <gfx/lv_log.h>
#include <gfx/lv_obj.h>
#include <gfx/lv_obj_pos.h>
#include <gfx/lv_obj_scroll.h>
#include <gfx/lv_obj_style.h>
#include <gfx/lv_os.h>
#include <gfx/lv_style.h>
#include <gfx/lv_text.h>
#include <gfx/lv_theme.h>
#include <gfx/lv_timer.h>
#include <gfx/lv_types.h>
