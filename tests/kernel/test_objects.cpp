// Event groups, stream buffers, task notifications and software timers.
#include <gtest/gtest.h>

#include "kernel_scenario.h"

using Trace = std::vector<std::string>;

namespace {
// The longest result, "0xffffffff", takes 11 bytes with its terminator, so the 16-byte buffer
// cannot cut it short.
std::string hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof(text), "0x%x", value);
    return text;
}
} // namespace

// The waiters outrank the setter, so each one that wakes logs before the setter's call returns. At
// tick 2 the group holds 0x1 | 0x2 | 0x8 = 0xb; all12 is given that value, and its clear-on-exit
// then removes 0x3, which leaves the 0x8 the setter reads back. Bit 0x4 is not set at any point,
// so all4 times out at tick 20 with 0x0.
TEST(KernelEventGroup, OneSetReleasesEveryWaiterWhoseConditionHolds) {
    KernelScenario s;
    KernelEventGroup group;
    kernel_event_group_create_static(&group);
    struct Waiter {
        const char* name;
        uint32_t bits;
        bool clear;
        bool all;
    };
    for(const Waiter& w : {
            Waiter{"any12", 0x3, false, false},
            Waiter{"all12", 0x3, true, true},
            Waiter{"all4", 0x4, true, true},
        }) {
        // The waiter is captured by value because the loop's temporary list is gone before s.run()
        // starts the bodies; s and group outlive the run and can be captured by reference.
        s.task(w.name, 4, [&s, &group, w] {
            uint32_t bits = kernel_event_group_wait_bits(&group, w.bits, w.clear, w.all, 20);
            s.log(hex(bits));
        });
    }
    s.task("setter", 2, [&] {
        kernel_task_delay(1);
        s.log("set 0x1 -> " + hex(kernel_event_group_set_bits(&group, 0x1)));
        kernel_task_delay(1);
        // all12 clears 0x3 on exit, so the setter sees only what is left.
        s.log("set 0x2 -> " + hex(kernel_event_group_set_bits(&group, 0x2 | 0x8)));
        s.log("clear 0x8 was " + hex(kernel_event_group_clear_bits(&group, 0x8)));
    });
    s.run();
    EXPECT_EQ(
        s.trace,
        (Trace{
            "1 any12: 0x1",
            "1 setter: set 0x1 -> 0x1",
            "2 all12: 0xb",
            "2 setter: set 0x2 -> 0x8",
            "2 setter: clear 0x8 was 0x8",
            "20 all4: 0x0"})
    );
}

TEST(KernelEventGroup, WaitsWithoutTimeAndTopBitsAreReserved) {
    KernelScenario s;
    KernelEventGroup group;
    kernel_event_group_create_static(&group);
    s.task("t", 3, [&] {
        // The top eight bits are dropped from the request, so 0xFF000001 leaves just 0x1 in the
        // group.
        EXPECT_EQ(kernel_event_group_set_bits(&group, 0xFF000001u), 0x1u);
        // With 0x2 missing the wait for all bits fails. It returns the current value and, despite
        // the clear flag, removes nothing, as the next line checks.
        EXPECT_EQ(kernel_event_group_wait_bits(&group, 0x3, true, true, 0), 0x1u);
        EXPECT_EQ(kernel_event_group_get_bits(&group), 0x1u);
        EXPECT_EQ(kernel_event_group_wait_bits(&group, 0x3, false, false, 0), 0x1u);
        // This condition does hold, so the return value is the one from before the clear and the
        // group is empty afterwards.
        EXPECT_EQ(kernel_event_group_wait_bits(&group, 0x1, true, false, 0), 0x1u);
        EXPECT_EQ(kernel_event_group_get_bits(&group), 0x0u);
    });
    s.run();
}

// The handler queues the set for the timer task, which has to run before "busy" continues for this
// trace to come out. The waiter then wakes with 0x4 and clears it on exit, so "busy" already reads
// 0x0 after the interrupt.
TEST(KernelEventGroup, SetFromAnInterruptIsDoneByTheTimerTask) {
    KernelScenario s;
    KernelEventGroup group;
    kernel_event_group_create_static(&group);
    s.task("waiter", 5, [&] {
        s.log("woke with " + hex(kernel_event_group_wait_bits(&group, 0x4, true, false, KERNEL_WAIT_FOREVER)));
    });
    s.task("busy", 2, [&] {
        s.interrupt([&] {
            bool woken = false;
            EXPECT_TRUE(kernel_event_group_set_bits_from_isr(&group, 0x4, &woken));
            // The bits are not set yet: the timer task does it after the handler.
            s.log("deferred, bits " + hex(kernel_event_group_get_bits(&group)));
            kernel_yield_from_isr(woken);
        });
        s.log("after interrupt, bits " + hex(kernel_event_group_get_bits(&group)));
        // This checks that the deferred clear is accepted; its effect is not observed, because the
        // bit is already clear.
        s.interrupt([&] { EXPECT_TRUE(kernel_event_group_clear_bits_from_isr(&group, 0x4)); });
    });
    s.run();
    EXPECT_EQ(
        s.trace, (Trace{"0 isr: deferred, bits 0x0", "0 waiter: woke with 0x4", "0 busy: after interrupt, bits 0x0"})
    );
}

