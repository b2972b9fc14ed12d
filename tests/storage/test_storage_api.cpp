// The client API over the service: handles, transfers, directories and the
// path helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "storage_i.h"
#include "storage_test_support.h"
#include "vorn_scenario.h"
#include <sim/power_stand_in/power_stand_in.h>
#include <storage/storage.h>
#include <vorn/core/kernel.h>
#include <vorn/core/record.h>
#include <vorn/core/string.h>

using namespace storage_test;

namespace {

// Combining two enumerators with | gives an integer, which C++ does not turn back into the enum by
// itself.
FS_OpenMode mode(unsigned bits) {
    return static_cast<FS_OpenMode>(bits);
}

// The FS_Api of the RAM-disk back-end with every file read, write and sync
// recorded, to see how calls are split into messages.
struct Recorder {
    // The function table takes plain functions without a context argument, so the records have to
    // be static. They outlive a test; clear() separates one measurement from the next.
    static std::vector<uint32_t> reads;
    static std::vector<uint32_t> writes;
    static std::vector<File*> syncs;
    static FS_Api api;
    static const FS_Api* base;

    static uint32_t read(StorageData* storage, File* file, void* buff, uint32_t count) {
        // Records the length asked for, not the length delivered: a 30000-byte file read with one
        // 65535-byte message shows up as 65535.
        reads.push_back(count);
        return base->file.read(storage, file, buff, count);
    }
    static uint32_t write(StorageData* storage, File* file, const void* buff, uint32_t count) {
        writes.push_back(count);
        return base->file.write(storage, file, buff, count);
    }
    static bool sync(StorageData* storage, File* file) {
        syncs.push_back(file);
        return base->file.sync(storage, file);
    }
    static void init(StorageData* storage, size_t unit) {
        // The RAM-disk back-end installs its own table first. The copy keeps its other functions
        // and replaces just the three that are recorded.
        storage_mem_backend.init(storage, unit);
        base = storage->fs_api;
        api = *base;
        api.file.read = read;
        api.file.write = write;
        api.file.sync = sync;
        storage->fs_api = &api;
    }
    static void clear() {
        reads.clear();
        writes.clear();
        syncs.clear();
    }
    static const StorageBackend backend;
};
std::vector<uint32_t> Recorder::reads;
std::vector<uint32_t> Recorder::writes;
std::vector<File*> Recorder::syncs;
FS_Api Recorder::api;
const FS_Api* Recorder::base;
// Only init differs from the RAM-disk back-end; starting and partitioning are passed on unchanged.
const StorageBackend Recorder::backend = {
    Recorder::init,
    storage_mem_backend.start,
    storage_mem_backend.make_partitions,
};

class StorageApi : public testing::Test {
  protected:
    void run(const std::function<void(Storage*)>& body, const StorageBackend* backend = &storage_mem_backend) {
        // Each run starts from a fresh copy of the formatted image. The copy is a member, so a
        // test can boot a second time from disk_ and see what the first boot left there.
        disk_ = formatted_disk();
        run_with_storage(disk_, body, backend);
    }
    std::vector<uint8_t> disk_;
};

TEST_F(StorageApi, ErrorTexts) {
    // The values are plain integers because 10 and 255 have no enumerator; they check the text for
    // unknown codes.
    const std::vector<std::pair<int, const char*>> cases = {
        {FSE_OK, "OK"},
        {FSE_NOT_READY, "filesystem not ready"},
        {FSE_EXIST, "file/dir already exist"},
        {FSE_NOT_EXIST, "file/dir not exist"},
        {FSE_INVALID_PARAMETER, "invalid parameter"},
        {FSE_DENIED, "access denied"},
        {FSE_INVALID_NAME, "invalid name/path"},
        {FSE_INTERNAL, "internal error"},
        {FSE_NOT_IMPLEMENTED, "function not implemented"},
        {FSE_ALREADY_OPEN, "file is already open"},
        {10, "unknown error"},
        {255, "unknown error"},
    };
    for(const auto& [value, text] : cases) {
        EXPECT_STREQ(storage_error_get_desc(static_cast<FS_Error>(value)), text) << value;
    }
}

TEST_F(StorageApi, WriteSeekTruncateAndReadBack) {
    run([](Storage* storage) {
        File* file = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_is_open(file));
        ASSERT_TRUE(storage_file_open(file, "/ext/notes.txt", FSAM_READ_WRITE, FSOM_CREATE_NEW));
        EXPECT_TRUE(storage_file_is_open(file));
        EXPECT_FALSE(storage_file_is_dir(file));
        EXPECT_EQ(storage_file_write(file, "hello world", 11), 11u);
        EXPECT_EQ(storage_file_tell(file), 11u);
        EXPECT_TRUE(storage_file_eof(file));
        // With true the offset counts from the start of the file. The truncate then cuts at the
        // current position, leaving 5 of the 11 bytes.
        EXPECT_TRUE(storage_file_seek(file, 5, true));
        EXPECT_FALSE(storage_file_eof(file));
        EXPECT_TRUE(storage_file_truncate(file));
        EXPECT_EQ(storage_file_size(file), 5u);
        // A relative seek moves forward; past the end a writer grows the file.
        EXPECT_TRUE(storage_file_seek(file, 3, false));
        // From position 5 the relative seek goes to 8, and the file grows to match without a
        // write.
        EXPECT_EQ(storage_file_size(file), 8u);
        EXPECT_TRUE(storage_file_sync(file));
        EXPECT_TRUE(storage_file_close(file));
        EXPECT_FALSE(storage_file_is_open(file));
        storage_file_free(file);
        // The explicit length is needed because the text contains null bytes; the three bytes
        // gained by the seek read back as zeros.
        EXPECT_EQ(read_file(storage, "/ext/notes.txt"), std::string("hello\0\0\0", 8));

        File* again = storage_file_alloc(storage);
        // FSOM_CREATE_NEW refuses a path that already exists, even for a writer.
        EXPECT_FALSE(storage_file_open(again, "/ext/notes.txt", FSAM_WRITE, FSOM_CREATE_NEW));
        EXPECT_EQ(storage_file_get_error(again), FSE_EXIST);
        storage_file_free(again);
    });
}

