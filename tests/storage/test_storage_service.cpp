// The service's rules: shared paths and waiting opens, path resolution and
// aliases, storages that are not ready or read-only, and the volume commands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage_i.h"
#include "storage_test_support.h"
#include "vorn_scenario.h"
#include <storage/storage.h>
#include <vorn/core/event_flag.h>
#include <vorn/core/kernel.h>
#include <vorn/core/thread.h>

using namespace storage_test;

namespace {

// Combining two open flags with | gives an integer, which C++ does not turn back into the enum by
// itself, so combinations such as FSOM_OPEN_EXISTING | FSOM_NONBLOCKING pass through this cast.
FS_OpenMode mode(unsigned bits) {
    return static_cast<FS_OpenMode>(bits);
}

// The test framework builds a new fixture object for each test, so no test sees files or mounts
// left by another. The disk image is a member, so it outlives the storage that runs on it.
class StorageService : public testing::Test {
  protected:
    // Replaces disk_ with a newly formatted image before the body runs. A test that needs another
    // image must set disk_ itself and call run_with_storage directly, as the blank disk test does.
    void run(const std::function<void(Storage*)>& body) {
        disk_ = formatted_disk();
        run_with_storage(disk_, body);
    }
    std::vector<uint8_t> disk_;
};

TEST_F(StorageService, TwoReadersShareAFile) {
    run([](Storage* storage) {
        write_file(storage, "/ext/x", "shared");
        File* first = storage_file_alloc(storage);
        File* second = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(first, "/ext/x", FSAM_READ, FSOM_OPEN_EXISTING));
        // The second open does not block, so if readers ever excluded each other this would fail
        // at once instead of hanging the test.
        ASSERT_TRUE(storage_file_open(second, "/ext/x", FSAM_READ, mode(FSOM_OPEN_EXISTING | FSOM_NONBLOCKING)));
        char a[6], b[6];
        // The reads are interleaved: three bytes by the first handle, all six by the second, then
        // the last three by the first. Both strings come out whole only if each handle keeps its
        // own position.
        EXPECT_EQ(storage_file_read(first, a, 3), 3u);
        EXPECT_EQ(storage_file_read(second, b, 6), 6u);
        EXPECT_EQ(storage_file_read(first, a + 3, 3), 3u);
        EXPECT_EQ(std::string(a, 6), "shared");
        EXPECT_EQ(std::string(b, 6), "shared");
        storage_file_free(first);
        storage_file_free(second);
    });
}

TEST_F(StorageService, AWriterWaitsUntilTheReaderCloses) {
    run([](Storage* storage) {
        write_file(storage, "/ext/x", "old");
        File* reader = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(reader, "/ext/x", FSAM_READ, FSOM_OPEN_EXISTING));

        File* quick = storage_file_alloc(storage);
        // The tick count must be equal before and after the refused open. A refusal that came
        // after even one tick of waiting would fail the check.
        uint32_t before = vorn_get_tick();
        EXPECT_FALSE(storage_file_open(quick, "/ext/x", FSAM_WRITE, mode(FSOM_OPEN_EXISTING | FSOM_NONBLOCKING)));
        EXPECT_EQ(storage_file_get_error(quick), FSE_ALREADY_OPEN);
        EXPECT_EQ(vorn_get_tick(), before);
        storage_file_free(quick);

        VornTrace trace;
        // This open lacks FSOM_NONBLOCKING, so it blocks while the reader holds the path.
        // FSOM_CREATE_ALWAYS empties the file, which must not happen until the wait is over; the
        // reader checks this by still reading "old". The lambda captures locals by reference, so
        // the thread has to be joined before they go out of scope.
        ScenarioThread writer("Writer", [&]() -> int32_t {
            File* file = storage_file_alloc(storage);
            bool opened = storage_file_open(file, "/ext/x", FSAM_WRITE, FSOM_CREATE_ALWAYS);
            trace.add(opened ? "writer opened" : "writer failed");
            storage_file_write(file, "new", 3);
            storage_file_free(file);
            return 0;
        });
        writer.start();
        // Gives the writer time to reach its open and block there. Without the pause the reader
        // could close first and no wait would be tested.
        vorn_delay_ms(100);
        // Recorded before the close, because closing may let the writer run at once and add its
        // own line first.
        trace.add("reader closes");
        char content[3];
        EXPECT_EQ(storage_file_read(reader, content, 3), 3u);
        EXPECT_EQ(std::string(content, 3), "old");
        storage_file_close(reader);
        storage_file_free(reader);
        vorn_thread_join(writer.get());
        ASSERT_EQ(trace.lines().size(), 2u);
        // Each trace line starts with a prefix that ends at the first space. Comparing from that
        // space on checks the order of events and ignores the prefix.
        EXPECT_EQ(trace.lines()[0].substr(trace.lines()[0].find(' ')), " reader closes");
        EXPECT_EQ(trace.lines()[1].substr(trace.lines()[1].find(' ')), " writer opened");
        EXPECT_EQ(read_file(storage, "/ext/x"), "new");
    });
}

