// Writes arbitrary bytes as the session file and loads it as the updater
// does, on the storage service over a RAM disk. An unread file counts as
// every switch on; once a load has written the file back, a second load
// must give the same switches. Any crash, hang or out-of-bounds access is a
// bug.
//
// The device's runtime runs for the whole fuzzing session on a thread of its
// own: its worker takes each input from libFuzzer's thread and hands the
// result back.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <kernel.h>
#include <kernel_host.h>

#include "core/log.h"
#include "core/record.h"
#include "core/thread.h"
#include "power_stand_in.h"
#include "session_config.h"
#include "storage_message.h"
#include "storage_srv.h"
#include "storages/storage_mem.h"
#include "vorn.h"

namespace {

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
    VornThread* service = vorn_thread_alloc_service(
        "StorageSrv", 8192, storage_srv, const_cast<StorageBackend*>(&storage_mem_backend)
    );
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

void write_session(Storage* storage, const uint8_t* data, size_t size) {
    File* file = storage_file_alloc(storage);
    if(!storage_file_open(file, UPDATER_SESSION_CONFIG_PATH, FSAM_WRITE, FSOM_CREATE_ALWAYS) ||
       storage_file_write(file, data, size) != size) {
        __builtin_trap();
    }
    storage_file_free(file);
}

bool same(const UpdaterSessionConfig& a, const UpdaterSessionConfig& b) {
    return a.do_update_u5_firmware == b.do_update_u5_firmware && a.do_update_917_firmware == b.do_update_917_firmware &&
           a.do_update_917_radio_stack == b.do_update_917_radio_stack && a.do_update_resources == b.do_update_resources;
}

int32_t worker_entry(void*) {
    Storage* storage = start_storage();
    while(true) {
        std::unique_lock<std::mutex> lock(g.mutex);
        g.wake.wait(lock, [] { return g_pending; });
        g_pending = false;
        write_session(storage, g_data, g_size);
        UpdaterSessionConfig first;
        bool read = updater_session_config_load(&first);
        UpdaterSessionConfig second;
        bool again = updater_session_config_load(&second);
        // An unread file (too large) stays as it is and counts as all on.
        if(!read && !(first.do_update_u5_firmware && first.do_update_917_firmware &&
                      first.do_update_917_radio_stack && first.do_update_resources)) {
            __builtin_trap();
        }
        // The written-back text may pass the size limit (the formatted
        // printer adds white space), and then counts as unread.
        if(read && again && !same(first, second)) {
            __builtin_trap();
        }
        g_done = true;
        g.wake.notify_all();
    }
}

void boot(VornThreadCallback entry) {
    kernel_host_set_clock(KernelHostClockVirtual);
    kernel_init();
    vorn_init();
    vorn_log_set_level(VornLogLevelNone);
    VornThread* init = vorn_thread_alloc_ex("Init", 4096, reaper_entry, nullptr);
    vorn_thread_set_priority(init, VornThreadPriorityHighest);
    vorn_thread_start(init);
    VornThread* worker = vorn_thread_alloc_ex("UpdateWorker", 5120, entry, nullptr);
    vorn_thread_start(worker);
    kernel_scheduler_start();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    boot(format_entry);
    std::thread([] { boot(worker_entry); }).detach();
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
