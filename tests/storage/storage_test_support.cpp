/*
 * Boots the storage service over a disk held in memory, runs a test body against it and offers
 * short helpers for commands, files and directories. The vector passed to run_with_storage is the
 * disk itself, so what the service writes is there for a second boot. The second half wraps the
 * RAM-disk back-end's function table to cut reads short at an offset chosen in g_read_cut. That
 * table, its base and the cut are globals, so a cut left set carries over to the next run.
 */
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

#include "log_capture.h"
#include "vorn_scenario.h"
#include <sim/power_stand_in/power_stand_in.h>
#include <vorn/core/record.h>
#include <vorn/core/thread.h>

namespace storage_test {

std::vector<uint8_t> blank_disk() {
    return std::vector<uint8_t>(static_cast<size_t>(kDiskSectors) * 512, 0);
}

std::vector<uint8_t> formatted_disk() {
    static std::vector<uint8_t> image;
    // The first call boots the service once to partition the disk; later calls get a copy of the
    // cached image, which they may change freely.
    if(image.empty()) {
        std::vector<uint8_t> disk = blank_disk();
        run_with_storage(disk, [](Storage* storage) {
            EXPECT_EQ(send_path(storage, StorageCommandSDMakePartitions, "/"), FSE_OK);
        });
        image = disk;
    }
    return image;
}

Storage* start_storage_service(const StorageBackend* backend) {
    return power_stand_in_start_storage(backend);
}

void run_with_storage(
    std::vector<uint8_t>& disk, const std::function<void(Storage*)>& body, const StorageBackend* backend
) {
    vorn_scenario_run([&] {
        // Crash reports and service errors end up in the test's output.
        log_to_stderr_visible();
        storage_mem_disk_attach(disk.data(), static_cast<uint32_t>(disk.size() / 512));
        Storage* storage = start_storage_service(backend);
        body(storage);
        // Gives back the record opened by start_storage_service, before the disk is taken from
        // under the back-end.
        vorn_record_close(RECORD_STORAGE);
        storage_mem_disk_detach();
    });
}

SAReturn send(Storage* storage, StorageCommand command, SAData data) {
    SAReturn ret;
    std::memset(&ret, 0, sizeof(ret));
    storage_message_send(storage, command, &data, &ret);
    return ret;
}

FS_Error send_path(Storage* storage, StorageCommand command, const char* path) {
    SAData data{};
    data.path.path = path;
    data.path.thread_id = vorn_thread_get_current_id();
    return send(storage, command, data).error_value;
}

void set_backup_read_only(Storage* storage, bool read_only) {
    SAData data{};
    data.readonly.readonly = read_only;
    EXPECT_TRUE(send(storage, StorageCommandBackupReadOnly, data).bool_value);
}

void write_file(Storage* storage, const char* path, const std::string& content) {
    File* file = storage_file_alloc(storage);
    EXPECT_TRUE(storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS))
        << path << ": " << storage_error_get_desc(storage_file_get_error(file));
    EXPECT_EQ(storage_file_write(file, content.data(), content.size()), content.size()) << path;
    EXPECT_TRUE(storage_file_close(file)) << path;
    storage_file_free(file);
}

std::string read_file(Storage* storage, const char* path) {
    File* file = storage_file_alloc(storage);
    std::string content;
    if(storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        content.resize(storage_file_size(file));
        EXPECT_EQ(storage_file_read(file, content.data(), content.size()), content.size()) << path;
    } else {
        // A failed open marks the test as failed and returns an empty string; it does not stop the
        // caller.
        ADD_FAILURE() << path << ": " << storage_error_get_desc(storage_file_get_error(file));
    }
    storage_file_free(file);
    return content;
}

std::vector<std::string> list_dir(Storage* storage, const char* path) {
    std::vector<std::string> names;
    File* dir = storage_file_alloc(storage);
    EXPECT_TRUE(storage_dir_open(dir, path)) << path;
    char name[256];
    while(storage_dir_read(dir, nullptr, name, sizeof(name))) {
        names.push_back(name);
    }
    // The end of a listing is reported as FSE_NOT_EXIST; another error means that the listing
    // broke off early.
    EXPECT_EQ(storage_file_get_error(dir), FSE_NOT_EXIST) << path;
    storage_file_free(dir);
    return names;
}

ReadCut g_read_cut;

namespace {

FS_Api g_read_cut_api;
const FS_Api* g_read_cut_base;

uint32_t read_cut_read(StorageData* storage, File* file, void* buff, uint32_t count) {
    if(g_read_cut.at) {
        const uint64_t position = g_read_cut_base->file.tell(storage, file);
        // With the cut at 10, a read of 4 bytes from 8 is shortened to 2. A read from 12 is left
        // whole with `once` set, and returns nothing without it.
        if(*g_read_cut.at < position + count && (!g_read_cut.once || *g_read_cut.at >= position)) {
            count = *g_read_cut.at > position ? static_cast<uint32_t>(*g_read_cut.at - position) : 0;
            if(g_read_cut.once) {
                g_read_cut.at.reset();
            }
        }
    }
    return g_read_cut_base->file.read(storage, file, buff, count);
}

void read_cut_init(StorageData* storage, size_t unit) {
    // The base back-end has to run first, because it installs the table that is copied here. Only
    // `read` is replaced in the copy; the other calls go straight through.
    storage_mem_backend.init(storage, unit);
    g_read_cut_base = storage->fs_api;
    g_read_cut_api = *g_read_cut_base;
    g_read_cut_api.file.read = read_cut_read;
    storage->fs_api = &g_read_cut_api;
}

const StorageBackend kReadCutBackend = {
    read_cut_init,
    storage_mem_backend.start,
    storage_mem_backend.make_partitions,
};

} // namespace

const StorageBackend* read_cut_backend() {
    return &kReadCutBackend;
}

} // namespace storage_test
