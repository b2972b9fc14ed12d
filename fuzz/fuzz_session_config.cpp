// Writes arbitrary bytes as the session file and loads it as the updater
// does, on the storage service over a RAM disk. An unread file counts as
// every switch on; once a load has written the file back, a second load
// must give the same switches. Any crash, hang or out-of-bounds access is a
// bug.
//
// The device's runtime runs for the whole fuzzing session on a thread of its
// own: its worker takes each input from libFuzzer's thread and hands the
// result back.
#include <cstddef>
#include <cstdint>

#include "fuzz_ram_storage.h"
#include "fuzz_worker.h"
#include <updater/session/session_config.h>

namespace {

bool same(const UpdaterSessionConfig& a, const UpdaterSessionConfig& b) {
    return a.do_update_u5_firmware == b.do_update_u5_firmware && a.do_update_917_firmware == b.do_update_917_firmware &&
           a.do_update_917_radio_stack == b.do_update_917_radio_stack && a.do_update_resources == b.do_update_resources;
}

int32_t worker_entry(void*) {
    Storage* storage = fuzz_ram_storage_start();
    while(true) {
        FuzzInput input = fuzz_worker_next_input();
        fuzz_ram_storage_write(storage, UPDATER_SESSION_CONFIG_PATH, input.data, input.size);
        UpdaterSessionConfig first;
        bool read = updater_session_config_load(&first);
        UpdaterSessionConfig second;
        bool again = updater_session_config_load(&second);
        // An unread file (too large) stays as it is and counts as all on.
        if(!read && !(first.do_update_u5_firmware && first.do_update_917_firmware && first.do_update_917_radio_stack &&
                      first.do_update_resources)) {
            __builtin_trap();
        }
        // The written-back text may pass the size limit (the formatted
        // printer adds white space), and then counts as unread.
        if(read && again && !same(first, second)) {
            __builtin_trap();
        }
        fuzz_worker_done();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_worker_boot("UpdateWorker", 5120, fuzz_ram_storage_format_entry, VornLogLevelNone);
    fuzz_worker_start("UpdateWorker", 5120, worker_entry, VornLogLevelNone);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_worker_run(data, size);
    return 0;
}
