// Whole sessions against the simulated SiWx917 on virtual time: uploads of
// both image kinds, the speed rows, the watchdog, the install wait and the
// verdicts. Every run must leave the co-processor booting its firmware and
// the port released.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim_coproc.h"
#include "sl_updater_run.h"
#include <sim/siwx917/siwx917_model.h>
#include <updater/sl_updater/sl_updater.h>

namespace {

using sl_updater_test::Call;
using sl_updater_test::Result;

// Plays complete update attempts and compares what both ends saw: the device's status, log and
// progress in Result, and what the co-processor model noted down in Siwx917Record. A test picks
// the model's behaviour through Siwx917Options, hands it with an image to run_session, and gets
// both views back in one Session. Expected logs are assembled from pieces: dialogue gives the
// lines up to the confirmed speed, upload adds those of the transfer, and ending adds the outcome
// and the closing line. The model has to be attached in the hook before the scheduler starts, and
// its record read before it is detached.
struct Session {
    std::vector<Result> results;
    Siwx917Record record;
};

// The hook captures options by reference, which holds because run() has used it by the time it
// returns. The checks that apply to each result are made here, so a test states only what is
// special to its case.
Session run_session(const Siwx917Options& options, const std::string& image, std::vector<Call> calls = {Call{}}) {
    sl_updater_test::Setup setup;
    setup.files = {{"/ext/image.rps", image}};
    setup.calls = std::move(calls);
    setup.before_scheduler = [&] { sim_coproc_attach_model(options); };
    Session session;
    session.results = sl_updater_test::run(setup);
    // Read while the model is still attached; the detach comes next and must stay after it.
    session.record = siwx917_model_get_record(sim_coproc_get_model());
    sim_coproc_detach();
    for(const Result& result : session.results) {
        EXPECT_FALSE(result.port_busy_after);
        // These two outcomes are decided before the co-processor is reset, so there is no reset
        // release that could have left it in its firmware. Any other status must have passed
        // through the bootloader and back.
        if(result.status != SlUpdaterStatusFileNotFound && result.status != SlUpdaterStatusImageTooLarge) {
            EXPECT_TRUE(result.ended_in_firmware);
        }
    }
    return session;
}

// Tags other than these two are left out, so log output from other services cannot break the exact
// comparisons. Repeated equal lines count once, because the number of leader bytes sent while
// confirming the speed is not fixed.
std::vector<std::string> lines(const Result& result) {
    return sl_updater_test::collapsed(sl_updater_test::lines_of(result.log, {"SlUpdater", "Kermit"}));
}

// Gives the tick of the first match. A missing line is reported with ADD_FAILURE, since the fatal
// gtest macros cannot be used in a function that returns a value; the 0 returned then makes later
// tick differences meaningless, so look at this failure first.
uint32_t tick_of(const Result& result, const std::string& line) {
    for(const auto& entry : result.log) {
        if(entry.line == line) {
            return entry.tick;
        }
    }
    ADD_FAILURE() << "no line " << line;
    return 0;
}

// The rates are passed as text because the log shows two kinds: what the port really runs at and
// the nominal rate. For key 4 the port runs at 919540 against a nominal 921600, about 0.2 % low.
std::vector<std::string> dialogue(const char* choice, const char* reference, const char* measured, const char* rate) {
    return {
        "I Starting",
        "I Leader sent: U",
        "I UART Baud Rate change request sent: b",
        std::string("I UART Baud Rate speed request sent: ") + choice,
        std::string("I Reference baud set ") + reference,
        std::string("I Baud rate auto set ") + measured,
        "I New Leader sent: U",
        std::string("I BL baud rate set to ") + rate,
    };
}

// Takes the lines so far by value and returns them extended, so a shared prefix is never altered.
// The packet lengths are part of the expected text: a change in the negotiated Kermit limits shows
// up here in each test that uploads.
std::vector<std::string> upload(std::vector<std::string> lines, char type, char slot) {
    for(const std::string& line : {
            std::string("I Image type set to: ") + type,
            std::string("I Image slot set to: ") + slot,
            std::string("W Kermit init"),
            std::string("I Established max len: 94, max ext len: 9024"),
            std::string("I EOF packet"),
            std::string("I File transfer done"),
            std::string("I Kermit upload complete"),
        }) {
        lines.push_back(line);
    }
    return lines;
}

// The closing line is added here, so more holds only what lies between the upload and the end,
// such as the verdict and the state in which the event loop stopped.
std::vector<std::string> ending(std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    lines.push_back("I Stopped");
    return lines;
}

// The image kind decides both menu answers: a stack image goes in as type B, slot 0, any other as
// type 4, slot 1.
struct UploadCase {
    const char* name;
    bool stack_image;
    char type;
    char slot;
    size_t size;
};

class SlUpdaterUploadTest : public testing::TestWithParam<UploadCase> {};

TEST_P(SlUpdaterUploadTest, StoresTheImage) {
    const UploadCase& c = GetParam();
    // A fixed seed gives the same bytes on each run. Random content also puts NUL and other
    // control bytes into the transfer, which a text-like image would not.
    const std::string image = sl_updater_test::random_bytes(c.size, 7);
    Call call;
    call.stack_image = c.stack_image;
    Session session = run_session(Siwx917Options{}, image, {call});
    ASSERT_EQ(session.results.size(), 1u);
    const Result& result = session.results[0];
    EXPECT_EQ(result.status, SlUpdaterStatusOk);
    EXPECT_EQ(
        lines(result),
        ending(
            upload(dialogue("4", "919540", "919540", "921600"), c.type, c.slot),
            {"W Install success", "I Stopping event loop, state: 10"}
        )
    );
    ASSERT_EQ(session.record.sessions.size(), 1u);
    const Siwx917Session& s = session.record.sessions[0];
    EXPECT_EQ(s.image_type, c.type);
    EXPECT_EQ(s.slot, c.slot);
    // The file on the disk is image.rps, so this name shows that the one sent to the bootloader is
    // not taken from the path.
    EXPECT_EQ(s.file_name, "FIRMWA.RPS");
    EXPECT_TRUE(s.transfer_complete);
    EXPECT_EQ(s.verdict, Siwx917VerdictSuccess);
    EXPECT_EQ(std::string(s.image.begin(), s.image.end()), image);
    // The order matters: the session opens at 115200 and changes speed once. The outer parentheses
    // keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(s.bauds, (std::vector<uint32_t>{115200, 921600}));
    EXPECT_EQ(s.sender_timeout_s, 2u);

    // Upload progress climbs to 99 %, then the install wait starts at 0 %.
    std::vector<uint8_t> uploading;
    // Both phases arrive in one list, and the percentage starts over with the install wait, so the
    // upload's values are picked out before their order is checked.
    for(const auto& p : result.progress) {
        if(p.phase == SlUpdaterProgressPhaseUploading) {
            uploading.push_back(p.percentage);
        }
    }
    EXPECT_TRUE(std::is_sorted(uploading.begin(), uploading.end()));
    // An empty image may bring no upload progress, and back() on an empty vector is undefined. The
    // order check above also holds for an empty list.
    if(c.size > 0) {
        ASSERT_FALSE(uploading.empty());
        EXPECT_EQ(uploading.back(), 99);
    }
    ASSERT_FALSE(result.progress.empty());
    EXPECT_EQ(result.progress.back().phase, SlUpdaterProgressPhaseAwaitingInstall);
    EXPECT_EQ(result.progress.back().percentage, 0);
}

// The M4 image has 65553 bytes, an odd count that is no multiple of any even block size. The empty
// image still goes through the whole dialogue and its end-of-file packet, with the same log as the
// others.
INSTANTIATE_TEST_SUITE_P(
    Images,
    SlUpdaterUploadTest,
    testing::Values(
        UploadCase{"Nwp", true, 'B', '0', 100 * 1024},
        UploadCase{"M4", false, '4', '1', 64 * 1024 + 17},
        UploadCase{"EmptyImage", true, 'B', '0', 0}
    ),
    [](const testing::TestParamInfo<UploadCase>& info) { return std::string(info.param.name); }
);

// Each speed row: the menu key, the port's rate, the rate measured from the
// bootloader's 'U' and the rate confirmed.
struct SpeedCase {
    uint8_t throttle;
    const char* choice;
    const char* reference;
    const char* measured;
    const char* rate;
    // The same number as rate, in the form the model records it.
    uint32_t baud;
};

class SlUpdaterSpeedTest : public testing::TestWithParam<SpeedCase> {};

TEST_P(SlUpdaterSpeedTest, SelectsTheRow) {
    const SpeedCase& c = GetParam();
    // At 9600 baud and ten bits a byte, 3000 bytes take about 3.1 s even before Kermit's quoting
    // lengthens them. A much smaller image would fit within the watchdog's 3 s, and the slowest
    // row would no longer test sending that outlasts it.
    const std::string image = sl_updater_test::random_bytes(3000, 3);
    Call call;
    call.baud_throttle = c.throttle;
    Session session = run_session(Siwx917Options{}, image, {call});
    const Result& result = session.results[0];
    EXPECT_EQ(result.status, SlUpdaterStatusOk);
    EXPECT_EQ(
        lines(result),
        ending(
            upload(dialogue(c.choice, c.reference, c.measured, c.rate), 'B', '0'),
            {"W Install success", "I Stopping event loop, state: 10"}
        )
    );
    ASSERT_EQ(session.record.sessions.size(), 1u);
    // Row 3 selects the speed the session already has, so the record reads 115200 twice: choosing
    // a speed adds an entry even when the rate stays the same.
    EXPECT_EQ(session.record.sessions[0].bauds, (std::vector<uint32_t>{115200, c.baud}));
    EXPECT_EQ(std::string(session.record.sessions[0].image.begin(), session.record.sessions[0].image.end()), image);
}

// Throttle 0, the default that selects 921600, has no row here because the upload test runs with
// it. Each higher throttle picks a lower rate, but the menu keys do not follow that order: 3, 2,
// 5, 1, 0.
INSTANTIATE_TEST_SUITE_P(
    Rows,
    SlUpdaterSpeedTest,
    testing::Values(
        SpeedCase{1, "3", "461095", "461095", "460800", 460800},
        SpeedCase{2, "2", "230547", "230547", "230400", 230400},
        SpeedCase{3, "5", "115190", "115190", "115200", 115200},
        SpeedCase{4, "1", "38396", "38396", "38400", 38400},
        // The data packet takes about 4 s on the line at 9600 baud, longer
        // than the watchdog's 3 s: silence counts from the end of sending.
        SpeedCase{5, "0", "9599", "9599", "9600", 9600}
    ),
    [](const testing::TestParamInfo<SpeedCase>& info) { return "Row" + std::to_string(info.param.throttle); }
);

// Attempts that end without the image installed, each with its lines.
struct FailureCase {
    const char* name;
    Siwx917Options options;
    uint8_t install_timeout;
    std::vector<std::string> lines;
};

// Builds options in a single expression for use inside a parameter list. Each call starts from
// fresh defaults, so one case's change cannot reach another.
Siwx917Options with(const std::function<void(Siwx917Options&)>& change) {
    Siwx917Options options;
    change(options);
    return options;
}

class SlUpdaterFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(SlUpdaterFailureTest, EndsWithFailure) {
    const FailureCase& c = GetParam();
    Call call;
    call.install_timeout_seconds = c.install_timeout;
    Session session = run_session(c.options, sl_updater_test::random_bytes(2000, 5), {call});
    const Result& result = session.results[0];
    EXPECT_EQ(result.status, SlUpdaterStatusFailure);
    EXPECT_EQ(lines(result), c.lines);
}

// Shared by the two cases that get through the upload and part ways only at the verdict.
const std::vector<std::string> kUploaded = upload(dialogue("4", "919540", "919540", "921600"), 'B', '0');

// The state in the stop line tells how far an attempt came: 0 with no byte received, 3 while the
// speed is unconfirmed, 8 in the transfer, 9 waiting for the verdict. State 11 follows a failure
// the co-processor reported itself, so that case has no watchdog line.
INSTANTIATE_TEST_SUITE_P(
    Causes,
    SlUpdaterFailureTest,
    testing::Values(
        FailureCase{
            "NoByteAfterReset",
            with([](Siwx917Options& o) { o.silent_step = Siwx917StepBanner; }),
            5,
            {"I Starting", "W Watchdog expired", "I Stopping event loop, state: 0", "I Stopped"}},
        // The measurement gives up after 13 s; the dialogue goes on and the
        // watchdog ends it.
        FailureCase{
            "SpeedNotConfirmed",
            with([](Siwx917Options& o) { o.silent_step = Siwx917StepBaudConfirm; }),
            5,
            {"I Starting",
             "I Leader sent: U",
             "I UART Baud Rate change request sent: b",
             "I UART Baud Rate speed request sent: 4",
             "I Reference baud set 919540",
             "E Baud rate auto set failed",
             "W Watchdog expired",
             "I Stopping event loop, state: 3",
             "I Stopped"}},
        FailureCase{
            "NoKermitAnswer",
            with([](Siwx917Options& o) { o.silent_step = Siwx917StepTransfer; }),
            5,
            ending(
                {"I Starting",
                 "I Leader sent: U",
                 "I UART Baud Rate change request sent: b",
                 "I UART Baud Rate speed request sent: 4",
                 "I Reference baud set 919540",
                 "I Baud rate auto set 919540",
                 "I New Leader sent: U",
                 "I BL baud rate set to 921600",
                 "I Image type set to: B",
                 "I Image slot set to: 0",
                 "W Kermit init",
                 "W Watchdog expired"},
                {"I Stopping event loop, state: 8"}
            )},
        FailureCase{
            "InstallFailed",
            with([](Siwx917Options& o) { o.install_succeeds = false; }),
            5,
            ending(kUploaded, {"E Install failed", "I Stopping event loop, state: 11"})},
        // No verdict: 3 s of silence, then the install timeout.
        FailureCase{
            "NoVerdict",
            with([](Siwx917Options& o) { o.silent_step = Siwx917StepVerdict; }),
            5,
            ending(
                kUploaded,
                {"I Setting install timeout to 5 seconds", "W Watchdog expired", "I Stopping event loop, state: 9"}
            )}
    ),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); }
);

