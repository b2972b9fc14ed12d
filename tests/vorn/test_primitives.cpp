/*
 * Exercises the kernel's mutex, semaphore, event flag, message queue, stream buffer, event loop
 * links, timer and publish/subscribe calls through the status they return, the ticks they take and
 * the state they leave. Test bodies run inside vorn_scenario_run, which supplies a thread, a tick
 * count and simulated interrupts. Many tests are tables: a row sets up an object, makes one call
 * in a chosen context and lists the expected outcome. Tests about ordering start higher priority
 * threads and compare VornTrace lines, which begin with the tick, once the scenario is over.
 * Refused calls go through expect_crash, which needs a child process because the crash ends it.
 */
#include <gtest/gtest.h>

#include <kernel/kernel_host.h>

#include <kernel/kernel.h>

#include <unistd.h>

#include <cstring>

#include "log_capture.h"
#include "vorn_scenario.h"
#include <vorn/core/event_flag.h>
#include <vorn/core/event_loop.h>
#include <vorn/core/event_loop_link.h>
#include <vorn/core/kernel.h>
#include <vorn/core/message_queue.h>
#include <vorn/core/mutex.h>
#include <vorn/core/pubsub.h>
#include <vorn/core/semaphore.h>
#include <vorn/core/stream_buffer.h>
#include <vorn/core/thread.h>
#include <vorn/core/timer.h>

