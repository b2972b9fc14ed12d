// Whole update runs on updater_sim (virtual clock) from the demo's card: the
// demo package to its end (flash, co-processor record, resources, session
// file, screens, console, heap), and a package whose DFU file fails its CRC
// (the failure screen stays, the flash untouched).
#include <gtest/gtest.h>

#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "e2e_run.h"
#include <png_writer/png_writer.h>
#include <sim/panel_view/panel_view.h>

namespace {

using namespace e2e;

// Runs the whole updater program against a card image and judges it from outside, by its exit
// code, report, console text, flash image, co-processor record and pictures. The DemoRunTest tests
// share one finished run in `run_`, made before the first of them; the terminal and bad-CRC tests
// each prepare a card of their own. For the screens, screen_sequence sorts the pictures by time,
// panel_stats measures each panel, classify names its screen and append_screen keeps only the
// changes, which the tests compare with the stage times in the report.
constexpr uint32_t kFlashBase = 0x08000000u;

std::string temp_dir(const std::string& name) {
    return testing::TempDir() + "update_e2e_" + name + "_" + std::to_string(getpid());
}

// The demo run, shared by the tests that look at its results.
class DemoRunTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Allocated before anything can fail, so the tests find an empty result and report
        // failures instead of following a null pointer.
        run_ = new SimResult();
        const std::string dir = temp_dir("demo");
        fs::remove_all(dir);
        if(prepare(dir)) {
            *run_ = run_sim(dir, {});
        }
    }
    static void TearDownTestSuite() {
        if(!HasFailure()) {
            fs::remove_all(run_->dir);
        }
        delete run_;
        run_ = nullptr;
    }
    static SimResult* run_;
};

SimResult* DemoRunTest::run_ = nullptr;

TEST_F(DemoRunTest, CompletesAndResets) {
    EXPECT_EQ(run_->sim.exit_code, 0) << run_->sim.err;
    EXPECT_EQ(run_->sim.err, "") << "no progress line when standard error is not a terminal";
    // Indexing the map gives an empty string for a key the report lacks, so a missing line fails
    // the comparison instead of throwing.
    EXPECT_EQ(run_->report["exit"], "0");
    // Every stage of every group, in order, then completion.
    std::vector<int> stages;
    for(const auto& stage : run_->stages) {
        stages.push_back(stage.first);
    }
    // Equality with the whole list also rejects a stage that is reported twice, left out or out of
    // order. Error stages have numbers from 13 up.
    EXPECT_EQ(stages, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))
        << testing::PrintToString(run_->stage_texts);
    expect_heap_half_free(*run_);
}

TEST_F(DemoRunTest, FlashHoldsTheDfuElements) {
    const std::string flash = read_host_file(run_->card() + ".flash");
    const struct {
        uint32_t address;
        const char* file;
    } elements[] = {{0x08000000u, "firmware_lo.bin"}, {0x08100000u, "firmware_hi.bin"}};
    for(const auto& element : elements) {
        SCOPED_TRACE(element.file);
        const std::string data = read_host_file(run_->dir + "/package-src/" + element.file);
        ASSERT_FALSE(data.empty());
        const size_t offset = element.address - kFlashBase;
        // Checked first because compare throws when the offset lies past the end of the string.
        // The second element starts at 0x08100000 - 0x08000000 = 1048576.
        ASSERT_GE(flash.size(), offset + data.size());
        // A plain true or false keeps the binary data out of a failure message; EXPECT_EQ would
        // print both strings.
        EXPECT_TRUE(flash.compare(offset, data.size(), data) == 0);
    }
}

