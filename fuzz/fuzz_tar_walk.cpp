// Writes arbitrary bytes as an archive and walks it as the updater does
// before its cleanup (detected kind, reserved paths, 4 KiB clusters), on the
// storage service over a RAM disk, on a 5120-byte worker stack. The walk
// writes nothing: the volume's listing must stay the archive alone. Any
// crash, hang or out-of-bounds access is a bug.
#include <cstddef>
#include <cstdint>

#include "fuzz_ram_storage.h"
#include "fuzz_worker.h"
#include <toolbox/tar/tar_archive.h>

namespace {

const char kArchive[] = "/ext/a.tar";

// True when /ext holds the archive and nothing else.
bool only_the_archive(Storage* storage) {
    File* dir = storage_file_alloc(storage);
    char name[64];
    size_t count = 0;
    bool other = false;
    if(storage_dir_open(dir, "/ext")) {
        while(storage_dir_read(dir, nullptr, name, sizeof(name))) {
            count++;
            other = other || __builtin_strcmp(name, "a.tar") != 0;
        }
    }
    storage_file_free(dir);
    return count == 1 && !other;
}

int32_t worker_entry(void*) {
    Storage* storage = fuzz_ram_storage_start();
    const char* const reserved[] = {"/ext/.sys_update.txt", "/ext/update/pkg", nullptr};
    const TarArchiveWalkRules rules = {reserved, 4096u};
    while(true) {
        FuzzInput input = fuzz_worker_next_input();
        fuzz_ram_storage_write(storage, kArchive, input.data, input.size);
        TarArchive* archive = tar_archive_alloc(storage);
        uint64_t space = 0;
        if(tar_archive_open(archive, kArchive, TarOpenModeReadAuto)) {
            tar_archive_walk(archive, "/ext", nullptr, &rules, &space);
        }
        tar_archive_free(archive);
        if(!only_the_archive(storage)) {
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