TEST_F(StorageService, ADirectoryOpenWaitsForAFileOnTheSamePath) {
    run([](Storage* storage) {
        storage_common_mkdir(storage, "/ext/d");
        // A directory handle beside a file handle on one path: only to show the
        // wait, since opening a directory as a file fails in the file system.
        File* file = storage_file_alloc(storage);
        // The result is deliberately not checked. The open fails, yet the handle goes on holding
        // the path until it is freed, and that is what the lister has to wait for.
        storage_file_open(file, "/ext/d", FSAM_READ, FSOM_OPEN_EXISTING);
        bool opened = false;
        ScenarioThread lister("Lister", [&]() -> int32_t {
            File* dir = storage_file_alloc(storage);
            opened = storage_dir_open(dir, "/ext/d");
            storage_file_free(dir);
            return 0;
        });
        lister.start();
        vorn_delay_ms(100);
        // The flag is set only when storage_dir_open returns, so false here means the lister is
        // still waiting. The check after the join shows that the same call then succeeds.
        EXPECT_FALSE(opened);
        // Freeing the handle is enough to release the path, with no separate close. It must come
        // before the join, or the lister would wait on the path while this thread waited on the
        // lister.
        storage_file_free(file);
        vorn_thread_join(lister.get());
        EXPECT_TRUE(opened);
    });
}

// Who holds the path first, who comes second, and whether they meet. Paths
// are compared as the file system reads them: separators, trailing dots and
// spaces, and letter case do not make another file.
struct ConflictCase {
    const char* holder_path;
    int holder; // FSAM_READ, FSAM_WRITE, or 0 for a directory
    const char* path;
    int access; // as holder, or -1 for a remove
    bool conflict;
};

// The test framework finds this function by argument type and uses it to describe a failing case.
// Without it the parameter would be printed as raw bytes.
void PrintTo(const ConflictCase& c, std::ostream* os) {
    *os << c.holder_path << " held as " << c.holder << ", " << c.path << " as " << c.access;
}

// Stands apart from StorageService because it takes a parameter. Each case formats its own disk,
// so a case that removes a file cannot disturb the next one.
class StorageConflict : public testing::TestWithParam<ConflictCase> {};

TEST_P(StorageConflict, Holds) {
    const ConflictCase c = GetParam();
    std::vector<uint8_t> disk = formatted_disk();
    run_with_storage(disk, [&](Storage* storage) {
        // Creates "/ext/d" along with "sub", so the two files below have a directory to go into.
        // The name "a.txt2" starts with the whole of "a.txt", which shows that paths are compared
        // in full and not by prefix.
        storage_simply_mkpath(storage, "/ext/d/sub");
        write_file(storage, "/ext/d/a.txt", "a");
        write_file(storage, "/ext/d/a.txt2", "b");
        File* holder = storage_file_alloc(storage);
        if(c.holder == 0) {
            ASSERT_TRUE(storage_dir_open(holder, c.holder_path));
        } else {
            ASSERT_TRUE(
                storage_file_open(holder, c.holder_path, static_cast<FS_AccessMode>(c.holder), FSOM_OPEN_EXISTING)
            );
        }
        if(c.access == -1) {
            FS_Error error = storage_common_remove(storage, c.path);
            EXPECT_EQ(error, c.conflict ? FSE_ALREADY_OPEN : FSE_OK) << storage_error_get_desc(error);
            if(c.conflict) {
                // A refused remove must leave the held entry in place, so the holder's path is
                // looked up again.
                EXPECT_EQ(storage_common_stat(storage, c.holder_path, nullptr), FSE_OK);
            }
        } else if(c.access == 0) {
            File* dir = storage_file_alloc(storage);
            // Directory opens always wait: the conflict shows as a thread
            // still waiting.
            bool opened = false;
            ScenarioThread other("Other", [&]() -> int32_t {
                opened = storage_dir_open(dir, c.path);
                return 0;
            });
            other.start();
            vorn_delay_ms(10);
            // Checked while the holder is still open. In a conflict the thread is blocked and
            // opened is false; otherwise 10 ms was enough for the open to succeed.
            EXPECT_EQ(opened, !c.conflict);
            // The holder is released before the join, since a conflicting open cannot return until
            // then. Only after the join may dir be freed, because the thread is using it.
            storage_file_free(holder);
            // Tells the shared cleanup at the end of the body that this handle is already gone, so
            // it is not freed twice.
            holder = nullptr;
            vorn_thread_join(other.get());
            storage_file_free(dir);
        } else {
            File* second = storage_file_alloc(storage);
            // File opens can ask not to block, so a conflict appears directly as FSE_ALREADY_OPEN
            // and no second thread is needed.
            bool opened = storage_file_open(
                second, c.path, static_cast<FS_AccessMode>(c.access), mode(FSOM_OPEN_EXISTING | FSOM_NONBLOCKING)
            );
            EXPECT_EQ(opened, !c.conflict) << storage_error_get_desc(storage_file_get_error(second));
            if(c.conflict) {
                EXPECT_EQ(storage_file_get_error(second), FSE_ALREADY_OPEN);
            }
            storage_file_free(second);
        }
        if(holder) {
            storage_file_free(holder);
        }
    });
}

