// The resources-manifest reader: forward and backward walks over files on
// the storage service (LF and CRLF, with and without a final line feed),
// the lines it passes over, the capped line, and failing seeks through an
// in-memory stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "manifest_i.h"
#include "memory_stream.h"
#include "storage_test_support.h"
#include "vorn_scenario.h"
#include <toolbox/update_lib/resources/manifest.h>

using namespace storage_test;

namespace {

// 32 digits for the 16 bytes of an entry's hash. It stands before the lists that use it because
// namespace-scope objects of one file are initialised in order of definition.
const std::string kHash = "00112233445566778899aabbccddeeff";

// "<type letter>:<name>[:<size>]" for each entry returned.
std::string describe(const ResourceManifestEntry* entry) {
    // Indexed by the entry's type, so the letters must keep the order of the enum values; '?'
    // stands for the value 0.
    const char* letters = "?VTDF";
    std::string text = std::string(1, letters[entry->type]) + ":" + vorn_string_get_cstr(entry->name);
    // Only file entries carry a size, so the other kinds end after the name.
    if(entry->type == ResourceManifestEntryTypeFile) {
        text += ":" + std::to_string(entry->size);
    }
    return text;
}

struct Walks {
    bool opened = false;
    std::vector<std::string> forward;
    std::vector<std::string> backward;
    // Starts with the value that fails the check, so a walk that never ran cannot pass for a good
    // one.
    bool previous_at_open = true;
    std::string log;
};

Walks walk_reader(ResourceManifestReader* reader) {
    Walks walks;
    // Has to come before the first call of next: nothing lies behind the reader yet, so an entry
    // returned here would be an error.
    walks.previous_at_open = resource_manifest_reader_previous(reader) != nullptr;
    // Each entry is turned into text before the reader is called again, so the lists do not depend
    // on how long the returned pointer stays valid.
    while(ResourceManifestEntry* entry = resource_manifest_reader_next(reader)) {
        walks.forward.push_back(describe(entry));
    }
    while(ResourceManifestEntry* entry = resource_manifest_reader_previous(reader)) {
        walks.backward.push_back(describe(entry));
        // Ends the loop if the reader fails to move back and keeps returning entries. The overlong
        // list then fails the comparison in the test.
        if(walks.backward.size() > 100) {
            break;
        }
    }
    return walks;
}

// Both walks over /ext/Manifest holding `content`.
Walks walk(const std::string& content) {
    Walks walks;
    std::vector<uint8_t> disk = formatted_disk();
    run_with_storage(disk, [&](Storage* storage) {
        write_file(storage, "/ext/Manifest", content);
        // Attached only after the file is written, so the captured text covers the reader's own
        // work, from its allocation to its release.
        LogCapture log;
        log.attach();
        ResourceManifestReader* reader = resource_manifest_reader_alloc(storage);
        walks.opened = resource_manifest_reader_open(reader, "/ext/Manifest");
        if(walks.opened) {
            Walks w = walk_reader(reader);
            // walk_reader leaves this flag false, and the assignment below replaces the whole of
            // `walks`, so it has to be set again first.
            w.opened = true;
            walks = w;
        }
        // The reader is released whether or not the open succeeded.
        resource_manifest_reader_free(reader);
        log.detach();
        // Stored last, since the assignment of `w` above would overwrite it with an empty log.
        walks.log = log.text();
    });
    return walks;
}

// Takes the list by value, so the caller's constant stays in its order.
std::vector<std::string> reversed(std::vector<std::string> v) {
    std::reverse(v.begin(), v.end());
    return v;
}

// Holds one line of each kind plus the edge cases of a file line: a size of 0, the largest 32-bit
// size, and a name with colons of its own, which must not be split.
const std::vector<std::string> kSevenLines = {
    "V:1",
    "T:1700000000",
    "D:apps_assets",
    "D:apps_assets/shared",
    "F:" + kHash + ":12:apps_assets/shared/a.bin",
    "F:" + kHash + ":0:apps_assets/shared/empty",
    "F:" + kHash + ":4294967295:apps_assets/shared/name:with:colons",
};
// Matches kSevenLines entry by entry, but in the format of describe(): the hash is dropped and the
// size moves behind the name.
const std::vector<std::string> kSevenEntries = {
    "V:1",
    "T:1700000000",
    "D:apps_assets",
    "D:apps_assets/shared",
    "F:apps_assets/shared/a.bin:12",
    "F:apps_assets/shared/empty:0",
    "F:apps_assets/shared/name:with:colons:4294967295",
};

std::string join(const std::vector<std::string>& lines, const std::string& end, bool final_end) {
    std::string text;
    for(size_t i = 0; i < lines.size(); i++) {
        text += lines[i];
        // The last line gets its end only on request: "a" and "b" give "a\nb\n" with `final_end`
        // and "a\nb" without it.
        if(i + 1 < lines.size() || final_end) {
            text += end;
        }
    }
    return text;
}

class ManifestLineEnds : public testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(ManifestLineEnds, WalkForwardsThenBackwards) {
    const auto [crlf, final_end] = GetParam();
    Walks w = walk(join(kSevenLines, crlf ? "\r\n" : "\n", final_end));
    ASSERT_TRUE(w.opened);
    EXPECT_FALSE(w.previous_at_open);
    EXPECT_EQ(w.forward, kSevenEntries);
    // After the forward walk has run off the end, the first step back must return the last entry
    // again, so both walks hold all seven.
    EXPECT_EQ(w.backward, reversed(kSevenEntries));
}

// Combine yields the four pairs of the two flags. The name function reads them in the same order
// as the test: line end first, final end second.
INSTANTIATE_TEST_SUITE_P(
    Files,
    ManifestLineEnds,
    testing::Combine(testing::Bool(), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<bool, bool>>& info) {
        return std::string(std::get<0>(info.param) ? "Crlf" : "Lf") +
               (std::get<1>(info.param) ? "FinalEnd" : "NoFinalEnd");
    }
);

struct PassCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> forward;
    std::vector<std::string> backward;
};

