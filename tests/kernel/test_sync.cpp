// Queues, semaphores and mutexes: wake order, timeouts, priority
// inheritance and the interrupt variants.
#include <gtest/gtest.h>

#include "kernel_scenario.h"

using Trace = std::vector<std::string>;

// "low" takes the mutex at tick 0 and works for four ticks. "high" blocks on it at tick 1, which
// lifts "low" from 2 to 5, so "mid" at 3 stays ready but waiting from tick 2 until "high" has
// finished.
TEST(KernelMutex, HolderRunsAtTheWaitersPriorityUntilItGivesBack) {
    KernelScenario s;
    KernelMutex mutex;
    kernel_mutex_create_static(&mutex, false);
    s.task("low", 2, [&] {
        EXPECT_TRUE(kernel_mutex_take(&mutex, 0));
        s.log("took");
        // 4000000 ns spans four ticks, so the waits of "high" (one tick) and "mid" (two ticks)
        // both end while the mutex is held.
        kernel_host_busy_wait_ns(4000000);
        s.log("priority " + std::to_string(kernel_task_get_priority(nullptr)));
        EXPECT_TRUE(kernel_mutex_give(&mutex));
        // This line is logged last in the trace: the give hands the mutex to "high", which
        // preempts at once, and "mid" also outranks "low" now that it is back at 2.
        s.log("gave, priority " + std::to_string(kernel_task_get_priority(nullptr)));
    });
    s.task("mid", 3, [&] {
        kernel_task_delay(2);
        s.log("runs");
    });
    s.task("high", 5, [&] {
        kernel_task_delay(1);
        s.log("wants");
        EXPECT_TRUE(kernel_mutex_take(&mutex, KERNEL_WAIT_FOREVER));
        s.log("got");
        kernel_mutex_give(&mutex);
    });
    s.run();
    // Without inheritance "mid" would run at tick 2, inside low's critical work.
    EXPECT_EQ(
        s.trace,
        (Trace{
            "0 low: took",
            "1 high: wants",
            "4 low: priority 5",
            "4 high: got",
            "4 mid: runs",
            "4 low: gave, priority 2"})
    );
}

// The boost must last only as long as someone is waiting. "high" waits from tick 1 to tick 3, and
// "low" reads its own priority once inside that window, at tick 2, and once after it, at tick 5,
// still holding the mutex.
TEST(KernelMutex, InheritedPriorityDropsWhenTheWaiterGivesUp) {
    KernelScenario s;
    KernelMutex mutex;
    kernel_mutex_create_static(&mutex, false);
    s.task("low", 2, [&] {
        kernel_mutex_take(&mutex, 0);
        kernel_host_busy_wait_ns(2000000);
        s.log("priority " + std::to_string(kernel_task_get_priority(nullptr)));
        kernel_host_busy_wait_ns(3000000);
        s.log("priority " + std::to_string(kernel_task_get_priority(nullptr)));
        kernel_mutex_give(&mutex);
    });
    s.task("high", 5, [&] {
        kernel_task_delay(1);
        // Blocks at tick 1 with a limit of two ticks, so it fails at tick 3. "low" does not give
        // the mutex back before tick 5.
        EXPECT_FALSE(kernel_mutex_take(&mutex, 2));
        s.log("gave up");
    });
    s.run();
    EXPECT_EQ(s.trace, (Trace{"2 low: priority 5", "3 high: gave up", "5 low: priority 2"}));
}

// A recursive mutex needs as many gives as takes before its holder is cleared, and one give more
// is refused. A normal mutex turns its own holder away, at once with a zero timeout and after the
// full wait otherwise.
TEST(KernelMutex, RecursiveCountsNormalRefusesTheHolder) {
    KernelScenario s;
    KernelMutex recursive;
    KernelMutex normal;
    kernel_mutex_create_static(&recursive, true);
    kernel_mutex_create_static(&normal, false);
    s.task("t", 3, [&] {
        EXPECT_TRUE(kernel_mutex_take(&recursive, 0));
        EXPECT_TRUE(kernel_mutex_take(&recursive, 0));
        EXPECT_TRUE(kernel_mutex_give(&recursive));
        // One of the two takes is still outstanding here, so the task remains the holder.
        EXPECT_EQ(kernel_mutex_get_holder(&recursive), kernel_task_get_current());
        EXPECT_TRUE(kernel_mutex_give(&recursive));
        EXPECT_EQ(kernel_mutex_get_holder(&recursive), nullptr);
        EXPECT_FALSE(kernel_mutex_give(&recursive));

        EXPECT_TRUE(kernel_mutex_take(&normal, 0));
        EXPECT_FALSE(kernel_mutex_take(&normal, 0));
        // The task waits on a mutex it holds itself, so nothing can end the wait early and the
        // trace shows tick 5. This wait is also what lets the lower-priority "other" run.
        EXPECT_FALSE(kernel_mutex_take(&normal, 5));
        s.log("second take timed out");
        EXPECT_TRUE(kernel_mutex_give(&normal));
    });
    // Runs while "t" sleeps in its five-tick take and still holds the mutex, so this give comes
    // from a task that is not the holder and must fail.
    s.task("other", 2, [&] { EXPECT_FALSE(kernel_mutex_give(&normal)); });
    s.run();
    EXPECT_EQ(s.trace, (Trace{"5 t: second take timed out"}));
}

