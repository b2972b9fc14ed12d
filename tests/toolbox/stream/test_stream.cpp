// Streams over the storage service (RAM-disk back-end): line reading,
// character search, the file stream's clamped seeks and delete-and-insert,
// copying, and the buffered stream's cache, whose storage calls are counted
// at the back-end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage_test_support.h"
#include <toolbox/stream/buffered_file_stream.h>
#include <toolbox/stream/file_stream.h>
#include <toolbox/stream/stream.h>

using namespace storage_test;

namespace {

// Counts the file operations the service hands to the main volume's back-end.
struct Counts {
    int read = 0;
    int write = 0;
    int seek = 0;
    int tell = 0;
    int other = 0;

    // Covers just the wrapped operations; opening, closing and the like are not counted. A test
    // that expects a total of 0 therefore rules out reads, writes, seeks, tells, size queries and
    // end-of-file checks.
    int total() const {
        return read + write + seek + tell + other;
    }
};

// Runs through the whole process and is not cleared by the helpers. A test assigns a fresh Counts
// right before the step it measures, so that setup and opening are left out.
Counts g_counts;
// The table the RAM-disk back-end installed. The counting functions forward to it, while the
// service sees the copy in g_counting.
const FS_Api* g_inner;
FS_Api g_counting;

uint32_t counting_read(StorageData* s, File* f, void* b, uint32_t n) {
    g_counts.read++;
    return g_inner->file.read(s, f, b, n);
}
uint32_t counting_write(StorageData* s, File* f, const void* b, uint32_t n) {
    g_counts.write++;
    return g_inner->file.write(s, f, b, n);
}
bool counting_seek(StorageData* s, File* f, uint32_t offset, bool from_start) {
    g_counts.seek++;
    return g_inner->file.seek(s, f, offset, from_start);
}
uint64_t counting_tell(StorageData* s, File* f) {
    g_counts.tell++;
    return g_inner->file.tell(s, f);
}
uint64_t counting_size(StorageData* s, File* f) {
    g_counts.other++;
    return g_inner->file.size(s, f);
}
bool counting_eof(StorageData* s, File* f) {
    g_counts.other++;
    return g_inner->file.eof(s, f);
}

// The inner init runs for every volume and must come first, since it sets the table copied here.
// Only ST_EXT gets the counting copy, so traffic on another volume does not disturb the numbers.
void counting_init(StorageData* storage, size_t lun) {
    storage_mem_backend.init(storage, lun);
    if(lun == ST_EXT) {
        g_inner = storage->fs_api;
        g_counting = *g_inner;
        g_counting.file.read = counting_read;
        g_counting.file.write = counting_write;
        g_counting.file.seek = counting_seek;
        g_counting.file.tell = counting_tell;
        g_counting.file.size = counting_size;
        g_counting.file.eof = counting_eof;
        storage->fs_api = &g_counting;
    }
}

// The structure is built on the first call, not during static initialization, so the members of
// storage_mem_backend, defined elsewhere, are read once the program is running.
const StorageBackend* counting_backend() {
    static const StorageBackend backend = {
        counting_init, storage_mem_backend.start, storage_mem_backend.make_partitions};
    return &backend;
}

// Runs `body` with the storage and the file /ext/s.txt holding `content`.
void with_file(const std::string& content, const std::function<void(Storage*)>& body) {
    // Each call formats a fresh disk, so no file or edit carries over from one test to the next.
    std::vector<uint8_t> disk = formatted_disk();
    run_with_storage(
        disk,
        [&](Storage* storage) {
            write_file(storage, "/ext/s.txt", content);
            body(storage);
        },
        counting_backend()
    );
}

// Opens an existing file, so it has to be called inside with_file. The caller owns the stream and
// frees it. A failed open is recorded as a test failure, but the stream is still returned.
Stream* open_stream(Storage* storage, bool buffered, FS_AccessMode access = FSAM_READ_WRITE) {
    Stream* stream = buffered ? buffered_file_stream_alloc(storage) : file_stream_alloc(storage);
    bool opened = buffered ? buffered_file_stream_open(stream, "/ext/s.txt", access, FSOM_OPEN_EXISTING)
                           : file_stream_open(stream, "/ext/s.txt", access, FSOM_OPEN_EXISTING);
    EXPECT_TRUE(opened);
    return stream;
}

// Copies the text, so the result stays valid when the VornString is reused for the next line.
std::string cstr(VornString* s) {
    return vorn_string_get_cstr(s);
}

// Expected lines keep their LF but hold no CR, wherever the CR stood in the content.
struct LineCase {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages in
// place of a dump of the structure.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

// The second parameter picks the stream: true for the buffered one, false for the plain file
// stream. Both must give the same lines.
class StreamReadLine : public testing::TestWithParam<std::tuple<LineCase, bool>> {};

TEST_P(StreamReadLine, GivesEachLineWithItsLf) {
    const auto& [c, buffered] = GetParam();
    with_file(c.content, [&](Storage* storage) {
        Stream* stream = open_stream(storage, buffered);
        VornString* line = vorn_string_alloc();
        std::vector<std::string> lines;
        // A last line without LF still counts as a line. In "a\r\nb" the calls give "a\n", then
        // "b", then false.
        while(stream_read_line(stream, line)) {
            lines.push_back(cstr(line));
        }
        // The failing call must leave the string empty, not holding the previous line.
        EXPECT_EQ(cstr(line), "");
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(stream_eof(stream));
        vorn_string_free(line);
        stream_free(stream);
    });
}

// The LongerThanAPiece case joins copies of this into lines of 41, 81 and 40 bytes after the CR is
// dropped, the last one without LF.
const std::string k40(40, 'x');

INSTANTIATE_TEST_SUITE_P(
    Lines,
    StreamReadLine,
    testing::Combine(
        testing::Values(
            LineCase{"CrLf", "a\r\nb", {"a\n", "b"}},
            LineCase{"FinalLf", "one\ntwo\n", {"one\n", "two\n"}},
            LineCase{"CrAnywhere", "\ra\rb\r\n\r", {"ab\n"}},
            LineCase{"EmptyLines", "\n\nz", {"\n", "\n", "z"}},
            LineCase{"LongerThanAPiece", k40 + "\n" + k40 + k40 + "\r\n" + k40, {k40 + "\n", k40 + k40 + "\n", k40}},
            LineCase{"Empty", "", {}}
        ),
        testing::Bool()
    ),
    [](const testing::TestParamInfo<std::tuple<LineCase, bool>>& info) {
        // Test names must be unique and are limited to characters valid in an identifier, so the
        // stream kind is appended: CrLfFile and CrLfBuffered.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Buffered" : "File");
    }
);

// The cap limits what is stored, not what is consumed. Of the 100 letters 10 are kept, without the
// LF, and the other 90 are skipped together with their LF.
TEST(StreamReadLine, CappedLineIsReadToItsLfAndCut) {
    with_file(std::string(100, 'L') + "\nnext\n", [](Storage* storage) {
        Stream* stream = open_stream(storage, true);
        VornString* line = vorn_string_alloc();
        bool too_long = false;
        EXPECT_TRUE(stream_read_line_capped(stream, line, 10, &too_long));
        EXPECT_TRUE(too_long);
        EXPECT_EQ(cstr(line), std::string(10, 'L'));
        // Starts at "next", which proves the cut line was read to its end. The flag must also be
        // cleared by this call, as it is still true from the one before.
        EXPECT_TRUE(stream_read_line_capped(stream, line, 10, &too_long));
        EXPECT_FALSE(too_long);
        EXPECT_EQ(cstr(line), "next\n");
        vorn_string_free(line);
        stream_free(stream);
    });
}

class StreamSeekToChar : public testing::TestWithParam<bool> {};

// The byte at the current position is never a match in either direction, so repeated calls step
// from one '#' to the next. A failed search leaves the position where it was.
TEST_P(StreamSeekToChar, ForwardAndBackward) {
    // '#' at 0, 50 and 99.
    std::string content = "#" + std::string(49, '.') + "#" + std::string(48, '.') + "#";
    with_file(content, [&](Storage* storage) {
        Stream* stream = open_stream(storage, GetParam());
        EXPECT_FALSE(stream_seek_to_char(stream, '#', StreamDirectionBackward)) << "nothing before 0";
        EXPECT_EQ(stream_tell(stream), 0u);
        EXPECT_TRUE(stream_seek_to_char(stream, '#', StreamDirectionForward)) << "the byte at 0 is not a match";
        EXPECT_EQ(stream_tell(stream), 50u);
        EXPECT_TRUE(stream_seek_to_char(stream, '#', StreamDirectionForward));
        EXPECT_EQ(stream_tell(stream), 99u);
        // Position 99 is the last byte and holds a '#', but a forward search starts behind it and
        // finds nothing.
        EXPECT_FALSE(stream_seek_to_char(stream, '#', StreamDirectionForward));
        EXPECT_EQ(stream_tell(stream), 99u);
        EXPECT_TRUE(stream_seek_to_char(stream, '#', StreamDirectionBackward));
        EXPECT_EQ(stream_tell(stream), 50u);
        EXPECT_TRUE(stream_seek_to_char(stream, '#', StreamDirectionBackward));
        EXPECT_EQ(stream_tell(stream), 0u);
        // Starts between two marks, so a search that fails after scanning back to the start has to
        // restore 70 and not stay at 0.
        EXPECT_TRUE(stream_seek(stream, 70, StreamOffsetFromStart));
        EXPECT_FALSE(stream_seek_to_char(stream, '!', StreamDirectionBackward));
        EXPECT_EQ(stream_tell(stream), 70u);
        // A value outside the enumeration is refused without moving the stream.
        EXPECT_FALSE(stream_seek_to_char(stream, '#', static_cast<StreamDirection>(7)));
        EXPECT_EQ(stream_tell(stream), 70u);
        stream_free(stream);
    });
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamSeekToChar, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "Buffered" : "File");
});

