/*
 * Boots the simulated board for one test at a time and records what the power service publishes
 * and logs while the test body runs. run() prepares the RAM disk and the models, starts the power
 * service and then the storage service, and calls the body. Two callbacks, one for events and one
 * for log bytes, append to a Recorder on run()'s stack, and the Service methods read it through
 * g_recorder. Both feed one timeline, so a test can check the order between an event and a log
 * line.
 */
#include "power_service_harness.h"

#include <gtest/gtest.h>

#include <regex>

#include <vorn_hal_dma.h>
#include <vorn_hal_i2c_config.h>
#include <vorn_hal_resources.h>

#include "bat_cal_test_support.h"
#include "board_run.h"
#include "sim_power.h"
#include "sim_ucpd.h"
#include "storage_test_support.h"
#include <storage/storage_srv.h>
#include <storage/storages/storage_mem.h>
#include <vorn/core/kernel.h>
#include <vorn/core/record.h>
#include <vorn/core/thread.h>

namespace power_test {

namespace {

struct Recorder {
    // Has to be set before the subscription is made, since on_event dereferences it.
    Power* power = nullptr;
    std::vector<std::string> timeline;
    std::vector<uint8_t> events;
    std::vector<LogLine> lines;
    // Log bytes after the last complete line, kept until their line end arrives.
    std::string partial;
};

// Points into run()'s stack frame and is null outside of it, so the Service methods work only
// inside a test body.
Recorder* g_recorder;

void on_event(const void* message, void* context) {
    Recorder* recorder = static_cast<Recorder*>(context);
    uint8_t type = static_cast<const PowerEvent*>(message)->type;
    recorder->events.push_back(type);
    // The charge is the service's value at the moment of delivery, not a part of the message: type
    // 9 at 80 % becomes "event 9 charge=80".
    recorder->timeline.push_back(
        "event " + std::to_string(type) + " charge=" + std::to_string(recorder->power->info.charge)
    );
}

void on_log(const uint8_t* data, size_t size, void* context) {
    Recorder* recorder = static_cast<Recorder*>(context);
    recorder->partial.append(reinterpret_cast<const char*>(data), size);
    // Time, colour code, level, tag, colour reset, text: "1234 \033[32m[I][Power] \033[0mReady"
    // gives 'I', "Power" and "Ready".
    static const std::regex line_pattern("[0-9]+ \033\\[[0-9;]+m\\[(.)\\]\\[([^\\]]+)\\] \033\\[0m(.*)");
    size_t end;
    // One call may bring part of a line or several lines, so every complete line is taken off the
    // front and the rest waits.
    while((end = recorder->partial.find("\r\n")) != std::string::npos) {
        std::string line = recorder->partial.substr(0, end);
        recorder->partial.erase(0, end + 2);
        std::smatch match;
        // The whole line has to match; any other output is dropped from both the lines and the
        // timeline.
        if(std::regex_match(line, match, line_pattern)) {
            LogLine parsed{match[1].str()[0], match[2].str(), match[3].str()};
            recorder->lines.push_back(parsed);
            recorder->timeline.push_back(std::string(1, parsed.level) + " " + parsed.tag + ": " + parsed.text);
        }
    }
}

// The formatted RAM disk with `files` on it, made through the storage
// service with the power stand-in.
std::vector<uint8_t> prepared_disk(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<uint8_t> disk = storage_test::formatted_disk();
    // Without files the extra boot with the storage service is not needed.
    if(files.empty()) {
        return disk;
    }
    storage_test::run_with_storage(disk, [&](Storage* storage) {
        storage_test::set_backup_read_only(storage, false);
        for(const auto& [path, content] : files) {
            // "/ext/empty.bat_cal" gives the folder "/ext"; a path needs a slash, or the whole of
            // it would be taken as the folder.
            std::string folder = path.substr(0, path.rfind('/'));
            EXPECT_TRUE(storage_simply_mkpath(storage, folder.c_str())) << folder;
            storage_test::write_file(storage, path.c_str(), content);
        }
    });
    return disk;
}

} // namespace

Bq25798Model* Service::charger() const {
    return sim_power_get_model();
}

UsbPdSource* Service::source() const {
    return sim_usb_pd_get_source();
}

void Service::ticks(uint32_t count) {
    vorn_delay_ms(1000 * count);
}

void Service::wait_ms(uint32_t ms) {
    vorn_delay_ms(ms);
}

std::vector<uint8_t> Service::events() const {
    return g_recorder->events;
}

std::vector<uint8_t> Service::battery_state_events() const {
    std::vector<uint8_t> found;
    for(uint8_t type : g_recorder->events) {
        // Relies on the battery state types being the lowest values of the enum, with this one the
        // last of them.
        if(type <= PowerEventBatteryCriticalStop) {
            found.push_back(type);
        }
    }
    return found;
}

// Hands out the live vector, unlike events() and log_lines(), which copy: a later event or clear()
// changes what the caller holds.
const std::vector<std::string>& Service::timeline() const {
    return g_recorder->timeline;
}

std::vector<LogLine> Service::log_lines() const {
    return g_recorder->lines;
}

std::vector<LogLine> Service::log_lines(const std::string& tag) const {
    std::vector<LogLine> found;
    for(const LogLine& line : g_recorder->lines) {
        if(line.tag == tag) {
            found.push_back(line);
        }
    }
    return found;
}

bool Service::has_log(char level, const std::string& tag, const std::string& text) const {
    for(const LogLine& line : g_recorder->lines) {
        if(line.level == level && line.tag == tag && line.text == text) {
            return true;
        }
    }
    return false;
}

// A half-received log line stays in `partial`, so it is still recorded once its end arrives.
void Service::clear() {
    g_recorder->timeline.clear();
    g_recorder->events.clear();
    g_recorder->lines.clear();
}

uint8_t Service::charger_register(uint8_t reg) const {
    return bq25798_model_peek(charger(), reg);
}

void run(const Options& options, const std::function<void(Service&)>& body) {
    // Comes first because it may boot the board itself; the buffer then has to outlive board_run,
    // which works on it as the disk.
    std::vector<uint8_t> disk = prepared_disk(options.files);
    Recorder recorder;
    g_recorder = &recorder;
    board_run(
        [&] {
            // Below the services: this thread runs only while they wait.
            vorn_thread_set_current_priority(VornThreadPriorityLow);
            // In place before the power service starts, so that its start-up lines are recorded
            // too.
            vorn_log_add_handler(VornLogHandler{on_log, &recorder});
            vorn_log_set_level(options.level);
            // The size is given in blocks of 512 bytes: a 1 MiB buffer counts 2048.
            storage_mem_disk_attach(disk.data(), static_cast<uint32_t>(disk.size() / 512));

            VornThread* power_thread = vorn_thread_alloc_service("PowerSrv", 2048, power_srv_app, nullptr);
            vorn_thread_set_appid(power_thread, "power_srv");
            vorn_thread_start(power_thread);
            Service service;
            service.power = static_cast<Power*>(vorn_record_open(RECORD_POWER));
            recorder.power = service.power;
            VornPubSubSubscription* subscription =
                vorn_pubsub_subscribe(power_get_pubsub(service.power), on_event, &recorder);

            VornThread* storage_thread = vorn_thread_alloc_service(
                "StorageSrv", 8192, storage_srv, const_cast<StorageBackend*>(&storage_mem_backend)
            );
            vorn_thread_set_appid(storage_thread, "storage");
            vorn_thread_start(storage_thread);
            vorn_record_open(RECORD_STORAGE);
            vorn_record_close(RECORD_STORAGE);
            // Answered after the calibration file's load, queued before.
            power_is_battery_ready(service.power);

            body(service);

            vorn_pubsub_unsubscribe(power_get_pubsub(service.power), subscription);
            vorn_record_close(RECORD_POWER);
            vorn_log_remove_handler(VornLogHandler{on_log, &recorder});
        },
        [&] {
            // A source of the run before goes first: its VBUS would reach
            // the charger's options.
            sim_usb_pd_detach_source();
            // The options go in before the power-on, so the charger model starts with them.
            sim_power_set_options(options.charger);
            sim_power_power_on();
            vorn_hal_resources_init_early();
            vorn_hal_dma_init_early();
            vorn_hal_i2c_init_early();
            sim_ucpd_power_on();
            if(options.source) {
                // Its VBUS feeds the charger. A fresh source's record
                // counters start undefined.
                usb_pd_source_clear_record(sim_usb_pd_attach_source(options.source_options));
            }
        }
    );
    // The models stay until the next boot replaces them: letting go of the
    // interrupt wire now would be an edge no interrupt is delivered for.
    storage_mem_disk_detach();
    g_recorder = nullptr;
}

std::string timeline_text(const Service& service) {
    std::string text;
    for(const std::string& entry : service.timeline()) {
        text += entry + "\n";
    }
    return text;
}

std::string flat_calibration(uint16_t mv) {
    bat_cal_test::Header header;
    // 4 percent points times 1 current point have to equal the number of values encoded below.
    // With `mv` = 1000 the curve spans 1000 to 1300 mV.
    header.percent_points = 4;
    header.current_points = 1;
    std::vector<uint8_t> curve = bat_cal_test::encode_curve({mv, mv + 100, mv + 200, mv + 300});
    return bat_cal_test::cal_file(header, curve);
}

} // namespace power_test
