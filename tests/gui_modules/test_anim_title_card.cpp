// The animated title card: its parts, the wave behind the title that bobs
// the icon and the title and then hides, and its additive drawing.
#include <gui/modules/anim_player.h>
#include <gui/modules/anim_title_card.h>

#include <gfx/lv_font_builtin.h>

#include "anim_widgets_fixture.h"

using namespace anim_widgets_test;

namespace {

// The wave: 8 x 4, every pixel of every frame 0x303030; 34 frames, more than
// the card's table of offsets covers.
std::vector<uint8_t> wave_file() {
    // Only the size and the frame count of this animation are kept; its pixels are overwritten
    // below.
    anim_test::AnimBuilder anim = colourful_anim(8, 4, 34);
    // Four bytes a pixel, the fourth being alpha: 30 30 30 FF. Equal colour bytes make the order
    // of the channels irrelevant, and full alpha lets the additive test expect exact sums.
    for(anim_test::Frame& frame : anim.frames)
        for(size_t i = 0; i < frame.pixels.size(); i++)
            frame.pixels[i] = i % 4 == 3 ? 0xFF : 0x30;
    return anim.bytes();
}

// Plain pointers into the card's object tree, usable only while the card exists.
struct Card {
    AnimTitleCard* card;
    lv_obj_t* icon;
    lv_obj_t* title;
    lv_obj_t* background;
};

Card make_card(const Scene& scene) {
    // Text font is an inherited style, so setting it on the root reaches the title unless
    // something nearer sets its own.
    lv_obj_set_style_text_font(&scene.root->base, &lv_font_nolt_regular_7, LV_PART_MAIN);
    AnimTitleCard* card = anim_title_card_alloc(scene.root);
    lv_obj_t* obj = &anim_title_card_get_base(card)->base;
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(lv_obj_get_child_count(obj), 3u);
    // Children are picked by index: icon, title, wave. A change of their order in the card has to
    // be followed here.
    return {card, lv_obj_get_child(obj, 0), lv_obj_get_child(obj, 1), lv_obj_get_child(obj, 2)};
}

TEST(AnimTitleCardTest, AnIconATitleAndAHiddenWaveBehindThem) {
    run_scene(40, 20, [](const Scene& scene) {
        scene.store(ANIM_TITLE_CARD_BACKGROUND_PATH, wave_file());
        const Card c = make_card(scene);
        EXPECT_TRUE(lv_obj_check_type(c.icon, &anim_player_lvgl_class));
        EXPECT_TRUE(lv_obj_check_type(c.title, &anim_title_card_label_lvgl_class));
        // lv_obj_check_type wants the exact class, lv_obj_has_class also accepts a base: the title
        // is a class of its own derived from LVGL's label.
        EXPECT_TRUE(lv_obj_has_class(c.title, &lv_label_class));
        EXPECT_TRUE(lv_obj_check_type(c.background, &anim_player_lvgl_class));
        EXPECT_TRUE(lv_obj_has_flag(c.background, LV_OBJ_FLAG_HIDDEN));
        // Outside the layout the wave takes no room from the icon and the title.
        EXPECT_TRUE(lv_obj_has_flag(c.background, LV_OBJ_FLAG_IGNORE_LAYOUT));
        EXPECT_EQ(lv_obj_get_style_blend_mode(c.background, LV_PART_MAIN), LV_BLEND_MODE_ADDITIVE);
        EXPECT_EQ(lv_obj_get_style_text_color(c.title, LV_PART_MAIN).red, 0xFF);

        anim_title_card_set_title(c.card, "Title");
        EXPECT_STREQ(lv_label_get_text(c.title), "Title");
        scene.store("/ext/icon.anim", colourful_anim(4, 4, 2).bytes());
        EXPECT_TRUE(anim_title_card_set_icon(c.card, "/ext/icon.anim"));
        EXPECT_FALSE(anim_title_card_set_icon(c.card, "/ext/none.anim"));

        // Paused at once: nothing plays and nothing moves.
        scene.advance(1000);
        EXPECT_EQ(lv_obj_get_style_translate_y(c.title, LV_PART_MAIN), 0);
    });
}

TEST(AnimTitleCardTest, TheWaveBobsIconAndTitleThenHides) {
    run_scene(40, 20, [](const Scene& scene) {
        scene.store(ANIM_TITLE_CARD_BACKGROUND_PATH, wave_file());
        const Card c = make_card(scene);
        anim_title_card_set_title(c.card, "T");
        ASSERT_TRUE(anim_title_card_run_background(c.card));
        EXPECT_FALSE(lv_obj_has_flag(c.background, LV_OBJ_FLAG_HIDDEN));

        // The offsets the steps set, a repeated one counted once: down by
        // one, by two, back up, then a tail of one, and none past the table.
        std::vector<int32_t> offsets;
        // Ends when the wave hides itself. The limit of 60 steps, well above the 34 frames, keeps
        // a wave that never hides from looping forever; the hidden flag is checked again
        // afterwards.
        for(int step = 0; step < 60 && !lv_obj_has_flag(c.background, LV_OBJ_FLAG_HIDDEN); step++) {
            scene.advance(step ? 100 : 0);
            const int32_t offset = lv_obj_get_style_translate_y(c.title, LV_PART_MAIN);
            // Icon and title must move together at every step, not just reach the same offsets in
            // the end.
            EXPECT_EQ(lv_obj_get_style_translate_y(c.icon, LV_PART_MAIN), offset);
            // Only neighbours are merged: 0, 0, 1, 1, 2 becomes 0, 1, 2, while a later return to 1
            // is recorded again. The test thus fixes the shape of the movement, not how long each
            // offset lasts.
            if(offsets.empty() || offsets.back() != offset)
                offsets.push_back(offset);
        }
        EXPECT_EQ(offsets, (std::vector<int32_t>{0, 1, 2, 1, 0, 1, 0}));
        EXPECT_TRUE(lv_obj_has_flag(c.background, LV_OBJ_FLAG_HIDDEN));

        // Hidden and paused; running it again plays it from the start.
        AnimPlayer* background = reinterpret_cast<AnimPlayer*>(c.background);
        // The cast relies on the player's structure starting with its LVGL object; the child's
        // class is checked in the first test.
        EXPECT_FALSE(anim_player_set_section(background, AnimFilePlayFlagNone, "absent"));
        ASSERT_TRUE(anim_title_card_run_background(c.card));
        scene.advance(0);
        scene.advance(100);
        scene.advance(100);
        scene.advance(100);
        // Three steps after frame 0 the wave is at frame 3, where the offset is 1. A wave still
        // standing at its end would leave 0.
        EXPECT_EQ(lv_obj_get_style_translate_y(c.title, LV_PART_MAIN), 1);
    });
}

TEST(AnimTitleCardTest, TheWaveAddsOntoWhatLiesBeneath) {
    run_scene(40, 20, [](const Scene& scene) {
        scene.store(ANIM_TITLE_CARD_BACKGROUND_PATH, wave_file());
        // Created before the card, so as an earlier sibling it is drawn beneath it.
        lv_obj_t* backdrop = lv_obj_create(&scene.root->base);
        lv_obj_set_size(backdrop, 40, 20);
        // Each channel gains 0x30 under the wave: 40 + 30 = 70, 50 + 30 = 80, 60 + 30 = 90 in
        // hexadecimal. None overflows, so saturation plays no part.
        lv_obj_set_style_bg_color(backdrop, lv_color_hex(0x405060), LV_PART_MAIN);
        lv_obj_set_style_bg_opa(backdrop, LV_OPA_COVER, LV_PART_MAIN);
        const Card c = make_card(scene);
        ASSERT_TRUE(anim_title_card_run_background(c.card));
        scene.advance(0);
        // The wave is centred: 8 x 4 from (16, 8).
        EXPECT_EQ(scene.panel->pixel(16, 8), 0x708090u);
        // The wave's last pixel: 16 + 8 - 1 = 23 and 8 + 4 - 1 = 11. The next two checks lie just
        // outside, one column to the left and one row below.
        EXPECT_EQ(scene.panel->pixel(23, 11), 0x708090u);
        EXPECT_EQ(scene.panel->pixel(15, 8), 0x405060u);
        EXPECT_EQ(scene.panel->pixel(16, 12), 0x405060u);
    });
}

TEST(AnimTitleCardTest, WithoutTheWaveTheCardStillShowsItsTitle) {
    run_scene(40, 20, [](const Scene& scene) {
        const Card c = make_card(scene);
        // No wave file was stored in this scene, so running it reports false and the card has to
        // carry on without it.
        EXPECT_FALSE(anim_title_card_run_background(c.card));
        anim_title_card_set_title(c.card, "T");
        scene.advance(1000);
        EXPECT_TRUE(lv_obj_has_flag(c.background, LV_OBJ_FLAG_HIDDEN));
        // A width above zero shows that the title was laid out with its text.
        EXPECT_GT(lv_obj_get_width(c.title), 0);
    });
}

} // namespace
