/*
 * Turns change reports from the two panel models into PNG files. A report only schedules an event
 * on simulated time; that event reads both models, composes one picture and writes it if it
 * differs from the last one. All state sits in one static struct whose mutex covers the pending
 * flag and the look time. The folder must be set before power-on, which installs the hooks and
 * asks for the first look.
 */
#include "sim_screens.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

#include <kernel/kernel_host.h>
#include <sim/panel_view/panel_view.h>

#include "sim_back_display.h"
#include "sim_front_panel.h"
#include "sim_irq.h"

namespace {

constexpr size_t kPictureBytes = static_cast<size_t>(PANEL_VIEW_WIDTH) * PANEL_VIEW_HEIGHT * 3;

struct SimScreens {
    std::mutex lock;
    std::string dir; /* empty: no pictures */
    bool look_pending = false;
    bool looked = false;
    uint64_t last_look_ns = 0;
    bool written = false;
    PanelViewScreens screens{};
    uint8_t picture[kPictureBytes] = {};
    uint8_t last_written[kPictureBytes] = {};
};

SimScreens sim_screens;

bool write_picture(const std::string& path, const uint8_t* picture) {
    char error[256];
    if(panel_view_write_png(path.c_str(), picture, error, sizeof(error))) {
        return true;
    }
    fprintf(stderr, "updater_sim: --screens: %s\n", error);
    return false;
}

/* Interrupt context: the look itself. */
void look(void* context) {
    (void)context;
    SimScreens* s = &sim_screens;
    {
        std::lock_guard<std::mutex> guard(s->lock);
        // Cleared before the panels are read, so that a change arriving during this look schedules
        // another instead of being lost.
        s->look_pending = false;
        s->looked = true;
        s->last_look_ns = kernel_host_time_ns();
    }
    /* Only this event writes the picture buffers. */
    sim_front_panel_inspect([s](const LedPanelModel* panel) { led_panel_model_picture(panel, s->screens.front); });
    Ssd1320Model* back = sim_back_display_get_model();
    if(back) {
        ssd1320_model_get_picture(back, s->screens.back);
    } else {
        memset(s->screens.back, 0, sizeof(s->screens.back));
    }
    panel_view_compose(&s->screens, s->picture);
    // The written flag makes the first look produce a file even if the picture is all zero, like
    // the initial buffer.
    if(s->written && memcmp(s->picture, s->last_written, kPictureBytes) == 0) {
        return;
    }
    memcpy(s->last_written, s->picture, kPictureBytes);
    s->written = true;
    unsigned long long ms = kernel_host_time_ns() / 1000000u;
    std::string numbered = s->dir + "/" + std::to_string(ms) + ".png";
    std::string part = s->dir + "/device.png.part";
    // Written under a temporary name and then renamed, so a viewer polling device.png does not
    // meet a half-written file.
    if(write_picture(numbered, s->picture) && write_picture(part, s->picture)) {
        std::string device = s->dir + "/device.png";
        if(rename(part.c_str(), device.c_str()) != 0) {
            fprintf(stderr, "updater_sim: --screens: cannot replace %s\n", device.c_str());
        }
    }
}

/* Any context: a panel changed; a look one frame after the last. */
void on_change(void) {
    SimScreens* s = &sim_screens;
    std::lock_guard<std::mutex> guard(s->lock);
    if(s->look_pending) {
        return;
    }
    s->look_pending = true;
    uint64_t now = kernel_host_time_ns();
    // With the last look at 20 ms, a change at 23 ms is looked at at 30 ms, one at 45 ms at once.
    uint64_t due =
        s->looked && now < s->last_look_ns + SIM_SCREENS_FRAME_NS ? s->last_look_ns + SIM_SCREENS_FRAME_NS : now;
    kernel_host_event_schedule(due, SimIrqScreens, look, nullptr);
}

void on_back_change(void* context) {
    (void)context;
    on_change();
}

} // namespace

void sim_screens_set_dir(const char* dir) {
    sim_screens.dir = dir ? dir : "";
}

void sim_screens_power_on(void) {
    if(sim_screens.dir.empty()) {
        return;
    }
    sim_front_panel_set_change_hook(on_change);
    ssd1320_model_set_change_hook(sim_back_display_get_model(), on_back_change, nullptr);
    on_change();
}
