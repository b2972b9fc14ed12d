// The tar archive on the storage service (RAM-disk back-end): unpacking,
// hostile archives (nothing may appear outside the expected set), a full
// volume, failed closes, the archive extracting over itself, detection and
// the open modes, filters, converters and read progress; the walk before an
// unpack.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "log_capture.h"
#include "storage_test_support.h"
#include "tar_builder.h"
#include <toolbox/tar/tar_archive.h>
#include <vorn/core/log.h>

using namespace archive_test;
using namespace storage_test;
using namespace tar_test;

namespace {

struct Unpacked {
    // Kept apart from `result` because several archives open without complaint and fail only while
    // their entries are read.
    bool opened = false;
    bool result = false;
    std::string log;
    // Tree of the whole volume, not just of the destination, so that a file escaping from
    // /ext/dest shows up. Folders end in a slash.
    std::vector<std::string> ext;
    std::vector<std::string> bkp;
    std::map<std::string, std::string> contents; // every file under /ext/dest
};

// The defaults unpack a plain tar into /ext/dest without filter or converter on the RAM-disk
// back-end, so a test sets only what it is about.
struct UnpackOptions {
    TarOpenMode mode = TarOpenModeRead;
    const char* destination = "/ext/dest";
    TarArchiveNameConverter converter = nullptr;
    tar_unpack_file_cb filter = nullptr;
    void* filter_context = nullptr;
    const StorageBackend* backend = &storage_mem_backend;
};

// Stores `archive` as /ext/a.tar on a fresh volume and unpacks it.
Unpacked unpack(const std::string& archive, const UnpackOptions& options = {}) {
    Unpacked out;
    std::vector<uint8_t> disk = formatted_disk();
    run_with_storage(
        disk,
        [&](Storage* storage) {
            // Written before the log is attached, so the captured text starts with the work on the
            // archive.
            write_file(storage, "/ext/a.tar", archive);
            LogCapture log;
            log.attach();
            // Some expected lines are debug messages, such as the one with the extracted size. The
            // level is put back to info below, before the capture is detached.
            vorn_log_set_level(VornLogLevelDebug);
            TarArchive* tar = tar_archive_alloc(storage);
            out.opened = tar_archive_open(tar, "/ext/a.tar", options.mode);
            // When the open fails, nothing is unpacked and `result` keeps its false, so a failed
            // open looks like a failed unpack to tests that check only the result.
            if(out.opened) {
                tar_archive_set_file_callback(tar, options.filter, options.filter_context);
                out.result = tar_archive_unpack_to(tar, options.destination, options.converter);
            }
            // Freed before the volume is examined: the check below expects that the archive file
            // is no longer held, and the trees should show the final state.
            tar_archive_free(tar);
            vorn_log_set_level(VornLogLevelInfo);
            log.detach();
            out.log = log.text();
            // Nothing holds the archive any more.
            EXPECT_EQ(storage_common_stat(storage, "/ext/a.tar", nullptr), FSE_OK);
            out.ext = storage_tree(storage, "/ext");
            out.bkp = storage_tree(storage, "/bkp");
            for(const std::string& entry : out.ext) {
                // Takes files only. The five characters of "dest/" are cut off, so
                // "dest/apps/readme.txt" is stored under "apps/readme.txt". With another
                // destination the map stays empty.
                if(entry.rfind("dest/", 0) == 0 && entry.back() != '/') {
                    out.contents[entry.substr(5)] = read_file(storage, ("/ext/" + entry).c_str());
                }
            }
        },
        options.backend
    );
    return out;
}

// A plain substring search, so the text may be a whole line from line() or just a part of a
// message.
bool logged(const Unpacked& u, const std::string& level_tag_message) {
    return u.log.find(level_tag_message) != std::string::npos;
}

// Builds a complete log line. The closing line break pins down the end of the message: "retries:
// 9" built this way cannot match a line that ends in "retries: 90".
std::string line(char level, const std::string& message) {
    return std::string("[") + level + "][TarArch] \x1b[0m" + message + "\r\n";
}

TEST(TarArchive, UnpacksFoldersAndFiles) {
    // 70000 bytes fill 136 blocks of 512 and part of another, so 144 bytes of padding follow in
    // the archive. The entries after it are found only if that padding is skipped.
    const std::string big = pattern(70000, 1);
    // Besides ordinary entries, the list has a root entry that adds nothing of its own, a file
    // whose parent folders have no entries and must be created, the old NUL type for a regular
    // file, a file without data, and a symbolic link, which is logged and passed over without
    // failing the unpack.
    std::string archive = tar_archive({
        {"/", '5'},
        {"apps/", '5'},
        {"apps/readme.txt", '0', "hello"},
        {"deep/er/file.bin", '0', big},
        {"old style", '\0', "nul type"},
        {"empty", '0'},
        {"link", '2'},
    });
    Unpacked u = unpack(archive);
    EXPECT_TRUE(u.result) << log_visible(u.log);
    EXPECT_EQ(
        u.ext,
        (std::vector<std::string>{
            "a.tar",
            "dest/",
            "dest/apps/",
            "dest/apps/readme.txt",
            "dest/deep/",
            "dest/deep/er/",
            "dest/deep/er/file.bin",
            "dest/empty",
            "dest/old style"})
    );
    EXPECT_EQ(u.contents["apps/readme.txt"], "hello");
    EXPECT_EQ(u.contents["deep/er/file.bin"], big);
    EXPECT_EQ(u.contents["old style"], "nul type");
    EXPECT_EQ(u.contents["empty"], "");
    EXPECT_TRUE(u.bkp.empty());
    EXPECT_TRUE(logged(u, line('I', "Restoring '/ext/dest'")));
    EXPECT_TRUE(logged(u, line('D', "Extracting 70000 bytes to 'deep/er/file.bin'")));
    EXPECT_TRUE(logged(u, line('W', "not extracting unsupported type \"link\"")));
}

// With the volume's root as the destination, which already exists, the folder entry has to appear
// beside the archive.
TEST(TarArchive, FolderEntryUnpackedIntoExtCreatesTheFolderThere) {
    std::vector<uint8_t> disk = formatted_disk();
    run_with_storage(disk, [](Storage* storage) {
        write_file(storage, "/ext/a.tar", tar_archive({{"apps/", '5'}, {"top.txt", '0', "t"}}));
        TarArchive* tar = tar_archive_alloc(storage);
        ASSERT_TRUE(tar_archive_open(tar, "/ext/a.tar", TarOpenModeRead));
        EXPECT_TRUE(tar_archive_unpack_to(tar, "/ext", nullptr));
        tar_archive_free(tar);
        EXPECT_EQ(storage_tree(storage, "/ext"), (std::vector<std::string>{"a.tar", "apps/", "top.txt"}));
    });
}

struct HostileCase {
    const char* name;
    std::vector<TarEntry> entries;
    // Expected return value. An entry that is skipped as unsafe or unsupported leaves it true; a
    // header or data that cannot be read makes it false.
    bool result;
    // Relative to the destination, with parent folders listed as entries of their own and a slash
    // at their end.
    std::vector<std::string> dest; // what /ext/dest holds afterwards
    std::string log;               // a line that must be logged
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

// Puts raw text in the header's size field, which allows sizes that do not match the data and
// values the builder would not derive from the content.
TarEntry with_size_field(TarEntry entry, const std::string& field) {
    entry.size_field = field;
    return entry;
}

// Shifts the stored checksum away from the right sum; any delta other than 0 makes the header
// invalid.
TarEntry with_checksum_delta(TarEntry entry, int delta) {
    entry.checksum_delta = delta;
    return entry;
}

// Uses the ustar prefix field, which a reader joins to the name with a slash: "pre/fix" and "f"
// give "pre/fix/f".
TarEntry with_prefix(TarEntry entry, const std::string& prefix) {
    entry.prefix = prefix;
    return entry;
}

class TarArchiveHostile : public testing::TestWithParam<HostileCase> {};

TEST_P(TarArchiveHostile, NothingAppearsOutsideTheExpectedSet) {
    const HostileCase& c = GetParam();
    std::string archive = tar_archive(c.entries);
    // The cut is made on the finished bytes, so it cannot be expressed as an entry. It removes the
    // 1024 bytes of closing zero blocks, the last data block and 100 bytes more. The 2000 bytes of
    // the entry were padded to 2048, of which 1436 remain, so its data ends too early.
    if(std::string(c.name) == "TruncatedLastEntry") {
        archive.resize(archive.size() - 1024 - 512 - 100);
    }
    Unpacked u = unpack(archive);
    EXPECT_EQ(u.result, c.result) << log_visible(u.log);
    std::vector<std::string> expected = {"a.tar"};
    // The destination folder is expected only if something is expected in it. An archive whose
    // first header is already malformed must not even create the folder.
    if(!c.dest.empty()) {
        expected.push_back("dest/");
    }
    for(const std::string& entry : c.dest) {
        expected.push_back("dest/" + entry);
    }
    // Lets a row list its entries in any order, since the comparison below is of whole lists.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(u.ext, expected);
    EXPECT_TRUE(u.bkp.empty());
    if(!c.log.empty()) {
        EXPECT_NE(u.log.find(c.log), std::string::npos) << c.log << "\n" << log_visible(u.log);
    }
    // Entries that must not be extracted carry other content, such as "x". If one of them were
    // written under a name that is allowed, the names would match and only this check would
    // notice.
    for(const auto& [name, content] : u.contents) {
        EXPECT_EQ(content, "ok") << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Archives,
    TarArchiveHostile,
    testing::Values(
        HostileCase{
            "ParentOfDestination",
            {{"../evil", '0', "x"}, {"ok", '0', "ok"}},
            true,
            {"ok"},
            "skipping unsafe name \"../evil\""},
        HostileCase{"ParentInTheMiddle", {{"a/../../b", '0', "x"}, {"ok", '0', "ok"}}, true, {"ok"}, ""},
        HostileCase{"BackslashParent", {{"..\\x", '0', "x"}, {"ok", '0', "ok"}}, true, {"ok"}, ""},
        HostileCase{"BackslashParentDeeper", {{"x\\..\\..\\y", '0', "x"}, {"ok", '0', "ok"}}, true, {"ok"}, ""},
        HostileCase{"DotsAndSpaces", {{"a/.../b", '0', "x"}, {".. /c", '0', "x"}, {"ok", '0', "ok"}}, true, {"ok"}, ""},
        HostileCase{"ParentFolder", {{"../up/", '5'}, {"ok", '0', "ok"}}, true, {"ok"}, ""},
        HostileCase{"AbsoluteNameStaysInside", {{"/abs/f", '0', "ok"}}, true, {"abs/", "abs/f"}, ""},
        HostileCase{
            "DotComponentsDropped",
            {{"./", '5'}, {"./d/./f", '0', "ok"}, {"d\\g", '0', "ok"}},
            true,
            {"d/", "d/f", "d/g"},
            ""},
        HostileCase{
            "SymbolicLink",
            {{"link", '2'}, {"link/f", '0', "ok"}},
            true,
            {"link/", "link/f"},
            "not extracting unsupported type \"link\""},
        HostileCase{
            "HardLink", {{"hard", '1'}, {"ok", '0', "ok"}}, true, {"ok"}, "not extracting unsupported type \"hard\""},
        HostileCase{"PrePosixFolder", {{"old/", '0'}, {"old/f", '\0', "ok"}}, true, {"old/", "old/f"}, ""},
        HostileCase{
            "HugeSizeField",
            {{"ok", '0', "ok"}, with_size_field({"huge"}, std::string("37777777777\0", 12))},
            false,
            {"ok"},
            "Failed to read the archive: entry beyond the 32-bit range"},
        HostileCase{
            "SizeBeyondTheData",
            {{"ok", '0', "ok"}, with_size_field({"big"}, std::string("7777777777\0", 11))},
            false,
            {"ok"},
            "Failed to read '/ext/dest/big' from the archive"},
        HostileCase{
            "TruncatedLastEntry",
            {{"ok", '0', "ok"}, {"last", '0', std::string(2000, 'l')}},
            false,
            {"ok"},
            "Failed to read '/ext/dest/last' from the archive: read error"},
        HostileCase{
            "BadChecksumInTheMiddle",
            {{"ok", '0', "ok"}, with_checksum_delta({"bad", '0', "x"}, 3), {"after", '0', "x"}},
            false,
            {"ok"},
            "bad header checksum"},
        HostileCase{
            "GnuLongName",
            {{"ok", '0', "ok"}, {"././@LongLink", 'L', std::string(120, 'n')}, {std::string(100, 'n'), '0', "ok"}},
            true,
            {"ok", std::string(120, 'n')},
            ""},
        HostileCase{
            "PaxPath",
            {{"PaxHeaders/f", 'x', pax_record("path", "elsewhere/f")}, {"f", '0', "ok"}},
            true,
            {"elsewhere/", "elsewhere/f"},
            ""},
        HostileCase{
            "PaxMalformed", {{"PaxHeaders/f", 'x', "99 path=x\n"}, {"f", '0', "x"}}, false, {}, "malformed pax header"},
        HostileCase{
            "PaxTimesOnly", {{"PaxHeaders/f", 'x', pax_record("mtime", "1.5")}, {"f", '0', "ok"}}, true, {"f"}, ""},
        HostileCase{
            "UstarPrefix", {with_prefix({"f", '0', "ok"}, "pre/fix")}, true, {"pre/", "pre/fix/", "pre/fix/f"}, ""},
        HostileCase{"UnterminatedName", {{std::string(100, 'u'), '0', "ok"}}, true, {std::string(100, 'u')}, ""}
    ),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); }
);

TEST(TarArchive, FullVolumeFailsTheUnpackAndRemovesTheIncompleteFile) {
    // 8 MiB of zeros in a small gzip archive: more than the volume holds.
    std::string archive =
        gzip_compress(tar_archive({{"first", '0', "ok"}, {"zeros", '0', std::string(8 << 20, '\0')}}));
    // The mode has to be set because the helper's default is plain tar. The compression matters
    // too: the archive itself must fit on the volume that its content overflows.
    UnpackOptions options;
    options.mode = TarOpenModeReadGzip;
    Unpacked u = unpack(archive, options);
    EXPECT_FALSE(u.result);
    // The entry before the failure is kept, while the file that could not be completed is gone.
    EXPECT_EQ(u.ext, (std::vector<std::string>{"a.tar", "dest/", "dest/first"}));
    EXPECT_TRUE(logged(u, "[E][TarArch] \x1b[0mFailed to write '/ext/dest/zeros'")) << log_visible(u.log);
}

// A back-end whose close of any file named "doomed" fails.
const FS_Api* g_inner;
// A copy of the real table with one function replaced. It is global because the volume keeps a
// pointer to it, and because the replaced function gets no context in which the original could be
// passed.
FS_Api g_failing;
// Closes the file for real first, so that no handle leaks, and only then reports a failure for a
// matching path. The path is looked up in the storage's list of open files; if there is no entry,
// the real result is returned.
bool failing_close(StorageData* storage, File* file) {
    bool closed = g_inner->file.close(storage, file);
    const StorageFile* entry = storage_file_list_find(storage, file);
    if(entry && std::string(vorn_string_get_cstr(entry->path)).find("doomed") != std::string::npos) {
        return false;
    }
    return closed;
}
// Runs the normal initialisation first, because it sets the table that is copied here. Only the
// external volume is changed.
void failing_init(StorageData* storage, size_t lun) {
    storage_mem_backend.init(storage, lun);
    if(lun == ST_EXT) {
        // Saved before the table is replaced. If it were taken afterwards, it would point to the
        // failing table and failing_close would call itself without end.
        g_inner = storage->fs_api;
        g_failing = *g_inner;
        g_failing.file.close = failing_close;
        storage->fs_api = &g_failing;
    }
}

TEST(TarArchive, FailedCloseFailsTheUnpack) {
    // Borrows the other two functions of the RAM-disk back-end, so only the initialisation
    // differs.
    static const StorageBackend backend = {
        failing_init, storage_mem_backend.start, storage_mem_backend.make_partitions};
    UnpackOptions options;
    options.backend = &backend;
    // The three entries show the order of events: the first is kept, the second is removed after
    // its failed close, and the third is not reached.
    Unpacked u = unpack(tar_archive({{"kept", '0', "ok"}, {"doomed", '0', "lost"}, {"never", '0', "x"}}), options);
    EXPECT_FALSE(u.result);
    EXPECT_EQ(u.ext, (std::vector<std::string>{"a.tar", "dest/", "dest/kept"}));
    EXPECT_TRUE(logged(u, "Failed to close '/ext/dest/doomed'")) << log_visible(u.log);
}

TEST(TarArchive, EntryOverTheOpenArchiveFailsInsteadOfBlocking) {
    UnpackOptions options;
    // Puts the entry "a.tar" on the very file that is being read. It cannot be opened for writing
    // while the archive holds it, and the attempts must run out instead of waiting forever.
    options.destination = "/ext";
    Unpacked u = unpack(tar_archive({{"a.tar", '0', "overwrite"}}), options);
    EXPECT_FALSE(u.result);
    // The counter runs down, so seeing both 9 and 0 shows that the retries started and also came
    // to an end.
    EXPECT_TRUE(logged(u, line('W', "Failed to open '/ext/a.tar', retries: 9")));
    EXPECT_TRUE(logged(u, line('W', "Failed to open '/ext/a.tar', retries: 0")));
    EXPECT_EQ(u.ext, std::vector<std::string>{"a.tar"});
}

struct ModeCase {
    const char* name;
    // Turns the common plain tar into the bytes to store, by compressing, cutting or extending it,
    // or by ignoring it.
    std::function<std::string(const std::string& tar)> make;
    TarOpenMode mode;
    // True with a false `result` means that the fault shows only when entries are read, as with a
    // truncated stream.
    bool opened;
    bool result;
    std::string log;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class TarArchiveModes : public testing::TestWithParam<ModeCase> {};

TEST_P(TarArchiveModes, OpenAndUnpack) {
    const ModeCase& c = GetParam();
    // The same tar for each mode, so the formats differ only in their wrapping. Its file is 100000
    // bytes long, so reading it takes more than the start of the stream that detection looks at.
    const std::string tar = tar_archive({{"d/", '5'}, {"d/f", '0', pattern(100000, 2)}});
    UnpackOptions options;
    options.mode = c.mode;
    Unpacked u = unpack(c.make(tar), options);
    EXPECT_EQ(u.opened, c.opened) << log_visible(u.log);
    EXPECT_EQ(u.result, c.result) << log_visible(u.log);
    if(c.result) {
        EXPECT_EQ(u.contents["d/f"], pattern(100000, 2));
    }
    EXPECT_NE(u.log.find(c.log), std::string::npos) << c.log << "\n" << log_visible(u.log);
}

// Ignores its argument, which is there to fit ModeCase::make. The fixed seed gives the same bytes
// in each run, so the outcome of the detection does not vary.
std::string random_bytes(const std::string&) {
    std::string bytes(4096, '\0');
    uint32_t state = 7;
    for(char& b : bytes) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        // The first state is 7 * 1664525 + 1013904223 = 1025555898, whose top byte is 61.
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Modes,
    TarArchiveModes,
    testing::Values(
        ModeCase{
            "AutoTar",
            [](const std::string& t) { return t; },
            TarOpenModeReadAuto,
            true,
            true,
            line('D', "Tarball detected")},
        ModeCase{
            "AutoGzip",
            [](const std::string& t) { return gzip_compress(t); },
            TarOpenModeReadAuto,
            true,
            true,
            line('D', "Gzip detected")},
        ModeCase{
            "AutoHeatshrink",
            [](const std::string& t) { return heatshrink_container(t, 13, 6); },
            TarOpenModeReadAuto,
            true,
            true,
            line('D', "Heatshrink detected")},
        ModeCase{
            "AutoRandomBytes",
            random_bytes,
            TarOpenModeReadAuto,
            true,
            false,
            line('W', "File format cannot be recognized, assuming TAR")},
        ModeCase{
            "ExplicitGzip", [](const std::string& t) { return gzip_compress(t); }, TarOpenModeReadGzip, true, true, ""},
        ModeCase{
            "ExplicitHeatshrink",
            [](const std::string& t) { return heatshrink_container(t, 8, 4); },
            TarOpenModeReadHeatshrink,
            true,
            true,
            ""},
        ModeCase{
            "HeatshrinkWindow16",
            [](const std::string& t) { return "HSDS\x01\x10\x04" + t; },
            TarOpenModeReadHeatshrink,
            false,
            false,
            "Invalid heatshrink parameters: window 16, lookahead 4"},
        ModeCase{
            "HeatshrinkBadMagic",
            [](const std::string& t) { return "HSDX\x01\x08\x04" + t; },
            TarOpenModeReadHeatshrink,
            false,
            false,
            line('E', "Invalid heatshrink stream header")},
        ModeCase{
            "HeatshrinkShortHeader",
            [](const std::string&) { return std::string("HSDS\x01", 5); },
            TarOpenModeReadAuto,
            false,
            false,
            line('E', "Invalid heatshrink stream header")},
        ModeCase{
            "HeatshrinkTruncated",
            [](const std::string& t) {
                std::string h = heatshrink_container(t, 10, 4);
                // The header at the start survives the cut, so the open succeeds and the missing
                // data is noticed during the unpack.
                return h.substr(0, h.size() / 2);
            },
            TarOpenModeReadHeatshrink,
            true,
            false,
            "Failed to read"},
        ModeCase{
            "GzipTruncated",
            [](const std::string& t) {
                std::string g = gzip_compress(t);
                // The gzip header stays intact here too, so the open is expected to succeed and
                // the unpack to fail.
                return g.substr(0, g.size() / 2);
            },
            TarOpenModeReadGzip,
            true,
            false,
            "Failed to read"},
        ModeCase{
            "GzipTrailingData",
            [](const std::string& t) { return gzip_compress(t) + "trailing"; },
            TarOpenModeReadGzip,
            true,
            true,
            ""},
        ModeCase{
            "PlainAsGzip",
            [](const std::string& t) { return t; },
            TarOpenModeReadGzip,
            true,
            false,
            "gz_read: inflate returned"},
        ModeCase{"UnknownMode", [](const std::string& t) { return t; }, static_cast<TarOpenMode>('z'), false, false, ""}
    ),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); }
);