TEST_F(StorageApi, AppendCreatesAMissingFileAndWritesAtTheEnd) {
    run([](Storage* storage) {
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/log.txt", FSAM_WRITE, FSOM_OPEN_APPEND));
        EXPECT_EQ(storage_file_tell(file), 0u);
        EXPECT_EQ(storage_file_write(file, "one", 3), 3u);
        storage_file_close(file);
        ASSERT_TRUE(storage_file_open(file, "/ext/log.txt", FSAM_WRITE, FSOM_OPEN_APPEND));
        // The position is at the end right after the open, so the next write lands behind the
        // first three bytes with no seek.
        EXPECT_EQ(storage_file_tell(file), 3u);
        EXPECT_EQ(storage_file_write(file, "two", 3), 3u);
        // The handle is freed while still open. The free has to release the file, since read_file
        // opens the same path next and expects both pieces.
        storage_file_free(file);
        EXPECT_EQ(read_file(storage, "/ext/log.txt"), "onetwo");
    });
}

TEST_F(StorageApi, FailedOpenLeavesTheHandleOpenUntilClosed) {
    run([](Storage* storage) {
        File* file = storage_file_alloc(storage);
        // FSOM_OPEN_EXISTING does not create the file, yet the service keeps an entry for the
        // path, which the steps below show.
        EXPECT_FALSE(storage_file_open(file, "/ext/missing.txt", FSAM_WRITE, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_get_error(file), FSE_NOT_EXIST);
        EXPECT_TRUE(storage_file_is_open(file));

        // The failed open still holds the path for others...
        File* other = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_open(other, "/ext/missing.txt", FSAM_WRITE, mode(FSOM_CREATE_NEW | FSOM_NONBLOCKING))
        );
        // The path is reported as open, not as missing: the entry of the failed open counts before
        // the file system is asked.
        EXPECT_EQ(storage_file_get_error(other), FSE_ALREADY_OPEN);
        storage_file_close(other);

        // ...until the close, which answers false but frees it.
        EXPECT_FALSE(storage_file_close(file));
        EXPECT_FALSE(storage_file_is_open(file));
        // The same call that was refused above now succeeds, so the failed close did release the
        // path.
        EXPECT_TRUE(storage_file_open(other, "/ext/missing.txt", FSAM_WRITE, mode(FSOM_CREATE_NEW | FSOM_NONBLOCKING)));
        storage_file_free(other);
        storage_file_free(file);
    });
}

