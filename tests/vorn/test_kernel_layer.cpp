/*
 * Checks how the kernel layer behaves in the contexts it can be called from: before the scheduler,
 * in a thread, in a masked thread and in an interrupt. The suites are tables of cases whose body
 * runs through vorn_scenario_run or vorn_scenario_run_in; what it measures often goes out through
 * captured locals and is compared once the scenario is over. The delay suites divide one rule
 * among them: a delay sleeps where a thread may block, spins where it may not, or is refused with
 * a crash. The last tests cover critical sections, single and nested.
 */
#include <gtest/gtest.h>

#include <kernel/kernel.h>
#include <kernel/kernel_host.h>

#include "log_capture.h"
#include "vorn_scenario.h"
#include <vorn/core/critical.h>
#include <vorn/core/kernel.h>

namespace {

std::string context_case_name(VornContext context) {
    return vorn_context_name(context);
}

// --- Context tests and ticks ---------------------------------------------------

struct ContextCase {
    VornContext context;
    bool irq_or_masked;
    bool running;
};

class KernelContextTest : public testing::TestWithParam<ContextCase> {};

TEST_P(KernelContextTest, ReportsTheContext) {
    const ContextCase c = GetParam();
    // Each result starts as the opposite of what is expected, and the two ticks start unequal, so
    // a body that never ran would fail the test instead of passing it.
    bool irq_or_masked = !c.irq_or_masked;
    bool running = !c.running;
    uint32_t tick = 1;
    uint32_t kernel_tick = 0;
    vorn_scenario_run_in(c.context, [&] {
        // Before the scheduler, masking does not count.
        if(c.context == VornContext::BeforeScheduler) {
            kernel_interrupts_disable();
        }
        irq_or_masked = vorn_kernel_is_irq_or_masked();
        running = vorn_kernel_is_running();
        tick = vorn_get_tick();
        kernel_tick = kernel_tick_get_from_isr();
    });
    EXPECT_EQ(irq_or_masked, c.irq_or_masked);
    EXPECT_EQ(running, c.running);
    EXPECT_EQ(tick, kernel_tick);
}

INSTANTIATE_TEST_SUITE_P(
    Contexts,
    KernelContextTest,
    testing::Values(
        ContextCase{VornContext::BeforeScheduler, false, false},
        ContextCase{VornContext::Thread, false, true},
        ContextCase{VornContext::ThreadMasked, true, true},
        ContextCase{VornContext::Interrupt, true, true}
    ),
    [](const testing::TestParamInfo<ContextCase>& info) { return context_case_name(info.param.context); }
);

// --- Sleeping in a thread -------------------------------------------------------

struct SleepCase {
    const char* name;
    void (*delay)(uint32_t);
    uint32_t argument;
    uint32_t ticks;
};

class KernelSleepTest : public testing::TestWithParam<SleepCase> {};

// A sleep gives the processor away: a lower-priority thread runs meanwhile.
TEST_P(KernelSleepTest, SleepsExactly) {
    const SleepCase c = GetParam();
    vorn_scenario_run([&] {
        vorn_delay_tick(3);
        bool low_ran = false;
        ScenarioThread low(
            "Low",
            [&] {
                low_ran = true;
                return 0;
            },
            VornThreadPriorityLow
        );
        low.start();
        uint32_t start = vorn_get_tick();
        c.delay(c.argument);
        EXPECT_EQ(vorn_get_tick() - start, c.ticks);
        // With a delay of 0 there is no sleep; at most the processor goes to a thread of the same
        // priority, so `low` has not run by now. From 1 tick on the caller blocks and `low` gets
        // its turn.
        EXPECT_EQ(low_ran, c.ticks > 0);
    });
}

// A millisecond is one tick here, and a delay of n ms, unless n is 0, sleeps n + 1 ticks: 1 gives
// 2 and 30 gives 31. The current tick may be partly over, so n ticks alone could fall short of the
// time asked for. Tick delays are taken exactly.
INSTANTIATE_TEST_SUITE_P(
    Delays,
    KernelSleepTest,
    testing::Values(
        SleepCase{"Tick0", vorn_delay_tick, 0, 0},
        SleepCase{"Tick1", vorn_delay_tick, 1, 1},
        SleepCase{"Tick25", vorn_delay_tick, 25, 25},
        SleepCase{"Ms0", vorn_delay_ms, 0, 0},
        SleepCase{"Ms1", vorn_delay_ms, 1, 2},
        SleepCase{"Ms30", vorn_delay_ms, 30, 31}
    ),
    [](const testing::TestParamInfo<SleepCase>& info) { return std::string(info.param.name); }
);

// Starting a thread of equal priority does not switch to it, so `before` comes first. The zero
// delay lets `peer` run to its end and returns within the same tick.
TEST(KernelSleep, TickZeroYieldsToAThreadOfTheSamePriority) {
    VornTrace trace;
    vorn_scenario_run([&] {
        ScenarioThread peer("Peer", [&] {
            trace.add("peer");
            return 0;
        });
        peer.start();
        trace.add("before");
        vorn_delay_tick(0);
        trace.add("after");
    });
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"0 before", "0 peer", "0 after"}));
}

// --- Spinning -------------------------------------------------------------------

struct SpinCase {
    const char* name;
    VornContext context;
    void (*delay)(uint32_t);
    uint32_t argument;
    uint64_t at_least_ns;
};

class KernelSpinTest : public testing::TestWithParam<SpinCase> {};

// Spinning costs simulated time on the cycle counter but no ticks in between.
TEST_P(KernelSpinTest, SpinsOnTheCycleCounter) {
    const SpinCase c = GetParam();
    uint64_t elapsed = 0;
    vorn_scenario_run_in(c.context, [&] {
        uint64_t start = kernel_host_time_ns();
        c.delay(c.argument);
        elapsed = kernel_host_time_ns() - start;
    });
    EXPECT_GE(elapsed, c.at_least_ns);
    // Each read of the counter costs a microsecond: allow a few.
    EXPECT_LE(elapsed, c.at_least_ns + 5000u);
}

