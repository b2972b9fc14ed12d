// Scheduling on the host port: preemption, round robin, delays, suspension,
// critical sections and the virtual clock's repeatability.
#include <gtest/gtest.h>

#include "kernel_scenario.h"

using Trace = std::vector<std::string>;

// "high" is created second but runs first by priority and blocks on the empty semaphore. The give
// then switches to it inside the call, so "taken" comes before "after give".
TEST(KernelScheduling, HigherPriorityTaskMadeReadyPreemptsAtOnce) {
    KernelScenario s;
    KernelSemaphore semaphore;
    kernel_semaphore_create_static(&semaphore, 1, 0);
    s.task("low", 2, [&] {
        s.log("give");
        kernel_semaphore_give(&semaphore);
        s.log("after give");
    });
    s.task("high", 5, [&] {
        s.log("wait");
        EXPECT_TRUE(kernel_semaphore_take(&semaphore, KERNEL_WAIT_FOREVER));
        s.log("taken");
    });
    s.run();
    EXPECT_EQ(s.trace, (Trace{"0 high: wait", "0 low: give", "0 high: taken", "0 low: after give"}));
}

// Equal priority does not matter here, since both tasks sleep nearly all the time. The second
// delay of "b" counts from its wake at tick 7 and so ends at 8.
TEST(KernelScheduling, DelaysWakeExactlyOnTheirTick) {
    KernelScenario s;
    s.task("a", 3, [&] {
        kernel_task_delay(30000);
        s.log("woke");
    });
    s.task("b", 3, [&] {
        kernel_task_delay(7);
        s.log("woke");
        kernel_task_delay(1);
        s.log("woke");
    });
    s.run();
    EXPECT_EQ(s.trace, (Trace{"7 b: woke", "8 b: woke", "30000 a: woke"}));
}

TEST(KernelScheduling, EqualPrioritiesShareTheProcessorTickByTick) {
    KernelScenario s;
    for(const char* name : {"a", "b"}) {
        s.task(name, 3, [&] {
            for(int i = 0; i < 3; i++) {
                s.log("slice");
                // One million nanoseconds is exactly one tick, so each slice ends on a tick
                // boundary, where the other task gets its turn. A shorter wait would put several
                // lines of one task in the same tick.
                kernel_host_busy_wait_ns(1000000);
            }
        });
    }
    s.run();
    EXPECT_EQ(s.trace, (Trace{"0 a: slice", "1 b: slice", "2 a: slice", "3 b: slice", "4 a: slice", "5 b: slice"}));
}

// "low" is ready from the start, yet the yield does not reach it. It runs once both priority 3
// tasks have finished and suspended themselves.
TEST(KernelScheduling, YieldPassesToEqualPriorityOnly) {
    KernelScenario s;
    s.task("a", 3, [&] {
        s.log("before yield");
        kernel_task_yield();
        s.log("after yield");
    });
    s.task("b", 3, [&] { s.log("runs"); });
    s.task("low", 1, [&] { s.log("runs last"); });
    s.run();
    EXPECT_EQ(s.trace, (Trace{"0 a: before yield", "0 b: runs", "0 a: after yield", "0 low: runs last"}));
}

