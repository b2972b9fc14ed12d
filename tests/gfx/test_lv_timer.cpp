// Timers against a tick advanced by hand: due times under pause, resume,
// ready, period and repeat changes (also across the tick's wrap), callbacks
// that delete or create timers, and what the handler returns.
#include <string>
#include <vector>

#include "lv_internal.h"
#include "runtime_fixture.h"
#include <gfx/lv_timer.h>

using namespace gfx_test;

namespace {

class GfxTimerTest : public RuntimeTest {
  protected:
    // The runtime is set up before the timer core and taken down after it, so the core exists only
    // while the runtime does.
    void SetUp() override {
        RuntimeTest::SetUp();
        lv_timer_core_init();
    }
    void TearDown() override {
        lv_timer_core_deinit();
        RuntimeTest::TearDown();
    }
};

std::vector<uint32_t> run_ticks; // ticks (from the case's base) at which the timer ran
uint32_t base_tick;

// The unsigned subtraction undoes the wrap: with base 0xFFFFFFE0 and the tick at 8, it records 40.
void record_run(lv_timer_t*) {
    run_ticks.push_back(fake_tick - base_tick);
}

enum ActionKind { Pause, Resume, Ready, Period, Repeat };

struct Action {
    uint32_t at; // applied before the handler runs at this tick
    ActionKind kind;
    // The new period for Period and the number of runs still to come for Repeat; the other kinds
    // do not read it.
    int32_t value;
};

TEST_F(GfxTimerTest, DueTimesFollowPauseResumeReadyPeriodAndRepeat) {
    // Each case starts with a period of 10. A changed period counts from the last run, not from
    // the change: set to 5 at tick 12 after a run at 10, the next run is at 15; set to 20, it is
    // at 30. A resume does restart the count, so 18 leads to 28. A repeat count of 1 set at 15
    // allows just the run at 20.
    const struct {
        const char* name;
        std::vector<Action> actions;
        std::vector<uint32_t> runs;
    } cases[] = {
        {"plain", {}, {10, 20, 30, 40, 50, 60}},
        {"ready runs at once, then counts from there", {{3, Ready, 0}}, {3, 13, 23, 33, 43, 53}},
        {"resume counts the period from the resume", {{5, Pause, 0}, {30, Resume, 0}}, {40, 50, 60}},
        {"pause between runs", {{15, Pause, 0}, {18, Resume, 0}}, {10, 28, 38, 48, 58}},
        {"shorter period from the last run", {{12, Period, 5}}, {10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60}},
        {"longer period from the last run", {{12, Period, 20}}, {10, 30, 50}},
        {"repeat count ends the timer", {{0, Repeat, 3}}, {10, 20, 30}},
        {"repeat count set between runs", {{15, Repeat, 1}}, {10, 20}},
    };
    // The second base lies 32 ticks before the wrap, so the tick is 0 at t = 32 and the runs at
    // 40, 50 and 60 are due on the far side.
    for(uint32_t base : {0u, 0xFFFFFFE0u}) {
        for(const auto& c : cases) {
            base_tick = base;
            fake_tick = base;
            run_ticks.clear();
            lv_timer_t* timer = lv_timer_create(record_run, 10, nullptr);
            for(uint32_t t = 0; t <= 60; t++) {
                fake_tick = base + t;
                // Actions come before the handler, so a timer made ready at tick 3 runs at 3 and
                // not at 4.
                for(const Action& a : c.actions) {
                    if(a.at != t)
                        continue;
                    switch(a.kind) {
                    case Pause:
                        lv_timer_pause(timer);
                        break;
                    case Resume:
                        lv_timer_resume(timer);
                        break;
                    case Ready:
                        lv_timer_ready(timer);
                        break;
                    case Period:
                        lv_timer_set_period(timer, a.value);
                        break;
                    case Repeat:
                        lv_timer_set_repeat_count(timer, a.value);
                        break;
                    }
                }
                lv_timer_periodic_handler();
            }
            EXPECT_EQ(run_ticks, c.runs) << c.name << ", base " << base;
            // Going through the core avoids the timer pointer, which is stale once the repeat
            // count has run out. The next round creates its timer without another init, so
            // creation has to work after this call.
            lv_timer_core_deinit(); // the timer may have ended itself
        }
    }
}

TEST_F(GfxTimerTest, HandlerReturnsTheWaitForTheNextDueTimer) {
    EXPECT_EQ(lv_timer_periodic_handler(), LV_NO_TIMER_READY);
    lv_timer_t* slow = lv_timer_create(record_run, 50, nullptr);
    fake_tick = 5;
    lv_timer_t* fast = lv_timer_create(record_run, 10, nullptr);
    fake_tick = 8;
    // slow is due at 50 and fast, created at 5, at 15; from tick 8 the nearer one is 7 away.
    EXPECT_EQ(lv_timer_periodic_handler(), 7u);
    lv_timer_pause(fast);
    // A paused timer does not count for the wait, which leaves slow: 50 - 8 = 42.
    EXPECT_EQ(lv_timer_periodic_handler(), 42u);
    lv_timer_ready(slow);
    EXPECT_EQ(lv_timer_periodic_handler(), 50u) << "the ready timer ran and starts a new period";
    lv_timer_pause(slow);
    EXPECT_EQ(lv_timer_periodic_handler(), LV_NO_TIMER_READY);
    EXPECT_TRUE(lv_timer_get_paused(slow));
}

// Callbacks that change the list; each records its name.
std::string ran;
lv_timer_t* victim;

// The user data is a one-letter string, so ran shows the order of the runs and its size counts
// them.
void named(lv_timer_t* t) {
    ran += static_cast<const char*>(lv_timer_get_user_data(t));
}
void delete_self(lv_timer_t* t) {
    named(t);
    lv_timer_delete(t);
}
void delete_victim(lv_timer_t* t) {
    named(t);
    lv_timer_delete(victim);
    // The callback runs again in passes 2 and 3; without this reset it would hand over the pointer
    // of a timer already deleted.
    victim = nullptr;
}
void create_zero_period(lv_timer_t* t) {
    named(t);
    // With period 0 the new timer is due at once and in each pass after, so only the rule that it
    // waits for the next pass keeps "n" out of the first. The creator then deletes itself, so
    // there is just one "n" per pass.
    lv_timer_create(named, 0, const_cast<char*>("n"));
    lv_timer_delete(t);
}
// The handler is entered again while this callback is still on the stack; the expected "abc" lets
// each timer run only once per pass even so.
void nested_handler(lv_timer_t* t) {
    named(t);
    lv_timer_periodic_handler();
}

TEST_F(GfxTimerTest, CallbacksMayDeleteAndCreateTimers) {
    const struct {
        const char* name;
        lv_timer_cb_t first;
        std::string passes; // what ran in three passes, '|' between them
    } cases[] = {
        {"deletes itself", delete_self, "abc|bc|bc"},
        {"deletes the next timer", delete_victim, "ac|ac|ac"},
        {"creates a timer that first runs next pass", create_zero_period, "abc|bcn|bcn"},
        {"calls the handler again", nested_handler, "abc|abc|abc"},
    };
    for(const auto& c : cases) {
        fake_tick = 0;
        // The expected strings count on the timers running in the order they are created: a, b, c.
        lv_timer_create(c.first, 1, const_cast<char*>("a"));
        victim = lv_timer_create(named, 1, const_cast<char*>("b"));
        lv_timer_create(named, 1, const_cast<char*>("c"));
        ran.clear();
        for(int pass = 1; pass <= 3; pass++) {
            // The tick moves by one period per pass, which makes each timer with period 1 due once
            // in it.
            fake_tick = pass;
            lv_timer_periodic_handler();
            if(pass < 3)
                ran += '|';
        }
        EXPECT_EQ(ran, c.passes) << c.name;
        lv_timer_core_deinit();
    }
}

void delete_on_last_run(lv_timer_t* t) {
    named(t);
    // named has already added this run, so a size of 2 means the second and last repeat. Here both
    // the callback and the repeat count call for the timer's end.
    if(ran.size() == 2)
        lv_timer_delete(t);
}

TEST_F(GfxTimerTest, DeletingItselfOnItsLastRepeatIsSafe) {
    ran.clear();
    lv_timer_t* t = lv_timer_create(delete_on_last_run, 1, const_cast<char*>("r"));
    lv_timer_set_repeat_count(t, 2);
    // Two ticks more than there are repeats: a timer that survived would add a third "r".
    for(fake_tick = 1; fake_tick <= 4; fake_tick++)
        lv_timer_periodic_handler();
    EXPECT_EQ(ran, "rr");
    EXPECT_EQ(lv_timer_periodic_handler(), LV_NO_TIMER_READY);
}

bool locked_in_callback;

void check_locked(lv_timer_t*) {
    // The flag has to be sampled in here, since the lock is given back before the handler returns
    // to the test.
    locked_in_callback = fake_mutex_held;
}

TEST_F(GfxTimerTest, HandlerRunsUnderTheGlobalLock) {
    FakeOsLock os_lock;
    locked_in_callback = false;
    // Making the timer ready lets it run at once, without moving the tick by its period of 100.
    lv_timer_ready(lv_timer_create(check_locked, 100, nullptr));
    lv_timer_periodic_handler();
    EXPECT_TRUE(locked_in_callback);
    EXPECT_FALSE(fake_mutex_held);
}

} // namespace
