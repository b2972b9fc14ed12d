// The event loop: level and edge subscriptions, the waiting list, timers,
// the tick, custom events, stop and free.
#include <gtest/gtest.h>

#include <kernel/kernel_host.h>

#include "log_capture.h"
#include "vorn_scenario.h"
#include <vorn/core/event_loop.h>
#include <vorn/core/event_loop_tick.h>
#include <vorn/core/event_loop_timer.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>

using Lines = std::vector<std::string>;

namespace {

// A loop owned by the test thread, with a trace for its callbacks.
struct Loop {
    // The loop belongs to the thread that allocates it, so a Loop has to be built inside the
    // scenario body that will run it.
    VornEventLoop* loop = vorn_event_loop_alloc();
    VornTrace trace;

    ~Loop() {
        // Freeing a loop that still has a subscription crashes (see MisuseCrashes), so a test must
        // unsubscribe its objects before its Loop goes out of scope.
        vorn_event_loop_free(loop);
    }

    // Runs until an interrupt stops the loop `ticks` from now.
    void run_for(uint32_t ticks) {
        // The stop has to be scheduled first, because vorn_event_loop_run does not return until
        // something stops it. A tick is 1000000 ns, so run_for(5) aims at now plus 5000000 ns. The
        // cast comes before the multiplication because 5000 ticks already exceed 32 bits in
        // nanoseconds.
        kernel_host_event_schedule(
            kernel_host_time_ns() + uint64_t(ticks) * 1000000u,
            9,
            [](void* loop) { vorn_event_loop_stop(static_cast<VornEventLoop*>(loop)); },
            loop
        );
        vorn_event_loop_run(loop);
    }
};

// A queue subscriber that takes one message per call (or none) and stops the
// loop after `stop_after` calls.
struct Reader {
    Loop* owner;
    const char* name;
    bool drain = true;
    // Zero means no limit: `calls` is incremented before the comparison, so it is 1 at the first
    // call and does not match 0.
    int stop_after = 0;
    int calls = 0;
};

void on_queue(VornEventLoopObject* object, void* context) {
    Reader* reader = static_cast<Reader*>(context);
    std::string text = reader->name;
    uint8_t message = 0;
    if(reader->drain && vorn_message_queue_get(static_cast<VornMessageQueue*>(object), &message, 0) == VornStatusOk) {
        text += " got " + std::to_string(message);
    }
    reader->owner->trace.add(text);
    if(++reader->calls == reader->stop_after) {
        vorn_event_loop_stop(reader->owner->loop);
    }
}

// Makes a queue for up to four one-byte messages and fills it in the order given. With a zero
// timeout a fifth message would fail the expectation instead of blocking the test thread.
VornMessageQueue* queue_with(std::initializer_list<uint8_t> messages) {
    VornMessageQueue* queue = vorn_message_queue_alloc(4, 1);
    for(uint8_t message : messages) {
        EXPECT_EQ(vorn_message_queue_put(queue, &message, 0), VornStatusOk);
    }
    return queue;
}

// The order matters: the loop refers to the queue as long as it is subscribed, so the subscription
// goes first and the memory after it.
void unsubscribe_and_free(Loop& l, VornMessageQueue* queue) {
    vorn_event_loop_unsubscribe(l.loop, queue);
    vorn_message_queue_free(queue);
}

struct Named {
    Loop* owner;
    const char* name;
};

void trace_name(void* context) {
    Named* named = static_cast<Named*>(context);
    named->owner->trace.add(named->name);
}

} // namespace

// Nothing is put after the subscription, so subscribing itself has to notice that the queue is
// ready. The queue is still readable after the first call, which brings the second one in the same
// tick.
TEST(EventLoop, MessagesQueuedBeforeSubscribingAreDispatchedOneCallEach) {
    vorn_scenario_run([] {
        Loop l;
        VornMessageQueue* queue = queue_with({1, 2});
        Reader reader{&l, "q"};
        vorn_event_loop_subscribe_message_queue(l.loop, queue, VornEventLoopEventIn, on_queue, &reader);
        l.run_for(5);
        EXPECT_EQ(l.trace.lines(), (Lines{"0 q got 1", "0 q got 2"}));
        unsubscribe_and_free(l, queue);
    });
}