// A single archive object goes through three failed opens and then a successful one, so whatever a
// failed open leaves behind would disturb the next step.
TEST(TarArchive, FailedOpensLeaveNothingOpen) {
    std::vector<uint8_t> disk = formatted_disk();
    run_with_storage(disk, [](Storage* storage) {
        LogCapture log;
        log.attach();
        TarArchive* tar = tar_archive_alloc(storage);
        EXPECT_FALSE(tar_archive_open(tar, "/ext/missing.tar", TarOpenModeReadAuto));
        EXPECT_NE(log.text().find(line('E', "Cannot open file: /ext/missing.tar")), std::string::npos);
        EXPECT_FALSE(tar_archive_open(tar, "/ext/missing.tar", TarOpenModeRead));
        // With no archive open there is no progress to report. Both outputs are optional and may
        // be null.
        EXPECT_FALSE(tar_archive_get_read_progress(tar, nullptr, nullptr));
        // The file exists and can be opened, but its parameters are refused: 0x10 is a window of
        // 16. This reaches a later failure than the missing file does, at a point where a handle
        // is already open.
        write_file(storage, "/ext/bad.hs", "HSDS\x01\x10\x04");
        EXPECT_FALSE(tar_archive_open(tar, "/ext/bad.hs", TarOpenModeReadHeatshrink));
        // No handle holds the file: it can be removed.
        EXPECT_EQ(storage_common_remove(storage, "/ext/bad.hs"), FSE_OK);
        // The archive object can still open another archive.
        write_file(storage, "/ext/ok.tar", tar_archive({}));
        EXPECT_TRUE(tar_archive_open(tar, "/ext/ok.tar", TarOpenModeRead));
        // An archive without entries unpacks successfully.
        EXPECT_TRUE(tar_archive_unpack_to(tar, "/ext/x", nullptr));
        tar_archive_free(tar);
        log.detach();
    });
}

