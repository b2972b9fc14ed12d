// Log lines and assertions; the OS layer's lock, tick and delay.
#include <string>

#include "lv_internal.h"
#include "runtime_fixture.h"

using namespace gfx_test;

namespace {

using GfxLogTest = RuntimeTest;

TEST_F(GfxLogTest, EachLevelGivesItsPrefixAndOneLine) {
    const struct {
        lv_log_level_t level;
        const char* line;
    } cases[] = {
        {LV_LOG_LEVEL_TRACE, "[Trace] value 7 of x\n"},
        {LV_LOG_LEVEL_INFO, "[Info] value 7 of x\n"},
        {LV_LOG_LEVEL_WARN, "[Warn] value 7 of x\n"},
        {LV_LOG_LEVEL_ERROR, "[Error] value 7 of x\n"},
        {LV_LOG_LEVEL_USER, "[User] value 7 of x\n"},
    };
    for(const auto& c : cases) {
        // Emptying the record each round makes a size of 1 prove that this one call gave exactly
        // one line, not that earlier lines are still lying there.
        log_lines.clear();
        lv_log_add(c.level, "value %d of %s", 7, "x");
        ASSERT_EQ(log_lines.size(), 1u) << c.line;
        EXPECT_EQ(log_lines[0].level, c.level);
        EXPECT_EQ(log_lines[0].text, c.line);
    }
}

TEST_F(GfxLogTest, LongLineIsCutAndStillEndsInNewline) {
    std::string message(1000, 'a');
    // The letters cycle with a period of 26, so a lost or shifted piece shows up in the comparison
    // below; 1000 equal letters would hide it.
    for(size_t i = 0; i < message.size(); i++)
        message[i] = static_cast<char>('a' + i % 26);
    LV_LOG_WARN("%s", message.c_str());
    ASSERT_EQ(log_lines.size(), 1u);
    const std::string& line = log_lines[0].text;
    // The two bounds leave the exact limit open: more than 100 characters must survive, but fewer
    // than the 1000 of the message.
    ASSERT_GT(line.size(), 100u);
    ASSERT_LT(line.size(), message.size());
    EXPECT_EQ(line.back(), '\n');
    // The prefix counts towards the limit, and the cut may drop only the tail: all but the newline
    // must equal the start of prefix plus message.
    EXPECT_EQ(line.substr(0, line.size() - 1), ("[Warn] " + message).substr(0, line.size() - 1));
}

TEST_F(GfxLogTest, LineWithoutHookIsDropped) {
    lv_log_register_print_cb(nullptr);
    LV_LOG_ERROR("nobody hears this");
    EXPECT_TRUE(log_lines.empty());
}

// A death test compares what the dying child process wrote to stderr, so the log line has to go
// there rather than into a record in memory.
void print_to_stderr(lv_log_level_t, const char* line) {
    fputs(line, stderr);
}

// EXPECT_DEATH needs the process to end here; the text written first proves that the handler ran
// after the log line.
void abort_handler() {
    fputs("handler ran\n", stderr);
    abort();
}

TEST(GfxAssertDeathTest, LogsTheExpressionThenCallsTheHandler) {
    EXPECT_DEATH(
        {
            lv_log_register_print_cb(print_to_stderr);
            lv_assert_set_handler(abort_handler);
            int x = 1;
            LV_ASSERT_MSG(x > 1, "too small");
        },
        "\\[Error\\] Asserted at expression: x > 1 \\(too small\\)\nhandler ran\n"
    );
}

TEST(GfxOsLock, GoesThroughTheOpsMutexOnceCreated) {
    // Without ops: nothing to call, nothing to crash.
    lv_os_init_lock();
    lv_lock();
    lv_unlock();
    {
        FakeOsLock os_lock;
        EXPECT_EQ(lv_os_get_ops(), &fake_os_ops);
        lv_lock();
        EXPECT_TRUE(fake_mutex_held);
        lv_unlock();
        EXPECT_FALSE(fake_mutex_held);
    }
    lv_lock(); // the mutex is gone: no call
    // Only the lock inside the braces is counted; the one after them would have made it 2.
    EXPECT_EQ(fake_mutex_locks, 1);
    EXPECT_FALSE(fake_mutex_held);
}

using GfxTickTest = RuntimeTest;

TEST_F(GfxTickTest, ElapsedTimeAcrossTheWrap) {
    // The difference is taken modulo 2^32, so a tick that wrapped still works: 0x10 - 0xFFFFFFF0
    // is 0x20.
    const struct {
        uint32_t prev, now, elapsed;
    } cases[] = {
        {100, 150, 50},
        {0xFFFFFFF0u, 0x10u, 0x20u},
        {0xFFFFFFFFu, 0, 1},
        {5, 5, 0},
    };
    for(const auto& c : cases) {
        fake_tick = c.now;
        EXPECT_EQ(lv_tick_get(), c.now);
        EXPECT_EQ(lv_tick_elaps(c.prev), c.elapsed) << c.prev << " -> " << c.now;
    }
}

uint32_t delayed_ms;
void fake_delay(uint32_t ms) {
    delayed_ms += ms;
}

TEST(GfxDelay, CallsTheHookOrReturnsAtOnce) {
    delayed_ms = 0;
    lv_delay_ms(5); // no hook yet
    lv_delay_set_cb(fake_delay);
    lv_delay_ms(7);
    // The hook outlives the test and no fixture takes it off, so it is removed here.
    lv_delay_set_cb(nullptr);
    // A sum of 12 would mean that the 5 ms asked for before the hook was set reached it too.
    EXPECT_EQ(delayed_ms, 7u);
    EXPECT_EQ(lv_tick_get(), 0u) << "no tick hook: the tick stays 0";
}

} // namespace
