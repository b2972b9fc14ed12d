// The widget modules on the device's two displays: front 72 x 16 RGB888
// and back 160 x 80 L8, each over a frame buffer held by the test, with the
// display's user data its GuiDisplayId as the GUI service sets it. Bodies
// run in a scenario with the storage service and the font registry (labels
// take their fonts from it); font files are served from drive 'C'.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <font_registry/font_registry.h>
#include <gfx/gfx.h>
#include <gui/modules/widget.h>
#include <mem_fs.h>

struct TestPanel {
    TestPanel(GuiDisplayId id, int32_t width, int32_t height, lv_color_format_t format);
    ~TestPanel();
    TestPanel(const TestPanel&) = delete;
    TestPanel& operator=(const TestPanel&) = delete;

    // A plain, non-scrollable object filling the active screen: the parent
    // widgets get, as under a layer root.
    Widget* root() const;
    // Draws what changed (lv_refr_now).
    void refresh() const;
    // The pixel at (x, y): 0xRRGGBB on RGB888, the luminance on L8.
    uint32_t pixel(int32_t x, int32_t y) const;

    lv_display_t* display;
    int32_t width;
    int32_t height;
    lv_color_format_t format;
    std::vector<uint8_t> buffer;
    lv_obj_t* root_obj;
};

class GuiModulesTest : public testing::Test {
  protected:
    // Runs `body` with the library started, both panels and the registry.
    // Death tests call it inside EXPECT_EXIT (crash reports go to stderr).
    void run(const std::function<void()>& body);

    TestPanel& panel(GuiDisplayId id) {
        return *panels_[id];
    }
    // Moves the library's clock on by `ms`, running its timers every 8 ms.
    void advance(uint32_t ms);

    FontRegistry* registry_ = nullptr;
    // Files for drive 'C', put before run().
    std::vector<std::pair<std::string, std::string>> files_;

  private:
    std::unique_ptr<TestPanel> panels_[GuiDisplayIdMax];
};

// A misuse that must crash with a failed check, given the front panel's
// root; suites instantiate GuiModulesDeathTest with tables of them.
struct GuiMisuse {
    const char* name;
    void (*call)(Widget* root);
};

class GuiModulesDeathTest : public GuiModulesTest, public testing::WithParamInterface<GuiMisuse> {};

inline std::string gui_misuse_name(const testing::TestParamInfo<GuiMisuse>& info) {
    return info.param.name;
}
