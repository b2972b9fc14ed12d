/*
 * Tests the registry that hands out objects by name: a thread opening a name can wait until
 * another creates it, and each open counts as a holder until it is closed. The tests run as
 * scenarios on the kernel and measure time in ticks, with opener threads noting what they got and
 * when. Holder and waiter counts are checked along the way, and misuse is checked by expecting the
 * process to exit with a message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "vorn_scenario.h"
#include <vorn/core/kernel.h>
#include <vorn/core/record.h>
#include <vorn/core/thread.h>

namespace {

// One open call: name and timeout go in, and the opener thread fills in the result and the tick at
// which the call returned. Read these two only after joining the thread.
struct Opener {
    const char* name;
    uint32_t timeout;
    void* result = nullptr;
    uint32_t returned_at = 0;
};

// Takes the tick right after the open returns, so the time spent waiting can be checked apart from
// when the thread is joined.
int32_t open_in_thread(void* context) {
    Opener* opener = static_cast<Opener*>(context);
    opener->result = vorn_record_open_ex(opener->name, opener->timeout);
    opener->returned_at = vorn_get_tick();
    return 0;
}

// The thread keeps only the pointer, so the Opener must stay alive and in place until the thread
// is joined.
VornThread* start_opener(Opener* opener) {
    VornThread* thread = vorn_thread_alloc_ex("Opener", 2048, open_in_thread, opener);
    vorn_thread_start(thread);
    return thread;
}

void join_and_free(VornThread* thread) {
    vorn_thread_join(thread);
    vorn_thread_free(thread);
}

// Both counts start at 0xFFFF, a value no test expects, so a count that the call did not fill in
// fails the comparison. A name with no entry fails the assertion and ends this helper only.
void expect_counters(const char* name, uint16_t holders, uint16_t waiting) {
    uint16_t holders_count = 0xFFFF;
    uint16_t waiting_count = 0xFFFF;
    ASSERT_TRUE(vorn_record_get_counters(name, &holders_count, &waiting_count));
    EXPECT_EQ(holders_count, holders);
    EXPECT_EQ(waiting_count, waiting);
}

TEST(Record, OpenBeforeCreateWaitsForTheObject) {
    vorn_scenario_run([] {
        int object = 0;
        uint32_t start = vorn_get_tick();
        // The vector gets its full size here. Growing it after the threads start would move the
        // elements their pointers refer to.
        std::vector<Opener> openers(3, Opener{"storage", VornWaitForever});
        std::vector<VornThread*> threads;
        for(Opener& opener : openers) {
            threads.push_back(start_opener(&opener));
        }
        // Gives the three threads time to run and block in their open calls before the counts are
        // read.
        vorn_delay_tick(10);
        expect_counters("storage", 0, 3);

        vorn_record_create("storage", &object);
        // Joining comes before the results are read, since the threads write them.
        for(VornThread* thread : threads) {
            join_and_free(thread);
        }
        for(const Opener& opener : openers) {
            EXPECT_EQ(opener.result, &object);
            // The openers return in tick 10, the very tick of the create, so waking them costs no
            // extra time.
            EXPECT_EQ(opener.returned_at - start, 10u);
        }
        // The three waiters have turned into three holders without another open call.
        expect_counters("storage", 3, 0);
        for(size_t i = 0; i < openers.size(); i++) {
            vorn_record_close("storage");
        }
        expect_counters("storage", 0, 0);
    });
}

TEST(Record, OpenAfterCreateReturnsAtOnce) {
    vorn_scenario_run([] {
        int object = 0;
        vorn_record_create("gui", &object);
        EXPECT_EQ(vorn_record_open("gui"), &object);
        // A timeout of 0 is enough once the object exists. This second open by the same thread
        // counts as another holder, so two closes follow.
        EXPECT_EQ(vorn_record_open_ex("gui", 0), &object);
        expect_counters("gui", 2, 0);
        vorn_record_close("gui");
        vorn_record_close("gui");
    });
}

TEST(Record, OpenWithoutWaitOnAnUnknownNameLeavesAnAwaitedEntry) {
    vorn_scenario_run([] {
        uint16_t holders_count;
        uint16_t waiting_count;
        // The name has no entry yet, so the call reports false and the two counts are not looked
        // at.
        EXPECT_FALSE(vorn_record_get_counters("power", &holders_count, &waiting_count));
        uint32_t start = vorn_get_tick();
        EXPECT_EQ(vorn_record_open_ex("power", 0), nullptr);
        EXPECT_EQ(vorn_get_tick(), start);
        // The failed open has left an entry behind: the counters can now be read, and both are 0
        // because nobody holds the name or waits for it.
        expect_counters("power", 0, 0);
    });
}

// Times are in ticks from the start of the scenario. returned_at is when the open should come
// back, either with the object or empty-handed at the timeout.
struct TimeoutCase {
    uint32_t create_after;
    uint32_t timeout;
    bool found;
    uint32_t returned_at;
};

class RecordTimeoutTest : public testing::TestWithParam<TimeoutCase> {};

TEST_P(RecordTimeoutTest, OpenWithTimeout) {
    const TimeoutCase c = GetParam();
    vorn_scenario_run([&] {
        int object = 0;
        uint32_t start = vorn_get_tick();
        Opener opener{"front_display", c.timeout};
        VornThread* thread = start_opener(&opener);
        // With a delay of 200 and a timeout of 100 the opener has given up long before the create,
        // and its result must stay null.
        vorn_delay_tick(c.create_after);
        vorn_record_create("front_display", &object);
        join_and_free(thread);

        EXPECT_EQ(opener.result, c.found ? &object : nullptr);
        EXPECT_EQ(opener.returned_at - start, c.returned_at);
        // An open that timed out must leave neither a holder nor a waiter, even though the object
        // is created later.
        expect_counters("front_display", c.found ? 1 : 0, 0);
    });
}

// A create at tick 99 is the last one that still beats a timeout of 100.
INSTANTIATE_TEST_SUITE_P(
    Ticks,
    RecordTimeoutTest,
    testing::Values(
        TimeoutCase{30, 100, true, 30},
        TimeoutCase{99, 100, true, 99},
        TimeoutCase{200, 100, false, 100},
        TimeoutCase{5, VornWaitForever, true, 5}
    )
);

/* The registry keeps its own copy of the name. */
TEST(Record, NameIsCopied) {
    vorn_scenario_run([] {
        int object = 0;
        char name[16] = "back_display";
        vorn_record_create(name, &object);
        // Overwrites the caller's buffer after the create. A registry that had kept the pointer
        // would now know the object as "other".
        snprintf(name, sizeof(name), "%s", "other");
        EXPECT_EQ(vorn_record_open_ex("back_display", 0), &object);
        EXPECT_EQ(vorn_record_open_ex("other", 0), nullptr);
        vorn_record_close("back_display");
    });
}