TEST_F(DemoRunTest, CoprocessorHoldsBothImagesInTheirSlots) {
    // Radio stack (NWP) into wireless slot 0, then the firmware (M4) into slot 1.
    const struct {
        const char* file;
        const char* type;
        const char* slot;
    } images[] = {{"nwp.rps", "B", "0"}, {"m4.rps", "4", "1"}};
    std::vector<std::string> found;
    // Session files are expected to be numbered from 1 without gaps, as the loop ends at the first
    // number that has none.
    for(int n = 1; fs::exists(run_->record() + "/session-" + std::to_string(n) + ".txt"); n++) {
        const std::string summary = read_host_file(run_->record() + "/session-" + std::to_string(n) + ".txt");
        if(summary.find("transfer_complete=1") != std::string::npos ||
           summary.find("transfer_complete=true") != std::string::npos) {
            found.push_back(std::to_string(n));
        }
    }
    // Fatal, because the loop below indexes `found` by the position in `images`. That pairing also
    // fixes the order of the uploads, the radio stack first.
    ASSERT_EQ(found.size(), 2u) << "two complete transfers";
    for(size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(images[i].file);
        const std::string base = run_->record() + "/session-" + found[i];
        const std::string summary = read_host_file(base + ".txt");
        // The line break is part of the match, so `slot=1` is not found in a `slot=10`.
        EXPECT_NE(summary.find(std::string("image_type=") + images[i].type + "\n"), std::string::npos) << summary;
        EXPECT_NE(summary.find(std::string("slot=") + images[i].slot + "\n"), std::string::npos) << summary;
        EXPECT_NE(summary.find("verdict=success"), std::string::npos) << summary;
        EXPECT_TRUE(read_host_file(base + ".image") == read_host_file(run_->dir + "/package-src/" + images[i].file));
    }
}

TEST_F(DemoRunTest, ResourcesReplacedAndSessionFileGone) {
    const std::string out = run_->dir + "/ext-after";
    fs::remove_all(out);
    fs::create_directories(out);
    for(const char* folder : {"apps_assets", "apps_data"}) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(card_get(run_->card(), std::string("/ext/") + folder, out + "/" + folder));
        // A recursive diff fails on a file that differs, on one missing from the card and on an
        // old one left behind in the folder.
        ProgramRun diff =
            shell("diff -r " + quote(run_->dir + "/package-src/resources/" + folder) + " " + quote(out + "/" + folder));
        EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;
    }
    const std::vector<std::string> old_files = manifest_files(run_->dir + "/old-src/tree/Manifest");
    // With an empty list the loop below would pass without having looked at anything.
    ASSERT_FALSE(old_files.empty());
    for(const std::string& file : old_files) {
        // This holds only as long as the demo's new tree reuses none of the old tree's file paths.
        EXPECT_FALSE(card_has(run_->card(), "/ext/" + file)) << file << " of the old manifest";
    }
    EXPECT_FALSE(card_has(run_->card(), "/ext/apps_legacy")) << "its folders are removed as well";
    EXPECT_TRUE(card_has(run_->card(), "/ext/Manifest")) << "the new tree's manifest";
    EXPECT_FALSE(card_has(run_->card(), "/ext/.update_session.json"));
}

TEST_F(DemoRunTest, ConsoleShowsEveryServiceAndOnlyExpectedErrors) {
    const std::vector<std::string> lines = console_lines(run_->console);
    // The table's six services started, and each one's first line on the
    // console at Info level (the back display and GUI services log none).
    const char* starts[] = {
        "[I][SvcStartup] Starting 6 services",
        // StorageSrv brings the card up.
        "[I][VornHalSDMMC] MMC init failed, trying SD card",
        "[I][Power] Running event loop",
        "[I][FrontDisplaySrv] Front Display Service started",
        // UpdateExecutorSvc's worker.
        "[I][UpdExecWorker] Stage 1, progress 0",
        "[I][Vantrel] Startup complete",
    };
    // Each text has to appear somewhere in the console; the ticks before it and the order of the
    // lines are not compared.
    for(const char* start : starts) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(start) != std::string::npos;
        })) << start;
    }
    // The error lines this run is expected to show, each with its reason.
    const std::regex allowed[] = {
        // The storage service probes for an MMC first; the demo card is an SD card.
        std::regex(R"(\[E\]\[VornHalSDMMC\] sdmmc_mmc_power_on failed with error 0x00000004)"),
        // The demo card carries no battery calibration.
        std::regex(R"(\[E\]\[PowerSoc\] Failed to open file: /bkp/recovery/resources/power/factory\.bat_cal)"),
    };
    // Only error lines are held against the list, and an allowed error that does not appear is no
    // failure.
    for(const std::string& line : lines) {
        if(line.find("[E]") == std::string::npos) {
            continue;
        }
        EXPECT_TRUE(std::any_of(
            std::begin(allowed), std::end(allowed), [&](const std::regex& r) { return std::regex_search(line, r); }
        )) << "unexpected error line: "
           << line;
    }
}

// What each panel of a --screens picture shows, told by properties of the
// screens rather than their exact pixels (the two panels change at their own
// moments, so each is told apart alone). The install screen has a progress-bar
// track: a row lit across at least three quarters of the panel. On the front,
// success shows the green checkmark, failure the red error icon; restart
// neither (a spinner and its text). Blank: nothing lit.
enum class Screen { Blank, Install, Success, Failure, Restart, Other };

