// The library started for one test, with the two displays of the device:
// front 72 x 16 RGB888 and back 160 x 80 L8, each a GfxPanel.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "gfx_panel.h"

class GfxDisplaysTest : public testing::Test {
  protected:
    void SetUp() override {
        lv_init();
        front = std::make_unique<GfxPanel>(72, 16, LV_COLOR_FORMAT_RGB888);
        back = std::make_unique<GfxPanel>(160, 80, LV_COLOR_FORMAT_L8);
    }
    void TearDown() override {
        front.reset();
        back.reset();
        lv_deinit();
    }

    // A plain box at (x, y) on parent, with an opaque background.
    static lv_obj_t* box(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
        lv_obj_t* obj = lv_obj_create(parent);
        lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
        lv_obj_set_pos(obj, x, y);
        lv_obj_set_size(obj, w, h);
        lv_obj_set_style_bg_color(obj, lv_color_hex(colour), 0);
        lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, 0);
        return obj;
    }

    std::unique_ptr<GfxPanel> front;
    std::unique_ptr<GfxPanel> back;
};