// The scenario is never run, so these calls come from plain start-up code with no task active. The
// mutex is free, so even a take with an endless timeout returns, and a non-null holder is still
// recorded.
TEST(KernelMutex, BeforeTheSchedulerStartUpCodeHoldsIt) {
    KernelScenario s;
    KernelMutex mutex;
    kernel_mutex_create_static(&mutex, true);
    EXPECT_TRUE(kernel_mutex_take(&mutex, KERNEL_WAIT_FOREVER));
    EXPECT_NE(kernel_mutex_get_holder(&mutex), nullptr);
    EXPECT_TRUE(kernel_mutex_give(&mutex));
    EXPECT_EQ(kernel_mutex_get_holder(&mutex), nullptr);
}

// Waiters are served by priority, then in arrival order.
TEST(KernelWaiters, HighestPriorityFirstThenFirstComeFirstServed) {
    // The waiters queue up at ticks 1 to 4 as a2, b4, c2, d4, where the digit is the priority.
    // Four items sent from tick 10 on must reach b4, d4, a2, c2: both fours before both twos, and
    // the earlier arrival first within a pair.
    KernelScenario s;
    KernelQueue queue;
    uint8_t storage[8];
    kernel_queue_create_static(&queue, 8, 1, storage);
    struct Waiter {
        const char* name;
        uint32_t priority;
        KernelTick start;
    };
    for(const Waiter& w : {Waiter{"a2", 2, 1}, Waiter{"b4", 4, 2}, Waiter{"c2", 2, 3}, Waiter{"d4", 4, 4}}) {
        // w is captured by value because the loop's temporary list is gone by the time s.run()
        // starts the task.
        s.task(w.name, w.priority, [&s, &queue, w] {
            kernel_task_delay(w.start);
            uint8_t item = 0;
            kernel_queue_receive(&queue, &item, KERNEL_WAIT_FOREVER);
            s.log("got " + std::to_string(item));
        });
    }
    // The sender outranks the waiters, so a woken one runs only when the sender sleeps. The
    // one-tick delay after a send therefore puts each receipt in a tick of its own.
    s.task("sender", 6, [&] {
        kernel_task_delay(10);
        for(uint8_t i = 0; i < 4; i++) {
            kernel_queue_send(&queue, &i, 0);
            kernel_task_delay(1);
        }
    });
    s.run();
    EXPECT_EQ(s.trace, (Trace{"10 b4: got 0", "11 d4: got 1", "12 a2: got 2", "13 c2: got 3"}));
}

TEST(KernelQueue, FifoFullEmptyAndExactTimeouts) {
    KernelScenario s;
    KernelQueue queue;
    uint8_t storage[2 * sizeof(uint32_t)];
    kernel_queue_create_static(&queue, 2, sizeof(uint32_t), storage);
    s.task("t", 3, [&] {
        uint32_t in[] = {11, 22, 33};
        EXPECT_TRUE(kernel_queue_send(&queue, &in[0], 0));
        EXPECT_TRUE(kernel_queue_send(&queue, &in[1], 0));
        EXPECT_EQ(kernel_queue_spaces_available(&queue), 0u);
        EXPECT_FALSE(kernel_queue_send(&queue, &in[2], 0));
        // No other task empties the queue, so the send uses up its whole timeout and ends at tick
        // 10.
        EXPECT_FALSE(kernel_queue_send(&queue, &in[2], 10));
        s.log("send timed out");
        uint32_t out = 0;
        // Peek leaves the item in place: the receive that follows returns 11 again.
        EXPECT_TRUE(kernel_queue_peek(&queue, &out, 0));
        EXPECT_EQ(out, 11u);
        EXPECT_TRUE(kernel_queue_receive(&queue, &out, 0));
        EXPECT_EQ(out, 11u);
        EXPECT_TRUE(kernel_queue_receive(&queue, &out, 0));
        EXPECT_EQ(out, 22u);
        EXPECT_EQ(kernel_queue_messages_waiting(&queue), 0u);
        // Starts at tick 10, when the send timed out, and waits 25 ticks on an empty queue, hence
        // tick 35 in the trace.
        EXPECT_FALSE(kernel_queue_receive(&queue, &out, 25));
        s.log("receive timed out");
    });
    s.run();
    EXPECT_EQ(s.trace, (Trace{"10 t: send timed out", "35 t: receive timed out"}));
}