/* Enough names to make the map grow several times; every one stays found. */
TEST(Record, ManyNames) {
    vorn_scenario_run([] {
        // Only the addresses matter: each name gets its own, so a mix-up between entries shows as
        // a wrong pointer.
        static int objects[200];
        for(int i = 0; i < 200; i++) {
            // The temporary string is gone after this statement, so the lookups below depend on
            // the registry's own copy.
            vorn_record_create(("record_" + std::to_string(i)).c_str(), &objects[i]);
        }
        for(int i = 0; i < 200; i++) {
            std::string name = "record_" + std::to_string(i);
            EXPECT_EQ(vorn_record_open_ex(name.c_str(), 0), &objects[i]) << name;
            vorn_record_close(name.c_str());
        }
        // The common prefix of all the names must not match any of them.
        EXPECT_EQ(vorn_record_open_ex("record_", 0), nullptr);
    });
}

struct CrashCase {
    const char* what;
    void (*body)();
    const char* message;
};

class RecordDeathTest : public testing::TestWithParam<CrashCase> {};

// EXPECT_EXIT runs the scenario in a child process and passes only if that process exits with code
// 2 and its stderr matches the message. A body that simply returns fails the test.
TEST_P(RecordDeathTest, Crashes) {
    const CrashCase c = GetParam();
    EXPECT_EXIT(
        vorn_scenario_run([&] {
            // Has to come before the body, because the message is looked for in the child's
            // stderr.
            log_to_stderr_visible();
            c.body();
        }),
        testing::ExitedWithCode(2),
        c.message
    );
}

// Lives outside the test because the bodies are plain function pointers, and a lambda that
// captures a local cannot be converted to one.
int crash_object;

// The function at the end names each test after its what field, so these must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Misuse,
    RecordDeathTest,
    testing::Values(
        CrashCase{
            "CreateTwice",
            [] {
                vorn_record_create("storage", &crash_object);
                vorn_record_create("storage", &crash_object);
            },
            "vorn_check failed"},
        CrashCase{"CreateNullObject", [] { vorn_record_create("storage", nullptr); }, "vorn_check failed"},
        CrashCase{"CreateNullName", [] { vorn_record_create(nullptr, &crash_object); }, "vorn_check failed"},
        CrashCase{"OpenNullName", [] { vorn_record_open_ex(nullptr, 0); }, "vorn_check failed"},
        CrashCase{
            "CloseTooOften",
            [] {
                vorn_record_create("storage", &crash_object);
                vorn_record_open("storage");
                vorn_record_close("storage");
                vorn_record_close("storage");
            },
            "Closed more times than opened"},
        CrashCase{
            "CloseAwaitedName",
            [] {
                // The open finds nothing but leaves an entry without holders. The close therefore
                // fails on the holder count, unlike the close of an unknown name, which fails with
                // "vorn_check failed".
                vorn_record_open_ex("storage", 0);
                vorn_record_close("storage");
            },
            "Closed more times than opened"},
        CrashCase{"CloseUnknownName", [] { vorn_record_close("nothing"); }, "vorn_check failed"}
    ),
    [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.what); }
);

} // namespace