TEST(TarArchive, WriteModeCreatesTheFileAndHasNoReadProgress) {
    std::vector<uint8_t> disk = formatted_disk();
    run_with_storage(disk, [](Storage* storage) {
        // Existing content shows whether the write mode really starts with an empty file.
        write_file(storage, "/ext/w.tar", "old content");
        TarArchive* tar = tar_archive_alloc(storage);
        ASSERT_TRUE(tar_archive_open(tar, "/ext/w.tar", TarOpenModeWrite));
        // A value that no real progress would have, so the check below proves that a refused call
        // leaves the output alone.
        int32_t processed = -1;
        EXPECT_FALSE(tar_archive_get_read_progress(tar, &processed, nullptr));
        EXPECT_EQ(processed, -1);
        tar_archive_free(tar);
        // Nothing was added, so freeing the archive leaves an empty file, with neither the old
        // content nor any closing tar blocks.
        EXPECT_EQ(read_file(storage, "/ext/w.tar"), "");
    });
}

struct Progress {
    // Borrowed from the test, which frees it after the unpack. The callback needs it to ask for
    // the progress.
    TarArchive* archive;
    std::vector<std::pair<int32_t, int32_t>> seen;
    std::vector<std::pair<std::string, bool>> entries;
    // The answer given for each entry: true extracts it, false leaves it out.
    bool accept;
};