TEST(EventLoop, ALevelCallbackThatDoesNotDrainComesBackAfterTheOthers) {
    vorn_scenario_run([] {
        Loop l;
        VornMessageQueue* lazy_queue = queue_with({1});
        VornMessageQueue* other_queue = queue_with({7});
        Reader lazy{&l, "lazy", false, 3};
        Reader other{&l, "other"};
        vorn_event_loop_subscribe_message_queue(l.loop, lazy_queue, VornEventLoopEventIn, on_queue, &lazy);
        vorn_event_loop_subscribe_message_queue(l.loop, other_queue, VornEventLoopEventIn, on_queue, &other);
        vorn_event_loop_run(l.loop);
        // After its first call `lazy` is still ready and goes behind `other`. Once `other` has
        // taken 7 its queue is empty, and `lazy` alone comes round twice more; its third call
        // stops the loop.
        EXPECT_EQ(l.trace.lines(), (Lines{"0 lazy", "0 other got 7", "0 lazy", "0 lazy"}));
        unsubscribe_and_free(l, lazy_queue);
        unsubscribe_and_free(l, other_queue);
    });
}

// Being on the waiting list is not enough for a call: the loop looks at the object's state again
// at dispatch, finds the queue empty and drops the item.
TEST(EventLoop, DataTakenBeforeDispatchMeansNoCallback) {
    vorn_scenario_run([] {
        Loop l;
        VornMessageQueue* queue = queue_with({});
        Reader reader{&l, "q"};
        vorn_event_loop_subscribe_message_queue(l.loop, queue, VornEventLoopEventIn, on_queue, &reader);
        uint8_t message = 5;
        vorn_message_queue_put(queue, &message, 0); // the item is now waiting
        vorn_message_queue_get(queue, &message, 0);
        l.run_for(3);
        EXPECT_TRUE(l.trace.lines().empty());
        unsubscribe_and_free(l, queue);
    });
}

// `once` starts with count 2 and is ready when subscribed, so it is queued ahead of `edge`, which
// becomes ready at its first release. The callback does not acquire, so both counts stay above
// zero. A level subscription would be called over and over here; `edge` needs another release, and
// `once` is gone after one call.
TEST(EventLoop, EdgeAndOnceSubscriptions) {
    vorn_scenario_run([] {
        Loop l;
        VornSemaphore* edge = vorn_semaphore_alloc(5, 0);
        VornSemaphore* once = vorn_semaphore_alloc(5, 2);
        // The context argument already carries the name, and a capturing lambda does not convert
        // to a function pointer, so the callback reaches the Loop through a static.
        static Loop* current;
        current = &l;
        auto note = [](VornEventLoopObject* object, void* name) {
            current->trace.add(
                std::string(static_cast<const char*>(name)) + " count " +
                std::to_string(vorn_semaphore_get_count(static_cast<VornSemaphore*>(object)))
            );
        };
        vorn_event_loop_subscribe_semaphore(
            l.loop, edge, VornEventLoopEvent(VornEventLoopEventIn | VornEventLoopEventFlagEdge), note, (void*)"edge"
        );
        vorn_event_loop_subscribe_semaphore(
            l.loop, once, VornEventLoopEvent(VornEventLoopEventIn | VornEventLoopEventFlagOnce), note, (void*)"once"
        );
        vorn_semaphore_release(edge);
        vorn_semaphore_release(edge); // the item is queued only once
        l.run_for(2);
        vorn_semaphore_release(once); // no longer subscribed
        vorn_semaphore_release(edge);
        l.run_for(2);
        EXPECT_EQ(l.trace.lines(), (Lines{"0 once count 2", "0 edge count 2", "2 edge count 3"}));
        // Only `edge` is unsubscribed: the loop dropped `once` by itself after its call, and
        // unsubscribing an unknown object crashes.
        vorn_event_loop_unsubscribe(l.loop, edge);
        vorn_semaphore_free(edge);
        vorn_semaphore_free(once);
    });
}

// The callback takes no message, so with the subscription still in place the level would bring it
// back within the two ticks. The single trace line shows that the item was not queued again after
// its removal.
TEST(EventLoop, UnsubscribingInsideItsOwnCallbackIsSafe) {
    vorn_scenario_run([] {
        Loop l;
        VornMessageQueue* queue = queue_with({1, 2});
        static Loop* current;
        current = &l;
        vorn_event_loop_subscribe_message_queue(
            l.loop,
            queue,
            VornEventLoopEventIn,
            [](VornEventLoopObject* object, void*) {
                vorn_event_loop_unsubscribe(current->loop, object);
                current->trace.add("unsubscribed");
            },
            nullptr
        );
        l.run_for(2);
        EXPECT_EQ(l.trace.lines(), (Lines{"0 unsubscribed"}));
        vorn_message_queue_free(queue);
    });
}

