// The graphics library's OS layer on the core runtime: the plain mutex,
// threads and their priorities, the sync object, and the crashes on null
// objects.
#include <gtest/gtest.h>

#include <log_capture.h>
#include <lvgl_addons/lv_os_vorn.h>
#include <vorn/core/kernel.h>
#include <vorn/core/mutex.h>
#include <vorn_scenario.h>

namespace {

// The holder cannot take the mutex again; a second thread waits until it is
// released; releasing a mutex one does not hold fails.
TEST(LvOsVorn, MutexIsPlain) {
    vorn_scenario_run([] {
        lv_mutex_t mutex;
        ASSERT_EQ(lv_mutex_init(&mutex), LV_RESULT_OK);
        ASSERT_EQ(lv_mutex_lock(&mutex), LV_RESULT_OK);
        EXPECT_EQ(vorn_mutex_acquire(static_cast<VornMutex*>(mutex.mutex), 10), VornStatusErrorTimeout);

        uint32_t locked_at = 0;
        ScenarioThread other("Other", [&] {
            EXPECT_EQ(lv_mutex_lock(&mutex), LV_RESULT_OK);
            locked_at = vorn_get_tick();
            EXPECT_EQ(lv_mutex_unlock(&mutex), LV_RESULT_OK);
            return 0;
        });
        other.start();
        vorn_delay_ms(30);
        const uint32_t released_at = vorn_get_tick();
        EXPECT_EQ(lv_mutex_unlock(&mutex), LV_RESULT_OK);
        EXPECT_EQ(lv_mutex_unlock(&mutex), LV_RESULT_INVALID);
        vorn_thread_join(other.get());
        EXPECT_EQ(locked_at, released_at);
        EXPECT_EQ(lv_mutex_delete(&mutex), LV_RESULT_OK);
    });
}

struct PrioCase {
    lv_thread_prio_t prio;
    bool preempts_normal; // runs before lv_thread_init returns to a Normal thread
};

// The callback gets its user data; priorities above Normal run at once,
// the others once the starter waits.
TEST(LvOsVorn, ThreadsRunTheCallbackAtTheMappedPriority) {
    const PrioCase cases[] = {
        {LV_THREAD_PRIO_LOWEST, false},
        {LV_THREAD_PRIO_LOW, false},
        {LV_THREAD_PRIO_MID, false},
        {LV_THREAD_PRIO_HIGH, true},
        {LV_THREAD_PRIO_HIGHEST, true},
    };
    vorn_scenario_run([&] {
        for(const PrioCase& c : cases) {
            SCOPED_TRACE(c.prio);
            int runs = 0;
            lv_thread_t thread;
            ASSERT_EQ(
                lv_thread_init(
                    &thread, "LvWorker", c.prio, [](void* data) { ++*static_cast<int*>(data); }, 2048, &runs
                ),
                LV_RESULT_OK
            );
            EXPECT_EQ(runs, c.preempts_normal ? 1 : 0);
            EXPECT_EQ(lv_thread_delete(&thread), LV_RESULT_OK);
            EXPECT_EQ(runs, 1);
        }
    });
}

// A signal before the wait lets it return at once, and only that one wait;
// a later wait sleeps until the next signal.
TEST(LvOsVorn, SyncSignalBeforeAndAfterTheWait) {
    vorn_scenario_run([] {
        lv_thread_sync_t sync;
        ASSERT_EQ(lv_thread_sync_init(&sync), LV_RESULT_OK);
        ASSERT_EQ(lv_thread_sync_signal(&sync), LV_RESULT_OK);
        const uint32_t start = vorn_get_tick();
        EXPECT_EQ(lv_thread_sync_wait(&sync), LV_RESULT_OK);
        EXPECT_EQ(vorn_get_tick(), start);

        uint32_t signalled_at = 0;
        ScenarioThread signaller("Signal", [&] {
            vorn_delay_ms(50);
            signalled_at = vorn_get_tick();
            EXPECT_EQ(lv_thread_sync_signal(&sync), LV_RESULT_OK);
            return 0;
        });
        signaller.start();
        EXPECT_EQ(lv_thread_sync_wait(&sync), LV_RESULT_OK);
        EXPECT_GE(signalled_at, start + 50);
        EXPECT_EQ(vorn_get_tick(), signalled_at);
        EXPECT_FALSE(sync.sync_pending);
        EXPECT_EQ(sync.sync_thread, nullptr);
        EXPECT_EQ(lv_thread_sync_delete(&sync), LV_RESULT_OK);
    });
}

struct NullCase {
    const char* name;
    void (*misuse)();
};

void no_callback(void*) {}

const NullCase kNullCases[] = {
    {"mutex init", [] { lv_mutex_init(nullptr); }},
    {"mutex lock", [] { lv_mutex_lock(nullptr); }},
    {"mutex unlock", [] { lv_mutex_unlock(nullptr); }},
    {"thread init", [] { lv_thread_init(nullptr, "x", LV_THREAD_PRIO_MID, no_callback, 1024, nullptr); }},
    {"thread init without callback",
     [] {
         lv_thread_t thread;
         lv_thread_init(&thread, "x", LV_THREAD_PRIO_MID, nullptr, 1024, nullptr);
     }},
    {"thread delete", [] { lv_thread_delete(nullptr); }},
    {"sync init", [] { lv_thread_sync_init(nullptr); }},
    {"sync wait", [] { lv_thread_sync_wait(nullptr); }},
    {"sync signal", [] { lv_thread_sync_signal(nullptr); }},
    {"sync delete", [] { lv_thread_sync_delete(nullptr); }},
};

TEST(LvOsVornDeathTest, NullObjectsCrash) {
    for(const NullCase& c : kNullCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            vorn_scenario_run([&] {
                log_to_stderr_visible();
                c.misuse();
            }),
            testing::ExitedWithCode(2),
            "vorn_check failed"
        );
    }
}

} // namespace
