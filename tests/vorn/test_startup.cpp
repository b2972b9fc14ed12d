/*
 * Tests system start-up with a small table of its own: two services and two hooks that log who
 * they are. Each test raises its thread to the "Init" priority, captures the log, installs the
 * table and runs the start-up code. The captured lines then show what was started, in which order
 * and under which thread name and application id.
 */
#include <gtest/gtest.h>

#include <kernel/kernel.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "vorn_scenario.h"
#include <firmware_applications_u5/applications.h>
#include <firmware_applications_u5/svc_startup.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>
#include <vorn/core/thread.h>
#include <vorn/vantrel.h>

namespace {

// Asks the kernel for the name, not the thread layer, so the log shows what the kernel's own task
// is called.
const char* current_task_name() {
    return kernel_task_get_name(kernel_task_get_current());
}

/* Reports and then stays, as a service must. */
int32_t run_service(const char* label) {
    VORN_LOG_I(
        "Test", "%s appid=%s thread=%s", label, vorn_thread_get_appid(vorn_thread_get_current_id()), current_task_name()
    );
    // The delay blocks the service and hands the processor back, which lets the start-up code go
    // on to the next entry.
    for(;;) {
        vorn_delay_tick(1000);
    }
}

int32_t service_alpha(void*) {
    return run_service("alpha");
}

int32_t service_beta(void*) {
    return run_service("beta");
}

// Unlike a service, a hook returns after its work.
void hook_one() {
    VORN_LOG_I("Test", "hook one thread=%s", current_task_name());
}

void hook_two() {
    VORN_LOG_I("Test", "hook two thread=%s", current_task_name());
}

} // namespace

/* The table this test binary starts instead of the build's. */
const VantrelInternalApplication VANTREL_SERVICES[] = {
    {service_alpha, "Alpha", "alpha_app", 2048, VantrelInternalApplicationFlagDefault},
    {service_beta, "Beta", "beta_app", 4096, VantrelInternalApplicationFlagInsomniaSafe},
};
// Taken from the array itself, so adding a service needs no second change here. The number also
// appears in the expected "Starting 2 services" line.
const size_t VANTREL_SERVICES_COUNT = sizeof(VANTREL_SERVICES) / sizeof(VANTREL_SERVICES[0]);

const VantrelInternalOnStartHook VANTREL_ON_SYSTEM_START[] = {
    {hook_one, 1024},
    {hook_two, 2048},
};
const size_t VANTREL_ON_SYSTEM_START_COUNT = sizeof(VANTREL_ON_SYSTEM_START) / sizeof(VANTREL_ON_SYSTEM_START[0]);

const VantrelServiceTable vantrel_service_table = {
    VANTREL_SERVICES, VANTREL_SERVICES_COUNT, VANTREL_ON_SYSTEM_START, VANTREL_ON_SYSTEM_START_COUNT};

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

/* (letter and tag, message) of every line captured. */
Lines lines_of(const LogCapture& capture) {
    // Matches a header such as "1523 \033[0;32m[I][SvcStartup] \033[0m" and captures the letter
    // and the tag, giving "I SvcStartup". The tick count and the colour are matched but dropped,
    // since they are not compared.
    const std::regex header("[0-9]+ \033\\[[0-9;]+m\\[(.)\\]\\[([A-Za-z]+)\\] \033\\[0m");
    std::vector<std::string> pieces = capture.pieces();
    Lines lines;
    // Each log line arrives as three pieces: header, message and line end. The bound i + 2 skips
    // an incomplete group at the end, which the check on size() % 3 below then reports.
    for(size_t i = 0; i + 2 < pieces.size(); i += 3) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(pieces[i], match, header)) << log_visible(pieces[i]);
        EXPECT_EQ(pieces[i + 2], "\r\n");
        lines.emplace_back(match[1].str() + " " + match[2].str(), pieces[i + 1]);
    }
    EXPECT_EQ(pieces.size() % 3, 0u);
    return lines;
}

/* Started from a thread at the "Init" priority, every service and hook runs
 * at once, up to its first wait, in table order. */
TEST(Startup, ServicesThenHooksInTableOrder) {
    vorn_scenario_run([] {
        vorn_thread_set_current_priority(VornThreadPriorityInit);
        LogCapture capture;
        capture.attach();
        // The "D SvcStartup" lines expected below are debug messages and need this level. The
        // attach comes first, so nothing logged during start-up is missed.
        vorn_log_set_level(VornLogLevelDebug);

        // The table must be set before the start-up call that walks through it.
        svc_startup_set_table(&vantrel_service_table);
        vantrel_init_services();
        // No waiting is needed before this check: each service has logged and blocked, and each
        // hook has logged, by the time the call returns. Both hooks report the same thread name.
        EXPECT_EQ(
            lines_of(capture),
            (Lines{
                {"I SvcStartup", "Starting 2 services"},
                {"D SvcStartup", "Starting service Alpha"},
                {"I Test", "alpha appid=alpha_app thread=Alpha"},
                {"D SvcStartup", "Starting service Beta"},
                {"I Test", "beta appid=beta_app thread=Beta"},
                {"I SvcStartup", "Running 2 startup hooks"},
                {"I Test", "hook one thread=Hook thread"},
                {"I Test", "hook two thread=Hook thread"},
            })
        );
        // The capture is a local object, so it is detached before it goes out of scope.
        capture.detach();
    });
}

// Covers the whole start-up: a version banner and the boot mode come before the services, and a
// closing line after the hooks. The log level is not raised here, so no debug lines are expected.
TEST(Startup, VantrelInit) {
    vorn_scenario_run([] {
        vorn_thread_set_current_priority(VornThreadPriorityInit);
        LogCapture capture;
        capture.attach();

        svc_startup_set_table(&vantrel_service_table);
        vantrel_init();
        Lines lines = lines_of(capture);
        // One banner and the eight lines listed below. ASSERT leaves the lambda on a mismatch, so
        // lines[0] and begin() + 1 are never used on an empty list.
        ASSERT_EQ(lines.size(), 9u);
        EXPECT_EQ(lines[0].first, "I Vantrel");
        // rfind with position 0 can match only at the very start, so this tests for a prefix. The
        // version text after it is left unchecked.
        EXPECT_EQ(lines[0].second.rfind("\r\n\tFirmware version:\t", 0), 0u) << log_visible(lines[0].second);
        EXPECT_EQ(
            Lines(lines.begin() + 1, lines.end()),
            (Lines{
                {"I Vantrel", "Boot mode 0"}, /* no board start-up: a new retained block */
                {"I SvcStartup", "Starting 2 services"},
                {"I Test", "alpha appid=alpha_app thread=Alpha"},
                {"I Test", "beta appid=beta_app thread=Beta"},
                {"I SvcStartup", "Running 2 startup hooks"},
                {"I Test", "hook one thread=Hook thread"},
                {"I Test", "hook two thread=Hook thread"},
                {"I Vantrel", "Startup complete"},
            })
        );
        capture.detach();
    });
}

} // namespace