// In "/ext/d/a.txt. ." the trailing dots and spaces drop off, leaving the held "/ext/d/a.txt";
// "/ext/d./a.txt" shows the same for a directory in the middle. Two opens of one directory
// conflict, unlike two readers of a file. Holding "/ext/d" does not hold the entries inside it,
// and holding "sub" does not hold its parent. The last argument names cases by index from zero, so
// a failure in Case10 is the "a.txt2" row.
INSTANTIATE_TEST_SUITE_P(
    Paths,
    StorageConflict,
    testing::Values(
        ConflictCase{"/ext/d/a.txt", FSAM_READ, "/ext/d/a.txt", FSAM_READ, false},
        ConflictCase{"/ext/d/a.txt", FSAM_READ, "/ext/d/A.TXT", FSAM_READ, false},
        ConflictCase{"/ext/d/a.txt", FSAM_READ, "/ext/d/a.txt", FSAM_WRITE, true},
        ConflictCase{"/ext/d/a.txt", FSAM_WRITE, "/ext/d/a.txt", FSAM_READ, true},
        ConflictCase{"/ext/d/A.TXT", FSAM_WRITE, "/ext/d/a.txt", FSAM_READ, true},
        ConflictCase{"/ext/d/a.txt", FSAM_READ, "/ext/D/A.Txt", FSAM_READ_WRITE, true},
        ConflictCase{"/ext/d/a.txt", FSAM_READ, "/ext//d///a.txt", FSAM_WRITE, true},
        ConflictCase{"/ext/d/a.txt", FSAM_READ, "/ext/d\\a.txt", FSAM_WRITE, true},
        ConflictCase{"/ext/d/a.txt", FSAM_READ, "/ext/d/a.txt. .", FSAM_WRITE, true},
        ConflictCase{"/ext/d/a.txt", FSAM_READ, "/ext/d./a.txt", FSAM_WRITE, true},
        ConflictCase{"/ext/d/a.txt", FSAM_WRITE, "/ext/d/a.txt2", FSAM_READ, false},
        ConflictCase{"/ext/d/a.txt", FSAM_READ, "/ext/d/a.txt", -1, true},
        ConflictCase{"/ext/d/a.txt", FSAM_READ, "/ext/d/A.TXT", -1, true},
        ConflictCase{"/ext/d/a.txt", FSAM_READ, "/ext//D/a.TXT.", -1, true},
        ConflictCase{"/ext/d/sub", 0, "/ext/d/sub", -1, true},
        ConflictCase{"/ext/d/sub", 0, "/ext/d/SUB/", -1, true},
        ConflictCase{"/ext/d/sub", 0, "/ext/d/sub", 0, true},
        ConflictCase{"/ext/d/sub", 0, "/ext/d", 0, false},
        ConflictCase{"/ext/d", 0, "/ext/d/a.txt", -1, false}
    ),
    [](const testing::TestParamInfo<ConflictCase>& info) { return "Case" + std::to_string(info.index); }
);