const char* screen_name(Screen screen) {
    // In the order of the enumerators, whose values index this table, so a new screen needs an
    // entry at the same place.
    static const char* const names[] = {"blank", "install", "success", "failure", "restart", "other"};
    return names[static_cast<int>(screen)];
}

struct PanelStats {
    uint32_t widest_row = 0;   // lit pixels of the fullest row
    uint32_t bright_green = 0; // pixels of a saturated bright green
    uint32_t bright_red = 0;
    bool lit = false;
};

// Reads one panel out of a picture in which each panel pixel is drawn as a block of `scale` by
// `scale`. One sample from the middle of each block stands for it: with scale 8 and x0 10, panel
// column 2 is read at 10 + 16 + 4 = 30.
PanelStats panel_stats(const PngFrame& picture, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint32_t scale) {
    PanelStats stats;
    for(uint32_t y = 0; y < h; y++) {
        uint32_t row = 0;
        for(uint32_t x = 0; x < w; x++) {
            const uint8_t* p =
                picture.pixels +
                (static_cast<size_t>(y0 + y * scale + scale / 2) * picture.width + x0 + x * scale + scale / 2) * 3;
            // The first byte of a pixel is taken as blue and the third as red. Swapped, the red of
            // the failure icon would be counted as blue and missed.
            const int b = p[0], g = p[1], r = p[2];
            row += (r | g | b) != 0;
            // Green must be at least 160 and more than twice each other channel plus 40. With red
            // and blue at 60, green 200 passes since 200 > 160; with both at 80 the limit is 200
            // and it does not. White and grey never pass.
            stats.bright_green += g >= 160 && g > 2 * r + 40 && g > 2 * b + 40;
            stats.bright_red += r >= 160 && r > 2 * g + 40 && r > 2 * b + 40;
        }
        stats.widest_row = std::max(stats.widest_row, row);
        stats.lit = stats.lit || row > 0;
    }
    return stats;
}

struct Panels {
    Screen front;
    Screen back; // Install, Blank or Other: success and restart look alike by these properties
    bool operator==(const Panels&) const = default;
};

Panels classify(const PngFrame& picture) {
    const PanelStats front = panel_stats(
        picture, PANEL_VIEW_FRONT_X, PANEL_VIEW_FRONT_Y, LED_PANEL_WIDTH, LED_PANEL_HEIGHT, PANEL_VIEW_FRONT_SCALE
    );
    const PanelStats back = panel_stats(
        picture, PANEL_VIEW_BACK_X, PANEL_VIEW_BACK_Y, SSD1320_MODEL_WIDTH, SSD1320_MODEL_HEIGHT, PANEL_VIEW_BACK_SCALE
    );
    Panels panels;
    // The order of the tests matters. A full row is looked for before the colours, so an install
    // screen with green or red pixels is still Install, and Restart is what remains for a lit
    // panel with none of these marks. The product is formed before the division: a width of 50
    // gives a limit of 37, while 3 / 4 alone would be 0.
    panels.front = !front.lit                                    ? Screen::Blank
                   : front.widest_row >= LED_PANEL_WIDTH * 3 / 4 ? Screen::Install
                   : front.bright_green > 0                      ? Screen::Success
                   : front.bright_red > 0                        ? Screen::Failure
                                                                 : Screen::Restart;
    panels.back = !back.lit                                        ? Screen::Blank
                  : back.widest_row >= SSD1320_MODEL_WIDTH * 3 / 4 ? Screen::Install
                                                                   : Screen::Other;
    return panels;
}

// Each panel's screens in time order, each once per stretch it stayed, with
// the time the stretch began.
struct ScreenSequence {
    std::vector<std::pair<Screen, uint64_t>> front;
    std::vector<std::pair<Screen, uint64_t>> back;
};

void append_screen(std::vector<std::pair<Screen, uint64_t>>* panel, Screen screen, uint64_t ms) {
    // While the list is empty, blank pictures are ignored; afterwards a screen is added only when
    // it differs from the last one, and a blank then counts as well. Blank at 0, Install at 10 and
    // 20, Success at 30 gives Install at 10 and Success at 30.
    if(panel->empty() ? screen != Screen::Blank : panel->back().first != screen) {
        panel->emplace_back(screen, ms);
    }
}