// A seek out of range returns false yet still moves the stream, to 0 or to the size. A caller that
// needs the old position after a failure has to save it.
TEST(FileStream, SeeksOutsideTheFileStopAtTheNearerEnd) {
    with_file("0123456789", [](Storage* storage) {
        Stream* stream = open_stream(storage, false);
        EXPECT_FALSE(stream_seek(stream, -1, StreamOffsetFromStart));
        EXPECT_EQ(stream_tell(stream), 0u);
        // The file has 10 bytes. Offset 10, just behind the last byte, is the furthest valid
        // position, so 11 is the first one refused.
        EXPECT_FALSE(stream_seek(stream, 11, StreamOffsetFromStart));
        EXPECT_EQ(stream_tell(stream), 10u);
        EXPECT_TRUE(stream_seek(stream, -4, StreamOffsetFromEnd));
        EXPECT_EQ(stream_tell(stream), 6u);
        EXPECT_TRUE(stream_seek(stream, 2, StreamOffsetFromCurrent));
        EXPECT_EQ(stream_tell(stream), 8u);
        // The target is 8 - 9 = -1, so the stream stops at 0.
        EXPECT_FALSE(stream_seek(stream, -9, StreamOffsetFromCurrent));
        EXPECT_EQ(stream_tell(stream), 0u);
        EXPECT_FALSE(stream_seek(stream, 0, static_cast<StreamOffset>(9)));
        EXPECT_EQ(stream_tell(stream), 0u);
        stream_free(stream);
    });
}

