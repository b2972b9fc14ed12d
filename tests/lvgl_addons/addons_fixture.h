// The graphics library started over the storage service on a RAM disk, with
// drive 'C' (lv_storage_driver_init) and the library's log lines collected.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <gfx/gfx.h>
#include <lvgl_addons/lv_storage_fs.h>
#include <storage_test_support.h>

namespace lvgl_addons_test {

inline std::vector<std::string> gfx_lines;

inline void collect_gfx_line(lv_log_level_t, const char* line) {
    gfx_lines.emplace_back(line);
}

// Runs `body` with storage running, the library started and drive 'C'
// registered; `setup` runs after that (for example to start services).
inline void run_with_gfx(const std::function<void(Storage*)>& body, const std::function<void()>& setup = nullptr) {
    std::vector<uint8_t> disk = storage_test::formatted_disk();
    storage_test::run_with_storage(disk, [&](Storage* storage) {
        gfx_lines.clear();
        lv_init();
        lv_log_register_print_cb(collect_gfx_line);
        lv_storage_driver_init();
        if(setup)
            setup();
        body(storage);
        lv_deinit();
    });
}

inline bool any_line_has(const std::string& text) {
    for(const std::string& line : gfx_lines)
        if(line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace lvgl_addons_test
