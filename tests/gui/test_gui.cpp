// The GUI service on the simulated board: the layer roots, the checks on
// layer and display ids, input routing through the layers, the library tick,
// frames reaching both display services, and log forwarding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gfx/gfx.h>
#include <gui/gui.h>
#include <gui/modules/widget.h>
#include <log_capture.h>
#include <sim/ssd1320/ssd1320_model.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>

#include "front_display_i.h"
#include "gui_harness.h"
#include "gui_i.h"
#include "sim_back_display.h"

namespace {

using gui_test::locked;
using gui_test::run;

constexpr int32_t kFrontWidth = 72, kFrontHeight = 16;
constexpr int32_t kBackWidth = 160, kBackHeight = 80;
// Long enough for a tick, a refresh and both display services to pass a
// frame on.
constexpr uint32_t kFrameMs = 100;

lv_obj_t* root_of(Gui* gui, GuiLayerId layer, GuiDisplayId display) {
    return reinterpret_cast<lv_obj_t*>(gui_layer_get_root_widget(gui_get_layer(gui, layer), display));
}

TEST(GuiDeathTest, LayerOrDisplayOutOfRangeCrashes) {
    struct Case {
        const char* name;
        void (*misuse)(Gui* gui);
    };
    const Case cases[] = {
        {"layer 4", [](Gui* gui) { gui_get_layer(gui, static_cast<GuiLayerId>(GuiLayerIdMax)); }},
        {"display 2",
         [](Gui* gui) {
             gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), static_cast<GuiDisplayId>(GuiDisplayIdMax));
         }},
        {"no instance", [](Gui*) { gui_lock(nullptr); }},
        {"no layer", [](Gui*) { gui_layer_get_root_widget(nullptr, GuiDisplayIdFront); }},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            run([&](Gui* gui) {
                log_to_stderr_visible();
                c.misuse(gui);
            }),
            "CRASH"
        );
    }
}

// A failed assertion of the library is logged under "Gui" and crashes.
TEST(GuiDeathTest, LibraryAssertionCrashes) {
    EXPECT_DEATH(
        run([](Gui*) {
            log_to_stderr_visible();
            LV_ASSERT_MSG(1 + 1 == 3, "probe");
        }),
        "\\[E\\]\\[Gui\\] .*Asserted at expression: 1 \\+ 1 == 3 \\(probe\\).*CRASH.*Graphics library assertion"
    );
}

// System, Top and Bottom are the display's own layers and Main its active
// screen, except on the back display: a 148 x 80 child of the active screen
// at the top left. None scrolls, and each knows its display.
TEST(GuiLayers, RootsPerLayerAndDisplay) {
    struct Case {
        GuiLayerId layer;
        GuiDisplayId display;
        lv_obj_t* (*expected)(lv_display_t* display); // NULL: a child of the active screen
        int32_t width, height;
    };
    const Case cases[] = {
        {GuiLayerIdSystem, GuiDisplayIdFront, lv_display_get_layer_sys, kFrontWidth, kFrontHeight},
        {GuiLayerIdTop, GuiDisplayIdFront, lv_display_get_layer_top, kFrontWidth, kFrontHeight},
        {GuiLayerIdMain, GuiDisplayIdFront, lv_display_get_screen_active, kFrontWidth, kFrontHeight},
        {GuiLayerIdBottom, GuiDisplayIdFront, lv_display_get_layer_bottom, kFrontWidth, kFrontHeight},
        {GuiLayerIdSystem, GuiDisplayIdBack, lv_display_get_layer_sys, kBackWidth, kBackHeight},
        {GuiLayerIdTop, GuiDisplayIdBack, lv_display_get_layer_top, kBackWidth, kBackHeight},
        {GuiLayerIdMain, GuiDisplayIdBack, nullptr, 148, kBackHeight},
        {GuiLayerIdBottom, GuiDisplayIdBack, lv_display_get_layer_bottom, kBackWidth, kBackHeight},
    };
    run([&](Gui* gui) {
        locked(gui, [&] {
            for(const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "layer " << c.layer << " display " << c.display);
                lv_obj_t* root = root_of(gui, c.layer, c.display);
                lv_display_t* display = gui->displays[c.display].lv_display;
                ASSERT_NE(root, nullptr);
                if(c.expected) {
                    EXPECT_EQ(root, c.expected(display));
                } else {
                    EXPECT_EQ(lv_obj_get_parent(root), lv_display_get_screen_active(display));
                }
                lv_obj_update_layout(root);
                EXPECT_EQ(lv_obj_get_x(root), 0);
                EXPECT_EQ(lv_obj_get_y(root), 0);
                EXPECT_EQ(lv_obj_get_width(root), c.width);
                EXPECT_EQ(lv_obj_get_height(root), c.height);
                EXPECT_FALSE(lv_obj_has_flag(root, LV_OBJ_FLAG_SCROLLABLE));
                EXPECT_EQ(gui_get_display_id(reinterpret_cast<Widget*>(root)), c.display);
            }
        });
    });
}