TEST(KernelScheduling, SuspendResumeDeleteAndPriorityChange) {
    KernelScenario s;
    // "ctl" is created before these handles are filled in. It captures them by reference and reads
    // them once the run has started, so they are set by then.
    KernelTask* worker = nullptr;
    KernelTask* victim = nullptr;
    s.task("ctl", 4, [&] {
        kernel_task_delay(1);
        s.log("suspend worker");
        kernel_task_suspend(worker);
        kernel_task_delay(5);
        EXPECT_EQ(kernel_task_get_state(worker), KernelTaskStateSuspended);
        s.log("resume worker");
        kernel_task_resume(worker);
        kernel_task_delete(victim);
        EXPECT_EQ(kernel_task_get_state(victim), KernelTaskStateDeleted);
        s.log("raise worker");
        // At 6 the worker outranks "ctl", which has priority 4, and preempts it inside this call.
        // Its two remaining steps take ticks 6 and 7, so "after raise" is logged at 8. The resume
        // above caused no switch, because the worker was still at 3.
        kernel_task_set_priority(worker, 6);
        s.log("after raise");
    });
    worker = s.task("worker", 3, [&] {
        for(int i = 0; i < 3; i++) {
            s.log("step");
            kernel_host_busy_wait_ns(1000000);
        }
    });
    KernelSemaphore never;
    kernel_semaphore_create_static(&never, 1, 0);
    victim = s.task("victim", 2, [&] {
        kernel_semaphore_take(&never, KERNEL_WAIT_FOREVER);
        // Reached if the take returns, which it must not do: nobody gives this semaphore and the
        // task is deleted while waiting.
        ADD_FAILURE() << "a deleted task ran";
    });
    s.run();
    // The victim never finished, so the run ends by deadlock once all others are done.
    EXPECT_EQ(
        s.trace,
        (Trace{
            "0 worker: step",
            "1 ctl: suspend worker",
            "6 ctl: resume worker",
            "6 ctl: raise worker",
            "6 worker: step",
            "7 worker: step",
            "8 ctl: after raise"})
    );
}

// While the scheduler is suspended the give readies "high" without switching to it, and the tick
// count stays at 0 through 3 ms of work. The resume catches up the 3 held ticks and lets "high"
// run before it returns, so both later lines carry tick 3.
TEST(KernelScheduling, SchedulerSuspensionHoldsSwitchesAndTicks) {
    KernelScenario s;
    KernelSemaphore semaphore;
    kernel_semaphore_create_static(&semaphore, 1, 0);
    s.task("high", 5, [&] {
        kernel_semaphore_take(&semaphore, KERNEL_WAIT_FOREVER);
        s.log("runs");
    });
    s.task("low", 2, [&] {
        kernel_scheduler_suspend();
        kernel_semaphore_give(&semaphore);
        kernel_host_busy_wait_ns(3000000);
        s.log("still running, ticks held");
        EXPECT_TRUE(kernel_scheduler_resume());
        s.log("resumed");
    });
    s.run();
    EXPECT_EQ(s.trace, (Trace{"0 low: still running, ticks held", "3 high: runs", "3 low: resumed"}));
}

// The interrupt is raised two levels deep and stays pending through the inner exit, which leaves
// interrupts masked. The outermost exit runs the handler before it returns, so "outer exit" is
// logged last.
TEST(KernelScheduling, InterruptsWaitForTheOutermostCriticalSection) {
    KernelScenario s;
    s.task("t", 3, [&] {
        kernel_critical_enter();
        kernel_critical_enter();
        s.interrupt([&] {
            s.log("handler");
            // The saved mask state must go back to the matching exit call, which restores it.
            uint32_t saved = kernel_critical_enter_from_isr();
            EXPECT_TRUE(kernel_in_isr());
            kernel_critical_exit_from_isr(saved);
            s.log("handler done");
        });
        kernel_critical_exit();
        s.log("inner exit");
        EXPECT_TRUE(kernel_interrupts_masked());
        kernel_critical_exit();
        EXPECT_FALSE(kernel_interrupts_masked());
        s.log("outer exit");
    });
    s.run();
    EXPECT_EQ(s.trace, (Trace{"0 t: inner exit", "0 isr: handler", "0 isr: handler done", "0 t: outer exit"}));
}

