// Shared pieces of the runtime tests: a tick advanced by hand and the log
// lines the library printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gfx/lv_log.h>
#include <gfx/lv_os.h>

namespace gfx_test {

struct LogLine {
    lv_log_level_t level;
    std::string text;
};

inline uint32_t fake_tick;
inline std::vector<LogLine> log_lines;

inline uint32_t fake_tick_get() {
    return fake_tick;
}

inline void log_capture(lv_log_level_t level, const char* line) {
    log_lines.push_back({level, line});
}

// Installs the fake tick and the log capture; removes them afterwards.
class RuntimeTest : public testing::Test {
  protected:
    void SetUp() override {
        fake_tick = 0;
        log_lines.clear();
        lv_tick_set_cb(fake_tick_get);
        lv_log_register_print_cb(log_capture);
    }
    void TearDown() override {
        lv_tick_set_cb(nullptr);
        lv_log_register_print_cb(nullptr);
    }
};

} // namespace gfx_test
