// The animation player: frames into its canvas at the file's rate, the same
// path twice, cropping in a smaller widget, the load-error image, a player
// without a file, non-looping sections and the frame callback.
#include <gui/modules/anim_player.h>

#include "anim_widgets_fixture.h"

using namespace anim_widgets_test;
using anim_test::Section;

namespace {

constexpr char kAnim[] = "/ext/clip.anim";
constexpr char kMissing[] = "/ext/missing.anim";
// Compared with the panel's pixels as 0xRRGGBB: full red and blue, no green.
constexpr uint32_t kMagenta = 0xFF00FF;

// Filled by record_frame. Both vectors grow by one entry per callback, so their size is the number
// of steps the player reported and the same index in each belongs to the same step.
struct Frames {
    std::vector<unsigned> flags;
    std::vector<size_t> indexes;
};

// The context must be the Frames given to anim_player_set_frame_callback; the cast is unchecked,
// so this callback can't be registered with another type.
void record_frame(AnimPlayer*, const AnimFileFrameInfo* frame, void* context) {
    auto* frames = static_cast<Frames*>(context);
    frames->flags.push_back(frame->flags);
    frames->indexes.push_back(frame->index);
}

// Whether the panel shows frame `frame` of colourful_anim in its top-left
// `w` x `h` pixels and black elsewhere.
void expect_shows(const Scene& scene, size_t frame, int32_t w, int32_t h) {
    // The whole panel is scanned, not just the w x h part, so pixels drawn outside the expected
    // area fail as well.
    for(int32_t y = 0; y < scene.panel->height; y++)
        for(int32_t x = 0; x < scene.panel->width; x++) {
            // Panel coordinates double as frame coordinates, which holds only while the player
            // sits at the panel's top-left corner.
            const uint32_t want = x < w && y < h ? frame_colour(x, y, frame) : 0;
            // A failed ASSERT leaves only this helper: the first wrong pixel is reported instead
            // of a flood of them, and the calling test goes on.
            ASSERT_EQ(scene.panel->pixel(x, y), want) << "at " << x << "," << y << " for frame " << frame;
        }
}

// The load-error image at the panel's top-left: a magenta square frame with
// both diagonals, 9 x 9, on black.
void expect_load_error_image(const Scene& scene) {
    for(int32_t y = 0; y < scene.panel->height; y++)
        for(int32_t x = 0; x < scene.panel->width; x++) {
            const bool inside = x < 9 && y < 9;
            // The last term is the second diagonal: (2, 6) lies on it, (2, 5) is on no line and
            // must be black. Points such as (10, 10) also satisfy x == y, hence the separate check
            // for being inside the square.
            const bool line = x == 0 || y == 0 || x == 8 || y == 8 || x == y || x + y == 8;
            ASSERT_EQ(scene.panel->pixel(x, y), inside && line ? kMagenta : 0u) << "at " << x << "," << y;
        }
}

TEST(AnimPlayerTest, PlaysTheDefaultSectionInALoopAtTheFilesRate) {
    // The panel is larger than the 3 x 2 frames, so there is black around them to check.
    run_scene(12, 8, [](const Scene& scene) {
        // Three frames at a rate of 20 per second, which makes 1000 / 20 = 50 ms for each.
        scene.store(kAnim, colourful_anim(3, 2, 3, 20).bytes());
        AnimPlayer* player = anim_player_alloc(scene.root);
        Frames frames;
        anim_player_set_frame_callback(player, record_frame, &frames);
        ASSERT_TRUE(anim_player_set_source(player, kAnim));
        // The first frame at once, then one every 50 ms, round and round.
        scene.advance(0);
        expect_shows(scene, 0, 3, 2);
        // One millisecond short of the period: frame 0 must still be there.
        scene.advance(49);
        expect_shows(scene, 0, 3, 2);
        // Each pass adds the one millisecond that reaches the next boundary, checks, then waits 49
        // ms to stand just before the following one. The changes are thus pinned to 50, 100, 150
        // and 200 ms, and the step from 2 to 0 is the wrap.
        for(size_t frame : {1, 2, 0, 1}) {
            scene.advance(1);
            expect_shows(scene, frame, 3, 2);
            scene.advance(49);
        }
        // Frame 0 and the four changes. The clock stands at 249 ms, so a sixth call would mean a
        // frame came early.
        EXPECT_EQ(frames.indexes.size(), 5u);
        // Wrapping round in a loop must not count as finishing, even though the last frame was
        // passed.
        for(unsigned flags : frames.flags)
            EXPECT_FALSE(flags & AnimFileFrameFlagFinished);
    });
}

TEST(AnimPlayerTest, TheSamePathTwiceKeepsTheAnimationRunning) {
    run_scene(12, 8, [](const Scene& scene) {
        scene.store(kAnim, colourful_anim(3, 2, 4).bytes());
        AnimPlayer* player = anim_player_alloc(scene.root);
        ASSERT_TRUE(anim_player_set_source(player, kAnim));
        scene.advance(0);
        scene.advance(100);
        expect_shows(scene, 1, 3, 2);
        // Kept only to compare with the pointer after the second call.
        AnimFile* file = anim_player_get_file(player);

        // Not reopened: the same file, and the next frame follows on.
        EXPECT_TRUE(anim_player_set_source(player, kAnim));
        // An equal pointer alone is weak evidence, since a reopened file could land at the same
        // address. The check for frame 2 below completes it: playback begun anew would not be
        // there yet.
        EXPECT_EQ(anim_player_get_file(player), file);
        scene.advance(100);
        expect_shows(scene, 2, 3, 2);

        // A path that did not open stays unopened the second time too.
        EXPECT_FALSE(anim_player_set_source(player, kMissing));
        // The file now exists and is valid, so the false that follows can only come from the
        // player remembering the path, not from another attempt to open it.
        scene.store(kMissing, colourful_anim(3, 2, 4).bytes());
        EXPECT_FALSE(anim_player_set_source(player, kMissing));
        EXPECT_EQ(anim_player_get_file(player), nullptr);
    });
}

TEST(AnimPlayerTest, ASmallerWidgetShowsTheTopLeftPartOfEveryFrame) {
    // What shows is the smaller of widget and frame on each axis: a 2 x 10 widget over 6 x 4
    // frames shows 2 x 4.
    const struct {
        const char* name;
        int32_t w, h;             // the widget's size
        int32_t shown_w, shown_h; // what shows of the 6 x 4 frames
    } cases[] = {
        {"narrower and lower", 4, 2, 4, 2},
        {"narrower only", 2, 10, 2, 4},
        {"one pixel", 1, 1, 1, 1},
        {"larger", 10, 8, 6, 4},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel holds even the tallest and widest widget of the table, so any cut comes from
        // the widget and not from the panel's edge.
        run_scene(12, 10, [&](const Scene& scene) {
            scene.store(kAnim, colourful_anim(6, 4, 3).bytes());
            AnimPlayer* player = anim_player_alloc(scene.root);
            ASSERT_TRUE(anim_player_set_source(player, kAnim));
            widget_set_size(anim_player_get_base(player), c.w, c.h);
            for(size_t frame : {0, 1, 2}) {
                // Frame 0 is drawn without time passing; each later one needs its 100 ms.
                scene.advance(frame ? 100 : 0);
                expect_shows(scene, frame, c.shown_w, c.shown_h);
            }
        });
    }
}

TEST(AnimPlayerTest, AFileThatDoesNotOpenShowsTheLoadErrorImage) {
    std::vector<uint8_t> damaged = colourful_anim(3, 2, 2).bytes();
    // Flipping all bits changes the byte whatever its value was.
    damaged[0] ^= 0xFF; // the signature
    const struct {
        const char* name;
        const std::vector<uint8_t>* content; // null: no file
        // Plays another file first, so that the error image has to replace a frame already on the
        // panel.
        bool after_a_good_one;
    } cases[] = {
        {"missing", nullptr, false},
        {"damaged", &damaged, false},
        {"missing after one that played", nullptr, true},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_scene(12, 10, [&](const Scene& scene) {
            AnimPlayer* player = anim_player_alloc(scene.root);
            if(c.after_a_good_one) {
                scene.store("/ext/good.anim", colourful_anim(3, 2, 2).bytes());
                ASSERT_TRUE(anim_player_set_source(player, "/ext/good.anim"));
                scene.advance(0);
                expect_shows(scene, 0, 3, 2);
            }
            if(c.content)
                scene.store(kAnim, *c.content);
            EXPECT_FALSE(anim_player_set_source(player, kAnim));
            EXPECT_EQ(anim_player_get_file(player), nullptr);
            // Long enough for many frame periods: the image must stay, with no leftover playback
            // drawing over it.
            scene.advance(1000);
            expect_load_error_image(scene);
        });
    }
}

TEST(AnimPlayerTest, APlayerWithoutAFileIsInert) {
    const struct {
        const char* name;
        // Three states share the table: "" skips the call, a path is expected to fail, and null
        // first opens a good file and then clears it.
        const char* source; // set before the calls; "" for none
    } cases[] = {
        {"never given a source", ""},
        {"a missing file", kMissing},
        {"the source cleared", nullptr},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_scene(12, 10, [&](const Scene& scene) {
            scene.store(kAnim, colourful_anim(3, 2, 2).bytes());
            AnimPlayer* player = anim_player_alloc(scene.root);
            Frames frames;
            anim_player_set_frame_callback(player, record_frame, &frames);
            // The good file has to open first, otherwise clearing would not differ from never
            // having had a source.
            if(!c.source) {
                ASSERT_TRUE(anim_player_set_source(player, kAnim));
                EXPECT_FALSE(anim_player_set_source(player, nullptr));
            } else if(*c.source) {
                EXPECT_FALSE(anim_player_set_source(player, c.source));
            }
            // With no file each of these reports false instead of stopping the system, whichever
            // way the player got here.
            EXPECT_FALSE(anim_player_start(player));
            EXPECT_FALSE(anim_player_pause(player));
            EXPECT_FALSE(anim_player_set_section(player, AnimFilePlayFlagLoop, ANIM_FILE_DEFAULT_SECTION));
            scene.advance(1000);
            // Covers the cleared case too: the file was dropped before any time passed, so not
            // even its first frame may be reported.
            EXPECT_TRUE(frames.flags.empty());
        });
    }
}

TEST(AnimPlayerTest, ANonLoopingSectionPausesThePlayerWhenFinished) {
    run_scene(12, 8, [](const Scene& scene) {
        // Four frames at 10 per second; the section spans frames 2 to 3, both included.
        scene.store(kAnim, colourful_anim(3, 2, 4, 10, {Section{"tail", 2, 3}}).bytes());
        AnimPlayer* player = anim_player_alloc(scene.root);
        Frames frames;
        anim_player_set_frame_callback(player, record_frame, &frames);
        ASSERT_TRUE(anim_player_set_source(player, kAnim));
        EXPECT_FALSE(anim_player_set_section(player, AnimFilePlayFlagNone, "absent"));
        ASSERT_TRUE(anim_player_set_section(player, AnimFilePlayFlagNone, "tail"));
        // Far more time than the section needs; the surplus shows that the player stopped by
        // itself.
        for(int i = 0; i < 10; i++)
            scene.advance(100);
        // Frames 2 and 3, then the finished step; nothing after it.
        ASSERT_EQ(frames.flags.size(), 3u);
        // The finished step is a callback of its own, after the one for the last frame, and leaves
        // frame 3 on the panel.
        EXPECT_TRUE(frames.flags[2] & AnimFileFrameFlagFinished);
        expect_shows(scene, 3, 3, 2);

        // Starting again runs the timer again; a looping request plays on.
        ASSERT_TRUE(anim_player_set_section(player, AnimFilePlayFlagLoop, "tail"));
        ASSERT_TRUE(anim_player_start(player));
        scene.advance(0);
        expect_shows(scene, 2, 3, 2);
        for(int i = 0; i < 5; i++)
            scene.advance(100);
        // Three calls from the first run, one at once after the start and five from the 100 ms
        // steps: 3 + 1 + 5 = 9.
        EXPECT_EQ(frames.flags.size(), 9u);
        ASSERT_TRUE(anim_player_pause(player));
        scene.advance(1000);
        EXPECT_EQ(frames.flags.size(), 9u);
    });
}

TEST(AnimPlayerDeathTest, AContextWithoutACallbackStopsTheSystem) {
    int context = 0;
    // The statement runs in a child process, so the stop doesn't end the test program. The empty
    // pattern accepts any message.
    EXPECT_DEATH(
        run_scene(
            12,
            8,
            [&](const Scene& scene) {
                anim_player_set_frame_callback(anim_player_alloc(scene.root), nullptr, &context);
            }
        ),
        ""
    );
    EXPECT_DEATH(
        run_scene(
            12,
            8,
            [&](const Scene& scene) {
                // AnimPlayerOptionMax is not a usable option. No file is stored here, but a
                // missing file only gives false in the tests above, so the stop is down to the
                // option.
                anim_player_set_source_ex(anim_player_alloc(scene.root), kAnim, AnimPlayerOptionMax);
            }
        ),
        ""
    );
}

} // namespace
