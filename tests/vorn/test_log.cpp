/*
 * Exercises the log from the handlers' side: a handler is registered, something is logged, and the
 * pieces of text it received are compared. A formatted line reaches a handler as three calls
 * (header, body, line end), a raw string or number as one. The simple suites cover level
 * filtering, the format, handler registration and number printing. The later ones use pauses and
 * interrupts raised from inside a handler to show how the log lock keeps a line whole, and what
 * happens to output that finds the lock held.
 */
#include <gtest/gtest.h>

#include <kernel/kernel_host.h>

#include <regex>
#include <string>
#include <vector>

#include "log_capture.h"
#include "vorn_scenario.h"
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>
#include <vorn/core/thread.h>
#include <vorn/vorn.h>

namespace {

using Pieces = std::vector<std::string>;

std::string header(const char* colour, const char* letter, const char* tag, uint32_t tick) {
    return std::to_string(tick) + " " + colour + "[" + letter + "][" + tag + "] \033[0m";
}

struct LevelCase {
    VornLogLevel current;
    VornLogLevel message;
    // Handler calls, not lines: 3 for a printed line, 0 for a filtered one.
    size_t calls;
};

class LogLevelTest : public testing::TestWithParam<LevelCase> {};

TEST_P(LogLevelTest, PrintsOnlyAtOrBelowTheCurrentLevel) {
    const LevelCase c = GetParam();
    vorn_scenario_run([&] {
        LogCapture capture;
        capture.attach();
        vorn_log_set_level(c.current);
        vorn_log_print_format(c.message, "Tag", "value %d", 7);
        EXPECT_EQ(capture.pieces().size(), c.calls);
        // Detached while `capture` is still alive, since the log would otherwise keep a handler
        // whose object is gone.
        capture.detach();
    });
}

// As the current level, Default acts as Info: Debug is held back and Info passes. None holds back
// even Error.
INSTANTIATE_TEST_SUITE_P(
    Levels,
    LogLevelTest,
    testing::Values(
        LevelCase{VornLogLevelInfo, VornLogLevelDebug, 0},
        LevelCase{VornLogLevelInfo, VornLogLevelWarn, 3},
        LevelCase{VornLogLevelInfo, VornLogLevelInfo, 3},
        LevelCase{VornLogLevelError, VornLogLevelWarn, 0},
        LevelCase{VornLogLevelTrace, VornLogLevelTrace, 3},
        LevelCase{VornLogLevelDefault, VornLogLevelDebug, 0},
        LevelCase{VornLogLevelDefault, VornLogLevelInfo, 3},
        LevelCase{VornLogLevelNone, VornLogLevelError, 0}
    )
);

struct FormatCase {
    VornLogLevel level;
    const char* colour;
    const char* letter;
};

class LogFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(LogFormatTest, LineIsHeaderBodyAndLineEnd) {
    const FormatCase c = GetParam();
    vorn_scenario_run([&] {
        LogCapture capture;
        capture.attach();
        vorn_log_set_level(VornLogLevelTrace);
        vorn_delay_tick(1523);
        // Read right before the print and not assumed to be 1523, so the expected header carries
        // the same number as the line.
        uint32_t tick = vorn_get_tick();
        vorn_log_print_format(c.level, "SvcStartup", "Starting %d services", 6);
        EXPECT_EQ(
            capture.pieces(), (Pieces{header(c.colour, c.letter, "SvcStartup", tick), "Starting 6 services", "\r\n"})
        );
        capture.detach();
    });
}

// Messages sent with Default or None still print while the level is Trace, but with a blank letter
// and the reset sequence in place of a colour.
INSTANTIATE_TEST_SUITE_P(
    Levels,
    LogFormatTest,
    testing::Values(
        FormatCase{VornLogLevelDefault, "\033[0m", " "},
        FormatCase{VornLogLevelNone, "\033[0m", " "},
        FormatCase{VornLogLevelError, "\033[0;31m", "E"},
        FormatCase{VornLogLevelWarn, "\033[0;33m", "W"},
        FormatCase{VornLogLevelInfo, "\033[0;32m", "I"},
        FormatCase{VornLogLevelDebug, "\033[0;34m", "D"},
        FormatCase{VornLogLevelTrace, "\033[0;35m", "T"}
    )
);

TEST(Log, LevelSettings) {
    vorn_scenario_run([] {
        EXPECT_EQ(vorn_log_get_level(), VornLogLevelInfo);
        vorn_log_set_level(VornLogLevelDebug);
        EXPECT_EQ(vorn_log_get_level(), VornLogLevelDebug);
        // Setting Default does not store Default: reading back gives Info.
        vorn_log_set_level(VornLogLevelDefault);
        EXPECT_EQ(vorn_log_get_level(), VornLogLevelInfo);
    });
}

TEST(LogDeathTest, LevelAboveTraceCrashes) {
    EXPECT_EXIT(
        vorn_scenario_run([] {
            log_to_stderr_visible();
            vorn_log_set_level(static_cast<VornLogLevel>(7));
        }),
        testing::ExitedWithCode(2),
        "vorn_check failed"
    );
}

// A handler is identified by callback and context together, so `second` is accepted with the same
// callback, while `first` is refused the second time. The single `x` in `calls` shows that the
// refused copy was not stored, and after the removal `y` reaches only `other`.
TEST(Log, HandlersAreUniqueAndCalledNewestFirst) {
    vorn_scenario_run([] {
        std::vector<std::string> calls;
        auto record = [](const uint8_t* data, size_t size, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(
                std::string(reinterpret_cast<const char*>(data), size)
            );
        };
        std::vector<std::string> other;
        VornLogHandler first{record, &calls};
        VornLogHandler second{record, &other}; /* same callback, other context */

        EXPECT_TRUE(vorn_log_add_handler(first));
        EXPECT_FALSE(vorn_log_add_handler(first));
        EXPECT_TRUE(vorn_log_add_handler(second));

        vorn_log_puts("x");
        EXPECT_EQ(calls, (Pieces{"x"}));
        EXPECT_EQ(other, (Pieces{"x"}));

        EXPECT_TRUE(vorn_log_remove_handler(first));
        EXPECT_FALSE(vorn_log_remove_handler(first));
        vorn_log_puts("y");
        EXPECT_EQ(calls, (Pieces{"x"}));
        EXPECT_EQ(other, (Pieces{"x", "y"}));
        vorn_log_remove_handler(second);
    });
}

TEST(Log, NewestHandlerFirst) {
    vorn_scenario_run([] {
        std::string order;
        auto a = [](const uint8_t*, size_t, void* context) { *static_cast<std::string*>(context) += "a"; };
        auto b = [](const uint8_t*, size_t, void* context) { *static_cast<std::string*>(context) += "b"; };
        vorn_log_add_handler(VornLogHandler{a, &order});
        vorn_log_add_handler(VornLogHandler{b, &order});
        vorn_log_puts("z");
        EXPECT_EQ(order, "ba");
        // A newly built value removes the handler, as it is matched by its contents.
        vorn_log_remove_handler(VornLogHandler{a, &order});
        vorn_log_remove_handler(VornLogHandler{b, &order});
    });
}

struct NumberCase {
    void (*put)(uint32_t);
    uint32_t value;
    const char* text;
};

class LogNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(LogNumberTest, Prints) {
    const NumberCase c = GetParam();
    vorn_scenario_run([&] {
        LogCapture capture;
        capture.attach();
        c.put(c.value);
        // The number has to arrive in one call, not digit by digit.
        EXPECT_EQ(capture.pieces(), (Pieces{c.text}));
        capture.detach();
    });
}

// Hex is printed in lower case without prefix or leading zeros. 4294967295 is the largest value
// and needs all ten digits.
INSTANTIATE_TEST_SUITE_P(
    Limits,
    LogNumberTest,
    testing::Values(
        NumberCase{vorn_log_putu32, 0u, "0"},
        NumberCase{vorn_log_putu32, 7u, "7"},
        NumberCase{vorn_log_putu32, 1000000u, "1000000"},
        NumberCase{vorn_log_putu32, 4294967295u, "4294967295"},
        NumberCase{vorn_log_puthex32, 0u, "0"},
        NumberCase{vorn_log_puthex32, 0xABCu, "abc"},
        NumberCase{vorn_log_puthex32, 0x10u, "10"},
        NumberCase{vorn_log_puthex32, 0xFFFFFFFFu, "ffffffff"}
    )
);

/* A thread that stops in the middle of a line keeps the log lock: the next
 * thread's line waits until the first one is complete. */
TEST(Log, LinesOfTwoThreadsDoNotInterleave) {
    vorn_scenario_run([] {
        static LogCapture capture;
        capture.clear();
        static bool paused;
        paused = false;
        auto pause_once = [](const uint8_t*, size_t, void*) {
            if(!paused) {
                paused = true;
                vorn_delay_tick(5);
            }
        };
        // Added before the capture, so it is called after it: the header of `first` is recorded,
        // then the thread sleeps for 5 ticks inside the handler, holding the lock.
        vorn_log_add_handler(VornLogHandler{pause_once, nullptr});
        capture.attach();

        VornThread* other = vorn_thread_alloc_ex(
            "Other",
            2048,
            [](void*) -> int32_t {
                // Wakes at tick 1, in the middle of the other thread's pause, so its line has to
                // wait until about tick 5.
                vorn_delay_tick(1);
                VORN_LOG_I("B", "second");
                return 0;
            },
            nullptr
        );
        vorn_thread_start(other);
        VORN_LOG_I("A", "first");
        vorn_thread_join(other);
        vorn_thread_free(other);

        std::vector<std::string> pieces = capture.pieces();
        ASSERT_EQ(pieces.size(), 6u);
        EXPECT_NE(pieces[0].find("[A]"), std::string::npos);
        EXPECT_EQ(pieces[1], "first");
        EXPECT_EQ(pieces[2], "\r\n");
        EXPECT_NE(pieces[3].find("[B]"), std::string::npos);
        EXPECT_EQ(pieces[4], "second");
        capture.detach();
        vorn_log_remove_handler(VornLogHandler{pause_once, nullptr});
    });
}

/* An interrupt raised while a thread is in the middle of a line finds the log
 * lock held and its raw output is dropped; outside a line it goes out. Lines
 * from interrupts are always dropped. */
TEST(Log, InterruptOutputOnlyWhileNoThreadHoldsTheLog) {
    vorn_scenario_run([] {
        static LogCapture capture;
        capture.clear();
        static bool raised;
        raised = false;
        auto isr = [](void*) {
            vorn_log_puts("isr");
            VORN_LOG_E("Isr", "line");
        };
        // Raises the interrupt only at the first piece. The flag is set before the raise, so the
        // handler cannot raise another one should it be entered again.
        auto raise_mid_line = [](const uint8_t*, size_t, void* isr_function) {
            if(!raised) {
                raised = true;
                kernel_host_irq_raise(7, reinterpret_cast<KernelHostIsr>(isr_function), nullptr);
            }
        };
        capture.attach();
        // The unary plus turns the lambda into a function pointer, which can travel as the
        // context; the removal below must rebuild the same pair.
        vorn_log_add_handler(VornLogHandler{raise_mid_line, reinterpret_cast<void*>(+isr)});

        VORN_LOG_I("Tag", "thread");
        EXPECT_TRUE(raised);
        Pieces pieces = capture.pieces();
        ASSERT_EQ(pieces.size(), 3u);
        EXPECT_EQ(pieces[1], "thread");

        capture.clear();
        kernel_host_irq_raise(7, isr, nullptr);
        vorn_delay_tick(1);
        EXPECT_EQ(capture.pieces(), (Pieces{"isr"}));

        vorn_log_remove_handler(VornLogHandler{raise_mid_line, reinterpret_cast<void*>(+isr)});
        capture.detach();
    });
}

struct EarlyCase {
    const char* name;
    bool held; // a task holds the log lock
    void (*emit)();
    Pieces expected;
};

class LogEarlyTest : public testing::TestWithParam<EarlyCase> {};

/* Without the scheduler, output goes out while the log lock is free and is
 * dropped rather than waited for while a task holds it. A free lock is
 * tried before the scheduler has ever run; a held one after it stopped with
 * the lock still held by "Holder" (the only way a task can hold it while no
 * scheduler runs). */
TEST_P(LogEarlyTest, GoesOutOnlyWhileTheLockIsFree) {
    const EarlyCase c = GetParam();
    static LogCapture capture;
    capture.clear();
    static bool block_mid_line;
    // While this is false the blocker returns at once, so output before Holder sets it passes
    // through.
    block_mid_line = false;
    /* Kept reachable: the thread never ends. */
    static VornThread* holder;

    vorn_scenario_run(
        [&] {
            if(!c.held) {
                return;
            }
            auto blocker = [](const uint8_t*, size_t, void*) {
                while(block_mid_line) {
                    vorn_delay_tick(1000);
                }
            };
            vorn_log_add_handler(VornLogHandler{blocker, nullptr});
            holder = vorn_thread_alloc_ex(
                "Holder",
                2048,
                [](void*) -> int32_t {
                    // Set just before the output, so Holder gets stuck in the handler with the
                    // lock taken and its `return` is not reached.
                    block_mid_line = true;
                    vorn_log_puts("never finished");
                    return 0;
                },
                nullptr
            );
            vorn_thread_start(holder);
            vorn_delay_tick(1);
            EXPECT_TRUE(block_mid_line);
        },
        [&] {
            // This second function runs before the scheduler starts, so the free cases emit here,
            // ahead of the scenario body above.
            capture.attach();
            if(!c.held) {
                c.emit();
            }
        }
    );
    // The scheduler has stopped by now, but Holder never released the lock. Clearing first leaves
    // only what `emit` itself produces, which has to be nothing.
    if(c.held) {
        capture.clear();
        c.emit();
    }
    EXPECT_EQ(capture.pieces(), c.expected);
}

// The header carries tick 0 because no tick has passed before the scheduler starts. The held cases
// try a line, a raw string and a number, since each has to give up on the lock.
INSTANTIATE_TEST_SUITE_P(
    Outputs,
    LogEarlyTest,
    testing::Values(
        EarlyCase{
            "LineFree",
            false,
            [] { VORN_LOG_I("Early", "line"); },
            {header("\033[0;32m", "I", "Early", 0), "line", "\r\n"}},
        EarlyCase{"RawFree", false, [] { vorn_log_puts("raw"); }, {"raw"}},
        EarlyCase{"NumberFree", false, [] { vorn_log_putu32(42); }, {"42"}},
        EarlyCase{"LineHeld", true, [] { VORN_LOG_I("Early", "line"); }, {}},
        EarlyCase{"RawHeld", true, [] { vorn_log_puts("raw"); }, {}},
        EarlyCase{"HexHeld", true, [] { vorn_log_puthex32(0xABC); }, {}}
    ),
    [](const testing::TestParamInfo<EarlyCase>& info) { return std::string(info.param.name); }
);

} // namespace