void PrintTo(const PassCase& c, std::ostream* os) {
    *os << c.name;
}

class ManifestLines : public testing::TestWithParam<PassCase> {};

TEST_P(ManifestLines, AreReadOrPassedOver) {
    const PassCase& c = GetParam();
    // A missing final line feed must change neither walk, so each case runs both ways with the
    // same expectation.
    for(bool final_end : {true, false}) {
        Walks w = walk(join(c.lines, "\n", final_end));
        EXPECT_EQ(w.forward, c.forward) << (final_end ? "with" : "without") << " a final LF";
        EXPECT_EQ(w.backward, c.backward) << (final_end ? "with" : "without") << " a final LF";
    }
}

// A malformed hash or a missing name makes the reader pass over the line and go on, but a size
// that does not start with a number ends the forward walk, so "D:b" is not reached in
// SizeNotANumber. In "12abc:def:name" the size is 12, the letters up to the next colon are
// dropped, and the name is "def:name". Carriage returns vanish even inside a line: "\tV:\r2\r"
// reads as "V:2". A lone "V" still counts as an entry, with an empty name.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ManifestLines,
    testing::Values(
        PassCase{"HashOf31Digits", {"D:a", "F:" + kHash.substr(1) + ":1:short", "D:b"}, {"D:a", "D:b"}, {"D:b", "D:a"}},
        PassCase{"HashNotHex", {"D:a", "F:" + std::string(32, 'g') + ":1:x", "D:b"}, {"D:a", "D:b"}, {"D:b", "D:a"}},
        PassCase{"SizeStopsAtALetter", {"F:" + kHash + ":12abc:def:name"}, {"F:def:name:12"}, {"F:def:name:12"}},
        PassCase{"SizeWithLeadingSpace", {"F:" + kHash + ": 7:n"}, {"F:n:7"}, {"F:n:7"}},
        PassCase{"SizeNotANumber", {"D:a", "F:" + kHash + ":big:x", "D:b"}, {"D:a"}, {"D:a"}},
        PassCase{"SizeWithoutName", {"D:a", "F:" + kHash + ":5", "D:b"}, {"D:a", "D:b"}, {"D:b", "D:a"}},
        PassCase{
            "EmptyAndUnknownLines",
            {"", "D:a", "   ", "X:what", "# comment", "\t", "D:b", ""},
            {"D:a", "D:b"},
            {"D:b", "D:a"}},
        PassCase{
            "TrimmedAndCrIgnored",
            {"  D:a b  ", "\tV:\r2\r", "D:c\r\r"},
            {"D:a b", "V:2", "D:c"},
            {"D:c", "V:2", "D:a b"}},
        PassCase{"ShortLines", {"V", "D:", "T:x"}, {"V:", "D:", "T:x"}, {"T:x", "D:", "V:"}},
        PassCase{"OnlyPassedOverLines", {"", "X", "F:1:2:3"}, {}, {}}
    ),
    [](const testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); }
);

