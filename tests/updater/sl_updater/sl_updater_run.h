// Runs SlUpdater on the simulated board: the storage service over a RAM
// disk holding the image files, serial control up (with the log kept off
// the console), and whatever peer the test attached to USART2 before the
// scheduler started. Collects each run's result, log lines and progress.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sim/uart_line.h>
#include <updater/sl_updater/sl_updater.h>

namespace sl_updater_test {

// One log line without its colours: "<level letter> <text>" and its tick.
struct LogLine {
    uint32_t tick;
    std::string tag;
    std::string line;
};

std::vector<LogLine> parse_log(const std::string& text);

// The lines of the given tags, as "<level letter> <text>".
std::vector<std::string> lines_of(const std::vector<LogLine>& log, const std::vector<std::string>& tags);

// The same with runs of equal lines (the speed confirmation's repeated
// "New Leader sent: U") shown once.
std::vector<std::string> collapsed(const std::vector<std::string>& lines);

struct Progress {
    SlUpdaterProgressPhase phase;
    uint8_t percentage;
    uint32_t tick;
};

struct Call {
    std::string path = "/ext/image.rps";
    bool stack_image = true;
    uint8_t install_timeout_seconds = 5;
    uint8_t baud_throttle = 0;
};

struct Result {
    SlUpdaterStatus status;
    std::vector<LogLine> log; // from the object's allocation to its release
    std::vector<Progress> progress;
    uint32_t start_tick;
    uint32_t end_tick;
    bool port_busy_after;
    // Releases of the co-processor's reset line during the call, and
    // whether the last one left it booting its firmware (boot strap high).
    uint32_t reset_releases;
    bool ended_in_firmware;
};

struct Setup {
    std::map<std::string, std::string> files; // path on /ext -> content
    std::vector<Call> calls = {Call{}};
    // After the board's power-on, before the scheduler: attach the peer.
    std::function<void()> before_scheduler;
    bool real_clock = false;
    // Every read of a file from this offset on returns nothing, as from a
    // file whose data ends early (storage_test::ReadCut); unset: none.
    std::optional<uint64_t> reads_end_at;
};

// One SlUpdater object does every call in order; one Result per call.
std::vector<Result> run(const Setup& setup);

// Random bytes from a seed.
std::string random_bytes(size_t size, uint32_t seed);

// A bootloader stand-in on USART2 for dialogue details the model does not
// show. Each time reset is released with the boot strap low it puts that
// boot's text on the line at once (the device is still holding the strap
// then and reads it later in one go); then each rule in turn waits for its
// byte from the device and answers.
class ScriptedPeer {
  public:
    struct Rule {
        char trigger;
        std::string reply;
        uint32_t baud = 0; // non-zero: switch to this speed first
    };
    struct Boot {
        std::string text;
        std::vector<Rule> rules;
    };

    explicit ScriptedPeer(std::vector<Boot> boots);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // What the device sent during each boot into the bootloader.
    std::vector<std::string> received;
    // Boots into the firmware (reset released with the strap high).
    uint32_t firmware_boots = 0;

  private:
    static void on_data(void* context, const uint8_t* data, size_t size, uint64_t, uint64_t, uint32_t);
    static void on_reset(void* context, uint8_t port, uint8_t pin, bool level, uint64_t time_ns);
    static constexpr UartLinePeer kPeer = {on_data, nullptr};
    UartLine* line_;
    std::vector<Boot> boots_;
    size_t boot_ = 0;
    size_t rule_ = 0;
    bool in_bootloader_ = false;
    bool in_reset_ = false;
};

} // namespace sl_updater_test