TEST(SlUpdaterWatchdog, NoByteAfterResetEndsAfterThreeSeconds) {
    Session session = run_session(with([](Siwx917Options& o) { o.silent_step = Siwx917StepBanner; }), "image");
    const Result& result = session.results[0];
    // The watchdog starts once the reset (20 ms low, 150 ms strap hold) is
    // over.
    uint32_t expired = tick_of(result, "W Watchdog expired") - result.start_tick;
    // 20 + 150 + 3000 ms gives 3170; the 5 ms above that allow for scheduling. An earlier expiry
    // would mean that the watchdog was already counting during the reset.
    EXPECT_GE(expired, 3170u);
    EXPECT_LE(expired, 3175u);
    // Booting into the bootloader counts as a session even if it stays silent. The only input is
    // one NUL: without a prompt the device sends nothing more. The explicit length is needed, as
    // the string would otherwise end at the NUL and be empty.
    ASSERT_EQ(session.record.sessions.size(), 1u);
    EXPECT_EQ(session.record.sessions[0].input, std::string("\0", 1));
}

// Progress text during the install restarts the install timer, so an
// install longer than 3 s plus the timeout succeeds; the same install in
// silence ends at 3 s plus the timeout after the last byte.
struct InstallCase {
    const char* name;
    // Interval of the progress text; 0 means none is sent.
    uint32_t progress_ms;
    SlUpdaterStatus status;
};