TEST_F(StorageApi, HandleCommandsOnAHandleTheServiceDoesNotHold) {
    run([](Storage* storage) {
        write_file(storage, "/ext/a.txt", "abc");
        File* file = storage_file_alloc(storage);
        char buffer[4];
        // The handle was never opened. The read transfers nothing and reports the reason through
        // the handle's error.
        EXPECT_EQ(storage_file_read(file, buffer, sizeof(buffer)), 0u);
        EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_PARAMETER);

        // A refused open holds no entry: its close changes nothing.
        EXPECT_FALSE(storage_file_open(file, "/extra/a.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_NAME);
        EXPECT_FALSE(storage_file_close(file));
        EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_PARAMETER);
        // Unlike the failed open in the test above, where the close answers false but clears the
        // handle, a refused open leaves the handle marked as open even after the close.
        EXPECT_TRUE(storage_file_is_open(file));

        // A file command never reaches a directory's object, nor the reverse.
        File* dir = storage_file_alloc(storage);
        ASSERT_TRUE(storage_dir_open(dir, "/ext"));
        EXPECT_EQ(storage_file_read(dir, buffer, sizeof(buffer)), 0u);
        EXPECT_EQ(storage_file_get_error(dir), FSE_INVALID_PARAMETER);
        EXPECT_EQ(storage_file_size(dir), 0u);
        EXPECT_FALSE(storage_file_seek(dir, 0, true));
        File* reader = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(reader, "/ext/a.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_FALSE(storage_dir_read(reader, nullptr, nullptr, 0));
        EXPECT_EQ(storage_file_get_error(reader), FSE_INVALID_PARAMETER);
        // The directory call before this was refused without disturbing the open file; all three
        // bytes can still be read from the start.
        EXPECT_EQ(storage_file_read(reader, buffer, 3), 3u);
        storage_file_free(reader);
        storage_file_free(dir);
        storage_file_free(file);
    });
}

// A handle whose entry is gone must never match a newer entry, even when the
// newer entry takes the freed entry's memory.
TEST_F(StorageApi, AStaleHandleNeverMatchesAnotherHandlesEntry) {
    run([](Storage* storage) {
        write_file(storage, "/ext/a.txt", "aaaa");
        write_file(storage, "/ext/b.txt", "bbbb");
        File* stale = storage_file_alloc(storage);
        File* writer = storage_file_alloc(storage);
        File* fresh = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(stale, "/ext/a.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        // From here on the service has no entry for this handle, while the handle itself stays
        // allocated and is used again.
        ASSERT_TRUE(storage_file_close(stale));

        ASSERT_TRUE(storage_file_open(writer, "/ext/b.txt", FSAM_WRITE, FSOM_OPEN_EXISTING));
        // The writer holds the path, so this open is refused and stale gets no entry, although it
        // looks open from the client's side.
        EXPECT_FALSE(storage_file_open(stale, "/ext/b.txt", FSAM_READ, mode(FSOM_OPEN_EXISTING | FSOM_NONBLOCKING)));
        EXPECT_EQ(storage_file_get_error(stale), FSE_ALREADY_OPEN);
        ASSERT_TRUE(storage_file_open(fresh, "/ext/a.txt", FSAM_READ, FSOM_OPEN_EXISTING));

        // The close must find nothing. If it matched the entry of writer or fresh, one of the
        // transfers below would fail.
        EXPECT_FALSE(storage_file_close(stale));
        EXPECT_EQ(storage_file_get_error(stale), FSE_INVALID_PARAMETER);
        char buffer[4];
        EXPECT_EQ(storage_file_read(fresh, buffer, 4), 4u);
        EXPECT_EQ(std::string(buffer, 4), "aaaa");
        EXPECT_EQ(storage_file_write(writer, "BB", 2), 2u);
        // Both closes answer true, which shows that the two entries still belonged to their own
        // handles.
        EXPECT_TRUE(storage_file_close(fresh));
        EXPECT_TRUE(storage_file_close(writer));
        storage_file_free(fresh);
        storage_file_free(writer);
        storage_file_free(stale);
    });
}

// A file size, the length asked for in one call, the lengths the back-end should see, and the
// number of bytes the call should return.
struct TransferCase {
    size_t file_size;
    size_t request;
    std::vector<uint32_t> messages;
    size_t answered;
};

TEST_F(StorageApi, ReadsAreCarriedInPiecesOfAtMost65535Bytes) {
    // 70000 bytes go out as 65535 + 4465. On the 30000-byte file the first piece comes back short,
    // so no second one is sent. Exactly 65535 needs no extra empty read, and 131071 is 2 * 65535 +
    // 1.
    const std::vector<TransferCase> cases = {
        {100000, 70000, {65535, 4465}, 70000},
        {30000, 70000, {65535}, 30000},
        {65535, 65535, {65535}, 65535},
        {200000, 131071, {65535, 65535, 1}, 131071},
        {100, 0, {}, 0},
    };
    run(
        [&](Storage* storage) {
            for(const TransferCase& c : cases) {
                std::string content(c.file_size, '\0');
                for(size_t i = 0; i < content.size(); i++) {
                    // The pattern repeats every 256 bytes, which does not divide 65535, so a
                    // second piece taken from or put at the wrong offset is noticed.
                    content[i] = static_cast<char>(i * 7);
                }
                write_file(storage, "/ext/big.bin", content);
                File* file = storage_file_alloc(storage);
                ASSERT_TRUE(storage_file_open(file, "/ext/big.bin", FSAM_READ, FSOM_OPEN_EXISTING));
                // A 0-byte read sends nothing and leaves the error as it was.
                file->error_id = FSE_INTERNAL;
                // The error is preset as a marker. It stays in place for the empty read alone,
                // where it has to survive the call.
                if(c.request != 0) {
                    file->error_id = FSE_OK;
                }
                // Drops what write_file and the open caused, so that the list holds just the
                // messages of the read below.
                Recorder::clear();
                // One byte more than asked for, so that the buffer has a real address even for the
                // empty read.
                std::vector<char> buffer(c.request + 1);
                EXPECT_EQ(storage_file_read(file, buffer.data(), c.request), c.answered) << c.request;
                EXPECT_EQ(Recorder::reads, c.messages) << c.request;
                EXPECT_EQ(std::memcmp(buffer.data(), content.data(), c.answered), 0) << c.request;
                if(c.request == 0) {
                    EXPECT_EQ(storage_file_get_error(file), FSE_INTERNAL);
                }
                storage_file_free(file);
            }
        },
        &Recorder::backend
    );
}

TEST_F(StorageApi, WritesAreCarriedInPiecesOfAtMost65535Bytes) {
    run(
        [](Storage* storage) {
            std::string content(70000, 'w');
            File* file = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(file, "/ext/out.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS));
            Recorder::clear();
            EXPECT_EQ(storage_file_write(file, content.data(), content.size()), 70000u);
            // 65535 + 4465 = 70000. The caller gets the sum back from a single call.
            EXPECT_EQ(Recorder::writes, (std::vector<uint32_t>{65535, 4465}));
            Recorder::clear();
            EXPECT_EQ(storage_file_write(file, content.data(), 0), 0u);
            // An empty write is answered without any message to the service.
            EXPECT_TRUE(Recorder::writes.empty());
            storage_file_free(file);
            EXPECT_EQ(read_file(storage, "/ext/out.bin"), content);
        },
        &Recorder::backend
    );
}

// What the shutdown's caller saw the moment the shutdown returned to it.
struct ShutdownSeen {
    // A copy of the recorder's list, so that syncs made after the shutdown returned cannot slip
    // in.
    std::vector<File*> synced;
    bool logged = false;
};

// The whole line as the log writes it, with the colour reset and the line ending; a change to the
// log format has to be made here too.
constexpr const char* kShutdownLine = "[I][StorageProcessing] \033[0mStorage shutdown done\r\n";

struct ShutdownCase {
    const char* name;
    // A plain function pointer, so each way of shutting down is a free function that takes its own
    // snapshot.
    ShutdownSeen (*shut_down)(Storage* storage, const LogCapture& log);
};

ShutdownSeen shut_down_by_command(Storage* storage, const LogCapture& log) {
    storage_common_shutdown(storage);
    // Taken immediately after the call, before this thread does anything that would give the
    // service more time.
    return {Recorder::syncs, log.text().find(kShutdownLine) != std::string::npos};
}

// The power service's event, published on a thread above the service's
// priority: only a callback that waits for the service lets the service run
// before the publisher goes on.
ShutdownSeen shut_down_by_power_event(Storage*, const LogCapture& log) {
    Power* power = static_cast<Power*>(vorn_record_open(RECORD_POWER));
    ShutdownSeen seen;
    {
        // The inner block destroys the thread object before `seen` is returned and the power
        // record is closed, both of which the thread's function uses.
        ScenarioThread publisher(
            "PowerSrv",
            [&] {
                power_stand_in_publish(power, PowerEventShutdown);
                // Written on the publisher's own thread right after the publish, so it shows what
                // was finished by the time the event call came back.
                seen = {Recorder::syncs, log.text().find(kShutdownLine) != std::string::npos};
                return 0;
            },
            VornThreadPriorityHigh
        );
        publisher.start();
    }
    vorn_record_close(RECORD_POWER);
    return seen;
}

// Joins the disk and run() of StorageApi with the parameter that selects the way of shutting down.
class StorageShutdown : public StorageApi, public testing::WithParamInterface<ShutdownCase> {};

TEST_P(StorageShutdown, SyncsWritersOnWritableStoragesAndStopsTheService) {
    run(
        [](Storage* storage) {
            write_file(storage, "/ext/r.txt", "r");
            File* reader = storage_file_alloc(storage);
            File* writer = storage_file_alloc(storage);
            File* backup_writer = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(reader, "/ext/r.txt", FSAM_READ, FSOM_OPEN_EXISTING));
            ASSERT_TRUE(storage_file_open(writer, "/ext/w.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
            EXPECT_EQ(storage_file_write(writer, "data", 4), 4u);
            // Opened while /bkp is writable, then /bkp becomes read-only.
            ASSERT_TRUE(storage_file_open(backup_writer, "/bkp/w.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
            EXPECT_EQ(storage_file_write(backup_writer, "data", 4), 4u);
            // The handle on /bkp stays open for writing; only the storage below it changes. This
            // is the case in which a writer must not be synced.
            set_backup_read_only(storage, true);
            // Everything recorded from here on comes from the shutdown.
            Recorder::clear();

            LogCapture log;
            log.attach();
            const ShutdownSeen seen = GetParam().shut_down(storage, log);
            log.detach();
            // Just one of the three open handles: the reader has nothing to write back, and the
            // storage of backup_writer has become read-only.
            EXPECT_EQ(seen.synced, std::vector<File*>{writer});
            EXPECT_TRUE(seen.logged) << log_visible(log.text());
            EXPECT_EQ(Recorder::syncs, std::vector<File*>{writer});

            // A later call is queued and never answered.
            static bool returned;
            // Static because the thread's function is a lambda without captures. It is reset here
            // as the test body runs once for each way of shutting down.
            returned = false;
            VornThread* late = vorn_thread_alloc_ex(
                "Late",
                4096,
                [](void* context) -> int32_t {
                    storage_common_stat(static_cast<Storage*>(context), "/ext/r.txt", nullptr);
                    returned = true;
                    return 0;
                },
                storage
            );
            vorn_thread_start(late);
            // Gives the late thread time to put its message into the queue and block on the
            // answer.
            vorn_delay_ms(1000);
            EXPECT_FALSE(returned);
            // The message still lies in the queue, so the service has stopped taking messages and
            // did not merely fail to answer this one.
            EXPECT_EQ(vorn_message_queue_get_count(storage->message_queue), 1u);
            // The late thread stays blocked until the scenario ends.
        },
        &Recorder::backend
    );

    // The next boot finds what the shutdown synced, and only that: the
    // handles were never closed.
    run_with_storage(disk_, [](Storage* storage) {
        EXPECT_EQ(read_file(storage, "/ext/w.txt"), "data");
        FileInfo info{};
        const FS_Error error = storage_common_stat(storage, "/bkp/w.txt", &info);
        // Creating the file may or may not have reached the disk before the storage became
        // read-only, so both results are accepted. The four bytes themselves must not be there.
        EXPECT_TRUE(error == FSE_NOT_EXIST || (error == FSE_OK && info.size == 0))
            << storage_error_get_desc(error) << ", size " << info.size;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Triggers,
    StorageShutdown,
    testing::Values(
        ShutdownCase{"Command", shut_down_by_command}, ShutdownCase{"PowerEvent", shut_down_by_power_event}
    ),
    [](const testing::TestParamInfo<ShutdownCase>& info) { return std::string(info.param.name); }
);

TEST_F(StorageApi, OtherPowerEventsChangeNothing) {
    run(
        [](Storage* storage) {
            File* writer = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(writer, "/ext/w.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
            Power* power = static_cast<Power*>(vorn_record_open(RECORD_POWER));
            LogCapture log;
            log.attach();
            // Runs over the event values from the first to the last named here and publishes each
            // of them once.
            for(int type = PowerEventBatteryNormalStart; type <= PowerEventUsbConnectionStateUpdate; type++) {
                SCOPED_TRACE(type);
                Recorder::clear();
                power_stand_in_publish(power, static_cast<PowerEventType>(type));
                // An event that is not a shutdown must not make the service sync its writers.
                EXPECT_TRUE(Recorder::syncs.empty());
                // The service still takes messages.
                EXPECT_EQ(storage_file_write(writer, "x", 1), 1u);
            }
            log.detach();
            // Searches for the bare message without level or colour codes, so that the line would
            // be found in any form.
            EXPECT_EQ(log.text().find("Storage shutdown done"), std::string::npos) << log_visible(log.text());
            vorn_record_close(RECORD_POWER);
            storage_file_free(writer);
            // One byte is written per event, so the length counts the passes. It relies on
            // PowerEventBatteryNormalStart being 0.
            EXPECT_EQ(read_file(storage, "/ext/w.txt"), std::string(PowerEventUsbConnectionStateUpdate + 1, 'x'));
        },
        &Recorder::backend
    );
}

TEST_F(StorageApi, DirectoryEntriesComeOnceThenNotExist) {
    run([](Storage* storage) {
        ASSERT_EQ(storage_common_mkdir(storage, "/ext/d"), FSE_OK);
        write_file(storage, "/ext/d/first.txt", "12345");
        ASSERT_EQ(storage_common_mkdir(storage, "/ext/d/sub"), FSE_OK);
        write_file(storage, "/ext/d/a_rather_long_name.txt", "");

        File* dir = storage_file_alloc(storage);
        ASSERT_TRUE(storage_dir_open(dir, "/ext/d"));
        EXPECT_TRUE(storage_file_is_dir(dir));
        std::vector<std::pair<std::string, FileInfo>> entries;
        FileInfo info;
        // Deliberately short: 7 characters and the terminating null. "first.txt" is cut to
        // "first.t" and "a_rather_long_name.txt" to "a_rathe", while "sub" fits.
        char name[8];
        while(storage_dir_read(dir, &info, name, sizeof(name))) {
            entries.push_back({name, info});
        }
        // The loop ends on the first false, and this error tells the regular end of the directory
        // from a failure.
        EXPECT_EQ(storage_file_get_error(dir), FSE_NOT_EXIST);
        ASSERT_EQ(entries.size(), 3u);
        // The entries are expected in the order they were created, not sorted by name.
        EXPECT_EQ(entries[0].first, "first.t");
        EXPECT_EQ(entries[0].second.size, 5u);
        EXPECT_FALSE(file_info_is_dir(&entries[0].second));
        EXPECT_EQ(entries[1].first, "sub");
        EXPECT_TRUE(file_info_is_dir(&entries[1].second));
        EXPECT_EQ(entries[2].first, "a_rathe");

        EXPECT_TRUE(storage_dir_rewind(dir));
        // Both outputs may be left out; the entry is then skipped over, and the result still tells
        // that there was one.
        EXPECT_TRUE(storage_dir_read(dir, nullptr, nullptr, 0));
        EXPECT_TRUE(storage_dir_close(dir));
        storage_file_free(dir);
    });
}

TEST_F(StorageApi, StatExistsAndMkdir) {
    run([](Storage* storage) {
        write_file(storage, "/ext/f.txt", "xyz");
        FileInfo info;
        EXPECT_EQ(storage_common_stat(storage, "/ext/f.txt", &info), FSE_OK);
        EXPECT_EQ(info.size, 3u);
        // Without a FileInfo the call serves as a plain test for existence.
        EXPECT_EQ(storage_common_stat(storage, "/ext/none", nullptr), FSE_NOT_EXIST);
        EXPECT_TRUE(storage_file_exists(storage, "/ext/f.txt"));
        EXPECT_FALSE(storage_file_exists(storage, "/ext/none"));

        EXPECT_EQ(storage_common_mkdir(storage, "/ext/d"), FSE_OK);
        EXPECT_EQ(storage_common_mkdir(storage, "/ext/d"), FSE_EXIST);
        // The simple form takes an existing directory as success, where storage_common_mkdir
        // answers FSE_EXIST.
        EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/d"));
        // A directory does not count here: the function is true for files alone.
        EXPECT_FALSE(storage_file_exists(storage, "/ext/d"));
        // One level at a time: /ext/x is missing, so y cannot be made in it. Making the whole path
        // is the job of storage_simply_mkpath.
        EXPECT_FALSE(storage_simply_mkdir(storage, "/ext/x/y"));

        EXPECT_EQ(storage_common_remove(storage, "/ext/f.txt"), FSE_OK);
        EXPECT_EQ(storage_common_remove(storage, "/ext/f.txt"), FSE_NOT_EXIST);
        write_file(storage, "/ext/d/in.txt", "");
        // A directory that still has an entry is not removed.
        EXPECT_EQ(storage_common_remove(storage, "/ext/d"), FSE_DENIED);
    });
}

TEST_F(StorageApi, Mkpath) {
    run([](Storage* storage) {
        write_file(storage, "/ext/file", "");
        struct Case {
            const char* path;
            bool made;
            const char* check; // a directory that must exist afterwards
        };
        // The cases share one disk and build on each other: the second repeats the path made by
        // the first, and the third adds to its /ext/a.
        const std::vector<Case> cases = {
            {"/ext/a/b/c", true, "/ext/a/b/c"},
            {"/ext/a/b/c", true, "/ext/a/b/c"}, // already there
            {"/ext/a/x", true, "/ext/a/x"},     // one level missing
            {"/ext", true, nullptr},            // the root counts as made
            {"/ext/file/sub", false, nullptr},  // through a file
            {"/extra/a", false, nullptr},
        };
        for(const Case& c : cases) {
            EXPECT_EQ(storage_simply_mkpath(storage, c.path), c.made) << c.path;
            if(c.check) {
                FileInfo info;
                ASSERT_EQ(storage_common_stat(storage, c.check, &info), FSE_OK) << c.path;
                EXPECT_TRUE(file_info_is_dir(&info)) << c.path;
            }
        }
    });
}

TEST_F(StorageApi, NextFilename) {
    struct Case {
        // The files in the directory before the call, the longest name allowed without the
        // extension, and the name expected.
        std::vector<const char*> present;
        uint8_t max_len;
        const char* expected;
    };
    // The plain name is tried first, then 1, 2 and so on. With a.txt taken and a limit of 1, "a1"
    // would be too long, so the name comes back as it was although it is in use. A limit of 2
    // still has room for "a2".
    const std::vector<Case> cases = {
        {{}, 255, "a"},
        {{"a.txt"}, 255, "a1"},
        {{"a.txt", "a1.txt"}, 255, "a2"},
        {{"a.txt", "a2.txt"}, 255, "a1"}, // the first free number wins
        {{"a.txt"}, 1, "a"},              // no room for a number
        {{"a.txt", "a1.txt"}, 2, "a2"},
        {{"a.bin"}, 255, "a"}, // the extension is part of the name looked for
    };
    run([&](Storage* storage) {
        for(const Case& c : cases) {
            storage_simply_mkpath(storage, "/ext/d");
            // The directory is shared by the cases, so it is emptied first; a file left from the
            // case before would change the number found.
            for(const std::string& name : list_dir(storage, "/ext/d")) {
                storage_common_remove(storage, ("/ext/d/" + name).c_str());
            }
            for(const char* name : c.present) {
                write_file(storage, (std::string("/ext/d/") + name).c_str(), "");
            }
            VornString* next = vorn_string_alloc();
            storage_get_next_filename(storage, "/ext/d", "a", ".txt", next, c.max_len);
            EXPECT_STREQ(vorn_string_get_cstr(next), c.expected) << c.present.size() << " " << int(c.max_len);
            vorn_string_free(next);
        }
    });
}

TEST_F(StorageApi, CloseEventsArePublished) {
    run([](Storage* storage) {
        // Static because the callback is a lambda without captures, and cleared because static
        // data outlives the test body.
        static std::vector<StorageEventType> events;
        events.clear();
        VornPubSubSubscription* subscription = vorn_pubsub_subscribe(
            storage_get_pubsub(storage),
            [](const void* message, void*) { events.push_back(static_cast<const StorageEvent*>(message)->type); },
            nullptr
        );
        File* file = storage_file_alloc(storage);
        storage_file_open(file, "/ext/e.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS);
        storage_file_close(file);
        // The same handle now serves as a directory, which is possible because it was closed
        // before.
        storage_dir_open(file, "/ext");
        storage_dir_close(file);
        storage_file_close(file); // holds nothing: no event
        storage_file_free(file);
        vorn_pubsub_unsubscribe(storage_get_pubsub(storage), subscription);
        EXPECT_EQ(events, (std::vector<StorageEventType>{StorageEventTypeFileClose, StorageEventTypeDirClose}));
    });
}

// One wrong call and its name. It runs against a service that is up, so the crash comes from the
// call and not from the setup.
struct MisuseCase {
    const char* name;
    std::function<void(Storage*)> call;
};

class StorageApiMisuse : public testing::TestWithParam<MisuseCase> {};

TEST_P(StorageApiMisuse, Crashes) {
    // EXPECT_EXIT runs the block in a child process, so the crash ends the child and not the test
    // program. The exit code and the text on the child's stderr must both match.
    EXPECT_EXIT(
        {
            std::vector<uint8_t> disk = formatted_disk();
            run_with_storage(disk, [](Storage* storage) {
                // The message is looked for on stderr, so the log has to be directed there before
                // the call that crashes.
                log_to_stderr_visible();
                GetParam().call(storage);
            });
        },
        testing::ExitedWithCode(2),
        "vorn_check failed"
    );
}

INSTANTIATE_TEST_SUITE_P(
    Calls,
    StorageApiMisuse,
    testing::Values(
        MisuseCase{"AllocWithoutStorage", [](Storage*) { storage_file_alloc(nullptr); }},
        MisuseCase{"ReadNullHandle", [](Storage*) { storage_file_read(nullptr, nullptr, 1); }},
        MisuseCase{"CloseNullHandle", [](Storage*) { storage_file_close(nullptr); }},
        MisuseCase{"StatWithoutStorage", [](Storage*) { storage_common_stat(nullptr, "/ext", nullptr); }},
        MisuseCase{
            "HandleWithoutStorage",
            [](Storage* storage) {
                // The allocation needs a valid storage, so the pointer is removed afterwards; the
                // check under test is the one in the size call.
                File* file = storage_file_alloc(storage);
                file->storage = nullptr;
                storage_file_size(file);
            }},
        // Opening a handle that still holds an entry would strand the entry.
        MisuseCase{
            "OpenAnOpenHandle",
            [](Storage* storage) {
                File* file = storage_file_alloc(storage);
                // This open succeeds and leaves the handle holding an entry; the second open on
                // the same handle is the one that must crash.
                storage_file_open(file, "/ext/a", FSAM_WRITE, FSOM_CREATE_ALWAYS);
                storage_file_open(file, "/ext/b", FSAM_WRITE, FSOM_CREATE_ALWAYS);
            }}
    ),
    [](const testing::TestParamInfo<MisuseCase>& info) { return info.param.name; }
);

} // namespace