TEST_F(StorageService, DataAliasLandsInTheApplicationsFolder) {
    run([](Storage* storage) {
        // Filled in by the executor thread and checked after the join, when the thread can no
        // longer write to it.
        FS_Error stat_error = FSE_OK;
        ScenarioThread executor("Executor", [&]() -> int32_t {
            // A stat resolves the same way but creates nothing.
            stat_error = storage_common_stat(storage, "/data/y", nullptr);
            // The stat before this line must not have made the parent folder either. The folder
            // appears only with the creating open below, which turns "/data/x" into
            // "/ext/apps_data/update_executor/x".
            EXPECT_EQ(storage_common_stat(storage, "/ext/apps_data", nullptr), FSE_NOT_EXIST);
            File* file = storage_file_alloc(storage);
            EXPECT_TRUE(storage_file_open(file, "/data/x", FSAM_WRITE, FSOM_CREATE_NEW));
            EXPECT_EQ(storage_file_write(file, "mine", 4), 4u);
            EXPECT_TRUE(storage_file_close(file));
            // "/assets" is rewritten too, but its folder is not made.
            EXPECT_FALSE(storage_file_open(file, "/assets/pic", FSAM_WRITE, FSOM_CREATE_NEW));
            EXPECT_EQ(storage_file_get_error(file), FSE_NOT_EXIST);
            storage_file_free(file);
            return 0;
        });
        // The id has to be set before the thread starts, because the aliases are resolved with the
        // application id of the thread that makes the call.
        vorn_thread_set_appid(executor.get(), "update_executor");
        executor.start();
        vorn_thread_join(executor.get());
        EXPECT_EQ(stat_error, FSE_NOT_EXIST);

        FileInfo info;
        // Looks at the result through real paths from another thread, which shows that the alias
        // led to an ordinary folder on the main volume.
        ASSERT_EQ(storage_common_stat(storage, "/ext/apps_data/update_executor", &info), FSE_OK);
        EXPECT_TRUE(file_info_is_dir(&info));
        EXPECT_EQ(read_file(storage, "/ext/apps_data/update_executor/x"), "mine");
        EXPECT_EQ(storage_common_stat(storage, "/ext/apps_assets", nullptr), FSE_NOT_EXIST);
        // The Test thread has its own application id.
        EXPECT_EQ(storage_common_stat(storage, "/data/x", nullptr), FSE_NOT_EXIST);
    });
}

TEST_F(StorageService, ResolvePathRewritesTheClientsString) {
    run([](Storage* storage) {
        ScenarioThread app("App", [&]() -> int32_t {
            // The client owns this string and the service rewrites it in place, so it must stay
            // alive until send returns and is freed here afterwards.
            VornString* path = vorn_string_alloc_set_str("/data/settings");
            SAData data{};
            data.cresolvepath.path = path;
            // The thread id tells the service whose application folder to use. This thread has the
            // id "demo", so "/data/settings" becomes "/ext/apps_data/demo/settings": only the
            // alias is replaced and the rest is kept.
            data.cresolvepath.thread_id = vorn_thread_get_current_id();
            send(storage, StorageCommandCommonResolvePath, data);
            EXPECT_STREQ(vorn_string_get_cstr(path), "/ext/apps_data/demo/settings");
            vorn_string_set_str(path, "/assets/icons");
            // The same request can be sent again because it still points to the same string
            // object, whose text was changed in between.
            send(storage, StorageCommandCommonResolvePath, data);
            EXPECT_STREQ(vorn_string_get_cstr(path), "/ext/apps_assets/demo/icons");
            vorn_string_free(path);
            return 0;
        });
        vorn_thread_set_appid(app.get(), "demo");
        app.start();
        vorn_thread_join(app.get());
        // Resolving a "/data" path creates the application's folder even though no file was
        // opened, while a stat through the alias creates nothing.
        EXPECT_EQ(storage_common_stat(storage, "/ext/apps_data/demo", nullptr), FSE_OK);
    });
}

TEST_F(StorageService, PathsOfNoStorage) {
    run([](Storage* storage) {
        struct Case {
            const char* path;
            FS_Error dir_open;
        };
        // A storage name must match as a whole part of the path: "/extra" begins with "/ext" but
        // names nothing, and "/ex" is too short. The name is also case-sensitive, so "/EXT" is
        // refused although letter case is ignored in the rest of a path.
        const std::vector<Case> cases = {
            {"/ext", FSE_OK}, // the root of the main volume
            {"/ext/", FSE_OK},
            {"/bkp", FSE_OK},
            {"/extra", FSE_INVALID_NAME},
            {"/extra/file", FSE_INVALID_NAME},
            {"/bkpx", FSE_INVALID_NAME},
            {"/EXT", FSE_INVALID_NAME},
            {"ext", FSE_INVALID_NAME},
            {"/", FSE_INVALID_NAME},
            {"", FSE_INVALID_NAME},
            {"/ex", FSE_INVALID_NAME},
        };
        for(const Case& c : cases) {
            File* dir = storage_file_alloc(storage);
            // The return value is dropped because the error stored in the handle tells more, and
            // it is FSE_OK after a successful open.
            storage_dir_open(dir, c.path);
            EXPECT_EQ(storage_file_get_error(dir), c.dir_open) << c.path;
            storage_file_free(dir);
            // The other commands run only for names that are refused. This also keeps the mkdir
            // and remove calls away from the roots of real volumes.
            if(c.dir_open == FSE_INVALID_NAME) {
                EXPECT_EQ(storage_common_stat(storage, c.path, nullptr), FSE_INVALID_NAME) << c.path;
                EXPECT_EQ(storage_common_mkdir(storage, c.path), FSE_INVALID_NAME) << c.path;
                EXPECT_EQ(storage_common_remove(storage, c.path), FSE_INVALID_NAME) << c.path;
            }
        }
    });
}