// An event due at 2.5 ms falls between ticks 2 and 3 and is logged under tick 2. The second take
// starts in that same tick and times out 10 ticks later, at 12.
TEST(KernelScheduling, DeviceEventsAndTicksInterleaveInTimeOrder) {
    KernelScenario s;
    KernelSemaphore semaphore;
    kernel_semaphore_create_static(&semaphore, 5, 0);
    s.task("t", 3, [&] {
        s.interrupt(
            [&] {
                s.log("event at 2.5 ms");
                bool woken = false;
                kernel_semaphore_give_from_isr(&semaphore, &woken);
                kernel_yield_from_isr(woken);
            },
            2500000
        );
        EXPECT_TRUE(kernel_semaphore_take(&semaphore, 10));
        s.log("taken");
        EXPECT_FALSE(kernel_semaphore_take(&semaphore, 10));
        s.log("timed out");
    });
    s.run();
    EXPECT_EQ(s.trace, (Trace{"2 isr: event at 2.5 ms", "2 t: taken", "12 t: timed out"}));
}

// The body does not return, so running_ stays at 1 and the normal stop is not requested. The run
// ends because the host finds nothing left that could wake the task.
TEST(KernelScheduling, EverythingBlockedForEverEndsTheRun) {
    KernelScenario s;
    KernelSemaphore semaphore;
    kernel_semaphore_create_static(&semaphore, 1, 0);
    s.task("t", 3, [&] { kernel_semaphore_take(&semaphore, KERNEL_WAIT_FOREVER); });
    s.run();
    EXPECT_TRUE(s.deadlocked);
}

namespace {
// A mixed scenario with queues, timers and interrupts, for the repeatability check.
std::vector<std::string> busy_scenario() {
    KernelScenario s;
    KernelQueue queue;
    uint8_t storage[4 * sizeof(int)];
    kernel_queue_create_static(&queue, 4, sizeof(int), storage);
    KernelTimer timer;
    static KernelScenario* current;
    // Set again on each call, because the scenario of the previous call has been destroyed and the
    // timer callback would otherwise log into it.
    current = &s;
    kernel_timer_create_static(&timer, "t", 3, true, nullptr, [](KernelTimer*) { current->log("timer"); });
    s.task("producer", 4, [&] {
        kernel_timer_start(&timer, 0);
        for(int i = 0; i < 8; i++) {
            kernel_queue_send(&queue, &i, KERNEL_WAIT_FOREVER);
            // The time in nanoseconds makes the comparison finer than a tick, so a shift within
            // one tick also shows up as a difference.
            s.log("sent " + std::to_string(i) + " at " + std::to_string(kernel_host_time_ns()));
            // The producer outranks the consumer and holds the processor here, so the queue of 4
            // fills first: sends go out at 0, 0.7, 1.4 and 2.1 ms, and the fifth, at 2.8 ms, has
            // to wait.
            kernel_host_busy_wait_ns(700000);
        }
    });
    s.task("consumer", 3, [&] {
        for(int i = 0; i < 8; i++) {
            int value = -1;
            kernel_queue_receive(&queue, &value, KERNEL_WAIT_FOREVER);
            s.log("got " + std::to_string(value));
            kernel_task_delay(1);
        }
        kernel_timer_stop(&timer, 0);
    });
    s.run();
    return s.trace;
}
} // namespace

TEST(KernelScheduling, TheSameScenarioGivesTheSameTrace) {
    std::vector<std::string> first = busy_scenario();
    // Eight "sent", eight "got" and three "timer" lines make 19. The count also keeps two empty
    // traces from passing as equal.
    EXPECT_EQ(first.size(), 19u);
    EXPECT_EQ(busy_scenario(), first);
}

// The stop comes from inside a handler, so neither the handler's nor the task's code after it
// runs. Once run() returns, the host must have dropped its interrupt state: no handler in progress
// and an active interrupt number of 0.
TEST(KernelScheduling, AStopFromAnInterruptReturnsToStartUpContext) {
    KernelScenario s;
    s.task("t", 3, [&] {
        s.interrupt([] { kernel_host_stop(); });
        ADD_FAILURE() << "the stop did not end the task";
    });
    s.run();
    EXPECT_FALSE(kernel_in_isr());
    EXPECT_EQ(kernel_host_active_irq(), 0);
}
