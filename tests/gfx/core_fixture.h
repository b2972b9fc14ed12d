// Shared pieces of the object-model tests: a started library with one
// display, and a trace of what callbacks saw.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gfx/gfx.h>

inline bool operator==(const lv_area_t& a, const lv_area_t& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

inline std::ostream& operator<<(std::ostream& os, const lv_area_t& a) {
    return os << "(" << a.x1 << "," << a.y1 << ")-(" << a.x2 << "," << a.y2 << ")";
}

namespace gfx_core_test {

inline std::vector<std::string> trace;

// The library started with a 160 x 80 display; stopped again afterwards.
class GfxCoreTest : public testing::Test {
  protected:
    void SetUp() override {
        trace.clear();
        lv_init();
        disp = lv_display_create(160, 80);
        screen = lv_display_get_screen_active(disp);
    }
    void TearDown() override {
        lv_deinit();
    }

    // A plain object of the given size under parent (default: the screen).
    lv_obj_t* box(int32_t w, int32_t h, lv_obj_t* parent = nullptr) {
        lv_obj_t* obj = lv_obj_create(parent != nullptr ? parent : screen);
        lv_obj_set_size(obj, w, h);
        return obj;
    }

    lv_display_t* disp = nullptr;
    lv_obj_t* screen = nullptr;
};

inline lv_area_t area(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {x1, y1, x2, y2};
}

inline lv_area_t coords_of(const lv_obj_t* obj) {
    lv_area_t a;
    lv_obj_get_coords(obj, &a);
    return a;
}

} // namespace gfx_core_test