TEST(GuiDisplays, ParametersAndFrameBuffers) {
    GuiDisplayParameters front = gui_display_get_parameters(GuiDisplayIdFront);
    GuiDisplayParameters back = gui_display_get_parameters(GuiDisplayIdBack);
    EXPECT_EQ(front.width, 72u);
    EXPECT_EQ(front.height, 16u);
    EXPECT_EQ(front.bits_per_pixel, 24u);
    EXPECT_EQ(front.buffer_size, 3456u);
    EXPECT_EQ(back.width, 160u);
    EXPECT_EQ(back.height, 80u);
    EXPECT_EQ(back.bits_per_pixel, 8u);
    EXPECT_EQ(back.buffer_size, 12800u);
    run([](Gui* gui) {
        for(uint32_t d = 0; d < GuiDisplayIdMax; d++) {
            GuiDisplayId display = static_cast<GuiDisplayId>(d);
            EXPECT_EQ(gui_display_get_frame_buffer(gui, display), gui->displays[d].draw_buffer);
            EXPECT_EQ(lv_display_get_user_data(gui->displays[d].lv_display), reinterpret_cast<void*>(uintptr_t(d)));
            EXPECT_EQ(lv_display_get_driver_data(gui->displays[d].lv_display), &gui->displays[d]);
        }
        EXPECT_EQ(lv_display_get_color_format(gui->displays[GuiDisplayIdFront].lv_display), LV_COLOR_FORMAT_RGB888);
        EXPECT_EQ(lv_display_get_color_format(gui->displays[GuiDisplayIdBack].lv_display), LV_COLOR_FORMAT_L8);
    });
}

// What the layers' input callbacks saw: "<layer>.<callback> <key>".
struct InputProbe {
    const char* name;
    bool consumes;
    std::vector<std::string>* trace;
};

bool probe_input(const InputEvent* event, void* context) {
    InputProbe* probe = static_cast<InputProbe*>(context);
    probe->trace->push_back(std::string(probe->name) + " " + std::to_string(event->key));
    return probe->consumes;
}

void put_event(Gui* gui, InputKey key) {
    InputEvent event = {key, InputTypeShort, 0, 1};
    ASSERT_EQ(vorn_message_queue_put(gui->input_queue, &event, 0), VornStatusOk);
}

