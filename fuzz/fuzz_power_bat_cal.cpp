// Writes arbitrary bytes as a battery calibration file on the storage service
// over a RAM disk, loads it, and estimates a few readings with what loaded.
// A loaded calibration must describe exactly the curves it holds, and every
// estimate must stay within 0..100 % without reading past them. Any crash,
// hang or out-of-bounds access is a bug.
//
// The device's runtime runs for the whole fuzzing session on a thread of its
// own: its worker takes each input from libFuzzer's thread and hands the
// result back.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <kernel.h>
#include <kernel_host.h>

#include "core/log.h"
#include "core/record.h"
#include "core/thread.h"
#include "power_bat_cal.h"
#include "power_stand_in.h"
#include "storage_message.h"
#include "storage_srv.h"
#include "storages/storage_mem.h"
#include "vorn.h"

namespace {

const char kPath[] = "/ext/factory.bat_cal";

// Never destroyed: the runtime's threads still use them while the process
// exits.
struct Shared {
    std::vector<uint8_t> disk = std::vector<uint8_t>(8u * 1024u * 1024u);
    std::mutex mutex;
    std::condition_variable wake;
};
Shared& g = *new Shared;
const uint8_t* g_data;
size_t g_size;
bool g_pending;
bool g_done;

int32_t reaper_entry(void*) {
    vorn_thread_scrub();
}

Storage* start_storage() {
    storage_mem_disk_attach(g.disk.data(), static_cast<uint32_t>(g.disk.size() / 512));
    power_stand_in_start();
    VornThread* service =
        vorn_thread_alloc_service("StorageSrv", 8192, storage_srv, const_cast<StorageBackend*>(&storage_mem_backend));
    vorn_thread_set_appid(service, "storage");
    vorn_thread_start(service);
    return static_cast<Storage*>(vorn_record_open(RECORD_STORAGE));
}

// First boot: lays out the disk; its volumes are served from the next boot.
int32_t format_entry(void*) {
    Storage* storage = start_storage();
    SAData data{};
    data.path.path = "/";
    data.path.thread_id = vorn_thread_get_current_id();
    SAReturn ret{};
    storage_message_send(storage, StorageCommandSDMakePartitions, &data, &ret);
    if(ret.error_value != FSE_OK) {
        __builtin_trap();
    }
    storage_mem_disk_detach();
    kernel_host_stop();
    return 0;
}

void write_file(Storage* storage, const uint8_t* data, size_t size) {
    File* file = storage_file_alloc(storage);
    if(!storage_file_open(file, kPath, FSAM_WRITE, FSOM_CREATE_ALWAYS) ||
       storage_file_write(file, data, size) != size) {
        __builtin_trap();
    }
    storage_file_free(file);
}

void check(const PowerBatCalibration* cal, size_t size) {
    const size_t curves = (cal->percent_points + 4u) * static_cast<size_t>(cal->current_points);
    if(cal->is_in_flash || cal->curves_size != curves || size < POWER_BAT_CAL_HEADER_SIZE + curves ||
       memcmp(cal->curves, g_data + POWER_BAT_CAL_HEADER_SIZE, curves) != 0) {
        __builtin_trap();
    }
    const int32_t readings[][2] = {
        {INT32_MIN, INT32_MIN},
        {0, 0},
        {3700, -3000},
        {3755, 1},
        {4200, 3000},
        {4200, 2},
        {INT32_MAX, INT32_MAX},
        {-1, INT32_MAX},
        {3600, cal->current_range},
        {3600, -static_cast<int32_t>(cal->current_range)},
    };
    for(const auto& reading : readings) {
        if(power_get_battery_charge(cal, reading[0], reading[1]) > 100) {
            __builtin_trap();
        }
    }
}

int32_t worker_entry(void*) {
    Storage* storage = start_storage();
    while(true) {
        std::unique_lock<std::mutex> lock(g.mutex);
        g.wake.wait(lock, [] { return g_pending; });
        g_pending = false;
        write_file(storage, g_data, g_size);
        PowerBatCalibration* cal = power_load_bat_calibration(kPath);
        if(cal) {
            check(cal, g_size);
        }
        power_unload_bat_calibration(cal);
        g_done = true;
        g.wake.notify_all();
    }
}

void boot(VornThreadCallback entry, VornLogLevel level) {
    kernel_host_set_clock(KernelHostClockVirtual);
    kernel_init();
    vorn_init();
    vorn_log_set_level(level);
    VornThread* init = vorn_thread_alloc_ex("Init", 4096, reaper_entry, nullptr);
    vorn_thread_set_priority(init, VornThreadPriorityHighest);
    vorn_thread_start(init);
    VornThread* worker = vorn_thread_alloc_ex("PowerSrv", 4096, entry, nullptr);
    vorn_thread_start(worker);
    kernel_scheduler_start();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    boot(format_entry, VornLogLevelNone);
    // Every line is formatted (no handler takes them): the trace line too.
    std::thread([] { boot(worker_entry, VornLogLevelTrace); }).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_lock<std::mutex> lock(g.mutex);
    g_data = data;
    g_size = size;
    g_done = false;
    g_pending = true;
    g.wake.notify_all();
    g.wake.wait(lock, [] { return g_done; });
    return 0;
}
