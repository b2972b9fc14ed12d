// Shared pieces of the runtime tests: a tick advanced by hand and the log
// lines the library printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gfx/lv_log.h>
#include <gfx/lv_os.h>

#include "lv_internal.h"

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

// A one-owner mutex for the global lock: taking it twice or releasing it
// unheld fails the test. FakeOsLock installs it for its scope.
inline bool fake_mutex_held;
inline int fake_mutex_locks;

inline lv_result_t fake_mutex_init(lv_mutex_t* m) {
    m->mutex = &fake_mutex_held;
    return LV_RESULT_OK;
}
inline lv_result_t fake_mutex_lock(lv_mutex_t* m) {
    EXPECT_EQ(m->mutex, &fake_mutex_held);
    EXPECT_FALSE(fake_mutex_held) << "the global lock is not recursive";
    fake_mutex_held = true;
    fake_mutex_locks++;
    return LV_RESULT_OK;
}
inline lv_result_t fake_mutex_unlock(lv_mutex_t* m) {
    EXPECT_EQ(m->mutex, &fake_mutex_held);
    EXPECT_TRUE(fake_mutex_held);
    fake_mutex_held = false;
    return LV_RESULT_OK;
}
inline lv_result_t fake_mutex_delete(lv_mutex_t* m) {
    EXPECT_EQ(m->mutex, &fake_mutex_held);
    m->mutex = nullptr;
    return LV_RESULT_OK;
}

inline const lv_os_ops_t fake_os_ops = {
    .mutex_init = fake_mutex_init,
    .mutex_lock = fake_mutex_lock,
    .mutex_unlock = fake_mutex_unlock,
    .mutex_delete = fake_mutex_delete,
    .thread_init = nullptr,
    .thread_delete = nullptr,
    .thread_sync_init = nullptr,
    .thread_sync_wait = nullptr,
    .thread_sync_signal = nullptr,
    .thread_sync_delete = nullptr,
};

struct FakeOsLock {
    FakeOsLock() {
        fake_mutex_held = false;
        fake_mutex_locks = 0;
        lv_os_set_ops(&fake_os_ops);
        lv_os_init_lock();
    }
    ~FakeOsLock() {
        lv_os_deinit_lock();
        lv_os_set_ops(nullptr);
    }
};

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