namespace {

using Lines = std::vector<std::string>;

// gtest calls this for every row to build the test's name, so `name` has to be unique within its
// table and hold only letters, digits and underscores.
template <typename Case> std::string case_name(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// The three messages tell apart how a call was refused. expect_crash matches them as a pattern
// against the child's stderr, so a crash for another reason fails the test.
constexpr const char* kCheck = "vorn_check failed";
constexpr const char* kAssert = "vorn_assert failed";
constexpr const char* kFatal = "Fatal Error";

// Runs `body` in a scenario that must crash with `message`.
void expect_crash(std::function<void()> body, const char* message) {
    // The statement runs in a child process, which must exit with code 2 and print `message`. A
    // body that returns normally fails the test. Since the child ends in the crash, bodies may
    // leave their objects allocated.
    EXPECT_EXIT(
        vorn_scenario_run([&] {
            // Comes before body, because EXPECT_EXIT looks for the message only in the child's
            // stderr.
            log_to_stderr_visible();
            body();
        }),
        testing::ExitedWithCode(2),
        message
    );
}

// Runs `code` in `context`, measuring the ticks it took.
template <typename Result> Result timed_in(VornContext context, uint32_t* ticks, std::function<Result()> code) {
    // `code` hands its result back through this variable, so Result needs a default value. Callers
    // name Result explicitly, since it can't be deduced from a lambda passed as std::function.
    Result result{};
    uint32_t start = vorn_get_tick();
    vorn_scenario_in(context, [&] { result = code(); });
    *ticks = vorn_get_tick() - start;
    // The unsigned subtraction above stays right even if the tick count wraps between the two
    // reads.
    return result;
}

// --- Mutex ---------------------------------------------------------------------

enum class Holder { Nobody, Self, Other };
enum class MutexOp { Acquire, Release };

// One row: `type` and `holder` give the state before the call, `context`, `op` and `timeout` the
// call itself, `status` and `ticks` what it must report and how long it must block. A release
// ignores `timeout`.
struct MutexCase {
    const char* name;
    VornMutexType type;
    Holder holder;
    VornContext context;
    MutexOp op;
    VornWait timeout;
    VornStatus status;
    uint32_t ticks;
};

class MutexTest : public testing::TestWithParam<MutexCase> {};

// Puts the mutex in the row's state, makes the one call, then undoes whatever the test thread
// still holds, so that the owner check and the free at the end start from a known state.
TEST_P(MutexTest, ReportsTheStatus) {
    const MutexCase c = GetParam();
    vorn_scenario_run([&] {
        VornMutex* mutex = vorn_mutex_alloc(c.type);
        // Built for every row but started only for Holder::Other. Its high priority lets start()
        // run it up to its flag wait before the test thread goes on, so the mutex is already taken
        // when the tested call is made.
        ScenarioThread other(
            "Other",
            [&] {
                EXPECT_EQ(vorn_mutex_acquire(mutex, 0), VornStatusOk);
                // Parks the thread while it owns the mutex. The test thread sets flag 1 after its
                // checks, and the release then happens here, in the owning thread.
                vorn_thread_flags_wait(1, VornFlagWaitAny, VornWaitForever);
                EXPECT_EQ(vorn_mutex_release(mutex), VornStatusOk);
                return 0;
            },
            VornThreadPriorityHigh
        );
        // Counts the acquisitions the test thread must give back. In RecursiveGrantedAgain it goes
        // from 1 to 2 and the loop below releases twice; in ReleaseHeld it goes from 1 to 0 and
        // the loop does nothing.
        int held = 0;
        if(c.holder == Holder::Self) {
            ASSERT_EQ(vorn_mutex_acquire(mutex, 0), VornStatusOk);
            held = 1;
        } else if(c.holder == Holder::Other) {
            other.start();
        }

        uint32_t ticks = 0;
        VornStatus status = timed_in<VornStatus>(c.context, &ticks, [&] {
            return c.op == MutexOp::Acquire ? vorn_mutex_acquire(mutex, c.timeout) : vorn_mutex_release(mutex);
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(ticks, c.ticks);

        // A refused call changes nothing: after ReleaseInInterrupt `held` is still 1, and the
        // release in the loop has to succeed.
        if(status == VornStatusOk) {
            held += c.op == MutexOp::Acquire ? 1 : -1;
        }
        while(held-- > 0) {
            EXPECT_EQ(vorn_mutex_release(mutex), VornStatusOk);
        }
        // With the test thread's own holds returned, the owner is either nobody or the other
        // thread. This also shows that a refused acquire or release did not move the ownership.
        EXPECT_EQ(vorn_mutex_get_owner(mutex), c.holder == Holder::Other ? other.id() : nullptr);
        // The other thread was started only in this case. It has to release and finish before the
        // mutex is freed.
        if(c.holder == Holder::Other) {
            vorn_thread_flags_set(other.id(), 1);
            vorn_thread_join(other.get());
        }
        vorn_mutex_free(mutex);
    });
}

constexpr VornMutexType kNormal = VornMutexTypeNormal;
constexpr VornMutexType kRecursive = VornMutexTypeRecursive;
// The two contexts are used by the semaphore and message queue tables as well.
constexpr VornContext kThread = VornContext::Thread;
constexpr VornContext kIsr = VornContext::Interrupt;

// A held mutex gives ErrorResource at once for a timeout of 0, but ErrorTimeout after exactly the
// requested ticks otherwise. A normal mutex makes its own holder wait the same way: 5 ticks, then
// a timeout. In an interrupt both operations give ErrorISR, even where a thread would succeed. A
// release by a thread that isn't the owner is refused, whether the mutex is free or held
// elsewhere.
INSTANTIATE_TEST_SUITE_P(Cases, MutexTest, testing::Values(MutexCase{"Free", kNormal, Holder::Nobody, kThread, MutexOp::Acquire, 0, VornStatusOk, 0}, MutexCase{"HeldElsewhereNoWait", kNormal, Holder::Other, kThread, MutexOp::Acquire, 0, VornStatusErrorResource, 0}, MutexCase{"HeldElsewhereWaits", kNormal, Holder::Other, kThread, MutexOp::Acquire, 10, VornStatusErrorTimeout, 10}, MutexCase{"NormalNotGrantedAgain", kNormal, Holder::Self, kThread, MutexOp::Acquire, 5, VornStatusErrorTimeout, 5}, MutexCase{"RecursiveGrantedAgain", kRecursive, Holder::Self, kThread, MutexOp::Acquire, 5, VornStatusOk, 0}, MutexCase{"AcquireInInterrupt", kNormal, Holder::Nobody, kIsr, MutexOp::Acquire, 0, VornStatusErrorISR, 0}, MutexCase{"ReleaseInInterrupt", kNormal, Holder::Self, kIsr, MutexOp::Release, 0, VornStatusErrorISR, 0}, MutexCase{"ReleaseHeld", kNormal, Holder::Self, kThread, MutexOp::Release, 0, VornStatusOk, 0}, MutexCase{"ReleaseNotHeld", kNormal, Holder::Nobody, kThread, MutexOp::Release, 0, VornStatusErrorResource, 0}, MutexCase{"ReleaseHeldElsewhere", kRecursive, Holder::Other, kThread, MutexOp::Release, 0, VornStatusErrorResource, 0}), case_name<MutexCase>);

// Takes the mutex twice and releases it twice. After the first release one hold is left, so the
// owner stays and another thread is refused; only the second release clears the owner and lets the
// other thread in.
TEST(Mutex, RecursiveStaysHeldUntilReleasedAsOftenAsTaken) {
    vorn_scenario_run([] {
        VornMutex* mutex = vorn_mutex_alloc(VornMutexTypeRecursive);
        VornThreadId self = vorn_thread_get_current_id();
        // The attempt needs a second thread, because the owner of a recursive mutex would simply
        // be granted it again. A successful attempt is undone in that same thread, as only the
        // owner may release.
        auto try_elsewhere = [&] {
            // Neither expected result equals this value, so a thread that never ran would show up
            // as a failure.
            VornStatus status = VornStatusError;
            ScenarioThread other("Other", [&] {
                status = vorn_mutex_acquire(mutex, 0);
                if(status == VornStatusOk) {
                    vorn_mutex_release(mutex);
                }
                return 0;
            });
            other.start();
            // The join ensures that `status` has been written, and the captured locals are no
            // longer in use, before the lambda returns.
            vorn_thread_join(other.get());
            return status;
        };
        EXPECT_EQ(vorn_mutex_acquire(mutex, 0), VornStatusOk);
        EXPECT_EQ(vorn_mutex_acquire(mutex, 0), VornStatusOk);
        EXPECT_EQ(vorn_mutex_release(mutex), VornStatusOk);
        EXPECT_EQ(vorn_mutex_get_owner(mutex), self);
        EXPECT_EQ(try_elsewhere(), VornStatusErrorResource);
        EXPECT_EQ(vorn_mutex_release(mutex), VornStatusOk);
        EXPECT_EQ(vorn_mutex_get_owner(mutex), nullptr);
        EXPECT_EQ(try_elsewhere(), VornStatusOk);
        vorn_mutex_free(mutex);
    });
}

TEST(Mutex, OwnerIsKnownInAnInterrupt) {
    vorn_scenario_run([] {
        VornMutex* mutex = vorn_mutex_alloc(VornMutexTypeNormal);
        ASSERT_EQ(vorn_mutex_acquire(mutex, 0), VornStatusOk);
        // Starts as null, so the comparison below fails if the interrupt body did not run. The
        // owner can be read in an interrupt although acquiring and releasing are refused there,
        // and it is the interrupted thread that is reported.
        VornThreadId owner = nullptr;
        vorn_scenario_irq([&] { owner = vorn_mutex_get_owner(mutex); });
        EXPECT_EQ(owner, vorn_thread_get_current_id());
        vorn_mutex_release(mutex);
        vorn_mutex_free(mutex);
    });
}

// The value 2 is neither the normal nor the recursive type. It ends in the fatal error rather than
// in a failed check.
TEST(MutexDeathTest, UnknownTypeCrashes) {
    expect_crash([] { vorn_mutex_alloc(static_cast<VornMutexType>(2)); }, kFatal);
}

// Unlike acquire and release, which return ErrorISR, an allocation has no status to return and
// crashes.
TEST(MutexDeathTest, AllocInAnInterruptCrashes) {
    expect_crash([] { vorn_scenario_irq([] { vorn_mutex_alloc(VornMutexTypeNormal); }); }, kCheck);
}

// --- Semaphore -------------------------------------------------------------------

enum class SemaphoreOp { Acquire, Release };

// One row: the semaphore is created with `initial_count` of `max_count`, gets a single call, and
// must then hold `count`.
struct SemaphoreCase {
    const char* name;
    uint32_t max_count;
    uint32_t initial_count;
    VornContext context;
    SemaphoreOp op;
    VornWait timeout;
    VornStatus status;
    uint32_t ticks;
    uint32_t count; // afterwards
};

class SemaphoreTest : public testing::TestWithParam<SemaphoreCase> {};

// The count is compared after refused calls too, so a row also proves that an error neither takes
// nor adds anything.
TEST_P(SemaphoreTest, ReportsTheStatus) {
    const SemaphoreCase c = GetParam();
    vorn_scenario_run([&] {
        VornSemaphore* semaphore = vorn_semaphore_alloc(c.max_count, c.initial_count);
        uint32_t ticks = 0;
        VornStatus status = timed_in<VornStatus>(c.context, &ticks, [&] {
            return c.op == SemaphoreOp::Acquire ? vorn_semaphore_acquire(semaphore, c.timeout)
                                                : vorn_semaphore_release(semaphore);
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_EQ(vorn_semaphore_get_count(semaphore), c.count);
        // The space is derived rather than listed: ReleaseCounts goes from 1 to 2 of 3, which
        // leaves 1.
        EXPECT_EQ(vorn_semaphore_get_space(semaphore), c.max_count - c.count);
        vorn_semaphore_free(semaphore);
    });
}

constexpr SemaphoreOp kTake = SemaphoreOp::Acquire;
constexpr SemaphoreOp kGive = SemaphoreOp::Release;

// As with the mutex, a timeout of 0 gives ErrorResource and a longer one ErrorTimeout. Interrupts
// may take and give, but only without a timeout: InterruptWithTimeout gets ErrorParameter although
// a count is available, and the count stays 1. A release at the maximum is refused instead of
// counting past it.
INSTANTIATE_TEST_SUITE_P(Cases, SemaphoreTest, testing::Values(SemaphoreCase{"BinaryGivenAtCreation", 1, 1, kThread, kTake, 0, VornStatusOk, 0, 0}, SemaphoreCase{"EmptyNoWait", 1, 0, kThread, kTake, 0, VornStatusErrorResource, 0, 0}, SemaphoreCase{"EmptyWaits", 1, 0, kThread, kTake, 10, VornStatusErrorTimeout, 10, 0}, SemaphoreCase{"ReleaseAtMaximum", 1, 1, kThread, kGive, 0, VornStatusErrorResource, 0, 1}, SemaphoreCase{"ReleaseCounts", 3, 1, kThread, kGive, 0, VornStatusOk, 0, 2}, SemaphoreCase{"InterruptWithTimeout", 1, 1, kIsr, kTake, 5, VornStatusErrorParameter, 0, 1}, SemaphoreCase{"InterruptEmpty", 1, 0, kIsr, kTake, 0, VornStatusErrorResource, 0, 0}, SemaphoreCase{"InterruptTakes", 2, 2, kIsr, kTake, 0, VornStatusOk, 0, 1}, SemaphoreCase{"InterruptGives", 2, 0, kIsr, kGive, 0, VornStatusOk, 0, 1}, SemaphoreCase{"InterruptAtMaximum", 2, 2, kIsr, kGive, 0, VornStatusErrorResource, 0, 2}), case_name<SemaphoreCase>);

// The count runs 1, 0, 0, 1, 1: the second take and the second give are refused and leave it as it
// was.
TEST(Semaphore, BinaryIsTakenOnceAndGivenOnce) {
    vorn_scenario_run([] {
        VornSemaphore* semaphore = vorn_semaphore_alloc(1, 1);
        EXPECT_EQ(vorn_semaphore_acquire(semaphore, 0), VornStatusOk);
        EXPECT_EQ(vorn_semaphore_acquire(semaphore, 0), VornStatusErrorResource);
        EXPECT_EQ(vorn_semaphore_release(semaphore), VornStatusOk);
        EXPECT_EQ(vorn_semaphore_release(semaphore), VornStatusErrorResource);
        vorn_semaphore_free(semaphore);
    });
}

// A release in an interrupt asks for a switch to the woken thread.
TEST(Semaphore, ReleaseInAnInterruptWakesAHigherPriorityThreadAtOnce) {
    // Declared outside the scenario, so that the lines can be compared after all threads have
    // finished.
    VornTrace trace;
    vorn_scenario_run([&] {
        VornSemaphore* semaphore = vorn_semaphore_alloc(1, 0);
        ScenarioThread waiter(
            "Waiter",
            [&] {
                // The timeout is far beyond the release at tick 6, so a wake caused by the timeout
                // would show a later tick and another status.
                VornStatus status = vorn_semaphore_acquire(semaphore, 100);
                trace.add("woken " + std::to_string(status));
                return 0;
            },
            VornThreadPriorityHigh
        );
        waiter.start();
        vorn_delay_tick(6);
        // The status is recorded inside the interrupt, before any thread can run again. This gives
        // the first line of the expected trace.
        vorn_scenario_irq([&] { trace.add("released " + std::to_string(vorn_semaphore_release(semaphore))); });
        trace.add("interrupted thread");
        vorn_thread_join(waiter.get());
        vorn_semaphore_free(semaphore);
    });
    // The waiter's line stands between the interrupt's and the interrupted thread's, all at tick
    // 6. Without a switch at the end of the interrupt, the interrupted thread would have written
    // its line first.
    EXPECT_EQ(trace.lines(), (Lines{"6 released 0", "6 woken 0", "6 interrupted thread"}));
}

struct SemaphoreAllocCase {
    const char* name;
    uint32_t max_count;
    uint32_t initial_count;
};

class SemaphoreAllocDeathTest : public testing::TestWithParam<SemaphoreAllocCase> {};

TEST_P(SemaphoreAllocDeathTest, Crashes) {
    const SemaphoreAllocCase c = GetParam();
    expect_crash([&] { vorn_semaphore_alloc(c.max_count, c.initial_count); }, kCheck);
}

// A maximum of 0 and an initial count above the maximum, 3 of 2, both fail the check. An initial
// count equal to the maximum is accepted, as the table above uses 2 of 2.
INSTANTIATE_TEST_SUITE_P(Refused, SemaphoreAllocDeathTest, testing::Values(SemaphoreAllocCase{"NoMaximum", 0, 0}, SemaphoreAllocCase{"InitialAboveMaximum", 2, 3}), case_name<SemaphoreAllocCase>);

// --- Event flag --------------------------------------------------------------------

struct FlagSet {
    uint32_t at; // ticks after the wait began
    uint32_t bits;
    bool from_isr;
};

// One row: `preset` is set before the wait, `sets` are applied while it runs, and `result` is
// either the reported bits or an error value in the same integer. `sets` must be in ascending
// order of `at`.
struct EventFlagCase {
    const char* name;
    uint32_t preset;
    std::vector<FlagSet> sets;
    uint32_t flags;
    uint32_t options;
    VornWait timeout;
    uint32_t result;
    uint32_t ticks;
    uint32_t left; // the bits afterwards
};

class EventFlagTest : public testing::TestWithParam<EventFlagCase> {};

// The test thread does the waiting while a higher priority thread sets bits at the listed ticks.
// Rows without `sets` start that thread too; it just ends at once.
TEST_P(EventFlagTest, Waits) {
    const EventFlagCase c = GetParam();
    vorn_scenario_run([&] {
        VornEventFlag* flag = vorn_event_flag_alloc();
        vorn_delay_tick(1);
        // At least one tick has passed by now, so `at` counts from `start` and is not an absolute
        // tick.
        uint32_t start = vorn_get_tick();
        ScenarioThread setter(
            "Setter",
            [&] {
                for(const FlagSet& set : c.sets) {
                    // Turns the offset into a delay from now: with `start` at 1 and `at` at 5, a
                    // setter at tick 1 sleeps 5 ticks and wakes at 6. An `at` already past would
                    // wrap the unsigned difference into a huge delay.
                    vorn_delay_tick(start + set.at - vorn_get_tick());
                    if(set.from_isr) {
                        // Only the interrupt call has a fixed answer, the requested bits, because
                        // the change happens later. A set in a thread reports what is left after
                        // woken waiters cleared their bits, which depends on the row.
                        vorn_scenario_irq([&] { EXPECT_EQ(vorn_event_flag_set(flag, set.bits), set.bits); });
                    } else {
                        vorn_event_flag_set(flag, set.bits);
                    }
                }
                return 0;
            },
            VornThreadPriorityHigh
        );
        vorn_event_flag_set(flag, c.preset);
        setter.start();
        EXPECT_EQ(vorn_event_flag_wait(flag, c.flags, c.options, c.timeout), c.result);
        // `start` was read before the setup, so this also requires that creating the setter and
        // setting the preset take no ticks.
        EXPECT_EQ(vorn_get_tick() - start, c.ticks);
        // Clearing nothing reads the bits.
        EXPECT_EQ(vorn_event_flag_clear(flag, 0), c.left);
        vorn_thread_join(setter.get());
        vorn_event_flag_free(flag);
    });
}

// A successful wait reports all bits that were set but clears only those it asked for:
// AnyReportsOtherBits sees 0x5, asked for 0x1 and leaves 0x4. AllCompletes has 0x1, gains 0x2
// after 5 ticks, returns 0x3 and leaves nothing. A failed wait clears nothing, so AllTimesOut
// still has 0x1, and NoClear keeps its bits on success as well.
INSTANTIATE_TEST_SUITE_P(
    Waits,
    EventFlagTest,
    testing::Values(
        EventFlagCase{"AllWithoutTimeout", 0x1, {}, 0x3, VornFlagWaitAll, 0, VornFlagErrorResource, 0, 0x1},
        EventFlagCase{"AllTimesOut", 0x1, {}, 0x3, VornFlagWaitAll, 10, VornFlagErrorTimeout, 10, 0x1},
        EventFlagCase{"AllCompletes", 0x1, {{5, 0x2, false}}, 0x3, VornFlagWaitAll, 20, 0x3, 5, 0},
        // Deferred to the timer service task, which runs before the interrupted thread.
        EventFlagCase{"AnyFromInterrupt", 0, {{3, 0x4, true}}, 0x6, VornFlagWaitAny, 20, 0x4, 3, 0},
        EventFlagCase{"AnyReportsOtherBits", 0x5, {}, 0x1, VornFlagWaitAny, 0, 0x5, 0, 0x4},
        EventFlagCase{"NoClear", 0x3, {}, 0x1, VornFlagWaitAny | VornFlagNoClear, 5, 0x3, 0, 0x3}),
    case_name<EventFlagCase>);

// The record registry relies on this: every waiter sees bits set for all.
TEST(EventFlag, NoClearWaitersLeaveTheBitsForEachOther) {
    VornTrace trace;
    vorn_scenario_run([&] {
        VornEventFlag* flag = vorn_event_flag_alloc();
        // Builds one thread body per name. `flag` and `name` are captured by value, because the
        // parameter is gone when the thread runs; the trace outlives the threads, so a reference
        // will do.
        auto waiter = [&](const char* name) {
            return [&trace, flag, name] {
                uint32_t bits = vorn_event_flag_wait(flag, 0x1, VornFlagWaitAny | VornFlagNoClear, 50);
                trace.add(std::string(name) + " " + std::to_string(bits));
                return 0;
            };
        };
        ScenarioThread first("First", waiter("first"), VornThreadPriorityHigh);
        ScenarioThread second("Second", waiter("second"), VornThreadPriorityHigh);
        first.start();
        second.start();
        vorn_delay_tick(4);
        // Both waiters outrank this thread and run before it continues, which is why "set" comes
        // last in the trace although all three lines are at tick 4.
        vorn_event_flag_set(flag, 0x1);
        trace.add("set");
        vorn_thread_join(first.get());
        vorn_thread_join(second.get());
        // The bit is still there after both waiters. This wait leaves out VornFlagNoClear, so it
        // succeeds without waiting and consumes the bit.
        EXPECT_EQ(vorn_event_flag_wait(flag, 0x1, VornFlagWaitAny, 0), 0x1u);
        vorn_event_flag_free(flag);
    });
    EXPECT_EQ(trace.lines(), (Lines{"4 first 1", "4 second 1", "4 set"}));
}

// The waiter asks for 0x1. Setting 0x3 wakes it, it sees 0x3 and its 0x1 is cleared, so the set
// reports 0x2. The clear that follows returns the bits from before it, again 0x2.
TEST(EventFlag, SetReportsTheBitsAfterWokenWaitersClearedTheirs) {
    vorn_scenario_run([] {
        VornEventFlag* flag = vorn_event_flag_alloc();
        ScenarioThread waiter(
            "Waiter",
            [&] {
                EXPECT_EQ(vorn_event_flag_wait(flag, 0x1, VornFlagWaitAny, 10), 0x3u);
                return 0;
            },
            VornThreadPriorityHigh
        );
        waiter.start();
        EXPECT_EQ(vorn_event_flag_set(flag, 0x3), 0x2u);
        EXPECT_EQ(vorn_event_flag_clear(flag, 0x2), 0x2u);
        vorn_thread_join(waiter.get());
        vorn_event_flag_free(flag);
    });
}

// From an interrupt both are handed to the timer service task.
TEST(EventFlag, SetAndClearInAnInterruptTakeEffectAfterIt) {
    vorn_scenario_run([] {
        VornEventFlag* flag = vorn_event_flag_alloc();
        // Both start with the opposite of what is expected, so the checks fail if the interrupt
        // body did not run.
        uint32_t set = 0;
        uint32_t still_clear = 1;
        vorn_scenario_irq([&] {
            set = vorn_event_flag_set(flag, 0x5);
            // Reads the bits in the same interrupt that has just asked for 0x5. It still finds 0,
            // although the set already reported 0x5; the bits are there only once the interrupt is
            // over.
            still_clear = vorn_event_flag_clear(flag, 0);
        });
        EXPECT_EQ(set, 0x5u);
        EXPECT_EQ(still_clear, 0u);
        EXPECT_EQ(vorn_event_flag_clear(flag, 0), 0x5u);

        uint32_t before = 0;
        // The clear also reports the bits from before it, 0x5. Once the interrupt has ended, bit
        // 0x1 is gone and 0x4 remains.
        vorn_scenario_irq([&] { before = vorn_event_flag_clear(flag, 0x1); });
        EXPECT_EQ(before, 0x5u);
        EXPECT_EQ(vorn_event_flag_clear(flag, 0), 0x4u);
        vorn_event_flag_free(flag);
    });
}

// A row shared by the crash tables from here to the end. `body` is a plain function pointer, so
// the lambdas in those tables can't capture anything and must create what they need themselves.
struct CrashCase {
    const char* name;
    void (*body)();
    const char* message;
};

class EventFlagDeathTest : public testing::TestWithParam<CrashCase> {};

TEST_P(EventFlagDeathTest, Crashes) {
    expect_crash(GetParam().body, GetParam().message);
}

// Bit 24 is refused by set, clear and wait alike. A wait in an interrupt is refused even with a
// timeout of 0, unlike a semaphore or queue call, which may be made there as long as it doesn't
// wait.
INSTANTIATE_TEST_SUITE_P(
    Refused,
    EventFlagDeathTest,
    testing::Values(
        CrashCase{"SetBit24", [] { vorn_event_flag_set(vorn_event_flag_alloc(), 1u << 24); }, kCheck},
        CrashCase{"ClearBit24", [] { vorn_event_flag_clear(vorn_event_flag_alloc(), 1u << 24); }, kCheck},
        CrashCase{"WaitBit24", [] { vorn_event_flag_wait(vorn_event_flag_alloc(), 1u << 24, VornFlagWaitAny, 0); }, kCheck},
        CrashCase{
            "WaitInInterrupt",
            [] {
                VornEventFlag* flag = vorn_event_flag_alloc();
                vorn_scenario_irq([&] { vorn_event_flag_wait(flag, 1, VornFlagWaitAny, 0); });
            },
            kCheck}),
    case_name<CrashCase>);

// --- Message queue --------------------------------------------------------------------

enum class QueueOp { Put, Get, PutNull, GetNull };

// One row: a queue of 2 slots is filled with `preload` messages, gets one call and must then hold
// `count`. PutNull and GetNull pass a null message pointer.
struct QueueCase {
    const char* name;
    uint32_t preload; // of 2 slots
    VornContext context;
    QueueOp op;
    VornWait timeout;
    VornStatus status;
    uint32_t ticks;
    uint32_t count; // afterwards
};

class MessageQueueTest : public testing::TestWithParam<QueueCase> {};

// Only the status, the time and the fill level are checked here; the contents and their order are
// left to the tests further down.
TEST_P(MessageQueueTest, ReportsTheStatus) {
    const QueueCase c = GetParam();
    vorn_scenario_run([&] {
        VornMessageQueue* queue = vorn_message_queue_alloc(2, sizeof(uint32_t));
        for(uint32_t i = 0; i < c.preload; i++) {
            ASSERT_EQ(vorn_message_queue_put(queue, &i, 0), VornStatusOk);
        }
        // Serves as the source of a put and as the destination of a get.
        uint32_t message = 7;
        uint32_t ticks = 0;
        VornStatus status = timed_in<VornStatus>(c.context, &ticks, [&] {
            switch(c.op) {
            case QueueOp::Put:
                return vorn_message_queue_put(queue, &message, c.timeout);
            case QueueOp::Get:
                return vorn_message_queue_get(queue, &message, c.timeout);
            case QueueOp::PutNull:
                return vorn_message_queue_put(queue, nullptr, c.timeout);
            case QueueOp::GetNull:
                return vorn_message_queue_get(queue, nullptr, c.timeout);
            }
            // No row expects this value, so a row with an operation the switch doesn't know would
            // fail.
            return VornStatusError;
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_EQ(vorn_message_queue_get_count(queue), c.count);
        EXPECT_EQ(vorn_message_queue_get_space(queue), 2 - c.count);
        vorn_message_queue_free(queue);
    });
}

// The calling thread keeps running, but with interrupts masked. Later crash tables use it too, to
// show that allocating a queue and stopping a timer are refused in this state.
constexpr VornContext kMasked = VornContext::ThreadMasked;

// In an interrupt any timeout is refused, even if the call would not have had to wait:
// InterruptPutWithTimeout has two free slots, yet gets ErrorParameter and leaves the queue empty.
// A null message is refused the same way in a thread, and GetNullMessage keeps its one message.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    MessageQueueTest,
    testing::Values(
        QueueCase{"PutFullNoWait", 2, kThread, QueueOp::Put, 0, VornStatusErrorResource, 0, 2},
        QueueCase{"PutFullWaits", 2, kThread, QueueOp::Put, 10, VornStatusErrorTimeout, 10, 2},
        QueueCase{"PutNullMessage", 0, kThread, QueueOp::PutNull, 0, VornStatusErrorParameter, 0, 0},
        QueueCase{"GetEmptyNoWait", 0, kThread, QueueOp::Get, 0, VornStatusErrorResource, 0, 0},
        QueueCase{"GetEmptyWaits", 0, kThread, QueueOp::Get, 10, VornStatusErrorTimeout, 10, 0},
        QueueCase{"GetNullMessage", 1, kThread, QueueOp::GetNull, 0, VornStatusErrorParameter, 0, 1},
        QueueCase{"InterruptPutWithTimeout", 0, kIsr, QueueOp::Put, 1, VornStatusErrorParameter, 0, 0},
        QueueCase{"InterruptPutFull", 2, kIsr, QueueOp::Put, 0, VornStatusErrorResource, 0, 2},
        QueueCase{"InterruptPut", 1, kIsr, QueueOp::Put, 0, VornStatusOk, 0, 2},
        QueueCase{"InterruptGetWithTimeout", 1, kIsr, QueueOp::Get, 1, VornStatusErrorParameter, 0, 1},
        QueueCase{"InterruptGetEmpty", 0, kIsr, QueueOp::Get, 0, VornStatusErrorResource, 0, 0},
        QueueCase{"InterruptGet", 2, kIsr, QueueOp::Get, 0, VornStatusOk, 0, 1},
        // With interrupts masked a thread is treated as an interrupt.
        QueueCase{"MaskedPutWithTimeout", 0, kMasked, QueueOp::Put, 5, VornStatusErrorParameter, 0, 0},
        QueueCase{"MaskedGet", 1, kMasked, QueueOp::Get, 0, VornStatusOk, 0, 0}),
    case_name<QueueCase>);

TEST(MessageQueue, CopiesMessagesFirstInFirstOut) {
    vorn_scenario_run([] {
        struct Message {
            uint32_t id;
            // "three" and its terminator fill the array exactly.
            char text[6];
        };
        VornMessageQueue* queue = vorn_message_queue_alloc(3, sizeof(Message));
        // `m` is a new variable on every turn, so the queue can return the messages later only if
        // it copied their bytes.
        for(Message m : {Message{1, "one"}, Message{2, "two"}, Message{3, "three"}}) {
            EXPECT_EQ(vorn_message_queue_put(queue, &m, 0), VornStatusOk);
        }
        for(uint32_t id = 1; id <= 3; id++) {
            Message m{};
            EXPECT_EQ(vorn_message_queue_get(queue, &m, 0), VornStatusOk);
            EXPECT_EQ(m.id, id);
        }
        vorn_message_queue_free(queue);
    });
}

TEST(MessageQueue, BlockedPutTakesTheSpaceAGetMakes) {
    vorn_scenario_run([] {
        VornMessageQueue* queue = vorn_message_queue_alloc(1, sizeof(uint32_t));
        uint32_t first = 1;
        uint32_t second = 2;
        // Fills the only slot, so the put of `second` has to wait.
        vorn_message_queue_put(queue, &first, 0);
        ScenarioThread reader(
            "Reader",
            [&] {
                vorn_delay_tick(7);
                uint32_t message = 0;
                // Needs no timeout, as the slot is already full. It must return the first message,
                // not the one whose put is still blocked.
                EXPECT_EQ(vorn_message_queue_get(queue, &message, 0), VornStatusOk);
                EXPECT_EQ(message, 1u);
                return 0;
            },
            VornThreadPriorityHigh
        );
        reader.start();
        // The reader outranks this thread, so it is already asleep for its 7 ticks when the time
        // is read.
        uint32_t start = vorn_get_tick();
        // Blocks until the reader frees the slot after 7 ticks, well before its limit of 50.
        // `second` stays in the queue, which is then freed with one message in it.
        EXPECT_EQ(vorn_message_queue_put(queue, &second, 50), VornStatusOk);
        EXPECT_EQ(vorn_get_tick() - start, 7u);
        vorn_thread_join(reader.get());
        vorn_message_queue_free(queue);
    });
}

TEST(MessageQueue, PutInAnInterruptWakesAHigherPriorityThreadAtOnce) {
    VornTrace trace;
    vorn_scenario_run([&] {
        VornMessageQueue* queue = vorn_message_queue_alloc(1, sizeof(uint32_t));
        ScenarioThread reader(
            "Reader",
            [&] {
                uint32_t message = 0;
                vorn_message_queue_get(queue, &message, VornWaitForever);
                trace.add("got " + std::to_string(message));
                return 0;
            },
            VornThreadPriorityHigh
        );
        reader.start();
        vorn_delay_tick(2);
        uint32_t message = 9;
        // The put returns 0, VornStatusOk, and its line is written before the interrupt ends.
        vorn_scenario_irq([&] { trace.add("put " + std::to_string(vorn_message_queue_put(queue, &message, 0))); });
        trace.add("interrupted thread");
        vorn_thread_join(reader.get());
        vorn_message_queue_free(queue);
    });
    // As with the semaphore, the woken reader runs between the interrupt and the interrupted
    // thread, all within tick 2.
    EXPECT_EQ(trace.lines(), (Lines{"2 put 0", "2 got 9", "2 interrupted thread"}));
}

class MessageQueueDeathTest : public testing::TestWithParam<CrashCase> {};

TEST_P(MessageQueueDeathTest, Crashes) {
    expect_crash(GetParam().body, GetParam().message);
}

// A queue needs at least one slot and a message size above 0. An allocation is also refused in an
// interrupt and in a thread that has masked interrupts.
INSTANTIATE_TEST_SUITE_P(
    Refused,
    MessageQueueDeathTest,
    testing::Values(
        CrashCase{"NoMessages", [] { vorn_message_queue_alloc(0, 4); }, kCheck},
        CrashCase{"EmptyMessages", [] { vorn_message_queue_alloc(4, 0); }, kCheck},
        CrashCase{"AllocInInterrupt", [] { vorn_scenario_irq([] { vorn_message_queue_alloc(1, 4); }); }, kCheck},
        CrashCase{"AllocMasked", [] { vorn_scenario_in(kMasked, [] { vorn_message_queue_alloc(1, 4); }); }, kCheck}),
    case_name<CrashCase>);

// --- Stream buffer -------------------------------------------------------------------

TEST(StreamBuffer, ABlockedReaderWakesAtTheTriggerLevel) {
    VornTrace trace;
    vorn_scenario_run([&] {
        // Holds 8 bytes and wakes a blocked reader at 4.
        VornStreamBuffer* buffer = vorn_stream_buffer_alloc(8, 4);
        ScenarioThread reader(
            "Reader",
            [&] {
                char data[8] = {};
                // Asks for 8 bytes but returns with the 4 that reach the trigger level. The 3
                // bytes sent at tick 2 are too few, so the reader sleeps on until the fourth
                // arrives at tick 5.
                size_t read = vorn_stream_buffer_receive(buffer, data, sizeof(data), VornWaitForever);
                // The length is passed along because the received bytes have no terminator.
                trace.add("read " + std::string(data, read));
                return 0;
            },
            VornThreadPriorityHigh
        );
        reader.start();
        vorn_delay_tick(2);
        vorn_scenario_irq([&] { EXPECT_EQ(vorn_stream_buffer_send(buffer, "abc", 3, 0), 3u); });
        trace.add("sent 3");
        vorn_delay_tick(3);
        vorn_scenario_irq([&] { EXPECT_EQ(vorn_stream_buffer_send(buffer, "d", 1, 0), 1u); });
        trace.add("sent 1");
        vorn_thread_join(reader.get());
        vorn_stream_buffer_free(buffer);
    });
    // The first send wakes nobody, so "sent 3" is alone at tick 2. The second wakes the reader,
    // which runs before the interrupted thread can write "sent 1".
    EXPECT_EQ(trace.lines(), (Lines{"2 sent 3", "5 read abcd", "5 sent 1"}));
}

// Compares timeouts in a thread and in an interrupt. A stream buffer does not refuse a timeout in
// an interrupt, as a queue or semaphore does, but returns at once with what it could move.
TEST(StreamBuffer, WaitsOnlyInAThread) {
    vorn_scenario_run([] {
        VornStreamBuffer* buffer = vorn_stream_buffer_alloc(4, 1);
        char data[8] = {};
        uint32_t start = vorn_get_tick();
        EXPECT_EQ(vorn_stream_buffer_receive(buffer, data, sizeof(data), 10), 0u);
        EXPECT_EQ(vorn_get_tick() - start, 10u);

        // Starts as 1, so that the 0 checked below must come from the call.
        size_t read = 1;
        vorn_scenario_irq([&] { read = vorn_stream_buffer_receive(buffer, data, sizeof(data), 100); });
        EXPECT_EQ(read, 0u);

        EXPECT_EQ(vorn_stream_buffer_send(buffer, "abc", 3, 0), 3u);
        size_t written = 0;
        // The buffer holds "abc" in 4 bytes, so only "x" fits. The 100 ticks are not waited for.
        vorn_scenario_irq([&] { written = vorn_stream_buffer_send(buffer, "xyz", 3, 100); });
        EXPECT_EQ(written, 1u);
        // Still the 10 ticks of the first receive: neither interrupt call took time.
        EXPECT_EQ(vorn_get_tick() - start, 10u);
        EXPECT_EQ(vorn_stream_buffer_bytes_available(buffer), 4u);

        // Out of time, a thread writes what fits.
        EXPECT_EQ(vorn_stream_buffer_receive(buffer, data, 2, 0), 2u);
        start = vorn_get_tick();
        // Taking 2 bytes has left "cx" and room for 2. The send wants 3, waits its 5 ticks for
        // more room and then writes "12", dropping the "3".
        EXPECT_EQ(vorn_stream_buffer_send(buffer, "123", 3, 5), 2u);
        EXPECT_EQ(vorn_get_tick() - start, 5u);
        EXPECT_EQ(vorn_stream_buffer_receive(buffer, data, sizeof(data), 0), 4u);
        // The bytes come out in the order they went in: "c" from the first send, "x" from the
        // interrupt and "12" from the last one.
        EXPECT_EQ(std::string(data, 4), "cx12");
        vorn_stream_buffer_free(buffer);
    });
}

class StreamBufferDeathTest : public testing::TestWithParam<CrashCase> {};

TEST_P(StreamBufferDeathTest, Crashes) {
    expect_crash(GetParam().body, GetParam().message);
}

// The size must be above 0 and the trigger level may not exceed it: 5 of 4 is refused.
INSTANTIATE_TEST_SUITE_P(
    Refused,
    StreamBufferDeathTest,
    testing::Values(
        CrashCase{"Empty", [] { vorn_stream_buffer_alloc(0, 0); }, kCheck},
        CrashCase{"TriggerAboveSize", [] { vorn_stream_buffer_alloc(4, 5); }, kCheck}),
    case_name<CrashCase>);

// --- Event loop links and contracts ---------------------------------------------------

enum class Kind { Queue, Semaphore, Stream };

// A primitive without its type, next to the contract through which an event loop reaches it.
// `kind` must fit both pointers, because the helpers below cast `object` according to it.
struct Object {
    Kind kind;
    void* object;
    const VornEventLoopContract* contract;
};

// Half-way objects: every operation below succeeds on them.
Object make_object(Kind kind) {
    switch(kind) {
    case Kind::Queue: {
        // One of two slots is used, so one put and one get are both possible.
        VornMessageQueue* queue = vorn_message_queue_alloc(2, sizeof(uint32_t));
        uint32_t message = 0;
        vorn_message_queue_put(queue, &message, 0);
        return {kind, queue, &vorn_message_queue_event_loop_contract};
    }
    case Kind::Semaphore:
        return {kind, vorn_semaphore_alloc(2, 1), &vorn_semaphore_event_loop_contract};
    case Kind::Stream:
        // Starts with no bytes: stream_receive sends one of its own first, and
        // stream_receive_empty relies on finding none.
        return {kind, vorn_stream_buffer_alloc(8, 4), &vorn_stream_buffer_event_loop_contract};
    }
    return {};
}

// The object must no longer be linked to a loop: the free functions check this and crash
// otherwise.
void free_object(const Object& o) {
    switch(o.kind) {
    case Kind::Queue:
        vorn_message_queue_free(static_cast<VornMessageQueue*>(o.object));
        break;
    case Kind::Semaphore:
        vorn_semaphore_free(static_cast<VornSemaphore*>(o.object));
        break;
    case Kind::Stream:
        vorn_stream_buffer_free(static_cast<VornStreamBuffer*>(o.object));
        break;
    }
}

// Only to fill a link slot for the free checks; never notified.
VornEventLoopItem* fake_item() {
    // Only the address matters. It is not null and lasts as long as the program, but there is no
    // item behind it, so it must never be dereferenced.
    static int item;
    return reinterpret_cast<VornEventLoopItem*>(&item);
}

void subscribe_object(VornEventLoop* loop, const Object& o, VornEventLoopEvent event, int* calls) {
    // Captures nothing; the counter comes in as the callback's context, so `calls` has to outlive
    // the subscription.
    auto count = [](VornEventLoopObject*, void* calls) { ++*static_cast<int*>(calls); };
    switch(o.kind) {
    case Kind::Queue:
        vorn_event_loop_subscribe_message_queue(loop, static_cast<VornMessageQueue*>(o.object), event, count, calls);
        break;
    case Kind::Semaphore:
        vorn_event_loop_subscribe_semaphore(loop, static_cast<VornSemaphore*>(o.object), event, count, calls);
        break;
    case Kind::Stream:
        vorn_event_loop_subscribe_stream_buffer(loop, static_cast<VornStreamBuffer*>(o.object), event, count, calls);
        break;
    }
}

// Runs `op` with an edge-triggered subscription for each of `events` (edge:
// one call per notification, whatever the level) and returns the calls the
// loop made within one tick.
int notifications(const Object& o, std::initializer_list<VornEventLoopEvent> events, std::function<void()> op) {
    // The order matters: subscribe, run `op`, then run the loop. The loop isn't running during
    // `op`, so what `op` notifies is kept and turned into calls only by vorn_event_loop_run.
    VornEventLoop* loop = vorn_event_loop_alloc();
    int calls = 0;
    for(VornEventLoopEvent event : events) {
        subscribe_object(loop, o, static_cast<VornEventLoopEvent>(event | VornEventLoopEventFlagEdge), &calls);
    }
    op();
    // Has to be arranged before the loop starts, since vorn_event_loop_run returns only once the
    // loop is stopped. The stop comes 1000000 ns, or 1 ms, from now, which ends the run even if
    // nothing was notified.
    kernel_host_event_schedule(
        kernel_host_time_ns() + 1000000u,
        9,
        [](void* loop) { vorn_event_loop_stop(static_cast<VornEventLoop*>(loop)); },
        loop
    );
    vorn_event_loop_run(loop);
    // Must come before the loop is freed, and before the caller frees the object, which is refused
    // while it is linked.
    vorn_event_loop_unsubscribe(loop, o.object);
    vorn_event_loop_free(loop);
    return calls;
}

// One row: subscribe to `linked`, run `op`, and expect one call if `notifies` is set, otherwise
// none.
struct NotifyCase {
    const char* name;
    Kind kind;
    VornEventLoopEvent linked;
    void (*op)(void* object);
    bool notifies;
};

// This and the functions below give the operations the one signature the table needs. They never
// wait and drop the status, so the object must be in a state where the operation does what the row
// expects.
void queue_put(void* o) {
    uint32_t message = 1;
    vorn_message_queue_put(static_cast<VornMessageQueue*>(o), &message, 0);
}
void queue_get(void* o) {
    uint32_t message = 0;
    vorn_message_queue_get(static_cast<VornMessageQueue*>(o), &message, 0);
}
void semaphore_release(void* o) {
    vorn_semaphore_release(static_cast<VornSemaphore*>(o));
}
void semaphore_acquire(void* o) {
    vorn_semaphore_acquire(static_cast<VornSemaphore*>(o), 0);
}
// `length` may be at most 8, the number of letters in the literal.
void stream_send(void* o, size_t length) {
    vorn_stream_buffer_send(static_cast<VornStreamBuffer*>(o), "abcdefgh", length, 0);
}
// Stays one byte below the trigger level of 4 that make_object sets.
void stream_send_3(void* o) {
    stream_send(o, 3);
}
// The first send stays below the level and the second reaches it with 3 + 1 = 4 bytes, so there is
// one notification in all.
void stream_send_3_then_1(void* o) {
    stream_send(o, 3);
    stream_send(o, 1);
}
// The byte sent first stays below the trigger level, and sending doesn't notify the Out direction,
// so the single call expected comes from the receive. It asks for 4 bytes and gets 1.
void stream_receive(void* o) {
    char data[4];
    stream_send(o, 1);
    vorn_stream_buffer_receive(static_cast<VornStreamBuffer*>(o), data, sizeof(data), 0);
}
// Nothing is taken, so no room is made and there is nothing to notify.
void stream_receive_empty(void* o) {
    char data[4];
    vorn_stream_buffer_receive(static_cast<VornStreamBuffer*>(o), data, sizeof(data), 0);
}

// In stands for something to take, Out for room to add. Adding notifies only In and taking only
// Out, so most operations appear twice, once for each direction. A stream buffer notifies In only
// from its trigger level on.
const NotifyCase kNotifyCases[] = {
    {"QueuePutIn", Kind::Queue, VornEventLoopEventIn, queue_put, true},
    {"QueuePutOut", Kind::Queue, VornEventLoopEventOut, queue_put, false},
    {"QueueGetOut", Kind::Queue, VornEventLoopEventOut, queue_get, true},
    {"QueueGetIn", Kind::Queue, VornEventLoopEventIn, queue_get, false},
    {"SemaphoreReleaseIn", Kind::Semaphore, VornEventLoopEventIn, semaphore_release, true},
    {"SemaphoreReleaseOut", Kind::Semaphore, VornEventLoopEventOut, semaphore_release, false},
    {"SemaphoreAcquireOut", Kind::Semaphore, VornEventLoopEventOut, semaphore_acquire, true},
    {"SemaphoreAcquireIn", Kind::Semaphore, VornEventLoopEventIn, semaphore_acquire, false},
    {"StreamBelowTheTriggerLevel", Kind::Stream, VornEventLoopEventIn, stream_send_3, false},
    {"StreamReachingTheTriggerLevel", Kind::Stream, VornEventLoopEventIn, stream_send_3_then_1, true},
    {"StreamSendOut", Kind::Stream, VornEventLoopEventOut, stream_send_3_then_1, false},
    {"StreamReceiveOut", Kind::Stream, VornEventLoopEventOut, stream_receive, true},
    {"StreamReceiveNothing", Kind::Stream, VornEventLoopEventOut, stream_receive_empty, false},
};

class LinkNotifyTest : public testing::TestWithParam<NotifyCase> {};

TEST_P(LinkNotifyTest, NotifiesTheLinkedDirection) {
    const NotifyCase c = GetParam();
    vorn_scenario_run([&] {
        Object o = make_object(c.kind);
        // Compares the exact number, so a second call for one operation fails as well.
        EXPECT_EQ(notifications(o, {c.linked}, [&] { c.op(o.object); }), c.notifies ? 1 : 0);
        free_object(o);
    });
}

INSTANTIATE_TEST_SUITE_P(Operations, LinkNotifyTest, testing::ValuesIn(kNotifyCases), case_name<NotifyCase>);

// Only the put runs in the interrupt; the loop makes its call afterwards, in the test thread.
TEST(LinkNotify, APutFromAnInterruptNotifies) {
    vorn_scenario_run([] {
        Object o = make_object(Kind::Queue);
        EXPECT_EQ(
            notifications(o, {VornEventLoopEventIn}, [&] { vorn_scenario_irq([&] { queue_put(o.object); }); }), 1
        );
        free_object(o);
    });
}

TEST(LinkNotify, AFailedOperationDoesNotNotify) {
    vorn_scenario_run([] {
        // Has a single slot and starts empty, because on make_object's half full queue both the
        // get and the put would succeed.
        Object o{Kind::Queue, vorn_message_queue_alloc(1, sizeof(uint32_t)), &vorn_message_queue_event_loop_contract};
        uint32_t message = 0;
        VornMessageQueue* queue = static_cast<VornMessageQueue*>(o.object);
        EXPECT_EQ(
            notifications(
                o,
                {VornEventLoopEventOut},
                [&] { EXPECT_EQ(vorn_message_queue_get(queue, &message, 0), VornStatusErrorResource); }
            ),
            0
        );
        // Fills the slot while no loop is subscribed, so that the put in the next check fails on a
        // full queue.
        vorn_message_queue_put(queue, &message, 0);
        EXPECT_EQ(
            notifications(
                o,
                {VornEventLoopEventIn},
                [&] { EXPECT_EQ(vorn_message_queue_put(queue, &message, 0), VornStatusErrorResource); }
            ),
            0
        );
        free_object(o);
    });
}

// One row: an object that is completely full or completely empty, and whether it must report
// something to take (`in`) and room to add (`out`).
struct LevelCase {
    const char* name;
    Kind kind;
    bool full; // else empty
    bool in;
    bool out;
};

class ContractLevelTest : public testing::TestWithParam<LevelCase> {};

// Asks the contract directly, without a loop. The objects are built here, since those from
// make_object are not at either end.
TEST_P(ContractLevelTest, ReportsWhatIsPossibleNow) {
    const LevelCase c = GetParam();
    vorn_scenario_run([&] {
        Object o{};
        switch(c.kind) {
        case Kind::Queue:
            o = {c.kind, vorn_message_queue_alloc(1, 4), &vorn_message_queue_event_loop_contract};
            if(c.full) {
                queue_put(o.object);
            }
            break;
        case Kind::Semaphore:
            // The semaphore's fill is its count: 2 of 2 leaves nothing to release, 0 leaves
            // nothing to take.
            o = {c.kind, vorn_semaphore_alloc(2, c.full ? 2 : 0), &vorn_semaphore_event_loop_contract};
            break;
        case Kind::Stream:
            o = {c.kind, vorn_stream_buffer_alloc(3, 1), &vorn_stream_buffer_event_loop_contract};
            if(c.full) {
                // Fills all 3 bytes. The trigger level is 1, so any content counts as readable.
                stream_send(o.object, 3);
            }
            break;
        }
        EXPECT_EQ(o.contract->get_level(o.object, VornEventLoopEventIn), c.in);
        EXPECT_EQ(o.contract->get_level(o.object, VornEventLoopEventOut), c.out);
        free_object(o);
    });
}

INSTANTIATE_TEST_SUITE_P(Levels, ContractLevelTest, testing::Values(LevelCase{"QueueEmpty", Kind::Queue, false, false, true}, LevelCase{"QueueFull", Kind::Queue, true, true, false}, LevelCase{"SemaphoreEmpty", Kind::Semaphore, false, false, true}, LevelCase{"SemaphoreFull", Kind::Semaphore, true, true, false}, LevelCase{"StreamEmpty", Kind::Stream, false, false, true}, LevelCase{"StreamFull", Kind::Stream, true, true, false}), case_name<LevelCase>);

class LinkDeathTest : public testing::TestWithParam<CrashCase> {};

TEST_P(LinkDeathTest, Crashes) {
    expect_crash(GetParam().body, GetParam().message);
}

// Writes the link slot directly, which makes the object look subscribed without a loop. The free
// must then stop at its check; the fake item is never used as one.
void free_while_linked(Kind kind) {
    Object o = make_object(kind);
    o.contract->get_link(o.object)->item_out = fake_item();
    free_object(o);
}

// get_level answers for exactly one direction, so both 0 and 3 end in the fatal error, while a
// null object fails an assertion. Freeing a linked object fails a check, for all three kinds.
INSTANTIATE_TEST_SUITE_P(
    Refused,
    LinkDeathTest,
    testing::Values(
        CrashCase{
            "LevelOfNoDirection",
            [] {
                Object o = make_object(Kind::Semaphore);
                o.contract->get_level(o.object, static_cast<VornEventLoopEvent>(0));
            },
            kFatal},
        CrashCase{
            "LevelOfBothDirections",
            [] {
                Object o = make_object(Kind::Queue);
                o.contract->get_level(o.object, static_cast<VornEventLoopEvent>(3));
            },
            kFatal},
        CrashCase{"LinkOfNull", [] { vorn_stream_buffer_event_loop_contract.get_link(nullptr); }, kAssert},
        CrashCase{"LevelOfNull", [] { vorn_message_queue_event_loop_contract.get_level(nullptr, VornEventLoopEventIn); }, kAssert},
        CrashCase{
            "NotifyNoDirection",
            [] {
                // Nothing is subscribed to this link, so the crash shows that the direction is
                // checked even when there is nobody to notify.
                VornEventLoopLink link{};
                vorn_event_loop_link_notify(&link, static_cast<VornEventLoopEvent>(0));
            },
            kFatal},
        CrashCase{"FreeLinkedQueue", [] { free_while_linked(Kind::Queue); }, kCheck},
        CrashCase{"FreeLinkedSemaphore", [] { free_while_linked(Kind::Semaphore); }, kCheck},
        CrashCase{"FreeLinkedStreamBuffer", [] { free_while_linked(Kind::Stream); }, kCheck}),
    case_name<CrashCase>);

// --- Timer -------------------------------------------------------------------------------

struct TimerRun {
    // Context for timer_fired. It has to outlive the timer, so the tests declare it outside the
    // scenario.
    VornTrace* trace;
    bool in_timer_task = true;
};

void timer_fired(void* context) {
    TimerRun* run = static_cast<TimerRun*>(context);
    run->trace->add("fired");
    // Once a call comes from another task, the flag stays false, whatever later calls do.
    run->in_timer_task &= kernel_task_get_current() == kernel_task_get_timer();
}

// Started at tick 2 with a period of 10, so it fires at 12. The wait goes on to tick 42, which
// leaves time for a repeat at 22 or 32 to show up in the trace.
TEST(Timer, OnceFiresOneTime) {
    VornTrace trace;
    TimerRun run{&trace};
    vorn_scenario_run([&] {
        VornTimer* timer = vorn_timer_alloc(timer_fired, VornTimerTypeOnce, &run);
        vorn_delay_tick(2);
        EXPECT_EQ(vorn_timer_start(timer, 10), VornStatusOk);
        vorn_delay_tick(40);
        vorn_timer_free(timer);
    });
    EXPECT_EQ(trace.lines(), (Lines{"12 fired"}));
    // Would also hold if the timer had never fired; the trace check above rules that out.
    EXPECT_TRUE(run.in_timer_task);
}

TEST(Timer, PeriodicReloadsUntilStopped) {
    VornTrace trace;
    TimerRun run{&trace};
    vorn_scenario_run([&] {
        VornTimer* timer = vorn_timer_alloc(timer_fired, VornTimerTypePeriodic, &run);
        EXPECT_EQ(vorn_timer_start(timer, 5), VornStatusOk);
        // Ends between the firings at 15 and 20. After the stop the test waits until tick 37, so a
        // firing at 20 or later would still be recorded.
        vorn_delay_tick(17);
        EXPECT_EQ(vorn_timer_stop(timer), VornStatusOk);
        trace.add("stopped");
        vorn_delay_tick(20);
        vorn_timer_free(timer);
    });
    EXPECT_EQ(trace.lines(), (Lines{"5 fired", "10 fired", "15 fired", "17 stopped"}));
}

// The second start, at tick 4, replaces the first: the timer fires at 4 + 10 = 14, and not at 10
// as well.
TEST(Timer, StartingAgainRestartsFromNow) {
    VornTrace trace;
    TimerRun run{&trace};
    vorn_scenario_run([&] {
        VornTimer* timer = vorn_timer_alloc(timer_fired, VornTimerTypeOnce, &run);
        vorn_timer_start(timer, 10);
        vorn_delay_tick(4);
        vorn_timer_start(timer, 10);
        vorn_delay_tick(30);
        vorn_timer_free(timer);
    });
    EXPECT_EQ(trace.lines(), (Lines{"14 fired"}));
}

TEST(Timer, APeriodOfZeroIsRefused) {
    vorn_scenario_run([] {
        VornTimer* timer = vorn_timer_alloc([](void*) {}, VornTimerTypeOnce, nullptr);
        // A period of 0 comes back as a status, while VornWaitForever as a period crashes, as the
        // table below shows.
        EXPECT_EQ(vorn_timer_start(timer, 0), VornStatusErrorResource);
        vorn_timer_free(timer);
    });
}

class TimerDeathTest : public testing::TestWithParam<CrashCase> {};

TEST_P(TimerDeathTest, Crashes) {
    expect_crash(GetParam().body, GetParam().message);
}

// A valid callback for the rows that must get past the null check and crash for their own reason.
void nothing(void*) {}

// Allocating, starting and stopping a timer belong to a thread with interrupts enabled; the rows
// try them in an interrupt or with interrupts masked.
INSTANTIATE_TEST_SUITE_P(
    Refused,
    TimerDeathTest,
    testing::Values(
        CrashCase{"NoCallback", [] { vorn_timer_alloc(nullptr, VornTimerTypeOnce, nullptr); }, kCheck},
        CrashCase{"PeriodForever", [] { vorn_timer_start(vorn_timer_alloc(nothing, VornTimerTypeOnce, nullptr), VornWaitForever); }, kCheck},
        CrashCase{"AllocInInterrupt", [] { vorn_scenario_irq([] { vorn_timer_alloc(nothing, VornTimerTypeOnce, nullptr); }); }, kCheck},
        CrashCase{
            "StartInInterrupt",
            [] {
                VornTimer* timer = vorn_timer_alloc(nothing, VornTimerTypeOnce, nullptr);
                vorn_scenario_irq([&] { vorn_timer_start(timer, 1); });
            },
            kCheck},
        CrashCase{
            "StopMasked",
            [] {
                VornTimer* timer = vorn_timer_alloc(nothing, VornTimerTypeOnce, nullptr);
                vorn_scenario_in(kMasked, [&] { vorn_timer_stop(timer); });
            },
            kCheck}),
    case_name<CrashCase>);

// --- Publish/subscribe ----------------------------------------------------------------------

struct Delivery {
    // Owned by the test, which reads it after the deliveries. `calls` and the Delivery itself must
    // outlive the subscription.
    std::vector<std::string>* calls;
    const char* name;
};

// Records who was called, with what and in which task, for example "first:again:Test". The message
// must be a terminated string; a null task stands for the current one.
void deliver(const void* message, void* context) {
    Delivery* d = static_cast<Delivery*>(context);
    d->calls->push_back(
        std::string(d->name) + ":" + static_cast<const char*>(message) + ":" + kernel_task_get_name(nullptr)
    );
}

// Publishes three times with two, one and no subscribers, and expects 2 + 1 + 0 deliveries.
TEST(PubSub, PublishesNewestFirstInThePublishersThread) {
    vorn_scenario_run([] {
        std::vector<std::string> calls;
        Delivery first{&calls, "first"};
        Delivery second{&calls, "second"};
        VornPubSub* pubsub = vorn_pubsub_alloc();
        VornPubSubSubscription* a = vorn_pubsub_subscribe(pubsub, deliver, &first);
        VornPubSubSubscription* b = vorn_pubsub_subscribe(pubsub, deliver, &second);
        ScenarioThread publisher("Publisher", [&] {
            vorn_pubsub_publish(pubsub, "hello");
            return 0;
        });
        publisher.start();
        // The first message has been delivered to both subscribers when the join returns, so
        // removing one of them can't change who gets it.
        vorn_thread_join(publisher.get());
        vorn_pubsub_unsubscribe(pubsub, b);
        vorn_pubsub_publish(pubsub, "again");
        vorn_pubsub_unsubscribe(pubsub, a);
        // Publishing without subscribers is allowed and adds no line.
        vorn_pubsub_publish(pubsub, "nobody");
        vorn_pubsub_free(pubsub);
        // The later subscriber is called first, and the task name is that of whoever published:
        // first the extra thread, then the test thread.
        EXPECT_EQ(calls, (Lines{"second:hello:Publisher", "first:hello:Publisher", "first:again:Test"}));
    });
}

class PubSubDeathTest : public testing::TestWithParam<CrashCase> {};

TEST_P(PubSubDeathTest, Crashes) {
    expect_crash(GetParam().body, GetParam().message);
}

// A valid callback, so that the crash comes from the unsubscribe and not from the subscribe.
void quiet(const void*, void*) {}

INSTANTIATE_TEST_SUITE_P(
    Refused,
    PubSubDeathTest,
    testing::Values(
        CrashCase{"NoCallback", [] { vorn_pubsub_subscribe(vorn_pubsub_alloc(), nullptr, nullptr); }, kCheck},
        CrashCase{
            "UnsubscribeTwice",
            [] {
                VornPubSub* pubsub = vorn_pubsub_alloc();
                VornPubSubSubscription* s = vorn_pubsub_subscribe(pubsub, quiet, nullptr);
                vorn_pubsub_unsubscribe(pubsub, s);
                // Only this second call may crash; the one before it is an ordinary unsubscribe.
                vorn_pubsub_unsubscribe(pubsub, s);
            },
            kCheck},
        CrashCase{
            "UnsubscribeFromAnotherHub",
            [] {
                VornPubSubSubscription* s = vorn_pubsub_subscribe(vorn_pubsub_alloc(), quiet, nullptr);
                // The subscription is still valid, but belongs to another hub. The check therefore
                // covers membership in this hub, and null is caught separately by an assertion.
                vorn_pubsub_unsubscribe(vorn_pubsub_alloc(), s);
            },
            kCheck},
        CrashCase{"UnsubscribeNull", [] { vorn_pubsub_unsubscribe(vorn_pubsub_alloc(), nullptr); }, kAssert}),
    case_name<CrashCase>);

} // namespace