class SlUpdaterInstallTest : public testing::TestWithParam<InstallCase> {};

// The install takes 12 s. In silence the wait is over 3 + 5 = 8 s after the upload, before the
// verdict. With a dot every 4 s no gap reaches the 5 s timeout, so the wait lasts until the
// verdict.
TEST_P(SlUpdaterInstallTest, OnlySilenceEndsTheWait) {
    const InstallCase& c = GetParam();
    Siwx917Options options;
    options.install_ms = 12000;
    options.progress_ms = c.progress_ms;
    Call call;
    call.install_timeout_seconds = 5;
    Session session = run_session(options, sl_updater_test::random_bytes(2000, 9), {call});
    const Result& result = session.results[0];
    EXPECT_EQ(result.status, c.status);
    const uint32_t uploaded = tick_of(result, "I Kermit upload complete");
    const uint32_t timeout_set = tick_of(result, "I Setting install timeout to 5 seconds");
    // Both cases must pass through this first 3 s of silence. The first dot comes only after 4 s,
    // so it cannot keep the timeout line out of the log.
    EXPECT_GE(timeout_set - uploaded, 3000u);
    EXPECT_LE(timeout_set - uploaded, 3005u);

    // The tick's share of the install timeout since the last byte.
    std::vector<uint8_t> waiting;
    for(const auto& p : result.progress) {
        // Reports up to the moment the timeout is set belong to the first 3 s and would disturb
        // the order checked below.
        if(p.phase == SlUpdaterProgressPhaseAwaitingInstall && p.tick > timeout_set) {
            waiting.push_back(p.percentage);
        }
    }
    ASSERT_FALSE(waiting.empty());
    if(c.status == SlUpdaterStatusOk) {
        // Each dot (every 4 s of the 5) starts the share again.
        EXPECT_FALSE(std::is_sorted(waiting.begin(), waiting.end()));
        // A dot after 4 s of a 5 s timeout stops the climb at 4 / 5 = 80 %.
        EXPECT_LE(*std::max_element(waiting.begin(), waiting.end()), 80);
        // Third from the end: the stop line and the closing line follow it.
        EXPECT_EQ(lines(result).end()[-3], "W Install success");
    } else {
        EXPECT_TRUE(std::is_sorted(waiting.begin(), waiting.end()));
        EXPECT_GE(waiting.back(), 97);
        uint32_t expired = tick_of(result, "W Watchdog expired");
        // 3 s of silence plus the 5 s timeout, with 10 ms allowed for the two waits together.
        EXPECT_GE(expired - uploaded, 8000u);
        EXPECT_LE(expired - uploaded, 8010u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Waits,
    SlUpdaterInstallTest,
    testing::Values(
        InstallCase{"ProgressTextKeepsItAlive", 4000, SlUpdaterStatusOk},
        InstallCase{"SilenceEndsIt", 0, SlUpdaterStatusFailure}
    ),
    [](const testing::TestParamInfo<InstallCase>& info) { return std::string(info.param.name); }
);

TEST(SlUpdaterImage, MissingImageIsFileNotFound) {
    Call call;
    call.path = "/ext/missing.rps";
    Session session = run_session(Siwx917Options{}, "image", {call});
    const Result& result = session.results[0];
    EXPECT_EQ(result.status, SlUpdaterStatusFileNotFound);
    EXPECT_EQ(lines(result), (std::vector<std::string>{"I Starting", "E Failed to open firmware file", "I Stopped"}));
    // No session and no reset release: the file is opened before the co-processor is touched, so a
    // wrong path leaves it running undisturbed.
    EXPECT_TRUE(session.record.sessions.empty());
    EXPECT_EQ(result.reset_releases, 0u);
}

// An image whose data ends before its size fails the attempt instead of
// passing for a shorter image.
TEST(SlUpdaterImage, ImageEndingBeforeItsSizeFails) {
    sl_updater_test::Setup setup;
    setup.files = {{"/ext/image.rps", sl_updater_test::random_bytes(20000, 7)}};
    // The file still reports 20000 bytes, so the attempt starts normally and the gap shows only
    // once reading reaches 9000.
    setup.reads_end_at = 9000;
    setup.before_scheduler = [] { sim_coproc_attach_model(Siwx917Options{}); };
    const std::vector<Result> results = sl_updater_test::run(setup);
    const Siwx917Record record = siwx917_model_get_record(sim_coproc_get_model());
    sim_coproc_detach();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, SlUpdaterStatusFailure);
    EXPECT_TRUE(results[0].ended_in_firmware);
    const std::vector<std::string> log = lines(results[0]);
    EXPECT_NE(std::find(log.begin(), log.end(), "E Firmware file read stopped at 9000 of 20000 bytes"), log.end())
        << testing::PrintToString(log);
    // Unlike a missing or oversized file, this one gets as far as a session; what matters is that
    // the bootloader never sees a completed transfer.
    ASSERT_EQ(record.sessions.size(), 1u);
    EXPECT_FALSE(record.sessions[0].transfer_complete);
    EXPECT_NE(record.sessions[0].verdict, Siwx917VerdictSuccess);
}

// An image the co-processor cannot hold is refused before any session.
TEST(SlUpdaterImage, ImageAboveTheLimitIsRefusedWithoutASession) {
    // One byte over the limit, the smallest size that must be refused.
    Session session = run_session(Siwx917Options{}, std::string(SL_UPDATER_MAX_IMAGE_SIZE + 1u, 'x'));
    const Result& result = session.results[0];
    EXPECT_EQ(result.status, SlUpdaterStatusImageTooLarge);
    // The expected text spells out 4194305 and 4194304 (4 MiB), so a change of
    // SL_UPDATER_MAX_IMAGE_SIZE has to be carried over here.
    EXPECT_EQ(
        lines(result),
        (std::vector<std::string>{
            "I Starting", "E Firmware image of 4194305 bytes is larger than the co-processor's 4194304", "I Stopped"})
    );
    EXPECT_TRUE(session.record.sessions.empty());
    EXPECT_EQ(result.reset_releases, 0u);
}

// The receiver's NAKs and its corrupted answers cost retransmissions, not
// the upload.
struct LineFaultCase {
    const char* name;
    Siwx917Options options;
    // The log line that proves the fault really occurred; without it a run free of faults would
    // pass as well.
    std::string line;
};

class SlUpdaterLineFaultTest : public testing::TestWithParam<LineFaultCase> {};

TEST_P(SlUpdaterLineFaultTest, UploadSurvives) {
    const LineFaultCase& c = GetParam();
    // With at most 9024 bytes to a packet, 40000 bytes need at least five data packets, enough for
    // faults set at intervals of 3 and 4 to strike.
    const std::string image = sl_updater_test::random_bytes(40000, 11);
    Session session = run_session(c.options, image);
    const Result& result = session.results[0];
    EXPECT_EQ(result.status, SlUpdaterStatusOk);
    std::vector<std::string> all = sl_updater_test::lines_of(result.log, {"Kermit"});
    EXPECT_NE(std::find(all.begin(), all.end(), c.line), all.end());
    ASSERT_EQ(session.record.sessions.size(), 1u);
    EXPECT_EQ(std::string(session.record.sessions[0].image.begin(), session.record.sessions[0].image.end()), image);
}

INSTANTIATE_TEST_SUITE_P(
    Faults,
    SlUpdaterLineFaultTest,
    testing::Values(
        LineFaultCase{
            "Nak", with([](Siwx917Options& o) { o.nak_every = 3; }), "W NAK received, retransmitting last packet"},
        LineFaultCase{"CorruptedAnswer", with([](Siwx917Options& o) { o.corrupt_every = 4; }), "E Checksum mismatch"}
    ),
    [](const testing::TestParamInfo<LineFaultCase>& info) { return std::string(info.param.name); }
);

// The caller retries on the same object: a failed install, then success.
TEST(SlUpdaterRetry, SecondAttemptOnTheSameObjectSucceeds) {
    const std::string image = sl_updater_test::random_bytes(5000, 13);
    Call slower;
    slower.baud_throttle = 1;
    // Only the first install fails. The second call differs in its throttle, which makes the two
    // sessions distinguishable in the record.
    Session session = run_session(with([](Siwx917Options& o) { o.failing_installs = 1; }), image, {Call{}, slower});
    ASSERT_EQ(session.results.size(), 2u);
    EXPECT_EQ(session.results[0].status, SlUpdaterStatusFailure);
    EXPECT_EQ(session.results[1].status, SlUpdaterStatusOk);
    ASSERT_EQ(session.record.sessions.size(), 2u);
    // The second session opens at 115200 again although the first ended at 921600, so the device
    // must have set its port back as well.
    EXPECT_EQ(session.record.sessions[1].bauds, (std::vector<uint32_t>{115200, 460800}));
    EXPECT_EQ(std::string(session.record.sessions[1].image.begin(), session.record.sessions[1].image.end()), image);
}

} // namespace