ScreenSequence screen_sequence(const std::string& dir) {
    std::vector<std::pair<uint64_t, std::string>> pictures;
    for(const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // The file name is the simulated time in milliseconds. The pattern keeps other files away
        // from stoull, which throws on a name that does not begin with a number.
        if(std::regex_match(name, std::regex(R"(\d+\.png)"))) {
            pictures.emplace_back(std::stoull(name), entry.path().string());
        }
    }
    // A directory is listed in no particular order. The times are compared as numbers, since as
    // text `1000.png` would come before `200.png`.
    std::sort(pictures.begin(), pictures.end());
    ScreenSequence sequence;
    for(const auto& [ms, path] : pictures) {
        PngFrame frame = {};
        char error[128];
        EXPECT_TRUE(png_frame_read(path.c_str(), PngFrameFormatRgb888, &frame, error, sizeof(error))) << error;
        // classify reads at fixed positions for this layout, so a picture of another size must not
        // reach it.
        if(frame.pixels && frame.width == PANEL_VIEW_WIDTH && frame.height == PANEL_VIEW_HEIGHT) {
            const Panels panels = classify(frame);
            append_screen(&sequence.front, panels.front, ms);
            append_screen(&sequence.back, panels.back, ms);
        } else {
            ADD_FAILURE() << path << " is not a panel picture";
        }
        png_frame_free(&frame);
    }
    return sequence;
}

std::vector<Screen> screens_of(const std::vector<std::pair<Screen, uint64_t>>& panel) {
    std::vector<Screen> screens;
    for(const auto& step : panel) {
        screens.push_back(step.first);
    }
    return screens;
}

std::string describe(const ScreenSequence& sequence) {
    std::string out = "front:";
    for(const auto& [screen, ms] : sequence.front) {
        out += std::string(" ") + screen_name(screen) + "@" + std::to_string(ms);
    }
    out += "; back:";
    for(const auto& [screen, ms] : sequence.back) {
        out += std::string(" ") + screen_name(screen) + "@" + std::to_string(ms);
    }
    return out;
}

TEST_F(DemoRunTest, ScreensShowInstallSuccessAndRestartInOrder) {
    const ScreenSequence sequence = screen_sequence(run_->screens());
    EXPECT_EQ(screens_of(sequence.front), (std::vector<Screen>{Screen::Install, Screen::Success, Screen::Restart}))
        << describe(sequence);
    // Success and restart both read as Other on the back panel, so they merge into one stretch.
    EXPECT_EQ(screens_of(sequence.back), (std::vector<Screen>{Screen::Install, Screen::Other})) << describe(sequence);
    // Success from completion on for 2.5 s, then restart until the reset.
    ASSERT_FALSE(run_->stages.empty());
    // The last stage in the report is completion, so its time is when the success screen is due;
    // restart follows 2500 ms later, each within 100 ms of simulated time.
    const uint64_t completed = run_->stages.back().second;
    for(const auto& [screen, ms] : sequence.front) {
        if(screen == Screen::Success) {
            EXPECT_NEAR(static_cast<double>(ms), static_cast<double>(completed), 100.0) << describe(sequence);
        } else if(screen == Screen::Restart) {
            EXPECT_NEAR(static_cast<double>(ms), static_cast<double>(completed + 2500), 100.0) << describe(sequence);
        }
    }
}

std::vector<uint8_t> picture_pixels(const std::string& path) {
    PngFrame frame = {};
    char error[128];
    EXPECT_TRUE(png_frame_read(path.c_str(), PngFrameFormatRgb888, &frame, error, sizeof(error))) << path << error;
    std::vector<uint8_t> pixels;
    if(frame.pixels) {
        // Rows follow each other without padding at three bytes a pixel. An unreadable picture
        // gives an empty vector and a failed expectation.
        pixels.assign(frame.pixels, frame.pixels + static_cast<size_t>(frame.width) * frame.height * 3);
    }
    png_frame_free(&frame);
    return pixels;
}

