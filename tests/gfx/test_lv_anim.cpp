// Animations stepped by the library's timer against a tick advanced by
// hand: delay, duration, repeats, the paths' values, replacing and deleting,
// and callbacks that start or delete animations.
#include <string>
#include <vector>

#include "lv_internal.h"
#include "runtime_fixture.h"
#include <gfx/lv_anim.h>
#include <gfx/lv_timer.h>

using namespace gfx_test;

namespace {

// The defaulted comparison lets a test check a whole run against an expected vector at once, so
// tick, target, value and order of calls are verified together.
struct Step {
    uint32_t tick;
    void* var;
    int32_t value;
    bool operator==(const Step&) const = default;
};
// Written by the exec callbacks, which are plain functions and so can reach only globals; SetUp
// empties it, and a test that runs several cases must do so itself.
std::vector<Step> steps;
int completed;
// Only the addresses matter, as keys that tell animations apart; no callback here reads or writes
// the integers.
int var_a, var_b;

void record(void* var, int32_t value) {
    steps.push_back({fake_tick, var, value});
}

void count_completed(lv_anim_t*) {
    completed++;
}

// Every animation built here counts its completion, so a test that wants another completed
// callback sets it on the result before starting it.
lv_anim_t make(void* var, int32_t start, int32_t end, uint32_t duration, lv_anim_exec_xcb_t exec = record) {
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, var);
    lv_anim_set_exec_cb(&a, exec);
    lv_anim_set_values(&a, start, end);
    lv_anim_set_duration(&a, duration);
    lv_anim_set_completed_cb(&a, count_completed);
    return a;
}

void delete_own(void* var, int32_t value) {
    record(var, value);
    // Removes the very animation whose callback is running, matching on both the variable and this
    // function. The value is recorded first, so one step is still seen.
    lv_anim_delete(var, delete_own);
}

class GfxAnimTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        lv_timer_core_init();
        lv_anim_core_init();
        steps.clear();
        completed = 0;
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp, because the animations are driven by a timer
        // of the timer core.
        lv_anim_core_deinit();
        lv_timer_core_deinit();
        RuntimeTest::TearDown();
    }
};

// Runs the timer handler once per millisecond up to `end`.
void run_until(uint32_t end) {
    while(fake_tick < end) {
        // The tick moves before the handler runs, so the handler sees every tick after the current
        // one up to and including `end`. An animation started at tick 8 therefore gets no second
        // pass at 8, and a call with `end` already reached does nothing.
        fake_tick++;
        lv_timer_periodic_handler();
    }
}

TEST_F(GfxAnimTest, DelayThenDurationEndingExactlyAtTheEndValue) {
    lv_anim_t a = make(&var_a, 0, 100, 100);
    lv_anim_set_delay(&a, 20);
    lv_anim_start(&a);
    run_until(200);
    // Steps every 8 ms; the first one past the delay's end at 24 (time 4).
    ASSERT_EQ(steps.size(), 13u);
    for(size_t i = 0; i < steps.size(); i++)
        EXPECT_EQ(steps[i], (Step{24 + 8 * uint32_t(i), &var_a, int32_t(4 + 8 * i)})) << i;
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(lv_anim_get(&var_a, record), nullptr);
    EXPECT_EQ(lv_timer_periodic_handler(), LV_NO_TIMER_READY) << "idle: the animation timer rests";
}

TEST_F(GfxAnimTest, RepeatsWithRepeatDelayThenCompletesOnce) {
    lv_anim_t a = make(&var_a, 0, 100, 16);
    lv_anim_set_repeat_count(&a, 3);
    lv_anim_set_repeat_delay(&a, 8);
    lv_anim_start(&a);
    run_until(100);
    std::vector<int32_t> values;
    for(const Step& s : steps)
        values.push_back(s.value);
    // With steps at 8 ms and a duration of 16, a pass gives 50 and 100. The repeat delay of 8 puts
    // time 0 of the next pass on a step, hence the 0 at ticks 24 and 48. The first pass has no 0
    // because its first step comes at tick 8. The third pass ends at 64.
    EXPECT_EQ(values, (std::vector<int32_t>{50, 100, 0, 50, 100, 0, 50, 100}));
    EXPECT_EQ(steps.back().tick, 64u);
    EXPECT_EQ(completed, 1);
}