// Every command that names a path, as it answers on a storage that is not
// mounted.
void expect_every_path_command_not_ready(Storage* storage, const char* root) {
    const std::string file = std::string(root) + "/f";
    File* handle = storage_file_alloc(storage);
    EXPECT_FALSE(storage_file_open(handle, file.c_str(), FSAM_READ, FSOM_OPEN_EXISTING));
    EXPECT_EQ(storage_file_get_error(handle), FSE_NOT_READY) << root;
    // The handle is used again for a directory, so it is closed first even though the open failed.
    storage_file_close(handle);
    EXPECT_FALSE(storage_dir_open(handle, root));
    EXPECT_EQ(storage_file_get_error(handle), FSE_NOT_READY) << root;
    storage_file_free(handle);

    EXPECT_EQ(storage_common_stat(storage, file.c_str(), nullptr), FSE_NOT_READY) << root;
    EXPECT_EQ(storage_common_remove(storage, file.c_str()), FSE_NOT_READY) << root;
    EXPECT_EQ(storage_common_mkdir(storage, file.c_str()), FSE_NOT_READY) << root;
    // Mounting is refused here like the rest, so a storage in this state cannot be brought back
    // with StorageCommandSDMount alone.
    for(StorageCommand command :
        {StorageCommandSDFormat, StorageCommandSDUnmount, StorageCommandSDMount, StorageCommandSDStatus}) {
        EXPECT_EQ(send_path(storage, command, root), FSE_NOT_READY) << root << " " << command;
    }
    uint32_t timestamp = 0;
    SAData data{};
    data.ctimestamp = {root, &timestamp, nullptr};
    EXPECT_EQ(send(storage, StorageCommandCommonTimestamp, data).error_value, FSE_NOT_READY) << root;
    bool read_only = false;
    // Only the read-only flag is asked for; the space pointers are left null.
    data.cfsinfo = {root, nullptr, nullptr, &read_only, nullptr};
    EXPECT_EQ(send(storage, StorageCommandCommonFSInfo, data).error_value, FSE_NOT_READY) << root;
    SDInfo info;
    data.sdinfo = {root, &info, nullptr};
    EXPECT_EQ(send(storage, StorageCommandSDInfo, data).error_value, FSE_NOT_READY) << root;
    // This command answers with a bool and has no error to report. Both paths are the same string,
    // so false can come only from the storage not being ready.
    data.cequivpath = {root, root, false, nullptr};
    EXPECT_FALSE(send(storage, StorageCommandCommonEquivalentPath, data).bool_value) << root;
}

TEST_F(StorageService, NothingIsReadyOnABlankDisk) {
    // Set directly, without the fixture's run, which would overwrite it with a formatted image.
    disk_ = blank_disk();
    run_with_storage(disk_, [](Storage* storage) {
        expect_every_path_command_not_ready(storage, "/ext");
        expect_every_path_command_not_ready(storage, "/bkp");
        // Laying out the medium needs no mounted storage.
        EXPECT_EQ(send_path(storage, StorageCommandSDMakePartitions, "/ext"), FSE_INVALID_NAME);
        // Partitioning concerns the whole medium and not one storage, so it takes "/", a path that
        // directory opens and the common commands refuse as an invalid name.
        EXPECT_EQ(send_path(storage, StorageCommandSDMakePartitions, "/"), FSE_OK);
    });
}

