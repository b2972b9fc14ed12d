#include "device_session.h"

#include <kernel/kernel.h>
#include <kernel/kernel_host.h>

#include <cstdio>
#include <cstring>

#include "sim_flash.h"
#include "sim_identity.h"
#include <sim/power_stand_in/power_stand_in.h>
#include <storage/storage_message.h>
#include <storage/storages/storage_mem.h>
#include <vorn/core/log.h>
#include <vorn/core/record.h>
#include <vorn/core/thread.h>
#include <vorn/vorn.h>
#include <vorn_hal_version.h>

namespace {

// Lives on the stack of device_session_run for the whole session. raw_log collects the output of
// both boots, while finished is cleared between them.
struct Run {
    const DeviceSessionConfig* config;
    const std::function<void(Storage*)>* body;
    std::string raw_log;
    std::string error;
    bool format_only = false;
    bool finished = false;
};

void on_log(const uint8_t* data, size_t size, void* context) {
    Run* run = static_cast<Run*>(context);
    run->raw_log.append(reinterpret_cast<const char*>(data), size);
    if(run->config->echo_log) {
        fwrite(data, 1, size, stderr);
    }
}

int32_t reaper_entry(void*) {
    vorn_thread_scrub();
}

bool ext_is_served(Storage* storage) {
    File* dir = storage_file_alloc(storage);
    bool served = storage_dir_open(dir, STORAGE_EXT_PATH_PREFIX);
    storage_file_free(dir);
    return served;
}

int32_t worker_entry(void* context) {
    Run* run = static_cast<Run*>(context);
    const DeviceSessionConfig& config = *run->config;
    vorn_log_add_handler(VornLogHandler{on_log, run});
    vorn_log_set_level(config.debug_log ? VornLogLevelDebug : VornLogLevelInfo);
    vorn_hal_version_init();

    storage_mem_disk_attach(config.sectors, config.sector_count);
    Storage* storage = power_stand_in_start_storage(&storage_mem_backend);
    if(run->format_only) {
        SAData data{};
        data.path.path = "/";
        data.path.thread_id = vorn_thread_get_current_id();
        SAReturn ret{};
        storage_message_send(storage, StorageCommandSDMakePartitions, &data, &ret);
        if(ret.error_value != FSE_OK) {
            run->error = std::string("cannot format the scratch disk: ") + storage_error_get_desc(ret.error_value);
        }
    } else if(!ext_is_served(storage)) {
        run->error = "no /ext volume (is it a card made by card_tool format?)";
    } else {
        (*run->body)(storage);
    }
    vorn_record_close(RECORD_STORAGE);
    storage_mem_disk_detach();
    run->finished = true;
    kernel_host_stop();
    return 0;
}

// "<tick> \e[..m[E][Tag] \e[0m<message>\r\n" -> "[E][Tag] <message>\n"; a line
// break inside a message (a path read from a file may hold one) is shown
// as "\n".
std::string clean_log(const std::string& raw) {
    std::string out;
    size_t pos = 0;
    while(pos < raw.size()) {
        size_t end = raw.find("\r\n", pos);
        if(end == std::string::npos) {
            end = raw.size();
        }
        std::string text;
        for(size_t i = pos; i < end; i++) {
            if(raw[i] == '\x1b') {
                // A colour sequence is skipped up to its closing m, and the loop's own step then
                // passes the m. If none closes within the line, the rest of the line is dropped.
                size_t m = raw.find('m', i);
                i = m == std::string::npos || m >= end ? end : m;
            } else if(raw[i] == '\n') {
                text += "\\n";
            } else {
                text += raw[i];
            }
        }
        // Steps over CR LF. After an unfinished last line this lies beyond the end and stops the
        // loop.
        pos = end + 2;
        size_t bracket = text.find('[');
        // Cuts the tick: "12 [E][Tag] x" becomes "[E][Tag] x". The brackets of the colour
        // sequences are already gone, so the first one found belongs to the level. A line without
        // a bracket is kept whole.
        if(bracket != std::string::npos) {
            text = text.substr(bracket);
        }
        out += text + "\n";
    }
    return out;
}

// One boot of the device's runtime, up to the end of the worker.
bool device_boot(Run& run) {
    sim_flash_set_size_kib(run.config->flash_kib);
    sim_identity_set_target(run.config->device_target);
    kernel_host_set_clock(KernelHostClockVirtual);
    kernel_host_set_stop_handler(nullptr, nullptr);
    kernel_init();
    vorn_init();
    VornThread* init = vorn_thread_alloc_ex("Init", 4096, reaper_entry, nullptr);
    vorn_thread_set_priority(init, VornThreadPriorityHighest);
    vorn_thread_start(init);
    // The stack of the updater's own worker thread.
    VornThread* worker = vorn_thread_alloc_ex("UpdateWorker", 5120, worker_entry, &run);
    vorn_thread_start(worker);
    kernel_scheduler_start();
    if(!run.finished) {
        run.error = "the device's runtime stopped before the work was done";
    }
    return run.error.empty();
}

std::string device_log_first(const std::string& log, char level) {
    const char tag[] = {'[', level, ']', '\0'};
    size_t pos = 0;
    while(pos < log.size()) {
        size_t end = log.find('\n', pos);
        if(end == std::string::npos) {
            end = log.size();
        }
        if(log.compare(pos, 3, tag) == 0) {
            // "[E][Tag] message"
            size_t gap = log.find("] ", pos);
            if(gap != std::string::npos && gap < end) {
                return log.substr(gap + 2, end - gap - 2);
            }
        }
        pos = end + 1;
    }
    return "";
}

} // namespace

bool device_session_run(
    const DeviceSessionConfig& config, const std::function<void(Storage*)>& body, std::string* log, std::string* error
) {
    Run run;
    run.config = &config;
    run.body = &body;
    // The volumes of a fresh layout are served from the next start on, as
    // on the device.
    run.format_only = config.make_partitions;
    bool ok = !run.format_only || device_boot(run);
    if(ok) {
        run.format_only = false;
        run.finished = false;
        ok = device_boot(run);
    }
    *log = clean_log(run.raw_log);
    if(!ok) {
        *error = run.error;
    }
    return ok;
}

std::string device_log_cause(const std::string& log) {
    std::string cause = device_log_first(log, 'E');
    return cause.empty() ? device_log_first(log, 'W') : cause;
}