// Layers in order System, Top, Main, Bottom, each callback of a layer in the
// order added; the layer that consumes the event is the last to see it.
TEST(GuiInput, CallbacksOfEachLayerUntilOneConsumes) {
    struct Case {
        const char* consumer; // NULL: nobody
        std::vector<std::string> trace;
    };
    const std::vector<std::string> all = {"S0 4", "S1 4", "T0 4", "T1 4", "M0 4", "M1 4", "B0 4", "B1 4"};
    const Case cases[] = {
        {nullptr, all},
        {"S0", {"S0 4", "S1 4"}},
        {"S1", {"S0 4", "S1 4"}},
        {"M0", {"S0 4", "S1 4", "T0 4", "T1 4", "M0 4", "M1 4"}},
        {"B1", all},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.consumer ? c.consumer : "nobody");
        run([&](Gui* gui) {
            std::vector<std::string> trace;
            const char* names[GuiLayerIdMax][2] = {{"S0", "S1"}, {"T0", "T1"}, {"M0", "M1"}, {"B0", "B1"}};
            InputProbe probes[GuiLayerIdMax][2];
            locked(gui, [&] {
                for(uint32_t layer = 0; layer < GuiLayerIdMax; layer++) {
                    for(uint32_t n = 0; n < 2; n++) {
                        const char* name = names[layer][n];
                        probes[layer][n] = {name, c.consumer && std::string(c.consumer) == name, &trace};
                        gui_layer_add_input_callback(
                            gui_get_layer(gui, static_cast<GuiLayerId>(layer)), probe_input, &probes[layer][n]
                        );
                    }
                }
            });
            put_event(gui, InputKeyOk);
            vorn_delay_ms(1);
            EXPECT_EQ(trace, c.trace);
        });
    }
}

// A widget class whose input callback records the event and consumes it
// as its probe (the object's context) says, and whose style callbacks
// record the display they were called for.
bool probe_widget_input(Widget* widget, const InputEvent* event) {
    return probe_input(event, lv_obj_get_user_data(&widget->base));
}

std::vector<GuiDisplayId> g_styled;

void probe_widget_style(const lv_obj_class_t*, Widget* widget) {
    g_styled.push_back(gui_get_display_id(widget));
}

const WidgetClassData kProbeWidgetData = {probe_widget_input, {probe_widget_style, probe_widget_style}, nullptr};
const lv_obj_class_t kProbeWidgetClass = {
    &widget_lvgl_class,
    nullptr,
    nullptr,
    nullptr,
    const_cast<WidgetClassData*>(&kProbeWidgetData),
    "probe-widget",
    0,
    0,
    sizeof(Widget)};

Widget* probe_widget(lv_obj_t* parent, InputProbe* probe) {
    lv_obj_t* obj = lv_obj_class_create_obj(&kProbeWidgetClass, parent);
    lv_obj_class_init_obj(obj);
    Widget* widget = reinterpret_cast<Widget*>(obj);
    widget_set_context(widget, probe);
    return widget;
}