TEST(KernelQueue, InterruptSendWakesTheReceiverWhenTheHandlerEnds) {
    KernelScenario s;
    KernelQueue queue;
    uint8_t storage[2];
    kernel_queue_create_static(&queue, 2, 1, storage);
    s.task("receiver", 5, [&] {
        uint8_t item = 0;
        EXPECT_TRUE(kernel_queue_receive(&queue, &item, KERNEL_WAIT_FOREVER));
        s.log("got " + std::to_string(item));
    });
    s.task("busy", 2, [&] {
        // "receiver" has the higher priority and is already blocked on the empty queue when "busy"
        // raises the interrupt.
        s.interrupt([&] {
            uint8_t items[] = {1, 2, 3};
            bool woken = false;
            EXPECT_TRUE(kernel_queue_send_from_isr(&queue, &items[0], &woken));
            EXPECT_TRUE(woken);
            EXPECT_TRUE(kernel_queue_send_from_isr(&queue, &items[1], &woken));
            // Sending woke the receiver, but it cannot run before the handler ends. Items 1 and 2
            // therefore still fill both slots and the third is refused.
            EXPECT_FALSE(kernel_queue_send_from_isr(&queue, &items[2], &woken));
            s.log("sent");
            kernel_yield_from_isr(woken);
        });
        // 1.5 ms ends inside tick 1, which is the tick logged with "done".
        kernel_host_busy_wait_ns(1500000);
        s.log("done");
    });
    s.run();
    EXPECT_EQ(s.trace, (Trace{"0 isr: sent", "0 receiver: got 1", "1 busy: done"}));
}

TEST(KernelSemaphore, CountsToItsMaximum) {
    KernelScenario s;
    KernelSemaphore semaphore;
    // The second argument is the maximum and the third the starting count. A maximum of 0 and a
    // start of 3 above a maximum of 2 are both refused with a null result.
    EXPECT_EQ(kernel_semaphore_create_static(&semaphore, 0, 0), nullptr);
    EXPECT_EQ(kernel_semaphore_create_static(&semaphore, 2, 3), nullptr);
    ASSERT_EQ(kernel_semaphore_create_static(&semaphore, 3, 1), &semaphore);
    s.task("t", 3, [&] {
        EXPECT_TRUE(kernel_semaphore_give(&semaphore));
        EXPECT_TRUE(kernel_semaphore_give(&semaphore));
        // The count started at 1 and two gives brought it to the maximum of 3, so a further give
        // fails and leaves it there.
        EXPECT_FALSE(kernel_semaphore_give(&semaphore));
        EXPECT_EQ(kernel_semaphore_get_count(&semaphore), 3u);
        for(int i = 0; i < 3; i++) {
            EXPECT_TRUE(kernel_semaphore_take(&semaphore, 0));
        }
        EXPECT_FALSE(kernel_semaphore_take(&semaphore, 0));
        s.interrupt([&] {
            bool woken = false;
            // The three takes above left the count at 0. The interrupt variant fails on that, then
            // succeeds once the handler has given one back.
            EXPECT_FALSE(kernel_semaphore_take_from_isr(&semaphore, &woken));
            EXPECT_TRUE(kernel_semaphore_give_from_isr(&semaphore, &woken));
            EXPECT_TRUE(kernel_semaphore_take_from_isr(&semaphore, &woken));
            s.log("isr done");
        });
        kernel_task_delay(1);
    });
    s.run();
    EXPECT_EQ(s.trace, (Trace{"0 isr: isr done"}));
}
