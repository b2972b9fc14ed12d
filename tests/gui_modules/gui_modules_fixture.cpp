/*
 * Runs widget tests on two displays that draw into plain memory, where a test can read the pixels
 * back. run() brings up storage, the library, the font files, the registry and the panels in that
 * order, then calls the body. Time is a counter that moves only in advance().
 */
#include "gui_modules_fixture.h"

#include <gfx/lv_init.h>
#include <log_capture.h>
#include <storage_test_support.h>
#include <vorn/core/record.h>

namespace {

uint32_t g_tick = 0;

uint32_t test_tick() {
    return g_tick;
}

// The frame buffer is itself the result, so nothing is sent on; without the ready signal the
// library would keep waiting for the flush to end.
void flush(lv_display_t* display, const lv_area_t*, uint8_t*) {
    lv_display_flush_ready(display);
}

} // namespace

TestPanel::TestPanel(GuiDisplayId id, int32_t width_, int32_t height_, lv_color_format_t format_)
    : display(lv_display_create(width_, height_)), width(width_), height(height_), format(format_),
      buffer(size_t(width_) * height_ * (lv_color_format_get_bpp(format_) / 8)) {
    lv_display_set_user_data(display, reinterpret_cast<void*>(uintptr_t(id)));
    lv_display_set_color_format(display, format);
    lv_display_set_flush_cb(display, flush);
    lv_display_set_buffers(display, buffer.data(), nullptr, uint32_t(buffer.size()), LV_DISPLAY_RENDER_MODE_DIRECT);
    root_obj = lv_obj_create(lv_display_get_screen_active(display));
    lv_obj_set_size(root_obj, width, height);
    lv_obj_remove_flag(root_obj, LV_OBJ_FLAG_SCROLLABLE);
}

TestPanel::~TestPanel() {
    lv_display_delete(display);
}

Widget* TestPanel::root() const {
    return reinterpret_cast<Widget*>(root_obj);
}

void TestPanel::refresh() const {
    lv_refr_now(display);
}

uint32_t TestPanel::pixel(int32_t x, int32_t y) const {
    const size_t bytes = lv_color_format_get_bpp(format) / 8;
    // Rows are read as packed: pixel (3, 2) of the front panel starts at byte (2 * 72 + 3) * 3 =
    // 441.
    const uint8_t* p = &buffer[(size_t(y) * width + x) * bytes];
    return format == LV_COLOR_FORMAT_L8 ? p[0] : uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

void GuiModulesTest::run(const std::function<void()>& body) {
    std::vector<uint8_t> disk = storage_test::formatted_disk();
    storage_test::run_with_storage(disk, [&](Storage*) {
        log_to_stderr_visible();
        lv_init();
        g_tick = 0;
        lv_tick_set_cb(test_tick);
        MemFs drive('C');
        for(const auto& [path, bytes] : files_)
            drive.put(path, bytes);
        EXPECT_EQ(font_registry_startup(nullptr), 0);
        registry_ = static_cast<FontRegistry*>(vorn_record_open(RECORD_FONT_REGISTRY));
        panels_[GuiDisplayIdFront] = std::make_unique<TestPanel>(GuiDisplayIdFront, 72, 16, LV_COLOR_FORMAT_RGB888);
        panels_[GuiDisplayIdBack] = std::make_unique<TestPanel>(GuiDisplayIdBack, 160, 80, LV_COLOR_FORMAT_L8);
        body();
        // Deleting a display needs the running library, so the panels go before lv_deinit.
        for(auto& p : panels_)
            p.reset();
        vorn_record_close(RECORD_FONT_REGISTRY);
        lv_deinit();
    });
}

void GuiModulesTest::advance(uint32_t ms) {
    // The last step is cut short to land on the end: with a period of 8, advance(20) from 0 stops
    // at 8, 16 and 20.
    for(uint32_t end = g_tick + ms; g_tick < end;) {
        g_tick += std::min<uint32_t>(LV_ANIM_TIMER_PERIOD, end - g_tick);
        lv_timer_periodic_handler();
    }
}

TEST_P(GuiModulesDeathTest, Crashes) {
    // The whole run sits inside the macro, so services and library start in the child process that
    // crashes.
    EXPECT_EXIT(
        run([&] { GetParam().call(panel(GuiDisplayIdFront).root()); }), testing::ExitedWithCode(2), "vorn_check failed"
    );
}