// Starting only leaves a request: until the loop runs, the timer is stopped and its interval reads
// 0. The pass that delivers the custom event has already applied the start, so the callback sees
// it running. The stop made there takes effect before tick 100, and the interval outlives it.
TEST(EventLoop, TimerRequestsAreAppliedOnTheNextPass) {
    vorn_scenario_run([] {
        Loop l;
        static VornEventLoopTimer* timer;
        static Loop* current;
        current = &l;
        // The null context is possible only because this timer must not fire; trace_name would
        // dereference it.
        timer = vorn_event_loop_timer_alloc(l.loop, trace_name, VornEventLoopTimerTypeOnce, nullptr);
        vorn_event_loop_timer_start(timer, 100);
        EXPECT_FALSE(vorn_event_loop_timer_is_running(timer));
        EXPECT_EQ(vorn_event_loop_timer_get_interval(timer), 0u);
        vorn_event_loop_set_custom_event_callback(
            l.loop,
            [](uint32_t, void*) {
                current->trace.add(std::string("running ") + (vorn_event_loop_timer_is_running(timer) ? "yes" : "no"));
                vorn_event_loop_timer_stop(timer);
            },
            nullptr
        );
        vorn_event_loop_set_custom_event(l.loop, 1);
        l.run_for(200);
        EXPECT_EQ(vorn_event_loop_timer_get_interval(timer), 100u);
        EXPECT_FALSE(vorn_event_loop_timer_is_running(timer));
        EXPECT_EQ(l.trace.lines(), (Lines{"0 running yes"}));
        vorn_event_loop_timer_free(timer);
    });
}

// `tc` is started first but expires last, so expiry decides before the start order does; between
// the two timers due at tick 10 the start order decides.
TEST(EventLoop, EqualTimersFireInTheOrderStarted) {
    vorn_scenario_run([] {
        Loop l;
        Named a{&l, "a"};
        Named b{&l, "b"};
        Named c{&l, "c"};
        VornEventLoopTimer* ta = vorn_event_loop_timer_alloc(l.loop, trace_name, VornEventLoopTimerTypeOnce, &a);
        VornEventLoopTimer* tb = vorn_event_loop_timer_alloc(l.loop, trace_name, VornEventLoopTimerTypeOnce, &b);
        VornEventLoopTimer* tc = vorn_event_loop_timer_alloc(l.loop, trace_name, VornEventLoopTimerTypeOnce, &c);
        vorn_event_loop_timer_start(tc, 20);
        vorn_event_loop_timer_start(ta, 10);
        vorn_event_loop_timer_start(tb, 10);
        l.run_for(30);
        EXPECT_EQ(l.trace.lines(), (Lines{"10 a", "10 b", "20 c"}));
        for(VornEventLoopTimer* t : {ta, tb, tc}) {
            vorn_event_loop_timer_free(t);
        }
    });
}

// A loop blocked for 250 ticks: a periodic timer skips the missed periods,
// the tick catches up with them, both keep their phase.
TEST(EventLoop, PeriodicTimerAndTickAfterA250TickBlock) {
    struct Case {
        bool tick;
        Lines expected;
    };
    for(const Case& c : {
            // Periods of 100 fall due at 100 and 200 during the block. The timer makes up for them
            // with one call at 250, the tick with two, and both go on at 300 and not at 350
            // because the phase is kept. The stop at 350 comes before the period at 400.
            Case{false, {"250 periodic", "300 periodic"}},
            Case{true, {"250 tick", "250 tick", "300 tick"}},
        }) {
        vorn_scenario_run([&c] {
            Loop l;
            Named periodic{&l, "periodic"};
            Named tick{&l, "tick"};
            VornEventLoopTimer* timer = nullptr;
            if(c.tick) {
                vorn_event_loop_tick_set(l.loop, 100, trace_name, &tick);
            } else {
                timer = vorn_event_loop_timer_alloc(l.loop, trace_name, VornEventLoopTimerTypePeriodic, &periodic);
                vorn_event_loop_timer_start(timer, 100);
            }
            vorn_event_loop_set_custom_event_callback(
                l.loop, [](uint32_t, void*) { kernel_host_busy_wait_ns(250000000); }, nullptr
            );
            vorn_event_loop_set_custom_event(l.loop, 1);
            l.run_for(350);
            EXPECT_EQ(l.trace.lines(), c.expected) << (c.tick ? "tick" : "timer");
            if(timer != nullptr) {
                vorn_event_loop_timer_free(timer);
            }
            vorn_event_loop_tick_set(l.loop, 0, nullptr, nullptr);
        });
    }
}