// Widgets of a layer (front, then back, in child order) before its
// callbacks; every widget of the layer gets the event even after one
// consumed it, and then no later layer and none of the layer's callbacks
// does. Plain objects among the children are passed over.
TEST(GuiInput, WidgetsOfALayerBeforeItsCallbacks) {
    struct Placement {
        GuiLayerId layer;
        GuiDisplayId display;
        const char* name;
        bool consumes;
    };
    struct Case {
        const char* name;
        std::vector<Placement> widgets;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"system widget consumes",
         {{GuiLayerIdSystem, GuiDisplayIdBack, "w3", false},
          {GuiLayerIdSystem, GuiDisplayIdFront, "w1", true},
          {GuiLayerIdSystem, GuiDisplayIdFront, "w2", false},
          {GuiLayerIdTop, GuiDisplayIdFront, "w4", true}},
         {"w1 4", "w2 4", "w3 4"}},
        {"no widget consumes",
         {{GuiLayerIdSystem, GuiDisplayIdFront, "w1", false}, {GuiLayerIdMain, GuiDisplayIdBack, "w2", false}},
         {"w1 4", "S 4", "T 4", "w2 4", "M 4", "B 4"}},
        {"main widget on the back consumes",
         {{GuiLayerIdMain, GuiDisplayIdFront, "w1", false},
          {GuiLayerIdMain, GuiDisplayIdBack, "w2", true},
          {GuiLayerIdBottom, GuiDisplayIdFront, "w3", true}},
         {"S 4", "T 4", "w1 4", "w2 4"}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run([&](Gui* gui) {
            std::vector<std::string> trace;
            const char* names[GuiLayerIdMax] = {"S", "T", "M", "B"};
            InputProbe layer_probes[GuiLayerIdMax];
            std::vector<InputProbe> widget_probes(c.widgets.size());
            locked(gui, [&] {
                for(uint32_t layer = 0; layer < GuiLayerIdMax; layer++) {
                    layer_probes[layer] = {names[layer], false, &trace};
                    GuiLayer* gui_layer = gui_get_layer(gui, static_cast<GuiLayerId>(layer));
                    gui_layer_add_input_callback(gui_layer, probe_input, &layer_probes[layer]);
                    lv_obj_create(root_of(gui, static_cast<GuiLayerId>(layer), GuiDisplayIdFront));
                }
                for(size_t i = 0; i < c.widgets.size(); i++) {
                    const Placement& w = c.widgets[i];
                    widget_probes[i] = {w.name, w.consumes, &trace};
                    probe_widget(root_of(gui, w.layer, w.display), &widget_probes[i]);
                }
            });
            put_event(gui, InputKeyOk);
            vorn_delay_ms(1);
            EXPECT_EQ(trace, c.trace);
        });
    }
}

// The displays' creation hook gives each new widget the style of its
// display, after the theme and the constructor.
TEST(GuiWidgets, CreatedWidgetsGetTheirDisplaysStyle) {
    run([](Gui* gui) {
        InputProbe probe = {"w", false, nullptr};
        g_styled.clear();
        locked(gui, [&] {
            probe_widget(root_of(gui, GuiLayerIdMain, GuiDisplayIdBack), &probe);
            probe_widget(root_of(gui, GuiLayerIdTop, GuiDisplayIdFront), &probe);
            lv_obj_create(root_of(gui, GuiLayerIdMain, GuiDisplayIdFront));
        });
        EXPECT_EQ(g_styled, (std::vector<GuiDisplayId>{GuiDisplayIdBack, GuiDisplayIdFront}));
    });
}

// A removed callback is called no more, whichever context it was added with.
TEST(GuiInput, RemovedCallbacksAreNotCalled) {
    run([](Gui* gui) {
        std::vector<std::string> trace;
        InputProbe first = {"first", false, &trace}, second = {"second", false, &trace};
        InputProbe other = {"other", false, &trace};
        GuiLayer* layer = gui_get_layer(gui, GuiLayerIdTop);
        auto other_input = [](const InputEvent* event, void* context) { return probe_input(event, context); };
        locked(gui, [&] {
            gui_layer_add_input_callback(layer, probe_input, &first);
            gui_layer_add_input_callback(layer, other_input, &other);
            gui_layer_add_input_callback(layer, probe_input, &second);
            gui_layer_remove_input_callback(layer, probe_input);
        });
        put_event(gui, InputKeyUp);
        vorn_delay_ms(1);
        EXPECT_EQ(trace, std::vector<std::string>{"other 0"});
    });
}

// With no producer the queue stays empty, no callback runs, and the
// library's timers run on the service's 8 ms tick.
TEST(GuiTick, WithoutInputOnlyTheLibraryTicks) {
    run([](Gui* gui) {
        std::vector<std::string> trace;
        InputProbe probes[GuiLayerIdMax];
        uint32_t runs = 0;
        lv_timer_t* timer = nullptr;
        locked(gui, [&] {
            for(uint32_t layer = 0; layer < GuiLayerIdMax; layer++) {
                probes[layer] = {"layer", false, &trace};
                gui_layer_add_input_callback(
                    gui_get_layer(gui, static_cast<GuiLayerId>(layer)), probe_input, &probes[layer]
                );
            }
            // Due at every handler run: it counts the ticks.
            timer =
                lv_timer_create([](lv_timer_t* t) { ++*static_cast<uint32_t*>(lv_timer_get_user_data(t)); }, 1, &runs);
        });
        uint32_t start = vorn_get_tick();
        vorn_delay_ms(800);
        uint32_t elapsed = vorn_get_tick() - start;
        locked(gui, [&] { lv_timer_delete(timer); });
        EXPECT_NEAR(runs, elapsed / 8, 1);
        EXPECT_EQ(vorn_message_queue_get_count(gui->input_queue), 0u);
        EXPECT_TRUE(trace.empty());
    });
}