TEST(KernelStreamBuffer, ReaderWakesAtTheTriggerLevel) {
    KernelScenario s;
    KernelStreamBuffer buffer;
    // The array is one byte longer than the capacity of 8 passed to the create call. Change the
    // two together.
    uint8_t storage[9];
    ASSERT_EQ(kernel_stream_buffer_create_static(&buffer, 8, 4, storage), &buffer);
    s.task("reader", 5, [&] {
        uint8_t data[8] = {};
        // The trigger level is 4, so the three bytes sent at tick 1 leave the reader asleep and
        // the fourth, at tick 2, wakes it with all four.
        size_t n = kernel_stream_buffer_receive(&buffer, data, sizeof(data), KERNEL_WAIT_FOREVER);
        s.log("read " + std::to_string(n) + " first " + std::to_string(data[0]));
        // The single byte sent at tick 2 is below the trigger level, so this wait runs its full 5
        // ticks to tick 7. A timeout still hands over what has arrived, here 1 byte.
        n = kernel_stream_buffer_receive(&buffer, data, sizeof(data), 5);
        s.log("read " + std::to_string(n) + " after timeout");
        n = kernel_stream_buffer_receive(&buffer, data, 2, 0);
        s.log("read " + std::to_string(n) + " at once");
    });
    s.task("writer", 3, [&] {
        const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        kernel_task_delay(1);
        s.log("sent " + std::to_string(kernel_stream_buffer_send(&buffer, bytes, 3, 0)));
        kernel_task_delay(1);
        s.log("sent " + std::to_string(kernel_stream_buffer_send(&buffer, bytes + 3, 1, 0)));
        s.log("sent " + std::to_string(kernel_stream_buffer_send(&buffer, bytes, 1, 0)));
        kernel_task_delay(10);
        // Room for 8: the ninth byte waits for space, then only what fits is written.
        s.log("sent " + std::to_string(kernel_stream_buffer_send(&buffer, bytes, 9, 3)));
        EXPECT_EQ(kernel_stream_buffer_bytes_available(&buffer), 8u);
        EXPECT_TRUE(kernel_stream_buffer_reset(&buffer));
        EXPECT_EQ(kernel_stream_buffer_bytes_available(&buffer), 0u);
    });
    s.run();
    EXPECT_EQ(
        s.trace,
        (Trace{
            "1 writer: sent 3",
            "2 reader: read 4 first 1",
            "2 writer: sent 1",
            "2 writer: sent 1",
            "7 reader: read 1 after timeout",
            "7 reader: read 0 at once",
            "15 writer: sent 8"})
    );
}

// The handler offers 6 bytes to a buffer that holds 4, so the send is cut to 4 instead of waiting.
// One byte meets the trigger level of 1, and the yield lets the reader run as soon as the handler
// ends.
TEST(KernelStreamBuffer, InterruptWriterThreadReader) {
    KernelScenario s;
    KernelStreamBuffer buffer;
    uint8_t storage[5];
    kernel_stream_buffer_create_static(&buffer, 4, 1, storage);
    s.task("reader", 5, [&] {
        uint8_t data[4] = {};
        size_t n = kernel_stream_buffer_receive(&buffer, data, sizeof(data), KERNEL_WAIT_FOREVER);
        s.log("read " + std::to_string(n));
    });
    s.task("busy", 2, [&] {
        s.interrupt(
            [&] {
                const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
                bool woken = false;
                s.log("isr wrote " + std::to_string(kernel_stream_buffer_send_from_isr(&buffer, bytes, 6, &woken)));
                kernel_yield_from_isr(woken);
            },
            500000
        );
        // The event is due at 0.5 ms, halfway through this 1 ms wait, so it interrupts a running
        // task and is still logged under tick 0.
        kernel_host_busy_wait_ns(1000000);
    });
    s.run();
    EXPECT_EQ(s.trace, (Trace{"0 isr: isr wrote 4", "0 reader: read 4"}));
}