// Asks for the progress from inside the unpack, so the values belong to the moment just after the
// entry's header was read and before its data.
bool record_progress(const char* name, bool is_directory, void* context) {
    Progress* progress = static_cast<Progress*>(context);
    int32_t processed = 0, total = 0;
    EXPECT_TRUE(tar_archive_get_read_progress(progress->archive, &processed, &total));
    progress->seen.push_back({processed, total});
    progress->entries.push_back({name, is_directory});
    return progress->accept;
}

TEST(TarArchive, FilterSeesEveryEntryWithTheArchivesReadProgress) {
    // Runs all four combinations, each on a fresh volume, since accepted entries would otherwise
    // be found by the rejecting runs.
    for(bool accept : {true, false}) {
        for(bool compressed : {false, true}) {
            std::vector<uint8_t> disk = formatted_disk();
            run_with_storage(disk, [&](Storage* storage) {
                std::string tar =
                    tar_archive({{"d/", '5'}, {"d/f", '0', pattern(50000, 4)}, {"old/", '0'}, {"g", '0', "x"}});
                write_file(storage, "/ext/a.tar", compressed ? gzip_compress(tar) : tar);
                TarArchive* archive = tar_archive_alloc(storage);
                ASSERT_TRUE(tar_archive_open(archive, "/ext/a.tar", TarOpenModeReadAuto));
                Progress progress{archive, {}, {}, accept};
                tar_archive_set_file_callback(archive, record_progress, &progress);
                // True in the rejecting runs as well: leaving an entry out by filter is not a
                // failure.
                EXPECT_TRUE(tar_archive_unpack_to(archive, "/ext/out", nullptr));
                tar_archive_free(archive);
                // "old/" has the type of a regular file, but its trailing slash makes it a folder,
                // and the filter has to be told so.
                EXPECT_EQ(
                    progress.entries,
                    (std::vector<std::pair<std::string, bool>>{
                        {"d/", true}, {"d/f", false}, {"old/", true}, {"g", false}})
                );
                ASSERT_EQ(progress.seen.size(), 4u);
                // Starts at the second entry because each is compared with the one before. The
                // exact position is checked only for the plain tar, where it can be worked out.
                for(size_t i = 1; i < progress.seen.size(); i++) {
                    EXPECT_GE(progress.seen[i].first, progress.seen[i - 1].first);
                    EXPECT_LE(progress.seen[i].first, progress.seen[i].second);
                }
                if(!compressed) {
                    // The folder entry "d/" is one header of 512 bytes without data, and the
                    // header of "d/f" takes the next 512.
                    EXPECT_EQ(progress.seen[1].first, 1024) << "just past the second header";
                    EXPECT_EQ(progress.seen[1].second, static_cast<int32_t>(tar.size()));
                }
                if(accept) {
                    EXPECT_EQ(read_file(storage, "/ext/out/d/f"), pattern(50000, 4));
                } else {
                    // If every entry is turned down, even the destination folder is not created.
                    EXPECT_EQ(storage_tree(storage, "/ext"), std::vector<std::string>{"a.tar"});
                }
            });
        }
    }
}