TEST_F(StorageService, AnUnmountedStorageRefusesEverything) {
    run([](Storage* storage) {
        write_file(storage, "/ext/f", "x");
        File* open = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(open, "/ext/f", FSAM_READ, FSOM_OPEN_EXISTING));
        // An open file does not prevent the unmount. The handle stays allocated and has to be
        // closed and freed by its owner.
        ASSERT_EQ(send_path(storage, StorageCommandSDUnmount, "/ext"), FSE_OK);
        expect_every_path_command_not_ready(storage, "/ext");
        // The other storage is untouched.
        EXPECT_EQ(send_path(storage, StorageCommandSDStatus, "/bkp"), FSE_OK);
        // A handle opened before answers the file system's verdict and
        // still closes.
        char c;
        EXPECT_EQ(storage_file_read(open, &c, 1), 0u);
        // The read goes by the handle and not by a path, so the answer is FSE_INVALID_PARAMETER
        // here, where the path commands answer FSE_NOT_READY.
        EXPECT_EQ(storage_file_get_error(open), FSE_INVALID_PARAMETER);
        storage_file_close(open);
        EXPECT_FALSE(storage_file_is_open(open));
        storage_file_free(open);
    });
}

TEST_F(StorageService, AReadOnlyBackupRefusesEveryChange) {
    run([](Storage* storage) {
        // The file and the directory are made before the switch to read-only, because afterwards
        // both calls would be denied.
        write_file(storage, "/bkp/cal", "calibration");
        ASSERT_EQ(storage_common_mkdir(storage, "/bkp/dir"), FSE_OK);
        set_backup_read_only(storage, true);

        File* reader = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(reader, "/bkp/cal", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_write(reader, "x", 1), 0u);
        EXPECT_EQ(storage_file_get_error(reader), FSE_DENIED);
        EXPECT_FALSE(storage_file_truncate(reader));
        EXPECT_EQ(storage_file_get_error(reader), FSE_DENIED);
        EXPECT_FALSE(storage_file_sync(reader));
        EXPECT_EQ(storage_file_get_error(reader), FSE_DENIED);
        char content[11];
        // The buffer has exactly the 11 bytes of "calibration". A full read after the refused
        // write and truncate shows that neither changed the file or moved the position.
        EXPECT_EQ(storage_file_read(reader, content, sizeof(content)), sizeof(content));
        storage_file_free(reader);

        // Every mode that may create or truncate is refused, whatever the access.
        struct OpenCase {
            FS_AccessMode access;
            unsigned open;
            const char* path;
        };
        // The decision rests on the mode and not on what would really happen: FSOM_OPEN_ALWAYS on
        // the existing "/bkp/cal" would create nothing, yet it is denied. For new names the answer
        // is also FSE_DENIED and not FSE_NOT_EXIST.
        const std::vector<OpenCase> opens = {
            {FSAM_WRITE, FSOM_OPEN_EXISTING, "/bkp/cal"},
            {FSAM_READ_WRITE, FSOM_OPEN_EXISTING, "/bkp/cal"},
            {FSAM_READ, FSOM_CREATE_ALWAYS, "/bkp/cal"},
            {FSAM_READ, FSOM_OPEN_ALWAYS, "/bkp/cal"},
            {FSAM_READ, FSOM_OPEN_APPEND, "/bkp/cal"},
            {FSAM_READ, FSOM_CREATE_NEW, "/bkp/new"},
            {FSAM_READ, FSOM_OPEN_ALWAYS, "/bkp/new"},
        };
        for(const OpenCase& c : opens) {
            File* file = storage_file_alloc(storage);
            EXPECT_FALSE(storage_file_open(file, c.path, c.access, mode(c.open))) << c.access << " " << c.open;
            EXPECT_EQ(storage_file_get_error(file), FSE_DENIED) << c.access << " " << c.open;
            storage_file_free(file);
        }
        // FSOM_CREATE_ALWAYS would have emptied this file, so its content is checked as well as
        // the error codes. The stat below does the same for the name that must not have been
        // created.
        EXPECT_EQ(read_file(storage, "/bkp/cal"), "calibration");
        EXPECT_EQ(storage_common_stat(storage, "/bkp/new", nullptr), FSE_NOT_EXIST);

        EXPECT_EQ(storage_common_remove(storage, "/bkp/cal"), FSE_DENIED);
        EXPECT_EQ(storage_common_remove(storage, "/bkp/dir"), FSE_DENIED);
        EXPECT_EQ(storage_common_mkdir(storage, "/bkp/other"), FSE_DENIED);
        EXPECT_FALSE(storage_simply_mkpath(storage, "/bkp/a/b"));
        for(StorageCommand command : {StorageCommandSDFormat, StorageCommandSDUnmount, StorageCommandSDMount}) {
            EXPECT_EQ(send_path(storage, command, "/bkp"), FSE_DENIED) << command;
        }
        // Partitioning would also replace the backup volume, so a read-only backup blocks it for
        // the whole medium.
        EXPECT_EQ(send_path(storage, StorageCommandSDMakePartitions, "/"), FSE_DENIED);
        // The exact list shows that none of the refused commands added or removed an entry.
        EXPECT_EQ(list_dir(storage, "/bkp"), (std::vector<std::string>{"cal", "dir"}));

        // Starts as false so that the true expected below must have been written by the service.
        bool read_only = false;
        uint64_t total = 0;
        SAData data{};
        data.cfsinfo = {"/bkp", &total, nullptr, &read_only, nullptr};
        EXPECT_EQ(send(storage, StorageCommandCommonFSInfo, data).error_value, FSE_OK);
        EXPECT_TRUE(read_only);

        // Writable again on request.
        set_backup_read_only(storage, false);
        EXPECT_EQ(storage_common_remove(storage, "/bkp/cal"), FSE_OK);
    });
}