TEST_F(GfxAnimTest, InfiniteRepeatKeepsRunning) {
    lv_anim_t a = make(&var_a, 0, 10, 8);
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    lv_anim_start(&a);
    run_until(800);
    // 800 ms at one step per 8 ms; each step is also the end of a pass, yet none may count as
    // completion.
    EXPECT_EQ(steps.size(), 100u);
    EXPECT_EQ(completed, 0);
    EXPECT_NE(lv_anim_get(&var_a, nullptr), nullptr);
}

TEST(GfxAnimPath, ValuesAtChosenTimes) {
    // The ease-out rows follow 1 - (1 - t)^3: at half time that is 0.875, so 100 to -100 gives 100
    // - 200 * 0.875 = -75. Times before 0 or past the duration give the start or end value, and a
    // duration of 0 gives the end value. The INT32_MIN and INT32_MAX rows span more than 32 bits
    // can hold, and -100 / 3 must give -33, not -34.
    const struct {
        lv_anim_path_cb_t path;
        int32_t start, end, duration, act_time, value;
    } cases[] = {
        {lv_anim_path_ease_out, 0, 1000, 1000, 500, 875},
        {lv_anim_path_ease_out, 0, 1000, 1000, 250, 578},
        {lv_anim_path_ease_out, 100, -100, 1000, 500, -75},
        {lv_anim_path_ease_out, 0, 1000, 1000, -5, 0},
        {lv_anim_path_ease_out, 0, 1000, 1000, 2000, 1000},
        {lv_anim_path_ease_out, 7, 9, 0, 0, 9},
        {lv_anim_path_ease_out, INT32_MIN, INT32_MAX, 300, 300, INT32_MAX},
        {lv_anim_path_linear, 0, 100, 3, 1, 33},
        {lv_anim_path_linear, 0, -100, 3, 1, -33},
        {lv_anim_path_linear, INT32_MAX, INT32_MIN, 2, 2, INT32_MIN},
        {lv_anim_path_linear, 7, 9, 0, 0, 9},
    };
    for(const auto& c : cases) {
        lv_anim_t a;
        lv_anim_init(&a);
        lv_anim_set_values(&a, c.start, c.end);
        lv_anim_set_duration(&a, c.duration);
        // The time is set directly, so the path is evaluated without a timer or a started
        // animation.
        a.act_time = c.act_time;
        EXPECT_EQ(c.path(&a), c.value) << c.start << ".." << c.end << " at " << c.act_time << "/" << c.duration;
    }
}

TEST(GfxAnimPath, ExactAtBothEndsAndNeverBackwards) {
    for(lv_anim_path_cb_t path : {lv_anim_path_linear, lv_anim_path_ease_out}) {
        // Durations 1, 8, 15 up to 596 give many different divisions and roundings over the same
        // range of 1534.
        for(int32_t duration = 1; duration <= 600; duration += 7) {
            lv_anim_t a;
            lv_anim_init(&a);
            lv_anim_set_values(&a, -300, 1234);
            lv_anim_set_duration(&a, duration);
            int32_t previous = -300;
            for(a.act_time = 0; a.act_time <= duration; a.act_time++) {
                int32_t v = path(&a);
                ASSERT_GE(v, previous) << duration << " at " << a.act_time;
                ASSERT_LE(v, 1234);
                if(a.act_time == 0) {
                    ASSERT_EQ(v, -300) << duration;
                }
                previous = v;
            }
            ASSERT_EQ(previous, 1234) << duration;
        }
    }
}

TEST_F(GfxAnimTest, StartReplacesTheSameVarAndExecOnly) {
    lv_anim_t first = make(&var_a, 0, 100, 80);
    lv_anim_start(&first);
    lv_anim_start(&first); // same var and exec: still one
    lv_anim_t other_var = make(&var_b, 0, 100, 80);
    lv_anim_start(&other_var);
    run_until(8);
    lv_anim_t second = make(&var_a, 500, 600, 80);
    lv_anim_t* running = lv_anim_start(&second);
    EXPECT_EQ(lv_anim_get(&var_a, record), running);
    EXPECT_EQ(running->start_value, 500);
    run_until(16);
    // Both animations move 100 in 80 ms, so 10 per step. The replacement starts at tick 8 and has
    // run 8 ms at 16, giving 510. It is stepped after var_b there, because replacing puts it
    // behind the animations already running instead of in the old place.
    EXPECT_EQ(steps, (std::vector<Step>{{8, &var_a, 10}, {8, &var_b, 10}, {16, &var_b, 20}, {16, &var_a, 510}}));
}