lv_obj_t* filled_rect(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
    lv_obj_t* obj = lv_obj_create(parent);
    lv_obj_set_pos(obj, x, y);
    lv_obj_set_size(obj, w, h);
    lv_obj_set_style_bg_color(obj, lv_color_hex(rgb), 0);
    lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, 0);
    return obj;
}

// A red block on the front main layer reaches the front display service's
// frame; a white bar across the back main layer shows on the OLED model,
// cut at the root's 148 columns.
TEST(GuiFlush, FramesReachBothDisplayServices) {
    run([](Gui* gui) {
        locked(gui, [&] {
            filled_rect(root_of(gui, GuiLayerIdMain, GuiDisplayIdFront), 3, 2, 4, 5, 0xFF0000);
            filled_rect(root_of(gui, GuiLayerIdMain, GuiDisplayIdBack), 0, 10, kBackWidth, 3, 0xFFFFFF);
        });
        vorn_delay_ms(kFrameMs);

        FrontDisplaySrv* front = static_cast<FrontDisplaySrv*>(gui->displays[GuiDisplayIdFront].driver);
        std::vector<uint8_t> expected_front(FRONT_DISPLAY_FRAME_SIZE, 0);
        for(int32_t y = 2; y < 7; y++) {
            for(int32_t x = 3; x < 7; x++) {
                expected_front[(y * kFrontWidth + x) * 3 + 2] = 0xFF; // bytes B, G, R
            }
        }
        EXPECT_EQ(
            std::vector<uint8_t>(front->last_frame, front->last_frame + FRONT_DISPLAY_FRAME_SIZE), expected_front
        );

        std::vector<uint8_t> expected_back(kBackWidth * kBackHeight, 0);
        for(int32_t y = 10; y < 13; y++) {
            for(int32_t x = 0; x < 148; x++) {
                expected_back[y * kBackWidth + x] = 15;
            }
        }
        std::vector<uint8_t> shown(kBackWidth * kBackHeight);
        ssd1320_model_get_picture(sim_back_display_get_model(), shown.data());
        EXPECT_EQ(shown, expected_back);
    });
}

// The library's lines go to the log under "Gui" without their line end,
// info, warn and error at their own level, the others at debug.
TEST(GuiLog, LibraryLinesAreForwarded) {
    struct Case {
        lv_log_level_t level;
        const char* line;
    };
    const Case cases[] = {
        {LV_LOG_LEVEL_TRACE, "D [Trace] t 1"},
        {LV_LOG_LEVEL_INFO, "I [Info] t 2"},
        {LV_LOG_LEVEL_WARN, "W [Warn] t 3"},
        {LV_LOG_LEVEL_ERROR, "E [Error] t 4"},
        {LV_LOG_LEVEL_USER, "D [User] t 5"},
    };
    run([&](Gui*) {
        LogCapture capture;
        capture.attach();
        vorn_log_set_level(VornLogLevelDebug);
        std::vector<std::string> expected;
        int n = 1;
        for(const Case& c : cases) {
            lv_log_add(c.level, "t %d", n++);
            expected.push_back(c.line);
        }
        capture.detach();
        EXPECT_EQ(log_tag_lines(capture.text(), "Gui"), expected);
    });
}

} // namespace