TEST_F(StorageService, EquivalentPaths) {
    struct Case {
        const char* path1;
        const char* path2;
        bool check_subdir;
        bool equivalent;
    };
    // With check_subdir, the second path may lie below the first but not the other way round, and
    // "/ext/ab" is not below "/ext/a" because whole names are compared. "/extra" does not even
    // equal itself, since it names no storage. In the last row "/data/x" resolves to
    // "/ext/apps_data/driver/x", which matches "X" because letter case is ignored.
    const std::vector<Case> cases = {
        {"/ext/a", "/ext/a/b", true, true},
        {"/ext/a", "/ext/a", true, true},
        {"/ext/a", "/ext/ab", true, false},
        {"/ext/a/b", "/ext/a", true, false},
        {"/ext/A/", "/ext/a", false, true},
        {"/ext/a", "/ext/a/b", false, false},
        {"/ext/a", "/bkp/a", false, false},
        {"/extra", "/extra", false, false},
        {"/data/x", "/ext/apps_data/driver/X", false, true},
    };
    run([&](Storage* storage) {
        for(const Case& c : cases) {
            SAData data{};
            // The thread id is needed for the "/data" row, where the alias depends on the
            // application id of the calling thread.
            data.cequivpath = {c.path1, c.path2, c.check_subdir, vorn_thread_get_current_id()};
            EXPECT_EQ(send(storage, StorageCommandCommonEquivalentPath, data).bool_value, c.equivalent)
                << c.path1 << " " << c.path2 << " " << c.check_subdir;
        }
    });
}

TEST_F(StorageService, SpaceAndInformationOfAVolume) {
    run([](Storage* storage) {
        uint64_t total = 0, free_before = 0, free_after = 0;
        // Starts as true, the opposite of the expected answer, so a flag left unwritten would fail
        // the test.
        bool read_only = true;
        SAData data{};
        data.cfsinfo = {"/ext", &total, &free_before, &read_only, nullptr};
        ASSERT_EQ(send(storage, StorageCommandCommonFSInfo, data).error_value, FSE_OK);
        EXPECT_FALSE(read_only);
        // Partition 1 takes half of the disk from sector 2048, partition 2 the
        // rest; the volume's own structures take a little of it.
        const uint64_t partition = (kDiskSectors - 2048 - kDiskSectors / 2) * 512ull;
        EXPECT_LE(total, partition);
        EXPECT_GT(total, partition * 9 / 10);
        EXPECT_LE(free_before, total);
        write_file(storage, "/ext/big", std::string(1024 * 1024, 'b'));
        // Only the two output pointers change; the path stays from the first request. The null
        // pointer leaves total at its first value, which the kb_total check below still needs.
        data.cfsinfo.free_space = &free_after;
        data.cfsinfo.total_space = nullptr;
        ASSERT_EQ(send(storage, StorageCommandCommonFSInfo, data).error_value, FSE_OK);
        // Space is handed out in whole clusters, so the loss may be larger than the 1 MiB written
        // but never smaller.
        EXPECT_GE(free_before - free_after, 1024u * 1024);

        SDInfo info;
        data.sdinfo = {"/ext", &info, nullptr};
        ASSERT_EQ(send(storage, StorageCommandSDInfo, data).error_value, FSE_OK);
        EXPECT_EQ(info.fs_type, FST_EXFAT);
        EXPECT_EQ(info.sector_size, 512u);
        EXPECT_GT(info.cluster_size, 0u);
        EXPECT_EQ(info.kb_total % 512, 0u);
        // The size is cut down to whole clusters and then to whole steps of 512 KiB, which are
        // 1024 sectors. With a total of 10000000 bytes and 8 sectors per cluster: 19531 sectors,
        // 19528 in whole clusters, 19 full steps, so 9728. The order matters because each integer
        // division rounds down.
        EXPECT_EQ(info.kb_total, total / 512 / info.cluster_size * info.cluster_size / 1024 * 512);
        EXPECT_STREQ(info.label, "");
    });
}

