/*
 * Boots a simulated board, performs a list of updater calls on it and returns one result per call,
 * with status, progress, ticks, log and what the reset line did. The log text is captured for each
 * call and split into tagged lines, which small helpers filter and condense for comparison. A
 * scripted peer can stand at the other end of USART2: a reset pulse selects its firmware or
 * bootloader state from the strap level, and in the bootloader state received bytes step through a
 * list of replies. The call loop and the peer watch the same reset wire independently.
 */
#include "sl_updater_run.h"

#include <kernel/kernel_host.h>

#include <random>

#include <vorn_hal_resources.h>
#include <vorn_hal_serial_control.h>

#include "board_run.h"
#include "log_capture.h"
#include "sim_gpio.h"
#include "sim_memory.h"
#include "sim_serial.h"
#include "storage_test_support.h"
#include <sim/gpio_wires.h>
#include <storage/storage.h>
#include <vorn/core/kernel.h>
#include <vorn/core/record.h>

namespace sl_updater_test {

// Lines lacking one of the three markers are skipped, and a tail without "\r\n" is dropped. For
// "12 \e[32m[I][Kermit] \e[0mDone", open is 7, so the level is at 9 and the tag starts at 12;
// tag_end is 18, giving a tag of 18 - 7 - 5 = 6 characters. The text starts 6 further on, after "]
// \e[0m", and the stored line is "I Done" with tick 12.
std::vector<LogLine> parse_log(const std::string& text) {
    // "<tick> \e[<colour>m[<L>][<tag>] \e[0m<text>\r\n"
    std::vector<LogLine> lines;
    size_t pos = 0;
    while(pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if(end == std::string::npos) {
            break;
        }
        std::string raw = text.substr(pos, end - pos);
        pos = end + 2;
        size_t blank = raw.find(' ');
        size_t open = raw.find("m[");
        size_t tag_end = raw.find("] \033[0m");
        if(blank == std::string::npos || open == std::string::npos || tag_end == std::string::npos) {
            continue;
        }
        LogLine line;
        line.tick = static_cast<uint32_t>(std::stoul(raw.substr(0, blank)));
        char level = raw[open + 2];
        line.tag = raw.substr(open + 5, tag_end - open - 5);
        line.line = std::string(1, level) + " " + raw.substr(tag_end + 6);
        lines.push_back(line);
    }
    return lines;
}

// Keeps the log's order, whatever the order of the tags. A tag listed twice would yield its lines
// twice.
std::vector<std::string> lines_of(const std::vector<LogLine>& log, const std::vector<std::string>& tags) {
    std::vector<std::string> lines;
    for(const LogLine& line : log) {
        for(const std::string& tag : tags) {
            if(line.tag == tag) {
                lines.push_back(line.line);
            }
        }
    }
    return lines;
}

// Drops only adjacent repeats: A A B A becomes A B A.
std::vector<std::string> collapsed(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for(const std::string& line : lines) {
        if(out.empty() || out.back() != line) {
            out.push_back(line);
        }
    }
    return out;
}

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on every platform;
// a library distribution would not promise that.
std::string random_bytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for(char& c : bytes) {
        c = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

namespace {

void record_progress(SlUpdaterProgressPhase phase, uint8_t percentage, void* context) {
    static_cast<std::vector<Progress>*>(context)->push_back(Progress{phase, percentage, vorn_get_tick()});
}

// The strap's level at each release of the reset line.
void record_release(void* context, uint8_t, uint8_t, bool level, uint64_t) {
    // A high level is the release; the falling edge that starts a pulse is ignored.
    if(level) {
        static_cast<std::vector<bool>*>(context)->push_back(
            gpio_wire_get_level(sim_gpio_get_port(&gpio_917_swo), sim_gpio_get_pin(&gpio_917_swo))
        );
    }
}

} // namespace

std::vector<Result> run(const Setup& setup) {
    // One process boots many times and the service threads never end.
    sim_memory_set_heap_size(64u * 1024u * 1024u);
    std::vector<uint8_t> disk = storage_test::formatted_disk();
    std::vector<Result> results;
    std::vector<bool> releases;
    const uint8_t rst_port = sim_gpio_get_port(&gpio_917_rst);
    const uint8_t rst_pin = sim_gpio_get_pin(&gpio_917_rst);
    board_run(
        [&] {
            LogCapture capture;
            capture.attach();
            storage_mem_disk_attach(disk.data(), static_cast<uint32_t>(disk.size() / 512));
            Storage* storage = storage_test::start_storage_service(storage_test::read_cut_backend());
            for(const auto& [path, content] : setup.files) {
                storage_test::write_file(storage, path.c_str(), content);
            }
            // Armed only after the files are written in full, and cleared at the end because this
            // global would carry over into the next run.
            storage_test::g_read_cut = {setup.reads_end_at, false};
            vorn_hal_serial_control_init();
            vorn_hal_serial_control_set_logging_config(VornHalSerialIdMax, 230400);

            // Drops the messages of the set-up, so the first call's log begins with whatever
            // sl_updater_alloc prints.
            capture.clear();
            SlUpdater* updater = sl_updater_alloc();
            for(const Call& call : setup.calls) {
                Result result;
                // Registered anew on each pass, because result is local to the loop body and the
                // previous pointer is dead by now.
                sl_updater_set_progress_callback(updater, record_progress, &result.progress);
                releases.clear();
                result.start_tick = vorn_get_tick();
                result.status = sl_updater_run(
                    updater, call.path.c_str(), call.stack_image, call.install_timeout_seconds, call.baud_throttle
                );
                result.end_tick = vorn_get_tick();
                result.port_busy_after = vorn_hal_serial_control_is_busy(VornHalSerialIdUsart2);
                result.reset_releases = static_cast<uint32_t>(releases.size());
                // The last release decides: strap levels low, then high give two releases and
                // true. Without a release it is false.
                result.ended_in_firmware = !releases.empty() && releases.back();
                // The last call frees the updater before its log is read, so messages from the
                // freeing belong to that result.
                if(&call == &setup.calls.back()) {
                    sl_updater_free(updater);
                }
                result.log = parse_log(capture.text());
                capture.clear();
                results.push_back(result);
            }
            storage_test::g_read_cut = {};
            vorn_record_close(RECORD_STORAGE);
            storage_mem_disk_detach();
            capture.detach();
        },
        [&] {
            sim_serial_power_on();
            gpio_wire_watch(rst_port, rst_pin, record_release, &releases);
            if(setup.real_clock) {
                kernel_host_set_clock(KernelHostClockReal);
            }
            if(setup.before_scheduler) {
                setup.before_scheduler();
            }
        }
    );
    // The watch holds a pointer to the local releases, so it must end before this function
    // returns.
    gpio_wire_unwatch(rst_port, rst_pin, record_release, &releases);
    return results;
}

// Both registrations keep this as their context, so the object must stay at its address until the
// destructor withdraws them.
ScriptedPeer::ScriptedPeer(std::vector<Boot> boots)
    : line_(sim_serial_get_line(VornHalSerialIdUsart2)), boots_(std::move(boots)) {
    uart_line_attach_peer(line_, &kPeer, this);
    gpio_wire_watch(sim_gpio_get_port(&gpio_917_rst), sim_gpio_get_pin(&gpio_917_rst), on_reset, this);
}

ScriptedPeer::~ScriptedPeer() {
    gpio_wire_unwatch(sim_gpio_get_port(&gpio_917_rst), sim_gpio_get_pin(&gpio_917_rst), on_reset, this);
    uart_line_detach_peer(line_);
}

// Any edge ends the bootloader session. A release after a low level then reads the strap: high
// counts a firmware boot, low opens a new session with its own entry in received and sends that
// boot's text.
void ScriptedPeer::on_reset(void* context, uint8_t, uint8_t, bool level, uint64_t) {
    ScriptedPeer* peer = static_cast<ScriptedPeer*>(context);
    peer->in_bootloader_ = false;
    // Only the end of a reset pulse boots; the pins starting to drive after
    // power-on only lift the line.
    if(!level) {
        peer->in_reset_ = true;
        return;
    }
    if(!peer->in_reset_) {
        return;
    }
    peer->in_reset_ = false;
    if(gpio_wire_get_level(sim_gpio_get_port(&gpio_917_swo), sim_gpio_get_pin(&gpio_917_swo))) {
        peer->firmware_boots++;
        return;
    }
    peer->in_bootloader_ = true;
    peer->received.emplace_back();
    peer->rule_ = 0;
    // A rule of the previous session may have changed the rate, so each session starts again from
    // 115200.
    uart_line_peer_set_baud(peer->line_, 115200);
    if(peer->boot_ < peer->boots_.size()) {
        const std::string& text = peer->boots_[peer->boot_].text;
        if(!text.empty()) {
            uart_line_peer_send(peer->line_, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        }
    }
    // Counts bootloader sessions even beyond the script; those send nothing but still record. It
    // now stands one past the current session, hence the - 1 in on_data.
    peer->boot_++;
}

void ScriptedPeer::on_data(void* context, const uint8_t* data, size_t size, uint64_t, uint64_t, uint32_t) {
    ScriptedPeer* peer = static_cast<ScriptedPeer*>(context);
    if(!peer->in_bootloader_) {
        return;
    }
    const size_t boot = peer->boot_ - 1;
    for(size_t i = 0; i < size; i++) {
        peer->received.back() += static_cast<char>(data[i]);
        // With no script or no rules left, the byte has already been recorded and gets no answer.
        if(boot >= peer->boots_.size() || peer->rule_ >= peer->boots_[boot].rules.size()) {
            continue;
        }
        const Rule& rule = peer->boots_[boot].rules[peer->rule_];
        // Only the current rule is tested, so order matters: with triggers 'a' then 'b', the bytes
        // "bab" skip the first 'b', then fire both rules.
        if(static_cast<char>(data[i]) != rule.trigger) {
            continue;
        }
        peer->rule_++;
        // The rate changes before the reply, which therefore goes out at the new one; 0 keeps the
        // current rate.
        if(rule.baud != 0) {
            uart_line_peer_set_baud(peer->line_, rule.baud);
        }
        if(!rule.reply.empty()) {
            uart_line_peer_send(peer->line_, reinterpret_cast<const uint8_t*>(rule.reply.data()), rule.reply.size());
        }
    }
}

} // namespace sl_updater_test
