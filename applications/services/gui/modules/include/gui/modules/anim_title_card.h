/* A title line: an icon animation and a white title in a centred row, with
 * a wave animation behind them that, while it runs, bobs the icon and the
 * title up and down and then hides itself. */
#pragma once

#include <stdbool.h>

#include <gui/modules/widget.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The wave played behind the title. */
#define ANIM_TITLE_CARD_BACKGROUND_PATH "/ext/apps_assets/shared/animations/wave_invitation_72x16.anim"

typedef struct AnimTitleCard AnimTitleCard;

extern const lv_obj_class_t anim_title_card_lvgl_class;
extern const lv_obj_class_t anim_title_card_label_lvgl_class;

/* `parent` is checked. */
AnimTitleCard* anim_title_card_alloc(Widget* parent);
void anim_title_card_free(AnimTitleCard* instance);
Widget* anim_title_card_get_base(AnimTitleCard* instance);

/* Copies `title` (checked). */
void anim_title_card_set_title(AnimTitleCard* instance, const char* title);
/* The icon animation, looping; what anim_player_set_source returns. */
bool anim_title_card_set_icon(AnimTitleCard* instance, const char* file_path);
/* Shows the wave and plays it once from its start; false when it did not
 * open. */
bool anim_title_card_run_background(AnimTitleCard* instance);

#ifdef __cplusplus
}
#endif