TEST_F(StorageService, FormattingAVolumeLabelsAndMountsIt) {
    run([](Storage* storage) {
        write_file(storage, "/ext/old", "x");
        File* open = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(open, "/ext/old", FSAM_READ, FSOM_OPEN_EXISTING));
        // The format goes ahead although a file is open. The old handle then belongs to a volume
        // that is gone and answers with an error, but it must still be freed.
        ASSERT_EQ(send_path(storage, StorageCommandSDFormat, "/ext"), FSE_OK);
        // The volume is ready straight after the format, with no separate mount command.
        EXPECT_EQ(send_path(storage, StorageCommandSDStatus, "/ext"), FSE_OK);
        EXPECT_EQ(storage_common_stat(storage, "/ext/old", nullptr), FSE_NOT_EXIST);
        char c;
        EXPECT_EQ(storage_file_read(open, &c, 1), 0u);
        EXPECT_EQ(storage_file_get_error(open), FSE_INVALID_PARAMETER);
        storage_file_free(open);

        SDInfo info;
        SAData data{};
        data.sdinfo = {"/ext", &info, nullptr};
        ASSERT_EQ(send(storage, StorageCommandSDInfo, data).error_value, FSE_OK);
        // FAT keeps labels in upper case.
        EXPECT_STREQ(info.label, "VANTREL SD");
        // The image from formatted_disk holds exFAT, as the space test shows, so FAT16 here proves
        // that the command laid out a new file system and did not just delete the files.
        EXPECT_EQ(info.fs_type, FST_FAT16);
        write_file(storage, "/ext/new", "y");
        EXPECT_EQ(read_file(storage, "/ext/new"), "y");
    });
}

// Repartitioning replaces both volumes under the open handles: they answer
// an error from then on, and the storages serve the new, empty volumes.
TEST_F(StorageService, RepartitioningInvalidatesBothVolumes) {
    run([](Storage* storage) {
        write_file(storage, "/ext/e", "e");
        write_file(storage, "/bkp/b", "b");
        File* ext = storage_file_alloc(storage);
        File* bkp = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(ext, "/ext/e", FSAM_READ, FSOM_OPEN_EXISTING));
        ASSERT_TRUE(storage_file_open(bkp, "/bkp/b", FSAM_READ, FSOM_OPEN_EXISTING));
        // A single command on "/" replaces both volumes, so a handle from each is kept open to see
        // that neither goes on reading old data.
        ASSERT_EQ(send_path(storage, StorageCommandSDMakePartitions, "/"), FSE_OK);
        char c;
        for(File* file : {ext, bkp}) {
            EXPECT_EQ(storage_file_read(file, &c, 1), 0u);
            EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_PARAMETER);
            storage_file_free(file);
        }
        EXPECT_TRUE(list_dir(storage, "/ext").empty());
        EXPECT_TRUE(list_dir(storage, "/bkp").empty());
        // Writing a file and reading it back shows that the new main volume is mounted and usable,
        // beyond merely looking empty.
        write_file(storage, "/ext/after", "a");
        EXPECT_EQ(read_file(storage, "/ext/after"), "a");
    });
}

TEST_F(StorageService, ChangesAreStamped) {
    run([](Storage* storage) {
        // Lets the clock move on before the change, so that the new stamp differs clearly from the
        // zero of a storage that was never changed.
        vorn_delay_ms(3000);
        uint32_t ext = 0, bkp = 0;
        SAData data{};
        data.ctimestamp = {"/ext", &ext, nullptr};
        storage_common_mkdir(storage, "/ext/later");
        ASSERT_EQ(send(storage, StorageCommandCommonTimestamp, data).error_value, FSE_OK);
        data.ctimestamp = {"/bkp", &bkp, nullptr};
        ASSERT_EQ(send(storage, StorageCommandCommonTimestamp, data).error_value, FSE_OK);
        // The 3000 ms wait gives a stamp of at least 3, so stamps count seconds; a later value is
        // accepted because the calls may take time too. The backup stays at 0, which shows that
        // each storage keeps its own stamp.
        EXPECT_GE(ext, 3u);
        EXPECT_EQ(bkp, 0u);
    });
}

} // namespace
