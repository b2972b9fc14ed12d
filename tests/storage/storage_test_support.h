// The storage service over the RAM-disk back-end, run in a scenario.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <storage/storage.h>
#include <storage/storage_message.h>
#include <storage/storages/storage_fs_api.h>
#include <storage/storages/storage_mem.h>

namespace storage_test {

// 12 MiB: two volumes of about 5.5 MiB each.
constexpr uint32_t kDiskSectors = 24576;

// A blank disk, and one whose two volumes the service's own repartitioning
// made (built once).
std::vector<uint8_t> blank_disk();
std::vector<uint8_t> formatted_disk();

// Publishes the power stand-in's record "power" (power_stand_in.h; open it
// to publish power events), starts "StorageSrv" over `backend` (NULL: the
// card) as the service table would, and opens its record. Call once per
// boot from a thread of a running scenario.
Storage* start_storage_service(const StorageBackend* backend);

// Boots, starts the power stand-in and "StorageSrv" over `backend` serving
// `disk` (start_storage_service) and runs `body` on the scenario's Test
// thread; the disk is detached after it.
void run_with_storage(
    std::vector<uint8_t>& disk,
    const std::function<void(Storage*)>& body,
    const StorageBackend* backend = &storage_mem_backend
);

// Where the RAM-disk back-end of read_cut_backend() cuts reads: a read that
// covers file offset `at` returns only the bytes before it. With `once` the
// cut is then lifted; otherwise every later read from there returns nothing,
// as from a file that ends early. Unset: reads are whole.
struct ReadCut {
    std::optional<uint64_t> at;
    bool once = true;
};
extern ReadCut g_read_cut;
const StorageBackend* read_cut_backend();

// Sends any command with the given arguments.
SAReturn send(Storage* storage, StorageCommand command, SAData data = SAData{});
FS_Error send_path(Storage* storage, StorageCommand command, const char* path);
void set_backup_read_only(Storage* storage, bool read_only);

// Whole-file helpers through the client API; they fail the test on error.
void write_file(Storage* storage, const char* path, const std::string& content);
std::string read_file(Storage* storage, const char* path);
// The names in a directory, in the order the volume gives them.
std::vector<std::string> list_dir(Storage* storage, const char* path);

} // namespace storage_test