TEST_F(DemoRunTest, ScreensMatchTheExecutorsGoldenPanelsInOrder) {
    // The first picture of the run equal to one of each group, by time.
    const std::vector<std::vector<std::string>> groups = {
        {"panel_install_0.png",
         "panel_install_1_manifest.png",
         "panel_install_coproc_upload.png",
         "panel_install_100_extracting.png"},
        {"panel_success.png"},
        {"panel_restart_a.png", "panel_restart_b.png"},
    };
    std::vector<std::pair<uint64_t, std::string>> pictures;
    for(const auto& entry : fs::directory_iterator(run_->screens())) {
        const std::string name = entry.path().filename().string();
        if(std::regex_match(name, std::regex(R"(\d+\.png)"))) {
            pictures.emplace_back(std::stoull(name), entry.path().string());
        }
    }
    std::sort(pictures.begin(), pictures.end());
    std::vector<std::vector<uint8_t>> run_pixels;
    for(const auto& picture : pictures) {
        run_pixels.push_back(picture_pixels(picture.second));
    }
    uint64_t previous = 0;
    for(const auto& group : groups) {
        uint64_t first = UINT64_MAX;
        for(const std::string& golden : group) {
            const std::vector<uint8_t> expected = picture_pixels(std::string(EXECUTOR_GOLDEN_DIR) + "/" + golden);
            for(size_t i = 0; i < pictures.size(); i++) {
                if(run_pixels[i] == expected) {
                    // The pictures are in time order, so the first match is the earliest for this
                    // golden picture and the search can stop. The minimum then takes the earliest
                    // of the group, in which a single match is enough.
                    first = std::min(first, pictures[i].first);
                    break;
                }
            }
        }
        ASSERT_NE(first, UINT64_MAX) << "no picture of the run is " << testing::PrintToString(group);
        EXPECT_GE(first, previous) << group[0] << " after the group before";
        previous = first;
    }
}

// updater_sim with standard error on a terminal: what the terminal got, and
// the exit status.
std::pair<std::string, int> run_on_terminal(const std::vector<std::string>& arguments) {
    int master = -1;
    int slave = -1;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is dropped, so that what reaches the terminal comes from standard error.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, master);
    std::vector<std::string> storage;
    std::vector<char*> argv = program_argv(UPDATER_SIM_PATH, arguments, &storage);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, UPDATER_SIM_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy has to go: as long as a descriptor for the slave side is open, read on the
    // master does not end, and the join below would hang.
    close(slave);
    std::string terminal;
    // Reads while the program runs. A terminal buffers little, so a child writing to a full one
    // would block and waitpid would never return.
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while((n = read(master, buffer, sizeof(buffer))) > 0) { // EIO once the child has gone
            terminal.append(buffer, static_cast<size_t>(n));
        }
    });
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    reader.join();
    close(master);
    return {terminal, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(ProgressLineTest, FollowsTheRunOnATerminal) {
    const std::string dir = temp_dir("progress");
    fs::remove_all(dir);
    ASSERT_TRUE(prepare(dir));
    auto [terminal, code] = run_on_terminal({"--card", dir + "/card.img"});
    EXPECT_EQ(code, 0) << terminal;
    // The terminal turns "\n" into "\r\n": the line's end before the exit.
    ASSERT_GE(terminal.size(), 2u);
    EXPECT_EQ(terminal.substr(terminal.size() - 2), "\r\n") << "the line is ended";
    const std::string body = terminal.substr(0, terminal.size() - 2);
    // One line rewritten in place: every piece starts over and clears it.
    const std::regex piece(R"(stage (\d+) \| ([^|\r\n]*) \| +(\d+)% \| (\d+)\.(\d{3}) s)");
    // The carriage return and erase sequence is four bytes long, which is the 4 used in the loop
    // below.
    ASSERT_EQ(body.rfind("\r\033[K", 0), 0u) << body.substr(0, 80);
    EXPECT_EQ(body.find('\n'), std::string::npos) << "never a second line";
    int last_stage = 0;
    int top_percent = 0;
    uint64_t last_ms = 0;
    size_t pieces = 0;
    std::set<int> stages;
    for(size_t at = 0; at < body.size();) {
        // `at` stands on the start of a marker, so the search begins one byte further on. With
        // markers at 0 and 40 the piece is the 36 bytes from 4; the last piece runs to the end of
        // the body.
        size_t next = body.find("\r\033[K", at + 1);
        const std::string text = body.substr(at + 4, (next == std::string::npos ? body.size() : next) - at - 4);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, piece)) << text;
        const int stage = std::stoi(m[1]);
        const int percent = std::stoi(m[3]);
        // `12.345 s` gives 12 * 1000 + 345 = 12345; the sum relies on the pattern's three fixed
        // digits.
        const uint64_t ms = std::stoull(m[4]) * 1000 + std::stoull(m[5]);
        EXPECT_GE(stage, last_stage) << text;
        EXPECT_GE(ms, last_ms) << text;
        EXPECT_LE(percent, 100) << text;
        last_stage = stage;
        // Only the highest percentage is kept, as it is not required to rise from piece to piece.
        top_percent = std::max(top_percent, percent);
        last_ms = ms;
        stages.insert(stage);
        pieces++;
        at = next == std::string::npos ? body.size() : next;
    }
    EXPECT_GT(pieces, stages.size()) << "the percentage moves within stages";
    EXPECT_EQ(last_stage, 12) << "the line ends on completion";
    EXPECT_GE(top_percent, 90) << "the percentage follows the run to its end";
    if(!HasFailure()) {
        fs::remove_all(dir);
    }
}