// Follows slot 1 through set-bits and increment, then slot 2 through a timeout and two sends from
// one interrupt. The waiter outranks the notifier, so it has taken each task-level notification
// before the notifier goes on.
TEST(KernelNotify, ActionsAndWaits) {
    KernelScenario s;
    KernelTask* waiter = nullptr;
    // The notifier reads this handle by reference, and it is filled in before the run starts.
    waiter = s.task("waiter", 5, [&] {
        uint32_t value = 0;
        EXPECT_FALSE(kernel_task_notify_wait(1, 0, 0, &value, 0));
        // Bit 0x1 is cleared on exit, after the value has been copied out: the log shows 0x5 while
        // 0x4 stays in the slot. The later increment therefore reports 0x4 as previous and brings
        // the value back to 0x5.
        EXPECT_TRUE(kernel_task_notify_wait(1, 0, 0x1, &value, KERNEL_WAIT_FOREVER));
        s.log("value " + hex(value));
        EXPECT_TRUE(kernel_task_notify_wait(1, 0, 0, &value, KERNEL_WAIT_FOREVER));
        s.log("value " + hex(value));
        // The wait starts at tick 2 and lasts 4 ticks, hence the timeout logged at tick 6.
        EXPECT_FALSE(kernel_task_notify_wait(2, 0, 0, &value, 4));
        s.log("slot 2 timed out");
        EXPECT_TRUE(kernel_task_notify_wait(2, 0xFFFFFFFF, 0, &value, KERNEL_WAIT_FOREVER));
        s.log("value " + hex(value));
    });
    s.task("notifier", 3, [&] {
        uint32_t previous = 0;
        kernel_task_delay(1);
        EXPECT_TRUE(kernel_task_notify(waiter, 1, 0x5, KernelNotifyActionSetBits, &previous));
        EXPECT_EQ(previous, 0u);
        kernel_task_delay(1);
        EXPECT_TRUE(kernel_task_notify(waiter, 1, 0, KernelNotifyActionIncrement, &previous));
        EXPECT_EQ(previous, 0x4u);
        kernel_task_delay(10);
        s.interrupt([&] {
            bool woken = false;
            EXPECT_TRUE(
                kernel_task_notify_from_isr(waiter, 2, 0x30, KernelNotifyActionSetValueOverwrite, nullptr, &woken)
            );
            // The waiter cannot run until the handler ends, so the first notification is still
            // pending and this one is refused. The waiter then reads 0x30, not 0x40.
            EXPECT_FALSE(
                kernel_task_notify_from_isr(waiter, 2, 0x40, KernelNotifyActionSetValueNoOverwrite, nullptr, &woken)
            );
            EXPECT_TRUE(woken);
            kernel_yield_from_isr(woken);
        });
    });
    s.run();
    EXPECT_EQ(
        s.trace,
        (Trace{"1 waiter: value 0x5", "2 waiter: value 0x5", "6 waiter: slot 2 timed out", "12 waiter: value 0x30"})
    );
}

// The periodic timer fires at ticks 4, 8 and 12. The change to 10 ticks at tick 13 restarts it
// from there, giving 23 and 33, and the stop at tick 38 comes before the next expiry at 43.
TEST(KernelTimer, OneShotPeriodicStopAndNewPeriod) {
    KernelScenario s;
    // Timer callbacks are plain function pointers, so their lambdas cannot capture s. They reach
    // it through this static pointer, which has to be set before the run starts.
    static KernelScenario* scenario;
    scenario = &s;
    KernelTimer once;
    KernelTimer periodic;
    auto report = [](KernelTimer* timer) { scenario->log(static_cast<const char*>(kernel_timer_get_id(timer))); };
    kernel_timer_create_static(&once, "once", 5, false, (void*)"once", report);
    kernel_timer_create_static(&periodic, "periodic", 4, true, (void*)"periodic", report);
    // A period of 0 is refused. The same timer object still fires at tick 5, so the refused call
    // must leave it untouched.
    EXPECT_EQ(kernel_timer_create_static(&once, "bad", 0, false, nullptr, report), nullptr);
    s.task("t", 3, [&] {
        EXPECT_TRUE(kernel_timer_start(&once, 0));
        EXPECT_TRUE(kernel_timer_start(&periodic, 0));
        EXPECT_TRUE(kernel_timer_is_active(&periodic));
        kernel_task_delay(13);
        EXPECT_FALSE(kernel_timer_is_active(&once));
        EXPECT_TRUE(kernel_timer_change_period(&periodic, 10, 0));
        EXPECT_EQ(kernel_timer_get_period(&periodic), 10u);
        kernel_task_delay(25);
        EXPECT_TRUE(kernel_timer_stop(&periodic, 0));
        EXPECT_FALSE(kernel_timer_is_active(&periodic));
        EXPECT_TRUE(kernel_timer_pend_function_call(
            [](void* text, uint32_t n) {
                scenario->log(std::string(static_cast<const char*>(text)) + std::to_string(n));
            },
            (void*)"pended ",
            7,
            0
        ));
        // Runs on to tick 58, past tick 43, so a periodic timer that had not really stopped would
        // add a line to the trace.
        kernel_task_delay(20);
    });
    s.run();
    EXPECT_EQ(
        s.trace,
        (Trace{
            "4 Tmr Svc: periodic",
            "5 Tmr Svc: once",
            "8 Tmr Svc: periodic",
            "12 Tmr Svc: periodic",
            "23 Tmr Svc: periodic",
            "33 Tmr Svc: periodic",
            "38 Tmr Svc: pended 7"})
    );
}