TEST(Manifest, LongLineIsSkippedBothWaysWithALogLine) {
    // The middle line has 5002 bytes, well over the cap of 2048. Both walks must find the line
    // behind it instead of stopping or returning a piece of it.
    Walks w = walk("D:a\nD:" + std::string(5000, 'x') + "\nD:b\n");
    EXPECT_EQ(w.forward, (std::vector<std::string>{"D:a", "D:b"}));
    EXPECT_EQ(w.backward, (std::vector<std::string>{"D:b", "D:a"}));
    EXPECT_NE(w.log.find("[W][ResManifest] \x1b[0mLine longer than 2048 bytes skipped"), std::string::npos)
        << log_visible(w.log);

    // The longest line that is still read.
    std::string longest = "D:" + std::string(2046, 'y');
    // Two bytes of prefix and 2046 of name make exactly 2048, so the cap is inclusive.
    w = walk(longest + "\nD:b");
    EXPECT_EQ(w.forward, (std::vector<std::string>{longest, "D:b"}));
}

TEST(Manifest, CorruptFileWithoutLineFeedsYieldsNothing) {
    // The whole file is one line far over the cap, so the reader has to reach the end of the file
    // without returning an entry.
    Walks w = walk(std::string(64000, 'F'));
    EXPECT_TRUE(w.forward.empty());
    EXPECT_TRUE(w.backward.empty());
}

TEST(Manifest, MissingFileDoesNotOpen) {
    std::vector<uint8_t> disk = formatted_disk();
    run_with_storage(disk, [](Storage* storage) {
        ResourceManifestReader* reader = resource_manifest_reader_alloc(storage);
        EXPECT_FALSE(resource_manifest_reader_open(reader, "/ext/Manifest"));
        // A reader whose open failed must still be freed.
        resource_manifest_reader_free(reader);
    });
}

TEST(Manifest, RewindStartsOverAndPreviousAfterNextGoesBack) {
    std::vector<uint8_t> disk = formatted_disk();
    run_with_storage(disk, [](Storage* storage) {
        write_file(storage, "/ext/Manifest", join(kSevenLines, "\n", true));
        ResourceManifestReader* reader = resource_manifest_reader_alloc(storage);
        ASSERT_TRUE(resource_manifest_reader_open(reader, "/ext/Manifest"));
        ASSERT_NE(resource_manifest_reader_next(reader), nullptr);
        ASSERT_NE(resource_manifest_reader_next(reader), nullptr);
        // With two entries read, one step back gives the first entry, not the second one again.
        // That differs from the call after the end of the file further down, which returns the
        // last entry.
        ResourceManifestEntry* entry = resource_manifest_reader_previous(reader);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(describe(entry), "V:1");
        // The reader is back at the start, so nothing lies before it.
        EXPECT_EQ(resource_manifest_reader_previous(reader), nullptr);
        EXPECT_TRUE(resource_manifest_rewind(reader));
        entry = resource_manifest_reader_next(reader);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(describe(entry), "V:1");
        // Reads on until next returns null; only then does the step back give the last entry.
        while((entry = resource_manifest_reader_next(reader))) {
        }
        entry = resource_manifest_reader_previous(reader);
        ASSERT_NE(entry, nullptr);
        // The bytes of kHash, first digit pair first, which the last file line of kSevenLines
        // carries.
        const uint8_t hash[16] = {
            0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
        EXPECT_EQ(std::memcmp(entry->hash, hash, sizeof(hash)), 0);
        resource_manifest_reader_free(reader);
    });
}

TEST(Manifest, FailedBackwardSeekIsNotFound) {
    const std::string content = join(kSevenLines, "\n", true);
    vorn_scenario_run([&] {
        // Seeks below the third line fail.
        const size_t third = kSevenLines[0].size() + kSevenLines[1].size() + 2;
        // The first two lines take 3 + 1 + 12 + 1 = 17 bytes with their line feeds, so the third
        // line starts at offset 17 and the stream is given 18 as its limit.
        ResourceManifestReader* reader =
            resource_manifest_reader_alloc_on_stream(memory_stream::alloc(content, third + 1));
        std::vector<std::string> forward, backward;
        while(ResourceManifestEntry* entry = resource_manifest_reader_next(reader)) {
            forward.push_back(describe(entry));
        }
        while(ResourceManifestEntry* entry = resource_manifest_reader_previous(reader)) {
            backward.push_back(describe(entry));
            // Keeps a reader that does not move back from looping for ever.
            ASSERT_LT(backward.size(), 10u);
        }
        EXPECT_EQ(forward, kSevenEntries);
        // The walk back ends where the seeks start failing.
        ASSERT_GE(backward.size(), 4u);
        // The four file and directory entries nearest the end lie clear of the failing seeks, so
        // they must come back complete and in reverse order.
        EXPECT_EQ(
            std::vector<std::string>(backward.begin(), backward.begin() + 4),
            (std::vector<std::string>(kSevenEntries.rbegin(), kSevenEntries.rbegin() + 4))
        );
        // A failed seek has to end the walk with null before the first entry is reached.
        EXPECT_LT(backward.size(), kSevenEntries.size());
        resource_manifest_reader_free(reader);
    });
}

} // namespace