void into_sub(VornString* name) {
    // Copied first, because the name is both the source and the target of the formatting below.
    std::string old = vorn_string_get_cstr(name);
    vorn_string_printf(name, "sub/%s.bin", old.c_str());
}
// A converted name that climbs out of the destination by way of a backslash.
void escape(VornString* name) {
    vorn_string_set_str(name, "..\\escaped");
}
// A converted name with no component left once the dot is dropped, so there is no file to create.
void to_nothing(VornString* name) {
    vorn_string_set_str(name, "./");
}

// The converter applies to files and not to folder entries: "folder/" is created as it is, while
// "folder/f" becomes "sub/folder/f.bin", whose new parent folders are created on the way.
TEST(TarArchive, ConverterRenamesFilesAndItsResultIsCheckedToo) {
    const std::string archive = tar_archive({{"folder/", '5'}, {"folder/f", '0', "ok"}});
    UnpackOptions options;
    options.converter = into_sub;
    Unpacked u = unpack(archive, options);
    EXPECT_TRUE(u.result);
    EXPECT_EQ(
        u.ext,
        (std::vector<std::string>{
            "a.tar", "dest/", "dest/folder/", "dest/sub/", "dest/sub/folder/", "dest/sub/folder/f.bin"})
    );

    // An unusable converted name drops the file without failing the unpack, so only the folder
    // entry is left.
    for(TarArchiveNameConverter converter : {escape, to_nothing}) {
        options.converter = converter;
        u = unpack(archive, options);
        EXPECT_TRUE(u.result);
        EXPECT_EQ(u.ext, (std::vector<std::string>{"a.tar", "dest/", "dest/folder/"}));
    }
    // The message names the entry as it stands in the archive, not the converted name.
    EXPECT_TRUE(logged(
        unpack(
            archive,
            [] {
                UnpackOptions o;
                o.converter = escape;
                return o;
            }()
        ),
        "skipping unsafe converted name for \"folder/f\""
    ));
}

