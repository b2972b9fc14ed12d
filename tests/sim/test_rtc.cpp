// The real-time clock: calendar arithmetic, the start date of a new backup
// domain, reading and setting on simulated time, the calling rules, and the
// host clock with its stored offset across process runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <kernel/kernel.h>
#include <kernel/kernel_host.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <vorn_hal_rtc.h>

#include "datetime_text.h"
#include "log_capture.h"
#include "program_run.h"
#include "sim_retained.h"
#include "vorn_hal_rtc_core.h"
#include <vorn/core/thread.h>
#include <vorn/vorn.h>

namespace {

// Weekdays run from Monday as 1 to Sunday as 7: 2026-01-01, a Thursday, has 4. Nothing here
// derives the weekday, so callers must pass the one that fits the date.
DateTime datetime(uint16_t year, uint8_t month, uint8_t day, uint8_t weekday, uint8_t h, uint8_t m, uint8_t s) {
    return DateTime{{year, month, day, weekday}, {h, m, s}};
}

// --- Calendar arithmetic -------------------------------------------------

struct CalendarCase {
    // Seconds since 1970. The type is signed and 64 bits wide because the cases include -1 and
    // values beyond 2147483647.
    int64_t timestamp;
    const char* datetime;
};

class RtcCalendarTest : public testing::TestWithParam<CalendarCase> {};

// The second conversion starts from the first one's result, so the two functions must agree with
// each other as well as with the expected text.
TEST_P(RtcCalendarTest, ConvertsBothWays) {
    const CalendarCase c = GetParam();
    DateTime dt = vorn_hal_rtc_timestamp_to_datetime(c.timestamp);
    EXPECT_EQ(datetime_text(dt), c.datetime);
    EXPECT_EQ(vorn_hal_rtc_datetime_to_timestamp(&dt), c.timestamp);
}

// -1 needs rounding towards the earlier day: cutting towards zero would stay on 1970-01-01 with a
// negative second. 2000 is a leap year although it ends a century. The last two cases are 86400
// apart, a single day, and go straight from 28 February to 1 March.
INSTANTIATE_TEST_SUITE_P(
    Timestamps,
    RtcCalendarTest,
    testing::Values(
        CalendarCase{0, "1970-01-01 00:00:00/4"},
        CalendarCase{-1, "1969-12-31 23:59:59/3"},
        CalendarCase{951782400, "2000-02-29 00:00:00/2"},
        CalendarCase{951868800, "2000-03-01 00:00:00/3"},
        CalendarCase{1709210096, "2024-02-29 12:34:56/4"},
        CalendarCase{1767225600, "2026-01-01 00:00:00/4"},
        CalendarCase{2147483647, "2038-01-19 03:14:07/2"},
        CalendarCase{4102444799, "2099-12-31 23:59:59/4"},
        CalendarCase{4107456000, "2100-02-28 00:00:00/7"}, // 2100 is no leap year
        CalendarCase{4107542400, "2100-03-01 00:00:00/1"}
    )
);

// --- The clock on the simulated backup domain ----------------------------

class RtcTest : public testing::Test {
  protected:
    // On the virtual clock, time advances by the busy waits in the tests and not with the host's
    // speed, so readings can be compared to the exact millisecond.
    void SetUp() override {
        kernel_init();
        kernel_host_set_clock(KernelHostClockVirtual);
        vorn_init();
        sim_retained_reset();
        capture_.attach();
    }
    void TearDown() override {
        capture_.detach();
        sim_retained_reset();
    }
    DateTimeMs now() {
        return vorn_hal_rtc_get_datetime();
    }
    LogCapture capture_;
};

// A new backup domain starts at 2026-01-01 00:00:00.000 and gets its marker;
// a clock already set up keeps running through the next start.
TEST_F(RtcTest, ANewBackupDomainStartsAt2026) {
    vorn_hal_rtc_init_early();
    vorn_hal_rtc_init();
    DateTimeMs start = now();
    EXPECT_EQ(datetime_text(start.dt), "2026-01-01 00:00:00/4");
    EXPECT_EQ(start.millis, 0);
    // This register value marks the domain as set up. The next start finds it and leaves the
    // calendar running.
    EXPECT_EQ(vorn_hal_rtc_port_read_backup_register(0), 0x10F1u);
    EXPECT_EQ(capture_.text(), "0 \033[0;32m[I][VornHalRtc] \033[0mInit OK\r\n");

    // Five seconds pass before the second start, so a clock that was set up again would read
    // 00:00:00 and not 00:00:05.
    kernel_host_busy_wait_ns(5000000000u);
    vorn_hal_rtc_init_early();
    vorn_hal_rtc_init();
    EXPECT_EQ(datetime_text(now().dt), "2026-01-01 00:00:05/4");
}

// A domain whose marker is gone is set up again.
TEST_F(RtcTest, AMissingMarkerRebasesTheClock) {
    vorn_hal_rtc_init_early();
    vorn_hal_rtc_init();
    // A date far from the start date, so falling back to 2026 cannot be mistaken for the clock
    // running on.
    DateTimeMs later = {datetime(2031, 5, 6, 2, 7, 8, 9), 10};
    vorn_hal_rtc_set_datetime(&later);
    vorn_hal_rtc_port_write_backup_register(0, 0);
    // The early step is not repeated: this call by itself notices the missing marker and sets the
    // clock up again.
    vorn_hal_rtc_init();
    EXPECT_EQ(datetime_text(now().dt), "2026-01-01 00:00:00/4");
}

TEST_F(RtcTest, Reading300msAfterSettingGivesTheMillis) {
    vorn_hal_rtc_init_early();
    vorn_hal_rtc_init();
    DateTimeMs noon = {datetime(2026, 3, 14, 6, 12, 0, 0), 0};
    vorn_hal_rtc_set_datetime(&noon);
    kernel_host_busy_wait_ns(300000000u);
    DateTimeMs read = now();
    EXPECT_EQ(datetime_text(read.dt), "2026-03-14 12:00:00/6");
    EXPECT_EQ(read.millis, 300);

    // 61.75 s on top of 0.300 s makes 62.050 s, so the reading is one minute, two seconds and 50
    // ms past noon. The fraction has to carry into the seconds and those into the minutes.
    kernel_host_busy_wait_ns(61750000000u);
    read = now();
    EXPECT_EQ(datetime_text(read.dt), "2026-03-14 12:01:02/6");
    EXPECT_EQ(read.millis, 50);
    // The timestamp counts whole seconds, so the 50 ms do not appear in it.
    EXPECT_EQ(vorn_hal_rtc_get_timestamp(), vorn_hal_rtc_datetime_to_timestamp(&read.dt));
}

TEST_F(RtcTest, SettingKeepsTheMillisAndCrossesMidnight) {
    vorn_hal_rtc_init_early();
    vorn_hal_rtc_init();
    // One millisecond before midnight on 28 February of a leap year. A single further millisecond
    // must carry through each time field and land on the 29th, with the weekday going from 1 to 2.
    DateTimeMs late = {datetime(2028, 2, 28, 1, 23, 59, 59), 999};
    vorn_hal_rtc_set_datetime(&late);
    EXPECT_EQ(now().millis, 999);
    kernel_host_busy_wait_ns(1000000u);
    EXPECT_EQ(datetime_text(now().dt), "2028-02-29 00:00:00/2");
}

// Runs `code` in `context` with the scheduler going.
enum class Context { Interrupt, Masked };

void run_in(Context context, void (*code)()) {
    // Static, because the thread's entry and the interrupt handler are plain function pointers
    // whose lambdas cannot capture anything.
    static Context where;
    static void (*what)();
    where = context;
    what = code;
    kernel_init();
    vorn_init();
    // The death tests match on the standard error output, so the log has to be sent there before
    // the check fails.
    log_to_stderr_visible();
    VornThread* thread = vorn_thread_alloc_ex(
        "Test",
        4096,
        [](void*) -> int32_t {
            if(where == Context::Interrupt) {
                // The handler calls the code under test, so the call is made in interrupt context
                // while the scheduler is running.
                kernel_host_irq_raise(
                    42, [](void*) { what(); }, nullptr
                );
            } else {
                // There is no matching exit, because the call that follows is expected to end the
                // process.
                kernel_critical_enter();
                what();
            }
            // Reached only if the check did not fire. The process then does not end with the
            // expected code, and the test fails.
            return 0;
        },
        nullptr
    );
    vorn_thread_start(thread);
    kernel_scheduler_start();
}

// EXPECT_EXIT runs its statement in a child process, so each try gets its own kernel and
// scheduler, and the exit leaves the test process alone.
TEST(RtcDeathTest, NotFromAnInterruptNorWithInterruptsMasked) {
    for(Context context : {Context::Interrupt, Context::Masked}) {
        EXPECT_EXIT(
            run_in(context, [] { vorn_hal_rtc_get_datetime(); }), testing::ExitedWithCode(2), "vorn_check failed"
        );
        EXPECT_EXIT(
            run_in(
                context,
                [] {
                    DateTimeMs any{};
                    vorn_hal_rtc_set_datetime(&any);
                }
            ),
            testing::ExitedWithCode(2),
            "vorn_check failed"
        );
    }
    // The null record needs no thread or interrupt: the call is made straight after initialisation
    // and still has to end in a failed check.
    EXPECT_EXIT(
        {
            kernel_init();
            vorn_init();
            log_to_stderr_visible();
            vorn_hal_rtc_set_datetime(nullptr);
        },
        testing::ExitedWithCode(2),
        "vorn_check failed"
    );
}

// --- The host clock across process runs ----------------------------------

std::string probe_time(const std::vector<std::string>& arguments) {
    ProgramRun run = run_program(SIM_BOOT_PROBE_PATH, arguments);
    EXPECT_EQ(run.exit_code, 0);
    std::smatch match;
    // Takes everything up to the slash before the weekday. The fallback begins with eleven
    // characters, so the offset that ms_of_day skips still lies within the string.
    return std::regex_search(run.out, match, std::regex("time=([^/]+)/")) ? std::string(match[1])
                                                                          : "(no state) " + run.out;
}

// Milliseconds since midnight of a probe's "YYYY-MM-DD hh:mm:ss.mmm".
int64_t ms_of_day(const std::string& time) {
    unsigned h = 0, m = 0, s = 0, ms = 0;
    // Skips the eleven characters of "YYYY-MM-DD ". "10:00:00.050" becomes 36000050. The date is
    // ignored, so two results compare correctly only within one day, which is why the test sets
    // its clock to ten in the morning.
    sscanf(time.c_str() + 11, "%u:%u:%u.%u", &h, &m, &s, &ms);
    return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

// With the real clock the calendar is the host's clock plus the offset kept
// in the file, so the time between two runs counts; with the virtual clock it
// does not.
TEST(RtcHostClock, TimeBetweenRunsCountsOnlyOnTheRealClock) {
    std::string path = testing::TempDir() + "sim_rtc_" + std::to_string(getpid()) + ".retained";
    unlink(path.c_str());

    std::string first =
        probe_time({"--retained", path, "--clock", "real", "--set-time", "2027-07-07-10-00-00-000", "--wait-ms", "100"}
        );
    EXPECT_EQ(first.substr(0, 10), "2027-07-07");
    // The run waits 100 ms but only 50 are demanded, and the upper limit leaves five seconds for a
    // slow host.
    EXPECT_GE(ms_of_day(first), ms_of_day("2027-07-07 10:00:00.050")) << first;
    EXPECT_LT(ms_of_day(first), ms_of_day("2027-07-07 10:00:05.000")) << first;

    usleep(400000);
    std::string second = probe_time({"--retained", path, "--clock", "real"});
    // The 400 ms slept between the processes must be counted, although no probe was running then.
    EXPECT_GE(ms_of_day(second), ms_of_day(first) + 400) << first << " then " << second;
    EXPECT_LT(ms_of_day(second), ms_of_day(first) + 10000) << first << " then " << second;

    usleep(400000);
    // Without "--clock real" the run uses the virtual clock and carries on from the last reading.
    // Less than 100 ms may be added, well under the 400 ms just slept.
    std::string third = probe_time({"--retained", path});
    EXPECT_GE(ms_of_day(third), ms_of_day(second));
    EXPECT_LT(ms_of_day(third), ms_of_day(second) + 100) << second << " then " << third;
    unlink(path.c_str());
}

} // namespace
