#include <gtest/gtest.h>

#include <kernel.h>
#include <kernel_host.h>

#include <stdlib.h>

#include <string>

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/thread.h"
#include "log_capture.h"
#include "vorn.h"
#include "vorn_scenario.h"

namespace {

std::string report(const std::string& origin, const std::string& message) {
    return "\r\n\033[0;31m[CRASH]" + origin + message + "\r\nRebooting system.\r\n\033[0m\r\n";
}

void before_scheduler() {
    kernel_init();
    vorn_init();
    log_to_stderr_visible();
}

struct MessageCase {
    const char* name;
    void (*crash)();
    const char* message;
};

class CheckMessageDeathTest : public testing::TestWithParam<MessageCase> {};

/* Before the scheduler the origin is "[main] "; the small codes stand for
 * their fixed texts. */
TEST_P(CheckMessageDeathTest, ReportsAndRestarts) {
    const MessageCase c = GetParam();
    EXPECT_EXIT(
        {
            before_scheduler();
            c.crash();
        },
        testing::ExitedWithCode(2),
        log_exact_pattern(report("[main] ", c.message))
    );
}

INSTANTIATE_TEST_SUITE_P(
    Codes,
    CheckMessageDeathTest,
    testing::Values(
        MessageCase{"Crash", [] { vorn_crash(); }, "Fatal Error"},
        MessageCase{"Assert", [] { vorn_assert(1 == 2); }, "vorn_assert failed"},
        MessageCase{"Check", [] { vorn_check(1 == 2); }, "vorn_check failed"},
        MessageCase{"Message", [] { vorn_crash("Kernel is Dead"); }, "Kernel is Dead"},
        MessageCase{"Abort", [] { abort(); }, "AbortHandler"}
    ),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); }
);

TEST(CheckDeathTest, InAThreadTheOriginIsItsName) {
    EXPECT_EXIT(
        vorn_scenario_run([] {
            log_to_stderr_visible();
            VornThread* thread = vorn_thread_alloc_ex(
                "Gui",
                2048,
                [](void*) -> int32_t {
                    vorn_check(false);
                    return 0;
                },
                nullptr
            );
            vorn_thread_start(thread);
            vorn_thread_join(thread);
        }),
        testing::ExitedWithCode(2),
        log_exact_pattern(report("[Gui] ", "vorn_check failed"))
    );
}

/* A crash while the crashing thread holds the log lock (here: inside a log
 * handler) prints nothing and still restarts. */
TEST(CheckDeathTest, ReportIsDroppedWhileTheLogIsHeld) {
    EXPECT_EXIT(
        vorn_scenario_run([] {
            log_to_stderr_visible();
            vorn_log_add_handler(VornLogHandler{[](const uint8_t*, size_t, void*) { vorn_check(false); }, nullptr});
            vorn_log_puts("x");
        }),
        testing::ExitedWithCode(2),
        "^$"
    );
}

struct IsrCase {
    int32_t irq;
    const char* origin;
};

class CheckIsrDeathTest : public testing::TestWithParam<IsrCase> {};

TEST_P(CheckIsrDeathTest, OriginNamesTheInterrupt) {
    const IsrCase c = GetParam();
    EXPECT_EXIT(
        vorn_scenario_run([&] {
            log_to_stderr_visible();
            kernel_host_irq_raise(
                c.irq, [](void*) { vorn_crash("in isr"); }, nullptr
            );
            vorn_delay_tick(1);
        }),
        testing::ExitedWithCode(2),
        log_exact_pattern(report(c.origin, "in isr"))
    );
}

INSTANTIATE_TEST_SUITE_P(
    Interrupts,
    CheckIsrDeathTest,
    testing::Values(
        IsrCase{7, "[ISR 7] "}, IsrCase{-1, "[ISR SysTick] "}, IsrCase{-3, "[ISR -3] "}, IsrCase{-14, "[ISR NMI] "}
    )
);

} // namespace