// The stop takes priority over the waiting list: the queue is still readable after the call, yet
// the first run returns after one line.
TEST(EventLoop, StopFromAnInterruptLeavesWaitingItemsQueued) {
    vorn_scenario_run([] {
        Loop l;
        VornMessageQueue* queue = queue_with({1});
        static Loop* current;
        current = &l;
        // Never drains; asks an interrupt to stop the loop on its first call.
        vorn_event_loop_subscribe_message_queue(
            l.loop,
            queue,
            VornEventLoopEventIn,
            [](VornEventLoopObject*, void*) {
                current->trace.add("called");
                vorn_scenario_irq([] { vorn_event_loop_stop(current->loop); });
            },
            nullptr
        );
        vorn_event_loop_run(l.loop);
        EXPECT_EQ(l.trace.lines(), (Lines{"0 called"}));
        // Still on the waiting list: the next notification of any kind finds
        // it there (and does not queue it twice).
        uint8_t message = 2;
        vorn_message_queue_put(queue, &message, 0);
        vorn_event_loop_run(l.loop);
        EXPECT_EQ(l.trace.lines(), (Lines{"0 called", "0 called"}));
        unsubscribe_and_free(l, queue);
    });
}

// Pending events are merged with a bitwise or: 0x1 from the thread and 0x4 from an interrupt
// arrive as 5. Both are posted before the callback is set, so they are kept without one.
TEST(EventLoop, CustomEventsPostedTogetherArriveInOneCall) {
    vorn_scenario_run([] {
        Loop l;
        static Loop* current;
        current = &l;
        vorn_event_loop_set_custom_event(l.loop, 0x1);
        vorn_scenario_irq([&] { vorn_event_loop_set_custom_event(l.loop, 0x4); });
        vorn_event_loop_set_custom_event_callback(
            l.loop, [](uint32_t events, void*) { current->trace.add("events " + std::to_string(events)); }, nullptr
        );
        l.run_for(2);
        EXPECT_EQ(l.trace.lines(), (Lines{"0 events 5"}));
    });
}

TEST(EventLoop, FreeReportsEventsLeftUnprocessed) {
    vorn_scenario_run([] {
        LogCapture capture;
        capture.attach();
        vorn_log_set_level(VornLogLevelDebug);
        {
            // The inner scope frees the loop while the capture is still attached. The loop has not
            // run, so the posted event is still pending.
            Loop l;
            vorn_event_loop_set_custom_event(l.loop, 0x2);
        }
        EXPECT_NE(capture.text().find("Some events were not processed: 0x10"), std::string::npos) << capture.text();
        capture.detach();
    });
}

// EXPECT_EXIT runs each case in a child process, so a crash ends only that child, and the loops
// and semaphores left behind need no cleanup.
TEST(EventLoopDeath, MisuseCrashes) {
    struct Case {
        const char* name;
        std::function<void()> misuse;
    };
    const Case cases[] = {
        {"subscribing twice",
         [] {
             VornEventLoop* loop = vorn_event_loop_alloc();
             VornSemaphore* s = vorn_semaphore_alloc(1, 0);
             auto cb = [](VornEventLoopObject*, void*) {};
             vorn_event_loop_subscribe_semaphore(loop, s, VornEventLoopEventIn, cb, nullptr);
             vorn_event_loop_subscribe_semaphore(loop, s, VornEventLoopEventIn, cb, nullptr);
         }},
        {"unsubscribing an unknown object",
         [] {
             VornEventLoop* loop = vorn_event_loop_alloc();
             int object = 0;
             vorn_event_loop_unsubscribe(loop, &object);
         }},
        {"a request after a free",
         [] {
             VornEventLoop* loop = vorn_event_loop_alloc();
             VornEventLoopTimer* t = vorn_event_loop_timer_alloc(
                 loop, [](void*) {}, VornEventLoopTimerTypeOnce, nullptr
             );
             vorn_event_loop_timer_free(t);
             // The loop does not run between the free and this start, so the crash cannot depend
             // on a pass of the loop.
             vorn_event_loop_timer_start(t, 1);
         }},
        {"freeing with a live subscription",
         [] {
             VornEventLoop* loop = vorn_event_loop_alloc();
             VornSemaphore* s = vorn_semaphore_alloc(1, 0);
             vorn_event_loop_subscribe_semaphore(
                 loop, s, VornEventLoopEventIn, [](VornEventLoopObject*, void*) {}, nullptr
             );
             vorn_event_loop_free(loop);
         }},
        {"configuring from another thread",
         [] {
             static VornEventLoop* loop;
             loop = vorn_event_loop_alloc();
             ScenarioThread other("Other", [] {
                 vorn_event_loop_tick_set(
                     loop, 10, [](void*) {}, nullptr
                 );
                 return 0;
             });
             other.start();
         }},
    };
    for(const Case& c : cases) {
        EXPECT_EXIT(
            {
                vorn_scenario_run([&] {
                    // The expected text is matched against the child's stderr, so the output has
                    // to be let through before the misuse.
                    log_to_stderr_visible();
                    c.misuse();
                });
            },
            testing::ExitedWithCode(2),
            "vorn_check failed"
        ) << c.name;
    }
}
