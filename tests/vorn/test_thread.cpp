/*
 * Exercises Vorn threads: their life cycle, priorities, stack sizes, refused calls, services,
 * application ids and flags. Test bodies run inside vorn_scenario_run, and workers report through
 * captured variables or a VornTrace, whose lines carry the tick, so both order and timing can be
 * compared. An ended thread becomes Stopped in another task, which is why tests join before they
 * read a return code, restart or free. Settings are made before the start, since a running thread
 * refuses most of them. Refused calls run in a child process that must exit with code 2 and print
 * the expected text.
 */
#include <gtest/gtest.h>

#include <kernel/kernel.h>

#include <climits>
#include <memory>

#include "log_capture.h"
#include "vorn_scenario.h"
#include <vorn/core/kernel.h>
#include <vorn/core/memmgr_heap.h>
#include <vorn/core/thread.h>
#include <vorn/core/timer.h>

namespace {

using Lines = std::vector<std::string>;

// Gives the trace readable state names. The switch has no default, so a compiler that warns about
// unhandled enumerators can point here when a state is added.
const char* state_name(VornThreadState state) {
    switch(state) {
    case VornThreadStateStopped:
        return "Stopped";
    case VornThreadStateStopping:
        return "Stopping";
    case VornThreadStateStarting:
        return "Starting";
    case VornThreadStateRunning:
        return "Running";
    }
    // Reached by a value outside the four enumerators; the question mark then spoils the trace
    // comparison instead of passing unnoticed.
    return "?";
}

// gtest uses the result as part of the test name, so names within one table must differ and
// consist of letters, digits and underscores.
template <typename Case> std::string case_name(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// Blocks until the scenario ends.
int32_t wait_for_ever(void*) {
    // Waits without a timeout for a bit that no case in this document sets on it, so a thread with
    // this body stays alive while it is misused.
    vorn_thread_flags_wait(1, VornFlagWaitAny, VornWaitForever);
    return 0;
}

// --- Life cycle ---------------------------------------------------------------

VornTrace* lifecycle_trace;

// The callback is a plain function and cannot capture the test's trace, so it goes through
// lifecycle_trace, which must be set before the thread starts. Asking for the name with a null
// task gives the running task, which shows who made the change and not whose state changed.
void record_state(VornThread*, VornThreadState state, void*) {
    lifecycle_trace->add(std::string(state_name(state)) + " in " + kernel_task_get_name(nullptr));
}

TEST(Thread, StatesChangeInTheThreadThatMakesTheChange) {
    VornTrace trace;
    lifecycle_trace = &trace;
    vorn_scenario_run([&] {
        // Moves the start away from tick 0, so the expected ticks show real times and not a
        // counter that never moved.
        vorn_delay_tick(3);
        ScenarioThread worker("Worker", [&] {
            trace.add("body");
            vorn_delay_tick(5);
            return 7;
        });
        // Has to come before the start: a running thread refuses a new state callback, and
        // Starting would go unrecorded.
        vorn_thread_set_state_callback(worker.get(), record_state);
        worker.start();
        trace.add("started");
        vorn_thread_join(worker.get());
        // join polls every 2 ticks.
        trace.add("joined");
        EXPECT_EQ(vorn_thread_get_state(worker.get()), VornThreadStateStopped);
        EXPECT_EQ(vorn_thread_get_return_code(worker.get()), 7);
    });
    // The worker starts at 3 and sleeps 5 ticks, so it ends at 8. Join looks at 3, 5, 7 and 9 and
    // therefore returns one tick after the thread has stopped. Starting is reported by the caller,
    // Running and Stopping by the worker itself, and Stopped by the task named Init. "started"
    // precedes "Running" because the start does not hand the processor to the worker here.
    EXPECT_EQ(
        trace.lines(),
        (Lines{
            "3 Starting in Test",
            "3 started",
            "3 Running in Worker",
            "3 body",
            "8 Stopping in Worker",
            "8 Stopped in Init",
            "9 joined",
        })
    );
}

TEST(Thread, RestartsAfterJoin) {
    vorn_scenario_run([] {
        int runs = 0;
        ScenarioThread worker("Worker", [&] {
            vorn_delay_tick(1);
            // Gives -10 in the first run and -20 in the second, so a code left over from the first
            // run would be noticed and negative codes are covered as well.
            return ++runs * -10;
        });
        worker.start();
        vorn_thread_join(worker.get());
        EXPECT_EQ(vorn_thread_get_return_code(worker.get()), -10);
        // Allowed because the join has seen the thread stop; starting one that still runs crashes,
        // as StartTwice expects.
        worker.start();
        vorn_thread_join(worker.get());
        EXPECT_EQ(runs, 2);
        EXPECT_EQ(vorn_thread_get_return_code(worker.get()), -20);
    });
}

// The parameter is the worker's priority; the thread that starts and joins it is the same in the
// four instances.
class ThreadPriorityTest : public testing::TestWithParam<VornThreadPriority> {};

// Below, at and above the reaper's priority the order of ending and reaping
// differs; every thread still ends Stopped with its return code.
TEST_P(ThreadPriorityTest, EndsAndIsReaped) {
    // The lambda needs no capture for GetParam, which is a static member of the fixture.
    vorn_scenario_run([] {
        ScenarioThread worker(
            "Worker",
            [] {
                vorn_delay_tick(1);
                return 5;
            },
            GetParam()
        );
        worker.start();
        vorn_thread_join(worker.get());
        EXPECT_EQ(vorn_thread_get_return_code(worker.get()), 5);
    });
}

// 1 and 25 are cast because the table uses no named constant for them. The names are built from
// the number, which keeps them distinct.
INSTANTIATE_TEST_SUITE_P(
    Priorities,
    ThreadPriorityTest,
    testing::Values(
        static_cast<VornThreadPriority>(1),
        VornThreadPriorityNormal,
        VornThreadPriorityHighest,
        static_cast<VornThreadPriority>(25)
    ),
    [](const testing::TestParamInfo<VornThreadPriority>& info) { return "Priority" + std::to_string(info.param); }
);

// Threads above the reaper's priority that end together fill its queue of 8;
// the ninth waits for room.
TEST(Thread, MoreEndedThreadsThanTheReaperQueueHoldsAreAllReaped) {
    vorn_scenario_run([] {
        std::vector<std::unique_ptr<ScenarioThread>> threads;
        for(int i = 0; i < 9; i++) {
            // Held by pointer, so that growth of the vector moves pointers and leaves the
            // ScenarioThread objects where they are while their threads run.
            threads.push_back(std::make_unique<ScenarioThread>(
                "Burst",
                [i] {
                    // The nine threads start in tick 0 and sleep the same 3 ticks, so they end
                    // together in tick 3.
                    vorn_delay_tick(3);
                    return i;
                },
                static_cast<VornThreadPriority>(20)
            ));
            threads.back()->start();
        }
        for(int i = 0; i < 9; i++) {
            vorn_thread_join(threads[i]->get());
            // The code is the thread's index, so a mix-up between threads would be seen as well as
            // a lost one.
            EXPECT_EQ(vorn_thread_get_return_code(threads[i]->get()), i);
        }
        // The first join looks at ticks 0, 2 and 4 and returns at 4, as the threads end at 3. The
        // other joins must find their threads already stopped; a thread reaped late would cost at
        // least one more polling interval.
        EXPECT_EQ(vorn_get_tick(), 4u);
    });
}

// The new thread has the higher priority, so it takes over inside the start call and finishes
// before the caller records its line, with both lines in tick 0. With equal priority the order is
// the other way round, as the life cycle test shows.
TEST(Thread, AHigherPriorityThreadRunsBeforeStartReturns) {
    VornTrace trace;
    vorn_scenario_run([&] {
        ScenarioThread high(
            "High",
            [&] {
                trace.add("high");
                return 0;
            },
            VornThreadPriorityHigh
        );
        high.start();
        trace.add("started");
    });
    EXPECT_EQ(trace.lines(), (Lines{"0 high", "0 started"}));
}

TEST(Thread, CurrentPriorityChangesAtOnce) {
    VornTrace trace;
    vorn_scenario_run([&] {
        ScenarioThread peer("Peer", [&] {
            trace.add("peer");
            return 0;
        });
        peer.start();
        trace.add("lowering");
        // The peer is ready since its start but has to wait while this thread keeps its priority.
        // Lowering it makes the peer the more urgent one, so the peer runs before this call
        // returns, without a delay or yield.
        vorn_thread_set_current_priority(VornThreadPriorityLow);
        trace.add("lowered");
        vorn_thread_set_current_priority(VornThreadPriorityNormal);
    });
    EXPECT_EQ(trace.lines(), (Lines{"0 lowering", "0 peer", "0 lowered"}));
}

TEST(Thread, KnowsTheCurrentThread) {
    vorn_scenario_run([] {
        VornThread* seen = nullptr;
        VornThreadId seen_id = nullptr;
        ScenarioThread worker("Worker", [&] {
            seen = vorn_thread_get_current();
            seen_id = vorn_thread_get_current_id();
            return 0;
        });
        worker.start();
        vorn_thread_join(worker.get());
        EXPECT_EQ(seen, worker.get());
        EXPECT_EQ(seen_id, worker.id());
        // The id is the same address as the thread object, so converting one pointer into the
        // other does not need a lookup.
        EXPECT_EQ(static_cast<void*>(worker.id()), static_cast<void*>(worker.get()));

        // A task that is not a thread has none.
        struct Seen {
            // Starts as a value that is not null, so that the null expected later proves that the
            // callback ran and stored it. The id can start as null, because a real task is
            // expected there.
            VornThread* thread = reinterpret_cast<VornThread*>(1);
            VornThreadId id = nullptr;
        } in_timer;
        // Timer callbacks run in the kernel's timer task, which has a task id but no VornThread
        // behind it.
        VornTimer* timer = vorn_timer_alloc(
            [](void* context) {
                static_cast<Seen*>(context)->thread = vorn_thread_get_current();
                static_cast<Seen*>(context)->id = vorn_thread_get_current_id();
            },
            VornTimerTypeOnce,
            &in_timer
        );
        vorn_timer_start(timer, 1);
        // The timer fires after 1 tick; waiting 2 lets the callback finish before the timer is
        // freed and the results are read.
        vorn_delay_tick(2);
        vorn_timer_free(timer);
        EXPECT_EQ(in_timer.thread, nullptr);
        EXPECT_EQ(in_timer.id, static_cast<VornThreadId>(kernel_task_get_timer()));
    });
}

TEST(Thread, SignalCallbackIsSetWhenStoppedOrByTheThreadItself) {
    vorn_scenario_run([] {
        // The two lambdas capture nothing, so they convert to plain function pointers and can be
        // compared by address with what the getter returns.
        auto first = [](uint32_t, void*, void*) { return true; };
        auto second = [](uint32_t, void*, void*) { return false; };
        ScenarioThread worker("Worker", [&] {
            // A running thread may replace its own signal callback. The same call from another
            // thread is refused, as one of the misuse cases expects.
            vorn_thread_set_signal_callback(vorn_thread_get_current(), second, nullptr);
            return 0;
        });
        vorn_thread_set_signal_callback(worker.get(), first, nullptr);
        EXPECT_EQ(vorn_thread_get_signal_callback(worker.get()), +first);
        worker.start();
        vorn_thread_join(worker.get());
        EXPECT_EQ(vorn_thread_get_signal_callback(worker.get()), +second);
    });
}

bool freed_itself;

// Frees the thread from inside its own Stopped notification, so the thread pointer is no longer
// valid afterwards, neither here nor in the test. The flag is set last, so a waiter that sees it
// knows that the free has returned.
void free_when_stopped(VornThread* thread, VornThreadState state, void*) {
    if(state == VornThreadStateStopped) {
        vorn_thread_free(thread);
        freed_itself = true;
    }
}

TEST(Thread, AStateCallbackThatFreesItsThreadLeavesNothingBehind) {
    // The flag has static storage and would keep its true value if the test were repeated in the
    // same process, which would end the wait below at once.
    freed_itself = false;
    vorn_scenario_run([] {
        // A first thread's life lets the host's one-time allocations happen.
        VornThread* warm_up = vorn_thread_alloc_ex(
            "Ephemeral", 1024, [](void*) { return 0; }, nullptr
        );
        vorn_thread_start(warm_up);
        vorn_thread_join(warm_up);
        vorn_thread_free(warm_up);
        // Measured when the first thread is completely gone, so the difference at the end belongs
        // to the second one alone.
        size_t before = xPortGetFreeHeapSize();
        VornThread* thread = vorn_thread_alloc_ex(
            "Ephemeral", 1024, [](void*) { return 0; }, nullptr
        );
        vorn_thread_set_appid(thread, "ephemeral");
        vorn_thread_set_state_callback(thread, free_when_stopped);
        vorn_thread_start(thread);
        // Join would read the thread object, which may already be freed, so the flag is polled
        // instead.
        while(!freed_itself) {
            vorn_delay_tick(1);
        }
        // Exact equality means that the thread, its stack and its appid have given back whatever
        // they took from the heap.
        EXPECT_EQ(xPortGetFreeHeapSize(), before);
    });
    EXPECT_TRUE(freed_itself);
}

// --- Stack sizes ------------------------------------------------------------------

struct StackCase {
    const char* name;
    // Accepted sizes are multiples of 4 from 4 up to 262140, one word below 262144.
    size_t bytes;
};

class ThreadStackTest : public testing::TestWithParam<StackCase> {};

TEST_P(ThreadStackTest, Runs) {
    const StackCase c = GetParam();
    vorn_scenario_run([&] {
        bool ran = false;
        ScenarioThread worker("Worker", [&] {
            ran = true;
            return 0;
        });
        // Comes before the start, since a running thread refuses it. The setter performs the
        // check, and the run afterwards shows that the kernel accepts the size as well.
        vorn_thread_set_stack_size(worker.get(), c.bytes);
        worker.start();
        vorn_thread_join(worker.get());
        EXPECT_TRUE(ran);
    });
}

INSTANTIATE_TEST_SUITE_P(Accepted, ThreadStackTest, testing::Values(StackCase{"Smallest", 4}, StackCase{"Largest", 262140}), case_name<StackCase>);

class ThreadStackDeathTest : public testing::TestWithParam<StackCase> {};

TEST_P(ThreadStackDeathTest, Crashes) {
    const StackCase c = GetParam();
    EXPECT_EXIT(
        vorn_scenario_run([&] {
            log_to_stderr_visible();
            // The thread has no callback and is not started, so the crash can come from the size
            // and not from a later step.
            VornThread* thread = vorn_thread_alloc();
            vorn_thread_set_stack_size(thread, c.bytes);
        }),
        testing::ExitedWithCode(2),
        "vorn_check failed"
    );
}

// 1001 is 4 * 250 + 1 and fails for not being whole words. The limit itself is already refused,
// and 262148 is a whole number of words, so it fails for its range alone.
INSTANTIATE_TEST_SUITE_P(Refused, ThreadStackDeathTest, testing::Values(StackCase{"Zero", 0}, StackCase{"NotWords", 1001}, StackCase{"AboveTheLimit", 262144}, StackCase{"OneWordAboveTheLimit", 262144 + 4}), case_name<StackCase>);

// --- Misuse -------------------------------------------------------------------------

struct MisuseCase {
    const char* name;
    bool running; // the thread handed to `misuse` has been started
    // A plain function pointer, so the lambdas in the tables cannot capture and must work with the
    // thread they are handed.
    void (*misuse)(VornThread* thread);
    // Used as a regular expression that may match a part of the output, so literal brackets have
    // to be escaped.
    const char* message;
};

class ThreadMisuseDeathTest : public testing::TestWithParam<MisuseCase> {};

TEST_P(ThreadMisuseDeathTest, Crashes) {
    const MisuseCase c = GetParam();
    EXPECT_EXIT(
        vorn_scenario_run([&] {
            log_to_stderr_visible();
            // Callback and stack size are valid and the body blocks, so the call in misuse is the
            // one wrong step and the thread has not ended by itself when it is made.
            VornThread* thread = vorn_thread_alloc_ex("Victim", 1024, wait_for_ever, nullptr);
            if(c.running) {
                vorn_thread_start(thread);
            }
            c.misuse(thread);
        }),
        testing::ExitedWithCode(2),
        c.message
    );
}

// The general text of a failed check. It does not tell which check failed, so a case has to be set
// up so that just one can.
constexpr const char* kCheck = "vorn_check failed";

// The setters are refused because the thread has been started. The priority cases use 32, while 25
// is accepted in the priority test above. StartWithoutCallback first removes the callback that the
// test body supplied and then starts, in one expression. JoinItself would wait for an end that
// cannot come while the thread is waiting.
INSTANTIATE_TEST_SUITE_P(
    Refused,
    ThreadMisuseDeathTest,
    testing::Values(
        MisuseCase{"StartTwice", true, [](VornThread* t) { vorn_thread_start(t); }, kCheck},
        MisuseCase{"StartWithoutCallback", false, [](VornThread* t) { vorn_thread_set_callback(t, nullptr), vorn_thread_start(t); }, kCheck},
        MisuseCase{
            "StartWithoutStack",
            false,
            [](VornThread*) {
                // Ignores the prepared thread and makes one without a stack size. It gets a
                // callback, so that the absent stack is the one reason left for the refusal.
                VornThread* bare = vorn_thread_alloc();
                vorn_thread_set_callback(bare, wait_for_ever);
                vorn_thread_start(bare);
            },
            kCheck},
        MisuseCase{"ReturnCodeWhileRunning", true, [](VornThread* t) { vorn_thread_get_return_code(t); }, kCheck},
        MisuseCase{"FreeWhileRunning", true, [](VornThread* t) { vorn_thread_free(t); }, kCheck},
        MisuseCase{"SetNameWhileRunning", true, [](VornThread* t) { vorn_thread_set_name(t, "x"); }, kCheck},
        MisuseCase{"SetAppidWhileRunning", true, [](VornThread* t) { vorn_thread_set_appid(t, "x"); }, kCheck},
        MisuseCase{"SetStackSizeWhileRunning", true, [](VornThread* t) { vorn_thread_set_stack_size(t, 512); }, kCheck},
        MisuseCase{"SetCallbackWhileRunning", true, [](VornThread* t) { vorn_thread_set_callback(t, wait_for_ever); }, kCheck},
        MisuseCase{"SetContextWhileRunning", true, [](VornThread* t) { vorn_thread_set_context(t, nullptr); }, kCheck},
        MisuseCase{
            "SetPriorityWhileRunning",
            true,
            [](VornThread* t) { vorn_thread_set_priority(t, VornThreadPriorityLow); },
            kCheck},
        MisuseCase{"SetStateCallbackWhileRunning", true, [](VornThread* t) { vorn_thread_set_state_callback(t, nullptr); }, kCheck},
        MisuseCase{
            "SetSignalCallbackOfAnotherRunningThread",
            true,
            [](VornThread* t) { vorn_thread_set_signal_callback(t, nullptr, nullptr); },
            kCheck},
        MisuseCase{
            "PriorityAboveIsr",
            false,
            [](VornThread* t) { vorn_thread_set_priority(t, static_cast<VornThreadPriority>(32)); },
            kCheck},
        MisuseCase{
            "CurrentPriorityAboveIsr",
            false,
            [](VornThread*) { vorn_thread_set_current_priority(static_cast<VornThreadPriority>(32)); },
            kCheck},
        MisuseCase{"JoinItself", false, [](VornThread*) { vorn_thread_join(vorn_thread_get_current()); }, kCheck},
        MisuseCase{"NullThread", false, [](VornThread*) { vorn_thread_get_state(nullptr); }, kCheck},
        MisuseCase{"YieldInInterrupt", false, [](VornThread*) { vorn_scenario_irq(vorn_thread_yield); }, kCheck}),
    case_name<MisuseCase>);

// --- Services -------------------------------------------------------------------------

class ServiceMisuseDeathTest : public testing::TestWithParam<MisuseCase> {};

TEST_P(ServiceMisuseDeathTest, Crashes) {
    const MisuseCase c = GetParam();
    EXPECT_EXIT(
        vorn_scenario_run([&] {
            log_to_stderr_visible();
            VornThread* service = vorn_thread_alloc_service(
                "Service",
                1024,
                [](void*) -> int32_t {
                    // Lets the caller go on first, so that a started service still runs when the
                    // misuse is called and returns one tick later.
                    vorn_delay_tick(1);
                    return 0;
                },
                nullptr
            );
            if(c.running) {
                vorn_thread_start(service);
            }
            c.misuse(service);
            // Gives a started service time to reach its return. The Returns case depends on this
            // wait, because its misuse does nothing; the others are expected to crash before it.
            vorn_delay_tick(10);
        }),
        testing::ExitedWithCode(2),
        c.message
    );
}

// Returns needs a started service and an empty misuse, and its brackets are escaped for the
// regular expression. Free and SetStackSize act on a service that was not started, where an
// ordinary thread would allow them, and 1024 is a valid size, so the refusal comes from its being
// a service.
INSTANTIATE_TEST_SUITE_P(
    Refused,
    ServiceMisuseDeathTest,
    testing::Values(
        MisuseCase{"Returns", true, [](VornThread*) {}, "\\[Service\\] Service threads MUST NOT return"},
        MisuseCase{"Free", false, [](VornThread* t) { vorn_thread_free(t); }, kCheck},
        MisuseCase{"Join", true, [](VornThread* t) { vorn_thread_join(t); }, kCheck},
        MisuseCase{"SetStackSize", false, [](VornThread* t) { vorn_thread_set_stack_size(t, 1024); }, kCheck}),
    case_name<MisuseCase>);

// --- Application ids -------------------------------------------------------------------

int32_t record_appid(void* context) {
    *static_cast<std::string*>(context) = vorn_thread_get_appid(vorn_thread_get_current_id());
    return 0;
}

// The place from which the child thread is allocated, which decides the appid it gets.
enum class Creator { BeforeScheduler, TestThread, ThreadWithAppid, ThreadWithoutAppid, TimerTask };

struct AppidCase {
    const char* name;
    Creator creator;
    const char* appid;
};

class ThreadAppidTest : public testing::TestWithParam<AppidCase> {};

// The new thread reports its own appid once it runs.
TEST_P(ThreadAppidTest, ComesFromTheCreator) {
    const AppidCase c = GetParam();
    // No case expects "?", so a child that did not run or did not store its appid fails the
    // comparison.
    std::string appid = "?";
    VornThread* child = nullptr;
    // Shared by the creators so that the allocation is the same and only the calling context
    // differs. It refers to child and appid, which outlive the scenario.
    std::function<void()> create = [&] { child = vorn_thread_alloc_ex("Child", 1024, record_appid, &appid); };
    vorn_scenario_run(
        [&] {
            switch(c.creator) {
            case Creator::BeforeScheduler:
                // The child already exists here; the second function passed to vorn_scenario_run
                // has made it.
                break;
            case Creator::TestThread:
                create();
                break;
            case Creator::ThreadWithAppid:
            case Creator::ThreadWithoutAppid: {
                ScenarioThread parent("Parent", [&] {
                    create();
                    return 0;
                });
                // Set before the parent starts. Null takes the appid away, and the child must then
                // report "unknown" and not the "driver" of the thread that made the parent.
                vorn_thread_set_appid(parent.get(), c.creator == Creator::ThreadWithAppid ? "svc" : nullptr);
                // No join follows in this block, so the case relies on the end of the parent's
                // scope to let it finish; child is read right after the switch.
                parent.start();
                break;
            }
            case Creator::TimerTask: {
                // The timer takes a plain function and a context pointer, so the std::function
                // travels as the context and is called from the timer task, which has no appid to
                // pass on.
                VornTimer* timer = vorn_timer_alloc(
                    [](void* context) { (*static_cast<std::function<void()>*>(context))(); }, VornTimerTypeOnce, &create
                );
                vorn_timer_start(timer, 1);
                vorn_delay_tick(2);
                vorn_timer_free(timer);
                break;
            }
            }
            // A failed ASSERT leaves just this lambda, which is enough to avoid starting a null
            // thread; the comparison after the scenario still runs.
            ASSERT_NE(child, nullptr);
            vorn_thread_start(child);
            vorn_thread_join(child);
            vorn_thread_free(child);
        },
        [&] {
            // Runs ahead of the scheduler and is empty for the other creators, which allocate the
            // child in the first function.
            if(c.creator == Creator::BeforeScheduler) {
                create();
            }
        }
    );
    EXPECT_EQ(appid, c.appid);
}

INSTANTIATE_TEST_SUITE_P(
    Creators,
    ThreadAppidTest,
    testing::Values(
        AppidCase{"BeforeScheduler", Creator::BeforeScheduler, "driver"},
        // "Test" itself was made before the scheduler started.
        AppidCase{"InheritsDriver", Creator::TestThread, "driver"},
        AppidCase{"InheritsTheParents", Creator::ThreadWithAppid, "svc"},
        AppidCase{"ParentWithoutAppid", Creator::ThreadWithoutAppid, "unknown"},
        AppidCase{"TaskThatIsNoThread", Creator::TimerTask, "unknown"}),
    case_name<AppidCase>);

TEST(ThreadAppid, IsSystemOutsideThreads) {
    vorn_scenario_run([] {
        // Stays unstarted on purpose: it has an id to ask about, but the answer must be the same
        // as for a task without a thread.
        ScenarioThread worker("Worker", [] { return 0; });
        EXPECT_STREQ(vorn_thread_get_appid(nullptr), "system");
        EXPECT_STREQ(vorn_thread_get_appid(kernel_task_get_idle()), "system");
        EXPECT_STREQ(vorn_thread_get_appid(kernel_task_get_timer()), "system");
        // Not started: its task has no thread yet.
        EXPECT_STREQ(vorn_thread_get_appid(worker.id()), "system");
        VornThreadId self = vorn_thread_get_current_id();
        EXPECT_STREQ(vorn_thread_get_appid(self), "driver");
        std::string in_isr;
        // Asks about the same thread that has just answered "driver"; inside an interrupt the
        // answer is "system" whatever id is passed.
        vorn_scenario_irq([&] { in_isr = vorn_thread_get_appid(self); });
        EXPECT_EQ(in_isr, "system");
    });
}

// --- Thread flags -----------------------------------------------------------------------

struct FlagSet {
    uint32_t at; // ticks after the wait began
    uint32_t bits;
    bool from_isr;
};

struct FlagsCase {
    const char* name;
    // Makes the wait succeed at once or leaves part of it satisfied; 0 skips the call.
    uint32_t preset; // set before the wait
    std::vector<FlagSet> sets;
    uint32_t flags;
    uint32_t options;
    VornWait timeout;
    // The flags seen when the wait succeeded, or one of the error values.
    uint32_t result;
    uint32_t ticks; // until the wait returned
    uint32_t left;  // the thread's flags afterwards
};

class ThreadFlagsTest : public testing::TestWithParam<FlagsCase> {};

TEST_P(ThreadFlagsTest, Waits) {
    const FlagsCase c = GetParam();
    vorn_scenario_run([&] {
        VornThreadId self = vorn_thread_get_current_id();
        vorn_delay_tick(2);
        // Times are measured from here, and the delay before makes sure that this is not tick 0,
        // so mixing up relative and absolute ticks would fail.
        uint32_t start = vorn_get_tick();
        // Runs at a higher priority than the waiting thread, so its sets happen on their exact
        // tick and are not held up by it.
        ScenarioThread setter(
            "Setter",
            [&] {
                for(const FlagSet& set : c.sets) {
                    // Turns a time relative to the start into the remaining delay: for sets at 5
                    // and 15 the second delay is 15 - 5 = 10. The arithmetic is unsigned, so the
                    // sets of a case must be in ascending order; an earlier time would wrap to a
                    // huge delay.
                    vorn_delay_tick(start + set.at - vorn_get_tick());
                    if(set.from_isr) {
                        vorn_scenario_irq([&] { vorn_thread_flags_set(self, set.bits); });
                    } else {
                        vorn_thread_flags_set(self, set.bits);
                    }
                }
                return 0;
            },
            VornThreadPriorityHigh
        );
        if(c.preset) {
            vorn_thread_flags_set(self, c.preset);
        }
        // The setter runs at once and blocks in its first delay or ends, so the wait below still
        // begins in the starting tick.
        setter.start();
        EXPECT_EQ(vorn_thread_flags_wait(c.flags, c.options, c.timeout), c.result);
        EXPECT_EQ(vorn_get_tick() - start, c.ticks);
        // Setting nothing reads the flags back.
        EXPECT_EQ(vorn_thread_flags_set(self, 0), c.left);
    });
}

constexpr uint32_t kAll = VornFlagWaitAll;
constexpr uint32_t kAny = VornFlagWaitAny;

// In AllTenTicksApart the bit set at 5 is not enough, and the one at 15 completes the wait with
// 0x3 and clears both. AnyReportsMoreBits returns 0x5, everything that was set, but clears just
// the requested 0x1 and leaves 0x4. A wait with timeout 0 that finds nothing gives the resource
// error, while one that ran its full time gives the timeout error.
INSTANTIATE_TEST_SUITE_P(
    Waits,
    ThreadFlagsTest,
    testing::Values(
        // A wait for all that fails gives back the bits it did see.
        FlagsCase{"AllTimesOutWithOneBit", 0x1, {}, 0x3, kAll, 100, VornFlagErrorTimeout, 100, 0x1},
        FlagsCase{"AllTenTicksApart", 0, {{5, 0x1, false}, {15, 0x2, false}}, 0x3, kAll, 100, 0x3, 15, 0},
        FlagsCase{"AllWithoutTimeout", 0x1, {}, 0x3, kAll, 0, VornFlagErrorResource, 0, 0x1},
        FlagsCase{"AnyWithoutTimeout", 0, {}, 0x1, kAny, 0, VornFlagErrorResource, 0, 0},
        FlagsCase{"AnyFromInterrupt", 0, {{7, 0x2, true}}, 0x3, kAny, 50, 0x2, 7, 0},
        FlagsCase{"AnyReportsMoreBits", 0x5, {}, 0x1, kAny, 10, 0x5, 0, 0x4},
        FlagsCase{"AnyIgnoresOtherBits", 0, {{5, 0x4, false}}, 0x1, kAny, 20, VornFlagErrorTimeout, 20, 0x4},
        FlagsCase{"NoClearKeepsTheBits", 0x1, {}, 0x1, kAny | VornFlagNoClear, 10, 0x1, 0, 0x1},
        FlagsCase{"Forever", 0, {{30, 0x8, true}}, 0x8, kAny, VornWaitForever, 0x8, 30, 0}),
    case_name<FlagsCase>);

TEST(ThreadFlags, RefusesBadArguments) {
    vorn_scenario_run([] {
        VornThreadId self = vorn_thread_get_current_id();
        EXPECT_EQ(vorn_thread_flags_set(nullptr, 1), VornFlagErrorParameter);
        // Bit 31 cannot be used as a flag, and the next call shows that it spoils the whole
        // request: the valid bit 0 beside it is not set either.
        EXPECT_EQ(vorn_thread_flags_set(self, 0x80000000u), VornFlagErrorParameter);
        EXPECT_EQ(vorn_thread_flags_set(self, 0x80000001u), VornFlagErrorParameter);
        EXPECT_EQ(vorn_thread_flags_wait(0x80000000u, VornFlagWaitAny, 0), VornFlagErrorParameter);
        uint32_t in_isr = 0;
        // Even a wait with timeout 0, which would not block, is refused in an interrupt.
        vorn_scenario_irq([&] { in_isr = vorn_thread_flags_wait(1, VornFlagWaitAny, 0); });
        EXPECT_EQ(in_isr, VornFlagErrorISR);
        // Nothing was set by the refused calls.
        EXPECT_EQ(vorn_thread_flags_set(self, 0), 0u);
    });
}

// The interrupt asks for a switch, so the woken thread runs before the
// interrupted one goes on.
TEST(ThreadFlags, SetInAnInterruptWakesAHigherPriorityThreadAtOnce) {
    VornTrace trace;
    vorn_scenario_run([&] {
        ScenarioThread waiter(
            "Waiter",
            [&] {
                uint32_t flags = vorn_thread_flags_wait(0x1, VornFlagWaitAny, VornWaitForever);
                trace.add("woken " + std::to_string(flags));
                return 0;
            },
            VornThreadPriorityHigh
        );
        // The waiter has the higher priority, so it runs up to its wait before this returns and is
        // blocked when the interrupt comes.
        waiter.start();
        vorn_delay_tick(4);
        // The line is added after the set has returned but still inside the interrupt, so it must
        // come before the waiter's line. The returned 3 holds both bits, because the waiter has
        // not yet run to clear the one it asked for.
        vorn_scenario_irq([&] { trace.add("set " + std::to_string(vorn_thread_flags_set(waiter.id(), 0x3))); });
        trace.add("interrupted thread");
    });
    // The three lines share tick 4. Without the switch at the end of the interrupt, "interrupted
    // thread" would come before "woken 3".
    EXPECT_EQ(trace.lines(), (Lines{"4 set 3", "4 woken 3", "4 interrupted thread"}));
}

} // namespace
