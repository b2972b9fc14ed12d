// The tar reader over an in-memory stream: header fields, the entry walk,
// its positioning and end, and the extended headers that name and size the
// next entry.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "tar_builder.h"
#include "vorn_scenario.h"
#include <tar/tar_reader.h>

using namespace tar_test;

namespace {

// An archive held in memory that also records what the reader does to it: the position of each
// seek, in order, and the number of closes.
struct MemStream {
    explicit MemStream(std::string content) : data(std::move(content)) {}

    std::string data;
    size_t position = 0;
    std::vector<uint32_t> seeks;
    int closes = 0;
};

// All or nothing: a read that passes the end copies no bytes, moves to the end and fails. With 500
// bytes left, a request for 512 is an error, not a short count.
TarResult mem_read(void* stream, void* data, uint32_t size) {
    MemStream* mem = static_cast<MemStream*>(stream);
    if(mem->position + size > mem->data.size()) {
        mem->position = mem->data.size();
        return TarErrorRead;
    }
    std::memcpy(data, mem->data.data() + mem->position, size);
    mem->position += size;
    return TarOk;
}

// The position is recorded before the range check, so refused seeks show up in the list too.
// Seeking exactly to the end is allowed; the next non-empty read then fails.
TarResult mem_seek(void* stream, uint32_t position) {
    MemStream* mem = static_cast<MemStream*>(stream);
    mem->seeks.push_back(position);
    if(position > mem->data.size()) {
        return TarErrorSeek;
    }
    mem->position = position;
    return TarOk;
}

TarResult mem_close(void* stream) {
    static_cast<MemStream*>(stream)->closes++;
    return TarOk;
}

// One table serves all the streams, because the callbacks keep their state in the MemStream passed
// as `stream`.
const mtar_ops kMemOps = {mem_read, nullptr, mem_seek, mem_close};

// What the handler saw of one entry, copied out of the header so that it can be checked after the
// reader is closed.
struct Seen {
    std::string name;
    char type;
    uint32_t size;
    std::string data;
};

// The entries hold only those whose data was read without an error; an entry that fails halfway is
// missing from the list.
struct Walk {
    TarResult result;
    std::vector<Seen> entries;
};

// Walks `archive`, reading `read_limit` bytes of each entry's data in pieces
// of `piece` bytes.
Walk walk(MemStream& mem, size_t read_limit = SIZE_MAX, uint32_t piece = 100) {
    // The handler is a lambda without captures, as it must convert to a plain function pointer, so
    // its settings and results travel through the context pointer.
    struct Context {
        Walk walk;
        size_t read_limit;
        uint32_t piece;
    } context{Walk{TarOk, {}}, read_limit, piece};
    TarReader reader;
    tar_reader_open(&reader, &kMemOps, &mem, TarAccessRead);
    context.walk.result = tar_reader_foreach(
        &reader,
        [](TarReader* r, const TarHeader* header, void* ctx) {
            Context* c = static_cast<Context*>(ctx);
            Seen seen{header->name, header->type, header->size, ""};
            std::vector<char> buffer(c->piece);
            // The limit is tested between pieces, so a read can overshoot it: with pieces of 100,
            // a limit of 150 reads up to 200 bytes. SIZE_MAX reads to the end of the data.
            while(seen.data.size() < c->read_limit) {
                int32_t count = tar_reader_read_data(r, buffer.data(), c->piece);
                // A negative count is an error code. Returning it stops the walk, which then
                // reports TarErrorHandler rather than this code.
                if(count < 0) {
                    return static_cast<TarResult>(count);
                }
                // A count of zero must mean the end of the entry's data, so the reader's own view
                // of it is checked at the same point.
                if(count == 0) {
                    EXPECT_TRUE(tar_reader_data_exhausted(r));
                    break;
                }
                seen.data.append(buffer.data(), static_cast<size_t>(count));
            }
            c->walk.entries.push_back(seen);
            return TarOk;
        },
        &context
    );
    // Checked for failed walks as well: closing succeeds and reaches the stream exactly once. A
    // MemStream can therefore be walked only once with this helper.
    EXPECT_EQ(tar_reader_close(&reader), TarOk);
    EXPECT_EQ(mem.closes, 1);
    return context.walk;
}

// For tests that need only the outcome; those that look at the seeks build their own MemStream and
// use the overload above.
Walk walk(const std::string& archive, size_t read_limit = SIZE_MAX) {
    MemStream mem{archive};
    return walk(mem, read_limit);
}

// Parses a single header block without a stream, so the result comes from the header fields alone
// and not from the walk.
TarResult parse(const TarEntry& entry, TarHeader* header) {
    std::string block = tar_header(entry);
    return tar_header_parse(reinterpret_cast<const uint8_t*>(block.data()), header);
}

// Table cases print and name their tests by their `name`.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
// GoogleTest finds this overload through the case's namespace. Without it, a failing case would be
// printed as a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// GoogleTest builds the test's name from this, so a case name must be unique in its table and use
// only letters, digits and underscores.
template <typename Case> std::string case_name(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// The field is given as raw bytes, and `size` is compared only when the expected result is TarOk;
// the failing cases just put 0 there.
struct FieldCase {
    const char* name;
    std::string size_field;
    TarResult result;
    uint32_t size;
};

class TarNumericField : public testing::TestWithParam<FieldCase> {};

TEST_P(TarNumericField, ParsesAsTheFormatSays) {
    const FieldCase& c = GetParam();
    TarEntry entry{"f"};
    // The header block starts out zeroed, so a value shorter than 12 bytes is followed by NULs:
    // "17 x" reaches the parser as those four bytes and eight NULs.
    entry.size_field = c.size_field;
    TarHeader header;
    ASSERT_EQ(parse(entry, &header), c.result);
    if(c.result == TarOk) {
        EXPECT_EQ(header.size, c.size);
    }
}

// The values are octal: 17 is 8 + 7 = 15, and 37777777777 is 2^32 - 1, the largest that fits.
// 40000000000 is 2^32 and fails. Digits 8 and 9 are accepted with their face value, so 99 gives 9
// * 8 + 9 = 81. After a space only NUL or more spaces may follow until the first NUL; what comes
// after that NUL is ignored, as "xyz" shows.
INSTANTIATE_TEST_SUITE_P(Fields, TarNumericField, testing::Values(FieldCase{"Padded", std::string("00000000017\0", 12), TarOk, 15}, FieldCase{"Short", std::string("17\0", 3), TarOk, 15}, FieldCase{"SpaceEnded", "17         ", TarOk, 15}, FieldCase{"SpaceThenNul", std::string("17 \0xyz", 7), TarOk, 15}, FieldCase{"AllDigits", "000000000017", TarOk, 15}, FieldCase{"Empty", std::string(12, '\0'), TarOk, 0}, FieldCase{"EightAndNine", std::string("99\0", 3), TarOk, 81}, FieldCase{"Largest", std::string("37777777777\0", 12), TarOk, 0xFFFFFFFFu}, FieldCase{"LeadingSpace", " 17", TarErrorField, 0}, FieldCase{"Letter", std::string("17x\0", 4), TarErrorField, 0}, FieldCase{"LetterAfterSpace", "17 x", TarErrorField, 0}, FieldCase{"Above32Bits", std::string("40000000000\0", 12), TarErrorField, 0}, FieldCase{"Base256", std::string("\x80\0\0\0\0\0\0\0\0\0\x01\0", 12), TarErrorField, 0}, FieldCase{"Base256Negative", std::string(12, '\xff'), TarErrorField, 0}, FieldCase{"TwelveDigitsAbove32Bits", "777777777777", TarErrorField, 0}, FieldCase{"Minus", std::string("-1\0", 3), TarErrorField, 0}, FieldCase{"Plus", std::string("+1\0", 3), TarErrorField, 0}), case_name<FieldCase>);

// The same entry parses first with a correct sum, so the second result can only come from the sum
// being one too high.
TEST(TarHeader, ChecksumMustMatch) {
    TarHeader header;
    TarEntry entry{"f"};
    EXPECT_EQ(parse(entry, &header), TarOk);
    entry.checksum_delta = 1;
    EXPECT_EQ(parse(entry, &header), TarErrorChecksum);
}

// The name has four bytes above 0x7F. Summed as signed chars, each would count 256 less and the
// total would be 1024 too low, so the header would be refused.
TEST(TarHeader, ChecksumCountsBytesUnsigned) {
    TarHeader header;
    EXPECT_EQ(parse(TarEntry{"\xc3\xa9t\xc3\xa9"}, &header), TarOk);
    EXPECT_STREQ(header.name, "\xc3\xa9t\xc3\xa9");
}

// A name of 100 bytes fills its field and leaves no room for a NUL. Reading on to the next NUL
// would pull in the mode digits that follow at offset 100. With a full prefix, the joined name is
// 155 + 1 + 100 = 256 characters long.
TEST(TarHeader, NameFieldsAreReadWithinTheirBounds) {
    TarHeader header;
    const std::string name(100, 'n');
    TarEntry entry{name};
    entry.linkname = std::string(100, 'l');
    ASSERT_EQ(parse(entry, &header), TarOk);
    EXPECT_EQ(header.name, name);
    EXPECT_EQ(header.linkname, std::string(100, 'l'));

    entry.prefix = std::string(155, 'p');
    ASSERT_EQ(parse(entry, &header), TarOk);
    EXPECT_EQ(header.name, std::string(155, 'p') + "/" + name);
}

// The same prefix bytes are parsed twice and only the magic differs, so the magic alone decides
// whether they become part of the name.
TEST(TarHeader, PrefixJoinsOnlyInPosixHeaders) {
    TarHeader header;
    TarEntry entry{"name.txt"};
    entry.prefix = "some/folder";
    ASSERT_EQ(parse(entry, &header), TarOk);
    EXPECT_STREQ(header.name, "some/folder/name.txt");
    // GNU headers keep other fields at that offset.
    entry.magic = std::string("ustar  \0", 8);
    ASSERT_EQ(parse(entry, &header), TarOk);
    EXPECT_STREQ(header.name, "name.txt");
}

// Covers a folder, a short file, an empty file with the old NUL type and a file of 70000 bytes,
// which is more than 16 bits can count and ends inside a block.
TEST(TarWalk, ListsEntriesAndTheirData) {
    std::string big(70000, 'b');
    for(size_t i = 0; i < big.size(); i++) {
        // The 26-letter cycle does not line up with 512-byte blocks (512 % 26 is 18), so a lost or
        // repeated block changes the data that follows.
        big[i] = static_cast<char>('a' + i % 26);
    }
    Walk w = walk(tar_archive({{"dir/", '5'}, {"dir/a.txt", '0', "hello"}, {"empty", '\0'}, {"dir/big", '0', big}}));
    EXPECT_EQ(w.result, TarOk);
    ASSERT_EQ(w.entries.size(), 4u);
    EXPECT_EQ(w.entries[0].name, "dir/");
    EXPECT_EQ(w.entries[0].type, '5');
    EXPECT_EQ(w.entries[1].data, "hello");
    EXPECT_EQ(w.entries[2].type, '\0');
    EXPECT_EQ(w.entries[2].data, "");
    EXPECT_EQ(w.entries[3].data, big);
}

// Only 100 of a's 1000 bytes are read. Its data starts at 512 and takes 1024 bytes with padding,
// so b's header is at 1536 and its data at 2048. One block later c's header is at 2560 and its
// data at 3072, which gives the expected seeks.
TEST(TarWalk, UnreadDataIsSkippedWithForwardSeeksOnly) {
    MemStream mem{tar_archive({{"a", '0', std::string(1000, 'a')}, {"b", '0', std::string(10, 'b')}, {"c", '0', "c"}})};
    Walk w = walk(mem, 100);
    EXPECT_EQ(w.result, TarOk);
    ASSERT_EQ(w.entries.size(), 3u);
    EXPECT_EQ(w.entries[1].data, std::string(10, 'b'));
    // The rewind, then past a's unread data; b and c were read to their end
    // and need only their padding skipped.
    EXPECT_EQ(mem.seeks, (std::vector<uint32_t>{0, 512 + 1024, 2048 + 512, 3072 + 512}));
}

// The entry is still handed over; the walk fails only when it looks for the next header and finds
// no more data.
TEST(TarWalk, EndMarkerIsRequired) {
    Walk w = walk(tar_archive({{"a", '0', "x"}}, false));
    EXPECT_EQ(w.result, TarErrorRead);
    EXPECT_EQ(w.entries.size(), 1u);
}

// The header promises 2000 bytes but the stream ends after 1500. The error reaches the handler
// through the data read, and the handler passes it on, hence TarErrorHandler and no recorded
// entry.
TEST(TarWalk, TruncatedDataFailsTheRead) {
    std::string archive = tar_archive({{"a", '0', std::string(2000, 'a')}}, false);
    archive.resize(512 + 1500);
    Walk w = walk(archive);
    EXPECT_EQ(w.result, TarErrorHandler);
    EXPECT_TRUE(w.entries.empty());
}

// The entry before the bad header has already been handed over, and the intact one after it is not
// reached: the reader does not search for the next good header.
TEST(TarWalk, BadChecksumInTheMiddleStopsTheWalk) {
    TarEntry bad{"b", '0', "b"};
    bad.checksum_delta = -1;
    Walk w = walk(tar_archive({{"a", '0', "a"}, bad, {"c", '0', "c"}}));
    EXPECT_EQ(w.result, TarErrorChecksum);
    EXPECT_EQ(w.entries.size(), 1u);
}

// The size, 4294967295, is valid as a field, but the data starts at 512, so its end lies beyond a
// 32-bit position. The walk must refuse this before it calls the handler.
TEST(TarWalk, EntryPassingThe32BitRangeFails) {
    TarEntry huge{"huge"};
    huge.size_field = std::string("37777777777\0", 12);
    Walk w = walk(tar_archive({huge}));
    EXPECT_EQ(w.result, TarErrorRange);
    EXPECT_TRUE(w.entries.empty());
}

// The handler's own code, TarErrorWrite, is not what the caller gets, and the second entry is not
// offered.
TEST(TarWalk, HandlerFailureEndsTheWalk) {
    MemStream mem{tar_archive({{"a"}, {"b"}})};
    TarReader reader;
    tar_reader_open(&reader, &kMemOps, &mem, TarAccessRead);
    int calls = 0;
    EXPECT_EQ(
        tar_reader_foreach(
            &reader,
            [](TarReader*, const TarHeader*, void* ctx) {
                ++*static_cast<int*>(ctx);
                return TarErrorWrite;
            },
            &calls
        ),
        TarErrorHandler
    );
    EXPECT_EQ(calls, 1);
}

// A reader opened for writing counts as open, yet both the walk and the data read refuse it with
// TarErrorNotOpen.
TEST(TarReader, AccessModes) {
    MemStream mem{tar_archive({{"a", '0', "a"}})};
    TarReader reader;
    tar_reader_open(&reader, &kMemOps, &mem, TarAccessWrite);
    EXPECT_TRUE(tar_reader_is_open(&reader));
    EXPECT_EQ(tar_reader_get_access(&reader), TarAccessWrite);
    EXPECT_EQ(
        tar_reader_foreach(
            &reader, [](TarReader*, const TarHeader*, void*) { return TarOk; }, nullptr
        ),
        TarErrorNotOpen
    );
    char byte;
    EXPECT_EQ(tar_reader_read_data(&reader, &byte, 1), TarErrorNotOpen);
    EXPECT_EQ(tar_reader_close(&reader), TarOk);
    EXPECT_FALSE(tar_reader_is_open(&reader));
    EXPECT_EQ(tar_reader_get_access(&reader), TarAccessClosed);
    // Closing again succeeds without reaching the stream, so the count of closes stays at one.
    EXPECT_EQ(tar_reader_close(&reader), TarOk);
    EXPECT_EQ(mem.closes, 1);
}

// A walk's result and the (name, type, size, data) of every entry handed over.
struct ExtendedCase {
    const char* name;
    std::vector<TarEntry> entries;
    TarResult result;
    // The tuple has no size: the test expects the header's size to equal the length of the data
    // listed here.
    std::vector<std::tuple<std::string, char, std::string>> seen;
};

// Type 'x' applies to the next entry, 'g' to the whole archive. The entry's own name must not turn
// up among the entries seen.
TarEntry pax(const std::string& records, char type = 'x') {
    return TarEntry{"PaxHeaders/f", type, records};
}

// The name's closing NUL is part of the data, so the size field counts it: 251 characters make 252
// bytes.
TarEntry gnu_long(const std::string& name, char type = 'L') {
    return TarEntry{"././@LongLink", type, name + std::string(1, '\0')};
}

// A regular entry whose size field says 0 although `data` follows.
TarEntry unsized(const std::string& name, const std::string& data) {
    // The data is still written to the archive. Without a size record in front, the walk would
    // take the data block for the next header.
    TarEntry entry{name, '0', data};
    entry.size_field = std::string("00000000000\0", 12);
    return entry;
}

// 120 + 1 + 130 = 251 characters, far more than the 100 bytes of the name field.
const std::string kLong = std::string(120, 'd') + "/" + std::string(130, 'f');
// Multi-byte characters make the length in bytes differ from the length in characters; at 119
// bytes it too needs a long-name header.
const std::string kCyrillic = "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82/caf\xc3\xa9_" + std::string(100, 'x');

class TarExtendedHeaders : public testing::TestWithParam<ExtendedCase> {};

TEST_P(TarExtendedHeaders, NameAndSizeTheNextEntryOrFail) {
    const ExtendedCase& c = GetParam();
    Walk w = walk(tar_archive(c.entries));
    EXPECT_EQ(w.result, c.result);
    // This must be an ASSERT, as the loop below indexes both lists by the same number.
    ASSERT_EQ(w.entries.size(), c.seen.size());
    for(size_t i = 0; i < c.seen.size(); i++) {
        EXPECT_EQ(w.entries[i].name, std::get<0>(c.seen[i]));
        EXPECT_EQ(w.entries[i].type, std::get<1>(c.seen[i]));
        EXPECT_EQ(w.entries[i].data, std::get<2>(c.seen[i]));
        EXPECT_EQ(w.entries[i].size, std::get<2>(c.seen[i]).size());
    }
}

// A pax length counts the whole record, including its own digits, the space and the newline.
// "path=x" needs 9, so 12 runs past the data; "9 path=xx\n" is really 10 long, so its last counted
// byte is not the newline. The 21 zeros fail by their number of digits, although their value is 0.
// A name or size still waiting for its entry when the archive ends gives TarErrorEnd.
INSTANTIATE_TEST_SUITE_P(Entries, TarExtendedHeaders, testing::Values(ExtendedCase{"RegularFile", {{"f", '0', "path=x"}}, TarOk, {{"f", '0', "path=x"}}}, ExtendedCase{"GnuLongName", {gnu_long(kLong), {"short", '0', "data"}, {"next", '0', "n"}}, TarOk, {{kLong, '0', "data"}, {"next", '0', "n"}}}, ExtendedCase{"GnuLongNameCyrillic", {gnu_long(kCyrillic), {"s", '0', "d"}}, TarOk, {{kCyrillic, '0', "d"}}}, ExtendedCase{"GnuLongNameLongest", {gnu_long(std::string(TAR_NAME_MAX, 'n')), {"s", '5'}}, TarOk, {{std::string(TAR_NAME_MAX, 'n'), '5', ""}}}, ExtendedCase{"GnuLongNameTooLong", {gnu_long(std::string(TAR_NAME_MAX + 1, 'n')), {"s"}}, TarErrorName, {}}, ExtendedCase{"GnuLongNameNulInside", {{"././@LongLink", 'L', std::string("ab\0cd\0", 6)}, {"s"}}, TarErrorName, {}}, ExtendedCase{"GnuLongNameEmpty", {{"././@LongLink", 'L', std::string(1, '\0')}, {"s"}}, TarErrorName, {}}, ExtendedCase{"GnuLongNameThenEnd", {{"a", '0', "a"}, gnu_long(kLong)}, TarErrorEnd, {{"a", '0', "a"}}}, ExtendedCase{"GnuLongLinkIsSkipped", {gnu_long(kLong, 'K'), {"l", '2'}}, TarOk, {{"l", '2', ""}}}, ExtendedCase{"PaxPath", {pax(pax_record("mtime", "1.5") + pax_record("path", kLong)), {"short", '0', "d"}, {"b", '0', "b"}}, TarOk, {{kLong, '0', "d"}, {"b", '0', "b"}}}, ExtendedCase{"PaxPathOverGnuLongName", {gnu_long("gnu"), pax(pax_record("path", "pax")), {"s", '0', "d"}}, TarOk, {{"pax", '0', "d"}}}, ExtendedCase{"PaxEmptyPathKeepsTheHeader", {pax(pax_record("path", "")), {"s", '0', "d"}}, TarOk, {{"s", '0', "d"}}}, ExtendedCase{"PaxPathTooLong", {pax(pax_record("path", std::string(TAR_NAME_MAX + 1, 'p'))), {"s"}}, TarErrorName, {}}, ExtendedCase{"PaxPathNul", {pax(pax_record("path", std::string("a\0b", 3))), {"s"}}, TarErrorName, {}}, ExtendedCase{"PaxSize", {pax(pax_record("size", "5")), unsized("s", "12345"), {"b", '0', "b"}}, TarOk, {{"s", '0', "12345"}, {"b", '0', "b"}}}, ExtendedCase{"PaxSizeNotDecimal", {pax(pax_record("size", "12a")), {"s"}}, TarErrorField, {}}, ExtendedCase{"PaxSizeAbove32Bits", {pax(pax_record("size", "4294967296")), {"s"}}, TarErrorRange, {}}, ExtendedCase{"PaxSizeTooManyDigits", {pax(pax_record("size", std::string(21, '0'))), {"s"}}, TarErrorRange, {}}, ExtendedCase{"PaxLinkpathIsSkipped", {pax(pax_record("linkpath", kLong)), {"l", '2'}}, TarOk, {{"l", '2', ""}}}, ExtendedCase{"PaxTimesOnly", {pax(pax_record("atime", "1.25") + pax_record("ctime", "2") + pax_record("pathx", "")), {"s"}}, TarOk, {{"s", '0', ""}}}, ExtendedCase{"PaxGlobalCommentIsSkipped", {pax(pax_record("comment", std::string(600, 'c')), 'g'), {"s"}}, TarOk, {{"s", '0', ""}}}, ExtendedCase{"PaxGlobalPath", {pax(pax_record("path", "p"), 'g'), {"s"}}, TarErrorPax, {}}, ExtendedCase{"PaxGlobalSize", {pax(pax_record("size", "1"), 'g'), {"s"}}, TarErrorPax, {}}, ExtendedCase{"PaxSparse", {{"a"}, pax(pax_record("GNU.sparse.name", "f")), {"s"}}, TarErrorSparse, {{"a", '0', ""}}}, ExtendedCase{"PaxSparseMajor", {pax(pax_record("GNU.sparse.major", "1")), {"s"}}, TarErrorSparse, {}}, ExtendedCase{"GnuSparse", {{"a"}, {"s", 'S', "data"}, {"b"}}, TarErrorSparse, {{"a", '0', ""}}}, ExtendedCase{"PaxThenEnd", {pax(pax_record("path", "p"))}, TarErrorEnd, {}}, ExtendedCase{"PaxNoLength", {pax(" path=x\n"), {"s"}}, TarErrorPax, {}}, ExtendedCase{"PaxLengthTooLong", {pax("12 path=x\n"), {"s"}}, TarErrorPax, {}}, ExtendedCase{"PaxLengthTooShort", {pax("9 path=xx\n"), {"s"}}, TarErrorPax, {}}, ExtendedCase{"PaxNoNewline", {pax("10 path=xy"), {"s"}}, TarErrorPax, {}}, ExtendedCase{"PaxNoEquals", {pax("10 pathxy\n"), {"s"}}, TarErrorPax, {}}, ExtendedCase{"PaxEmptyKey", {pax("5 =x\n"), {"s"}}, TarErrorPax, {}}), case_name<ExtendedCase>);

// How an archive ends: two zero blocks, or one and then the end of the data;
// a block that is not all zeros is a header whatever its byte 148 holds.
struct EndCase {
    const char* name;
    std::string archive;
    TarResult result;
    size_t entries;
};

// Byte 148 is the first of the checksum field. A NUL there tempts a reader that tests only this
// byte into taking the block for the end of the archive.
std::string with_byte_148_nul(std::string block) {
    block[148] = '\0';
    return block;
}

const std::string kZero(512, '\0');
// One header block and one data block without an end marker, so whatever is added to it starts at
// 1024.
const std::string kOne = tar_archive({{"a", '0', "a"}}, false);
const std::string kRandom = with_byte_148_nul(std::string(512, '\x5a'));
// A gzip member's first bytes, then zeros.
const std::string kGzipLike =
    with_byte_148_nul(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xed\xc1", 12) + std::string(500, '\x01'));

class TarEnd : public testing::TestWithParam<EndCase> {};

TEST_P(TarEnd, OnlyAtAllZeroBlocks) {
    const EndCase& c = GetParam();
    Walk w = walk(c.archive);
    EXPECT_EQ(w.result, c.result);
    EXPECT_EQ(w.entries.size(), c.entries);
}

// The sixth case differs from the third by one missing zero block: one zero block before the end
// of the data is enough, none is a read error. A header after a single zero block is an error as
// well, not a reason to carry on.
INSTANTIATE_TEST_SUITE_P(Archives, TarEnd, testing::Values(EndCase{"TwoZeroBlocks", kOne + kZero + kZero, TarOk, 1}, EndCase{"TwoZeroBlocksThenPadding", kOne + kZero + kZero + kZero + kZero, TarOk, 1}, EndCase{"OneZeroBlockThenEndOfData", kOne + kZero, TarOk, 1}, EndCase{"OnlyTwoZeroBlocks", kZero + kZero, TarOk, 0}, EndCase{"ZeroBlockMidArchive", kOne + kZero + tar_archive({{"b", '0', "b"}}), TarErrorEnd, 1}, EndCase{"NoEndMarker", kOne, TarErrorRead, 1}, EndCase{"Empty", "", TarErrorRead, 0}, EndCase{"RandomBlockWithNulAt148", kRandom + kZero + kZero, TarErrorChecksum, 0}, EndCase{"GzipBytesWithNulAt148", kGzipLike + kZero + kZero, TarErrorChecksum, 0}, EndCase{"NulAt148MidArchive", kOne + kRandom + kZero + kZero, TarErrorChecksum, 1}), case_name<EndCase>);

// The walk logs why it ended anywhere but at two zero blocks.
struct EndLogCase {
    const char* name;
    std::string archive;
    // The complete expected output under the reader's tag; an empty list means the walk must stay
    // silent.
    std::vector<std::string> lines;
};

class TarEndLog : public testing::TestWithParam<EndLogCase> {};

TEST_P(TarEndLog, NamesTheCauseAndPosition) {
    const EndLogCase& c = GetParam();
    LogCapture capture;
    // The capture is attached only around the walk and read after the run; the tag filter then
    // drops lines from other sources.
    vorn_scenario_run([&] {
        capture.attach();
        walk(c.archive);
        capture.detach();
    });
    EXPECT_EQ(log_tag_lines(capture.text(), "TarRead"), c.lines) << log_visible(capture.text());
}

// Positions are those after the last block read, not its start. The two blocks of the first entry
// end at 1024, so a lone zero block is reported at 1536 and a header after it at 2048. A bad first
// header is reported at 512.
INSTANTIATE_TEST_SUITE_P(Archives, TarEndLog, testing::Values(EndLogCase{"TwoZeroBlocks", kOne + kZero + kZero, {}}, EndLogCase{"OneZeroBlockThenEndOfData", kOne + kZero, {"W One end block at 1536, then the end of the data"}}, EndLogCase{"ZeroBlockMidArchive", kOne + kZero + tar_archive({{"b", '0', "b"}}), {"E Archive unreadable at 2048: entries after a zero block, or extended headers with no entry"}}, EndLogCase{"BadChecksum", kRandom, {"E Archive unreadable at 512: bad header checksum"}}, EndLogCase{"Sparse", tar_archive({{"s", 'S', "x"}}), {"E Archive unreadable at 512: sparse file: not extracted"}}), case_name<EndLogCase>);

} // namespace