// Millisecond delays spin where the caller cannot block, without the extra tick of the sleeping
// version: 3 ms while masked take about 3000000 ns. Microsecond delays spin in a thread as well,
// as they can be shorter than a tick.
INSTANTIATE_TEST_SUITE_P(
    Spins,
    KernelSpinTest,
    testing::Values(
        SpinCase{"MsBeforeScheduler", VornContext::BeforeScheduler, vorn_delay_ms, 1, 1000000},
        SpinCase{"MsInInterrupt", VornContext::Interrupt, vorn_delay_ms, 2, 2000000},
        SpinCase{"MsMasked", VornContext::ThreadMasked, vorn_delay_ms, 3, 3000000},
        SpinCase{"MsZeroInInterrupt", VornContext::Interrupt, vorn_delay_ms, 0, 0},
        SpinCase{"UsInThread", VornContext::Thread, vorn_delay_us, 250, 250000},
        SpinCase{"UsInInterrupt", VornContext::Interrupt, vorn_delay_us, 40, 40000}
    ),
    [](const testing::TestParamInfo<SpinCase>& info) { return std::string(info.param.name); }
);

// --- Refused delays ---------------------------------------------------------------

struct RefusedDelayCase {
    const char* name;
    VornContext context;
    void (*delay)(uint32_t);
    uint32_t argument;
};

class KernelDelayDeathTest : public testing::TestWithParam<RefusedDelayCase> {};

TEST_P(KernelDelayDeathTest, Crashes) {
    const RefusedDelayCase c = GetParam();
    EXPECT_EXIT(
        vorn_scenario_run_in(
            c.context, [&] { c.delay(c.argument); }, log_to_stderr_visible
        ),
        testing::ExitedWithCode(2),
        "vorn_check failed"
    );
}

// Tick delays have no spinning fallback, so they crash in the contexts where vorn_delay_ms spins.
// For microseconds the limit itself is refused, although 26843545 * 160 = 4294967200 still fits
// into 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Refused,
    KernelDelayDeathTest,
    testing::Values(
        RefusedDelayCase{"TickInInterrupt", VornContext::Interrupt, vorn_delay_tick, 1},
        RefusedDelayCase{"TickMasked", VornContext::ThreadMasked, vorn_delay_tick, 1},
        RefusedDelayCase{"TickBeforeScheduler", VornContext::BeforeScheduler, vorn_delay_tick, 1},
        // 160 cycles per microsecond: UINT32_MAX / 160 = 26843545.
        RefusedDelayCase{"UsAtTheLimit", VornContext::Thread, vorn_delay_us, 26843545}
    ),
    [](const testing::TestParamInfo<RefusedDelayCase>& info) { return std::string(info.param.name); }
);

// --- Critical sections -------------------------------------------------------------

struct CriticalCase {
    VornContext context;
    bool from_isr;
    bool kernel_running;
};

class CriticalTest : public testing::TestWithParam<CriticalCase> {};

TEST_P(CriticalTest, MasksAndRestores) {
    const CriticalCase c = GetParam();
    __VornCriticalInfo info = {};
    bool masked_inside = false;
    bool masked_before = true;
    bool masked_after = false;
    vorn_scenario_run_in(c.context, [&] {
        masked_before = kernel_in_isr() || kernel_interrupts_masked();
        info = __vorn_critical_enter();
        masked_inside = kernel_in_isr() || kernel_interrupts_masked();
        // The exit needs the info from its own enter, because that records the state the section
        // was entered in.
        __vorn_critical_exit(info);
        masked_after = kernel_in_isr() || kernel_interrupts_masked();
    });
    EXPECT_EQ(info.from_isr, c.from_isr);
    EXPECT_EQ(info.kernel_running, c.kernel_running);
    EXPECT_TRUE(masked_inside);
    if(c.context == VornContext::BeforeScheduler) {
        // Start-up code leaves the section with interrupts enabled.
        EXPECT_FALSE(masked_after);
    } else {
        EXPECT_EQ(masked_after, masked_before);
    }
}

// `from_isr` is also set for a thread that was masked on entry, and a nested section is just that
// case.
INSTANTIATE_TEST_SUITE_P(
    Contexts,
    CriticalTest,
    testing::Values(
        CriticalCase{VornContext::BeforeScheduler, false, false},
        CriticalCase{VornContext::Thread, false, true},
        CriticalCase{VornContext::ThreadMasked, true, true},
        CriticalCase{VornContext::Interrupt, true, true}
    ),
    [](const testing::TestParamInfo<CriticalCase>& info) { return context_case_name(info.param.context); }
);

VornTrace* critical_trace;

TEST(Critical, HoldsInterruptsBackUntilTheExit) {
    VornTrace trace;
    critical_trace = &trace;
    vorn_scenario_run([&] {
        // The inner section is entered with interrupts already masked, so its exit must restore
        // that state and not enable them. The interrupt raised inside stays pending through the
        // inner exit and runs at the outer one, ahead of `done`.
        __VornCriticalInfo outer = __vorn_critical_enter();
        __VornCriticalInfo inner = __vorn_critical_enter();
        kernel_host_irq_raise(
            7, [](void*) { critical_trace->add("isr"); }, nullptr
        );
        trace.add("inner");
        __vorn_critical_exit(inner);
        trace.add("outer");
        __vorn_critical_exit(outer);
        trace.add("done");
    });
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"0 inner", "0 outer", "0 isr", "0 done"}));
}

} // namespace
