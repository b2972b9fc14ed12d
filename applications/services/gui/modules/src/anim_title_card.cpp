/* The animated title card: icon player and title in a centred row, the wave
 * player behind them, outside the row, added onto what lies beneath. */
#include <gui/modules/anim_player.h>
#include <gui/modules/anim_title_card.h>

#include <vorn/core/check.h>

#include "widget_i.h"

// The three children belong to the object tree and are deleted with the card, which is why the
// class needs no destructor.
struct AnimTitleCard {
    Widget widget;
    AnimPlayer* background_anim;
    AnimPlayer* icon_anim;
    lv_obj_t* title_label;
};

namespace {

/* How far the icon and the title sit lower at each frame of the wave. */
constexpr int32_t wave_offsets[] = {0, 0, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 0, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
constexpr size_t wave_offset_count = sizeof(wave_offsets) / sizeof(wave_offsets[0]);

// Called by the background player after each frame it renders, so the icon and title move in step
// with the wave.
void background_frame(AnimPlayer* player, const AnimFileFrameInfo* frame, void* context) {
    auto* card = static_cast<AnimTitleCard*>(context);
    if(frame->flags & AnimFileFrameFlagError)
        return;
    // Frame 6 lowers both by 2 pixels and frame 9 by 1. The table has 30 entries, so from frame 30
    // on the offset is 0 and both rest in their normal place.
    const int32_t offset = frame->index < wave_offset_count ? wave_offsets[frame->index] : 0;
    // The shift is added to the position the row gives, so the flex placement itself stays as it
    // was.
    lv_obj_set_style_translate_y(card->title_label, offset, LV_PART_MAIN);
    lv_obj_set_style_translate_y(&anim_player_get_base(card->icon_anim)->base, offset, LV_PART_MAIN);
    // Reached only when the section plays without looping, as anim_title_card_run_background sets
    // it; the wave is then hidden until the next run.
    if(frame->flags & AnimFileFrameFlagFinished) {
        widget_set_visible(anim_player_get_base(player), false);
        anim_player_pause(player);
    }
}

void constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    auto* card = reinterpret_cast<AnimTitleCard*>(obj);
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);

    card->icon_anim = anim_player_alloc(&card->widget);
    card->title_label = widget_create(&anim_title_card_label_lvgl_class, &card->widget);
    lv_obj_set_style_text_color(card->title_label, lv_color_white(), LV_PART_MAIN);

    card->background_anim = anim_player_alloc(&card->widget);
    Widget* background = anim_player_get_base(card->background_anim);
    // Taken out of the row, the player uses no space beside the icon and title, and its own centre
    // alignment applies.
    widget_set_ignore_layout(background, true);
    widget_set_align(background, AlignCenter);
    widget_set_visible(background, false);
    widget_set_blend_mode(background, WidgetBlendModeAdditive);
    anim_player_set_frame_callback(card->background_anim, background_frame, card);
    // A successful anim_player_set_source starts the player, so it is paused again to wait,
    // hidden, for anim_title_card_run_background.
    if(anim_player_set_source(card->background_anim, ANIM_TITLE_CARD_BACKGROUND_PATH))
        anim_player_pause(card->background_anim);
}

} // namespace

const lv_obj_class_t anim_title_card_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = constructor,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-anim-title-card",
    .width_def = WIDGET_PCT(100),
    .height_def = WIDGET_PCT(100),
    .instance_size = sizeof(AnimTitleCard),
};

/* A plain graphics label under its own class name, for the theme. */
const lv_obj_class_t anim_title_card_label_lvgl_class = {
    .base_class = &lv_label_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "anim-title-card-label",
    .width_def = 0,
    .height_def = 0,
    .instance_size = 0, /* the label's */
};

AnimTitleCard* anim_title_card_alloc(Widget* parent) {
    lv_obj_t* obj = widget_create(&anim_title_card_lvgl_class, parent);
    return reinterpret_cast<AnimTitleCard*>(obj);
}

void anim_title_card_free(AnimTitleCard* instance) {
    vorn_check(instance);
    lv_obj_delete(&instance->widget.base);
}

Widget* anim_title_card_get_base(AnimTitleCard* instance) {
    vorn_check(instance);
    return &instance->widget;
}

void anim_title_card_set_title(AnimTitleCard* instance, const char* title) {
    vorn_check(instance);
    vorn_check(title);
    lv_label_set_text(instance->title_label, title);
}

// The icon loops from the moment its file opens. On failure the icon player shows the load-error
// image and this returns false.
bool anim_title_card_set_icon(AnimTitleCard* instance, const char* file_path) {
    vorn_check(instance);
    return anim_player_set_source(instance->icon_anim, file_path);
}

// Replaces the looping section that opening the file set with a single pass, so the finished frame
// arrives and background_frame can hide the wave. Returns false, with the wave still hidden, when
// the background file did not open.
bool anim_title_card_run_background(AnimTitleCard* instance) {
    vorn_check(instance);
    if(!anim_player_set_section(instance->background_anim, AnimFilePlayFlagNone, ANIM_FILE_DEFAULT_SECTION))
        return false;
    widget_set_visible(anim_player_get_base(instance->background_anim), true);
    return anim_player_start(instance->background_anim);
}
