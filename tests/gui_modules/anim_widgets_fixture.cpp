/*
 * Gives each test body a newly formatted disk, a restarted graphics library and one panel, and
 * tears them down when it returns; the clock stands still until the scene moves it.
 */
#include "anim_widgets_fixture.h"

#include "storage_test_support.h"

namespace anim_widgets_test {

namespace {

uint32_t get_tick() {
    return tick_ms;
}

} // namespace

void Scene::store(const char* path, const std::vector<uint8_t>& bytes) const {
    const std::string p(path);
    // The search starts past the slash that ends "/ext/" (index 4), so /ext/a/b.anim makes /ext/a
    // alone and the file name is not taken for a folder.
    for(size_t slash = p.find('/', 5); slash != std::string::npos; slash = p.find('/', slash + 1))
        EXPECT_TRUE(storage_simply_mkdir(storage, p.substr(0, slash).c_str()));
    storage_test::write_file(storage, path, std::string(bytes.begin(), bytes.end()));
}

void Scene::advance(uint32_t ms) const {
    tick_ms += ms;
    lv_timer_periodic_handler();
    draw();
}

void Scene::draw() const {
    lv_refr_now(panel->display);
}

void run_scene(int32_t width, int32_t height, const std::function<void(const Scene&)>& body) {
    std::vector<uint8_t> disk = storage_test::formatted_disk();
    storage_test::run_with_storage(disk, [&](Storage* storage) {
        tick_ms = 1000;
        lv_tick_set_cb(get_tick);
        lv_init();
        {
            // The inner scope destroys the panel before lv_deinit shuts the library down.
            GfxPanel panel(width, height, LV_COLOR_FORMAT_RGB888);
            // The panel redraws only when the test says so.
            lv_display_set_refresh_period(panel.display, 1000000);
            const Scene scene{storage, &panel, reinterpret_cast<Widget*>(lv_display_get_screen_active(panel.display))};
            body(scene);
        }
        lv_deinit();
    });
}

} // namespace anim_widgets_test