TEST_F(GfxAnimTest, DeleteStopsMatchingAnimations) {
    lv_anim_t a = make(&var_a, 0, 100, 80);
    lv_anim_start(&a);
    lv_anim_t b = make(&var_b, 0, 100, 80);
    lv_anim_start(&b);
    EXPECT_FALSE(lv_anim_delete(&var_a, delete_own)) << "another exec_cb";
    // A null exec callback matches any animation of the variable; the second call returns false
    // because none is left.
    EXPECT_TRUE(lv_anim_delete(&var_a, nullptr));
    EXPECT_FALSE(lv_anim_delete(&var_a, nullptr));
    run_until(8);
    EXPECT_EQ(steps, (std::vector<Step>{{8, &var_b, 10}}));
    EXPECT_EQ(completed, 0) << "deleting is not completing";
}

// Callbacks that change the running list.
void delete_b(void* var, int32_t value) {
    record(var, value);
    // var_b was started after var_a, so this removes the entry the running pass would step next.
    // The second call, at tick 16, finds nothing to delete.
    lv_anim_delete(&var_b, nullptr);
}

void start_b_once(void* var, int32_t value) {
    record(var, value);
    // Without the lookup, the call at tick 16 would start var_b again and replace the one already
    // running.
    if(lv_anim_get(&var_b, nullptr) == nullptr && completed == 0) {
        // This local is gone before its first step at tick 16, so the test depends on
        // lv_anim_start not holding on to it.
        lv_anim_t b = make(&var_b, 0, 100, 16);
        lv_anim_start(&b);
    }
}

void chain_back(lv_anim_t* done) {
    completed++;
    // Limits the chain to one return trip: `back` completes through this same function, and
    // without the check each end would start another.
    if(completed == 1) {
        lv_anim_t back = make(done->var, 100, 0, 16);
        lv_anim_set_completed_cb(&back, chain_back);
        lv_anim_start(&back);
    }
}

TEST_F(GfxAnimTest, CallbacksMayStartAndDeleteAnimations) {
    const struct {
        const char* name;
        lv_anim_exec_xcb_t exec_a;
        lv_anim_completed_cb_t completed_a;
        std::vector<Step> steps;
        int completed;
    } cases[] = {
        {"exec deletes its own", delete_own, count_completed, {{8, &var_a, 50}}, 0},
        {"exec deletes the next", delete_b, count_completed, {{8, &var_a, 50}, {16, &var_a, 100}}, 1},
        {"exec starts another, stepped from the next pass",
         start_b_once,
         count_completed,
         {{8, &var_a, 50}, {16, &var_a, 100}, {16, &var_b, 50}, {24, &var_b, 100}},
         2},
        {"completed starts the next",
         record,
         chain_back,
         {{8, &var_a, 50}, {16, &var_a, 100}, {24, &var_a, 50}, {32, &var_a, 0}},
         2},
    };
    for(const auto& c : cases) {
        steps.clear();
        completed = 0;
        // The expected ticks count from 0, so the clock is set back while the library stays
        // initialised. The checks at the end of each case make sure no animation is carried into
        // the next.
        fake_tick = 0;
        lv_anim_t a = make(&var_a, 0, 100, 16, c.exec_a);
        lv_anim_set_completed_cb(&a, c.completed_a);
        lv_anim_start(&a);
        // Built in every case but started only for delete_b, the one case that needs a second
        // animation present from the beginning.
        lv_anim_t b = make(&var_b, 0, 100, 16, delete_b == c.exec_a ? record : nullptr);
        if(c.exec_a == delete_b)
            lv_anim_start(&b);
        run_until(100);
        EXPECT_EQ(steps, c.steps) << c.name;
        EXPECT_EQ(completed, c.completed) << c.name;
        EXPECT_EQ(lv_anim_get(&var_a, nullptr), nullptr) << c.name;
        EXPECT_EQ(lv_anim_get(&var_b, nullptr), nullptr) << c.name;
    }
}

} // namespace