// One byte is read first, so that the position, and in the buffered case the cache, is in use when
// the file is emptied. Both have to be reset with it.
TEST(FileStream, CleanEmptiesTheFile) {
    with_file("content", [](Storage* storage) {
        for(bool buffered : {false, true}) {
            // The previous round emptied the file, so the content is written again.
            write_file(storage, "/ext/s.txt", "content");
            Stream* stream = open_stream(storage, buffered);
            uint8_t byte;
            EXPECT_EQ(stream_read(stream, &byte, 1), 1u);
            stream_clean(stream);
            EXPECT_EQ(stream_size(stream), 0u);
            EXPECT_EQ(stream_tell(stream), 0u);
            stream_free(stream);
            // Checked after the stream is freed, so this sees the stored file and not the stream's
            // own view of it.
            EXPECT_EQ(read_file(storage, "/ext/s.txt"), "");
        }
    });
}

// The new position is the edit's position plus the inserted length, since the stream is left right
// behind the inserted bytes.
struct InsertCase {
    const char* name;
    size_t position;
    size_t delete_size;
    std::string insert; // "-" for no callback
    std::string result;
    size_t new_position;
};

void PrintTo(const InsertCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamDeleteAndInsert : public testing::TestWithParam<std::tuple<InsertCase, bool>> {};

TEST_P(StreamDeleteAndInsert, RewritesTheFileThroughAScratchFile) {
    const auto& [c, buffered] = GetParam();
    with_file("hello world", [&](Storage* storage) {
        Stream* stream = open_stream(storage, buffered);
        ASSERT_TRUE(stream_seek(stream, static_cast<int32_t>(c.position), StreamOffsetFromStart));
        // Only points into the case's string, which lives longer than the call. With the "-"
        // marker the callback is null and this data is not used.
        StreamWriteData data = {reinterpret_cast<const uint8_t*>(c.insert.data()), c.insert.size()};
        EXPECT_TRUE(
            stream_delete_and_insert(stream, c.delete_size, c.insert == "-" ? nullptr : stream_write_data_cb, &data)
        );
        EXPECT_EQ(stream_tell(stream), c.new_position);
        EXPECT_EQ(stream_size(stream), c.result.size());
        // Freeing comes before the checks below, so the file is read back and the folder listed
        // only when the stream has let go of them.
        stream_free(stream);
        EXPECT_EQ(read_file(storage, "/ext/s.txt"), c.result);
        // The folder must hold the edited file alone, which shows that the temporary copy was
        // removed.
        EXPECT_EQ(list_dir(storage, "/ext"), std::vector<std::string>{"s.txt"}) << "scratch file left";
    });
}

// DeletePastTheEnd asks for 100 bytes where 6 are left, so the deletion stops at the end and "!"
// gives a size of 6. Grow replaces the space by 3000 bytes: the position becomes 5 + 3000 = 3005
// and the size 3010.
INSTANTIATE_TEST_SUITE_P(
    Edits,
    StreamDeleteAndInsert,
    testing::Combine(
        testing::Values(
            InsertCase{"Replace", 6, 5, "there", "hello there", 11},
            InsertCase{"InsertAtStart", 0, 0, ">> ", ">> hello world", 3},
            InsertCase{"DeleteOnly", 5, 6, "-", "hello", 5},
            InsertCase{"DeletePastTheEnd", 5, 100, "!", "hello!", 6},
            InsertCase{"Grow", 5, 1, std::string(3000, '_'), "hello" + std::string(3000, '_') + "world", 3005}
        ),
        testing::Bool()
    ),
    [](const testing::TestParamInfo<std::tuple<InsertCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Buffered" : "File");
    }
);

// A file that already has the scratch name must survive the edit with its content intact, and the
// numbered name must not be left behind. The edit at position 0 replaces "a" by "X".
TEST(StreamDeleteAndInsert, ExistingScratchNamesAreKept) {
    with_file("abc", [](Storage* storage) {
        write_file(storage, "/ext/.scratch.pad", "someone's");
        Stream* stream = open_stream(storage, false);
        StreamWriteData data = {reinterpret_cast<const uint8_t*>("X"), 1};
        EXPECT_TRUE(stream_delete_and_insert(stream, 1, stream_write_data_cb, &data));
        stream_free(stream);
        EXPECT_EQ(read_file(storage, "/ext/s.txt"), "Xbc");
        EXPECT_EQ(read_file(storage, "/ext/.scratch.pad"), "someone's");
        EXPECT_FALSE(storage_file_exists(storage, "/ext/.scratch1.pad"));
    });
}

// The first copy takes 1000 of 1300 bytes. The second finds too few bytes for its first piece and
// returns 0, and the 300 bytes it did read are not written, so the copy ends at 1000.
TEST(StreamCopy, CopiesWholePiecesAndStopsAtAShortOne) {
    std::string content(1300, 'c');
    with_file(content, [&](Storage* storage) {
        Stream* from = open_stream(storage, false, FSAM_READ);
        Stream* to = file_stream_alloc(storage);
        ASSERT_TRUE(file_stream_open(to, "/ext/copy.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        EXPECT_EQ(stream_copy(from, to, 1000), 1000u);
        // 300 bytes are left: the first piece of 512 reads short.
        EXPECT_EQ(stream_copy(from, to, 1000), 0u);
        // Both streams are freed before the copy is read back through the storage.
        stream_free(from);
        stream_free(to);
        EXPECT_EQ(read_file(storage, "/ext/copy.txt"), content.substr(0, 1000));
    });
}

TEST(BufferedFileStream, ReadLargerThanTheCacheFetchesTwoWindows) {
    std::string content(3000, '\0');
    for(size_t i = 0; i < content.size(); i++) {
        // Values repeat only every 256 bytes, so data taken from a wrong offset shows up unless
        // the error is a multiple of 256.
        content[i] = static_cast<char>(i * 7);
    }
    with_file(content, [&](Storage* storage) {
        Stream* stream = open_stream(storage, true, FSAM_READ);
        std::string data(1500, '\0');
        // Drops the operations counted while the file was written and opened.
        g_counts = Counts{};
        EXPECT_EQ(stream_read(stream, reinterpret_cast<uint8_t*>(data.data()), data.size()), 1500u);
        EXPECT_EQ(data, content.substr(0, 1500));
        EXPECT_EQ(g_counts.read, 2);
        EXPECT_EQ(g_counts.total(), 2);

        g_counts = Counts{};
        // The logical position comes from a single question to the file, corrected by what the
        // cache still holds.
        EXPECT_EQ(stream_tell(stream), 1500u);
        EXPECT_EQ(g_counts.tell, 1);
        EXPECT_EQ(g_counts.total(), 1);

        // Back by less than the window already delivered: no file access.
        g_counts = Counts{};
        // Goes back from 1500 to 1100, which lies inside the second window, so both the seek and
        // the following read are served from memory.
        EXPECT_TRUE(stream_seek(stream, -400, StreamOffsetFromCurrent));
        uint8_t again[400];
        EXPECT_EQ(stream_read(stream, again, sizeof(again)), sizeof(again));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(again), sizeof(again)), content.substr(1100, 400));
        EXPECT_EQ(g_counts.total(), 0);

        // Forward past the window: the file is sought by what remains.
        g_counts = Counts{};
        // The target is 1500 + 1000 = 2500. The seek itself must not fetch anything; the window is
        // loaded only by the read that follows.
        EXPECT_TRUE(stream_seek(stream, 1000, StreamOffsetFromCurrent));
        EXPECT_EQ(g_counts.read, 0);
        EXPECT_EQ(g_counts.seek, 1);
        uint8_t byte;
        EXPECT_EQ(stream_read(stream, &byte, 1), 1u);
        // The expected byte is 2500 * 7 = 17500, which is 92 modulo 256.
        EXPECT_EQ(byte, static_cast<uint8_t>(content[2500]));
        stream_free(stream);
    });
}

// Follows written data through the cache: collected, overwritten in place, stored when the stream
// moves away, appended to and read back. Position and size must include bytes that have not
// reached the file yet.
TEST(BufferedFileStream, WritesAreCollectedAndStored) {
    with_file("", [](Storage* storage) {
        Stream* stream = open_stream(storage, true);
        std::string data(2500, 'w');
        g_counts = Counts{};
        EXPECT_EQ(stream_write(stream, reinterpret_cast<const uint8_t*>(data.data()), data.size()), data.size());
        EXPECT_EQ(g_counts.write, 2) << "two full windows stored, the rest pending";
        // The logical values count the pending bytes too, although the file itself is still
        // shorter.
        EXPECT_EQ(stream_tell(stream), 2500u);
        EXPECT_EQ(stream_size(stream), 2500u);
        // Overwrite inside the pending window, then past it.
        EXPECT_TRUE(stream_seek(stream, -10, StreamOffsetFromCurrent));
        EXPECT_EQ(stream_write(stream, reinterpret_cast<const uint8_t*>("ABCDE"), 5), 5u);
        // Leaves the pending window, so its bytes, including the overwritten ones, have to be
        // stored and not lost.
        EXPECT_TRUE(stream_seek(stream, 100, StreamOffsetFromStart));
        EXPECT_EQ(stream_write(stream, reinterpret_cast<const uint8_t*>("xyz"), 3), 3u);
        // The end must be found at 2500, behind the earlier writes, so "!" makes the size 2501.
        EXPECT_TRUE(stream_seek(stream, 0, StreamOffsetFromEnd));
        EXPECT_EQ(stream_write(stream, reinterpret_cast<const uint8_t*>("!"), 1), 1u);
        EXPECT_TRUE(buffered_file_stream_sync(stream));
        EXPECT_TRUE(stream_rewind(stream));
        // One byte more than the file holds, so the short count of 2501 proves where the file
        // ends.
        std::string back(2502, '\0');
        EXPECT_EQ(stream_read(stream, reinterpret_cast<uint8_t*>(back.data()), back.size()), 2501u);
        back.resize(2501);
        std::string expected = data + "!";
        // Both replacements keep the length, so the offsets hold in either order: 2500 - 10 = 2490
        // for the first one and 100 for the second.
        expected.replace(2490, 5, "ABCDE");
        expected.replace(100, 3, "xyz");
        EXPECT_EQ(back, expected);
        EXPECT_TRUE(stream_eof(stream));
        EXPECT_TRUE(buffered_file_stream_close(stream));
        stream_free(stream);
        EXPECT_EQ(read_file(storage, "/ext/s.txt"), expected);
    });
}

// The first read fills the cache beyond the two bytes delivered, which leaves the file's own
// position ahead of the stream's. The write must land at 2 all the same, and the next read must
// continue at 4 with "45".
TEST(BufferedFileStream, WriteAfterReadLandsAtTheLogicalPosition) {
    with_file("0123456789", [](Storage* storage) {
        Stream* stream = open_stream(storage, true);
        uint8_t two[2];
        EXPECT_EQ(stream_read(stream, two, 2), 2u);
        EXPECT_EQ(stream_write(stream, reinterpret_cast<const uint8_t*>("ab"), 2), 2u);
        EXPECT_EQ(stream_tell(stream), 4u);
        EXPECT_EQ(stream_read(stream, two, 2), 2u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(two), 2), "45");
        stream_free(stream);
        EXPECT_EQ(read_file(storage, "/ext/s.txt"), "01ab456789");
    });
}

} // namespace