class BadDfuCrcTest : public testing::Test {};

TEST_F(BadDfuCrcTest, FailureScreenStaysAndFlashIsUntouched) {
    const std::string dir = temp_dir("bad_crc");
    fs::remove_all(dir);
    ASSERT_TRUE(prepare(dir));
    const std::string card = dir + "/card.img";
    const std::string dfu = dir + "/firmware.dfu";
    ASSERT_TRUE(card_get(card, "/ext/update/package/firmware.dfu", dfu));
    {
        // The enclosing block closes the file, and so writes out the change, before card_tool
        // copies it back.
        std::fstream file(dfu, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(400);
        char byte = 0;
        file.read(&byte, 1);
        // Reading moved the position to 401, so it is set back; a file stream also needs a seek
        // between a read and a write.
        file.seekp(400);
        byte = static_cast<char>(byte ^ 0x5A); // an element byte: the file's CRC no longer matches
        file.write(&byte, 1);
    }
    ASSERT_EQ(run_program(CARD_TOOL_PATH, {"rm", card, "/ext/update/package/firmware.dfu"}).exit_code, 0);
    // The target is the folder, so the local file has to be called firmware.dfu for the card to
    // get it back under its old name.
    ASSERT_EQ(run_program(CARD_TOOL_PATH, {"put", card, dfu, "/ext/update/package"}).exit_code, 0);

    // The failure screen stays up and the run does not end by itself, so a limit on simulated time
    // has to stop it.
    SimResult bad = run_sim(dir, {"--time-limit", "60"});
    EXPECT_EQ(bad.sim.exit_code, 1) << bad.sim.err;
    EXPECT_NE(bad.sim.err.find("simulated time limit reached"), std::string::npos) << bad.sim.err;
    ASSERT_FALSE(bad.stages.empty());
    EXPECT_GE(bad.stages.back().first, 13) << "an error stage";
    EXPECT_TRUE(std::regex_match(bad.stage_texts.back(), std::regex(R"(DFU file CRC mismatch #\[2-\d+\])")))
        << bad.stage_texts.back();

    // The failure screen comes at once and stays to the time limit.
    const uint64_t failed = bad.stages.back().second;
    const ScreenSequence sequence = screen_sequence(bad.screens());
    ASSERT_FALSE(sequence.front.empty());
    // The last entry is the screen that stayed, as append_screen adds one only on a change. What
    // came before the failure is left open.
    EXPECT_EQ(sequence.front.back().first, Screen::Failure) << describe(sequence);
    EXPECT_NEAR(static_cast<double>(sequence.front.back().second), static_cast<double>(failed), 100.0)
        << describe(sequence);
    EXPECT_EQ(sequence.back.back().first, Screen::Other) << describe(sequence);
    uint64_t last_picture = 0;
    for(const auto& entry : fs::directory_iterator(bad.screens())) {
        const std::string name = entry.path().filename().string();
        if(std::regex_match(name, std::regex(R"(\d+\.png)"))) {
            last_picture = std::max<uint64_t>(last_picture, std::stoull(name));
        }
    }
    EXPECT_LT(last_picture, failed + 1000) << "nothing changes after the failure screen";

    // The flash: erased as it was made, not a page written.
    const std::string flash = read_host_file(card + ".flash");
    // Erased flash reads as 0xFF, so one written byte of another value makes the count fall short
    // of the size.
    EXPECT_EQ(std::count(flash.begin(), flash.end(), '\xFF'), static_cast<std::ptrdiff_t>(flash.size()));
    expect_heap_half_free(bad);
    if(!HasFailure()) {
        fs::remove_all(dir);
    }
}

} // namespace