// ---- The walk before an unpack ----

struct WalkCase {
    const char* name;
    std::string archive;
    // Full paths that no entry may replace, without the closing null pointer, which the test adds.
    std::vector<const char*> reserved;
    TarArchiveNameConverter converter;
    // False if an entry, after conversion, would hit a reserved path, repeat a file the archive
    // already holds, or have too long a name.
    bool result;
    uint64_t space; // when `result`
    std::string log;
};

void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.name;
}

// A folder, a 1-byte file in it and a 4097-byte file, on 4096-byte clusters:
// the folder's cluster, 4096 and 8192 bytes of data and two directory
// entries of 32 bytes for each one-part name: 4096 + 4160 + 8256 = 16512.
const std::string kWalkArchive =
    tar_archive({{"apps/", '5'}, {"apps/a", '0', "1"}, {"b", '0', std::string(4097, 'b')}});

class TarArchiveWalk : public testing::TestWithParam<WalkCase> {};

// A reserved path is compared without regard to case and by whole components: "/ext/dest/B" stops
// the entry "b", while "/ext/destination" is no match for the destination "/ext/dest". A file may
// not take the place of a reserved path's parent either. In the long-name case the converter makes
// 100 + 156 = 256 characters.
TEST_P(TarArchiveWalk, ChecksWithoutWriting) {
    const WalkCase& c = GetParam();
    std::vector<uint8_t> disk = formatted_disk();
    run_with_storage(disk, [&](Storage* storage) {
        write_file(storage, "/ext/a.tar", c.archive);
        LogCapture log;
        log.attach();
        TarArchive* tar = tar_archive_alloc(storage);
        ASSERT_TRUE(tar_archive_open(tar, "/ext/a.tar", TarOpenModeReadAuto));
        std::vector<const char*> reserved = c.reserved;
        // Ends the list for the walk. It has to be added before data() is taken below, as growing
        // the vector may move its elements. The copy is needed because the parameter is constant.
        reserved.push_back(nullptr);
        // The second value is the cluster size, to which each file's data is rounded up: 1 byte
        // counts as 4096 and 4097 bytes as 8192.
        const TarArchiveWalkRules rules = {reserved.data(), 4096};
        uint64_t space = 0;
        EXPECT_EQ(tar_archive_walk(tar, "/ext/dest", c.converter, &rules, &space), c.result) << log_visible(log.text());
        // The space is compared only after success; a refused archive has no meaningful total.
        if(c.result) {
            EXPECT_EQ(space, c.space);
            // The archive still unpacks after the walk.
            EXPECT_TRUE(tar_archive_unpack_to(tar, "/ext/dest", c.converter));
        } else {
            EXPECT_NE(log.text().find(c.log), std::string::npos) << log_visible(log.text());
            // A refused walk must leave the volume as it was, without even the destination folder.
            EXPECT_EQ(storage_tree(storage, "/ext"), std::vector<std::string>{"a.tar"});
        }
        tar_archive_free(tar);
        log.detach();
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    TarArchiveWalk,
    testing::Values(
        WalkCase{"Plain", kWalkArchive, {}, nullptr, true, 16512, ""},
        WalkCase{"Gzip", gzip_compress(kWalkArchive), {}, nullptr, true, 16512, ""},
        WalkCase{"Heatshrink", heatshrink_container(kWalkArchive, 13, 6), {}, nullptr, true, 16512, ""},
        // Links and ".." entries are passed over as the unpack passes them.
        WalkCase{"PassedOver", tar_archive({{"link", '2'}, {"x/../y", '0', "y"}}), {}, nullptr, true, 0, ""},
        // A converter that leaves nothing: only the folder counts.
        WalkCase{"ConvertedAway", kWalkArchive, {}, to_nothing, true, 4096, ""},
        WalkCase{"ReservedOutsideIgnored", kWalkArchive, {"/ext/b", "/ext/destination"}, nullptr, true, 16512, ""},
        WalkCase{
            "ReservedFile",
            kWalkArchive,
            {"/ext/dest/B"},
            nullptr,
            false,
            0,
            "Entry 'b' would replace the update's own files"},
        WalkCase{
            "InsideReservedFolder",
            kWalkArchive,
            {"/ext/dest/apps"},
            nullptr,
            false,
            0,
            "Entry 'apps' would replace the update's own files"},
        WalkCase{
            "FileOverReservedParent",
            kWalkArchive,
            {"/ext/dest/b/pkg"},
            nullptr,
            false,
            0,
            "Entry 'b' would replace the update's own files"},
        WalkCase{
            "ConvertedOntoOneFile",
            tar_archive({{"one", '0', "1"}, {"two", '0', "2"}}),
            {},
            [](VornString* name) { vorn_string_set_str(name, "same"); },
            false,
            0,
            "Entry 'same' names a file the archive already holds"},
        WalkCase{
            "LongName",
            tar_archive({{std::string(100, 'n'), '0', "1"}}),
            {},
            [](VornString* name) { vorn_string_cat_str(name, std::string(156, 'n').c_str()); },
            false,
            0,
            "a name longer than the card stores"}
    ),
    [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); }
);

} // namespace
