// DFU file checks and element walk on the storage service: every variant
// gives its outcome and the exact (page, length) sequence of page-hook
// calls. Files come from the generator (every field under control) and from
// the real packing tools.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dfu_test_support.h"
#include "storage_test_support.h"
#include <toolbox/update_lib/dfu_file.h>

using namespace dfu_test;

namespace {

// Feeds DFU files to the library and compares what comes back with a table of expectations. Each
// file goes through run(), whose Trace holds the outcome, the target count, the page-hook calls
// with their data, the progress reports and the log. A file that fails the CRC or header check is
// expected to cause no hook call, unless walk_always asks for the element walk anyway. Generated
// files vary one property at a time, files from the packing tools confirm the same rules, and the
// later tests cut reads short or look at progress and log text.
std::vector<uint8_t> one_element(uint32_t address, size_t size, const Fields& fields = {}) {
    return build({Target{{Element{address, pattern(size, 1)}}}}, fields);
}

// Works on its own copy of the file. The bytes go from the end, so the first 16 dropped are the
// suffix; drop must not exceed the file's size, or the subtraction wraps.
std::vector<uint8_t> truncated(std::vector<uint8_t> file, size_t drop) {
    file.resize(file.size() - drop);
    return file;
}

// One row of the table. make is a function, so the file is built when its test runs and not when
// the suite is registered. The name becomes part of the test's name, so it has to be unique and
// made of letters and digits.
struct Variant {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    Outcome outcome;
    // Zero wherever the expected outcome is not Ok.
    uint8_t targets;
    std::vector<HookCall> calls;
};

// gtest finds this overload by argument type; without it, a failure would print the struct as raw
// bytes.
void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

class DfuVariant : public testing::TestWithParam<Variant> {};

TEST_P(DfuVariant, GivesItsOutcomeAndHookCalls) {
    const Variant& v = GetParam();
    const Trace trace = run(v.make());
    // Comparing names instead of enum values makes a failure readable, and the log tells which
    // check refused the file.
    EXPECT_EQ(outcome_name(trace.outcome), std::string(outcome_name(v.outcome))) << trace.log;
    EXPECT_EQ(trace.targets, v.targets);
    EXPECT_EQ(trace.calls, v.calls) << "got " << calls_text(trace.calls);
}

// Start of the last page, 0x083FE000, which is page 511 of the 8192-byte pages.
const uint32_t kEndPage = kFlashEnd - kPage;

INSTANTIATE_TEST_SUITE_P(
    Generated,
    DfuVariant,
    testing::Values(
        Variant{"OnePage", [] { return one_element(kFlashBase, kPage); }, Outcome::Ok, 1, {{0, 8192}}},
        Variant{
            "ShorterLastBlock",
            [] { return one_element(kFlashBase, 2 * kPage + 100); },
            Outcome::Ok,
            1,
            {{0, 8192}, {1, 8192}, {2, 100}}},
        Variant{
            "TwoElements",
            [] {
                // The page is the distance from the flash base divided by 8192: 0x4000 / 0x2000 =
                // 2 and 0x10000 / 0x2000 = 8. The second element's 10 bytes make one short block.
                return build({Target{{Element{0x08004000, pattern(kPage, 1)}, Element{0x08010000, pattern(10, 2)}}}});
            },
            Outcome::Ok,
            1,
            {{2, 8192}, {8, 10}}},
        Variant{
            "TargetWithoutElementsIsPassedOver",
            [] {
                // The empty target still counts, so two targets are reported although only one has
                // data to write.
                return build({Target{}, Target{{Element{0x08002000, pattern(5000, 1)}}, 1}});
            },
            Outcome::Ok,
            2,
            {{1, 5000}}},
        Variant{
            "ZeroSizeElementRunsNoBlock",
            [] {
                // The walk has to go on after an empty element: the single byte behind it still
                // reaches page 1.
                return build({Target{{Element{kFlashBase, {}}, Element{0x08002000, pattern(1, 1)}}}});
            },
            Outcome::Ok,
            1,
            {{1, 1}}},
        Variant{
            "ElementOutsideTheFlashFails",
            [] {
                // The first element is good, yet no call is expected for it: the headers of the
                // whole file are checked before anything is written.
                return build({Target{{Element{kFlashBase, pattern(100, 2)}, Element{0x09000000, pattern(100, 1)}}}});
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{"ElementBelowTheFlashFails", [] { return one_element(0x07FFE000, 100); }, Outcome::HeadersFail, 0, {}},
        // Half below the flash: its second page is the flash's first.
        Variant{
            "ElementHalfBelowTheFlashFails",
            [] { return one_element(0x07FFE000, 2 * kPage); },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "ElementLongerThanTheFileFails",
            [] {
                // The third field is the announced size, here 0x10000000 bytes, while only 100 are
                // present.
                return build({Target{{Element{kFlashBase, pattern(100, 1), 0x10000000u}}}});
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{"ElementAtTheFreeEndFails", [] { return one_element(kFlashEnd, 100); }, Outcome::HeadersFail, 0, {}},
        Variant{"EmptyElementAtTheFreeEnd", [] { return one_element(kFlashEnd, 0); }, Outcome::Ok, 1, {}},
        // With the element's last byte in the bounds test, and 16-bit page
        // indices (page 511 of a 4 MiB flash).
        Variant{"EndsExactlyAtTheFreeEnd", [] { return one_element(kEndPage, kPage); }, Outcome::Ok, 1, {{511, 8192}}},
        Variant{
            "PagesAbove255",
            [] { return one_element(0x08200000, 2 * kPage); },
            Outcome::Ok,
            1,
            {{256, 8192}, {257, 8192}}},
        Variant{
            "StartsInsideTheFlashButDoesNotFit",
            [] { return one_element(kEndPage, kPage + 1); },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "SizeWouldWrapPastFourGiB",
            [] {
                // In 32 bits, 0x08200000 + 0xFFF00000 wraps to 0x08100000, an address inside the
                // flash. An end computed that way would pass a plain upper-bound test, so this
                // case needs the size checked without the wrap.
                return build({Target{{Element{0x08200000, pattern(100, 1), 0xFFF00000u}}}});
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{"Unaligned", [] { return one_element(kFlashBase + 4, 100); }, Outcome::HeadersFail, 0, {}},
        Variant{
            "UnalignedAfterAGoodElement",
            [] {
                // 0x08002004 lies 4 bytes into page 1. The good element before it must not be
                // written either, so the call list stays empty.
                return build({Target{{Element{kFlashBase, pattern(100, 1)}, Element{0x08002004, pattern(100, 2)}}}});
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "MoreTargetsAnnouncedThanPresent",
            [] {
                Fields f;
                // After the one real target only the 16-byte suffix is left, too little for a
                // second target prefix of 274 bytes.
                f.targets = 3;
                return one_element(kFlashBase, 100, f);
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "Targets255WithOnePresent",
            [] {
                Fields f;
                // 255 is the largest count that a uint8_t can hold.
                f.targets = 255;
                return one_element(kFlashBase, 100, f);
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "FewerTargetsAnnouncedThanPresent",
            [] {
                Fields f;
                // With one target announced, the second target's bytes are left over between the
                // last announced element and the suffix.
                f.targets = 1;
                return build(
                    {Target{{Element{kFlashBase, pattern(100, 1)}}}, Target{{Element{0x08002000, pattern(100, 2)}}, 1}},
                    f
                );
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "OverlappingElements",
            [] {
                // One page and one byte from the flash base reach 0x08002000, the first byte of
                // the second element, so the two share exactly one byte.
                return build({Target{
                    {Element{kFlashBase, pattern(kPage + 1, 1)}, Element{0x08002000, pattern(100, 2)}}}});
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "SamePageInTwoTargets",
            [] {
                // Both elements start at page 2. Overlap therefore has to be looked for across
                // targets, not just within one.
                return build(
                    {Target{{Element{0x08004000, pattern(100, 1)}}}, Target{{Element{0x08004000, pattern(100, 2)}}, 1}}
                );
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "AdjacentElementsDoNotOverlap",
            [] {
                // The second element ends at 0x08002000, where the first begins: touching ranges
                // are allowed. The calls come in file order, page 1 before page 0, not in address
                // order.
                return build({Target{{Element{0x08002000, pattern(kPage, 2)}, Element{kFlashBase, pattern(kPage, 1)}}}}
                );
            },
            Outcome::Ok,
            1,
            {{1, 8192}, {0, 8192}}},
        // The element's data would end inside the suffix.
        Variant{
            "ElementRunsIntoTheSuffix",
            [] {
                // 108 bytes announced for 100 present end 8 bytes into the 16-byte suffix. That is
                // still inside the file, so comparing with the file size alone would accept it.
                return build({Target{{Element{kFlashBase, pattern(100, 1), 108u}}}});
            },
            Outcome::HeadersFail,
            0,
            {}},
        // Two headers announced, one present: the second header would be
        // read from the suffix.
        Variant{
            "ElementListRunsIntoTheSuffix",
            [] {
                std::vector<uint8_t> file = one_element(kFlashBase, 100);
                // The target prefix follows the 11-byte file prefix and holds its element count in
                // its last 4 bytes, at offset 270, lowest byte first. Writing 2 there announces
                // one header more than the file has.
                file[11 + 270] = 2;
                // The edited file has to be resealed, or the changed byte would already fail the
                // CRC check and the header check would not be reached.
                return resealed(file);
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "ElementCountBeyondTheFile",
            [] {
                std::vector<uint8_t> file = one_element(kFlashBase, 100);
                for(int i = 0; i < 4; i++) {
                    // All four bytes of the count are set, which announces 0xFFFFFFFF elements. A
                    // count this large times the 8-byte header size does not fit 32 bits.
                    file[11 + 270 + i] = 0xFF;
                }
                return resealed(file);
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "BytesAfterTheLastTarget",
            [] {
                std::vector<uint8_t> file = one_element(kFlashBase, 100);
                // The 8 zero bytes go between the last element's data and the suffix, which must
                // stay the last 16 bytes of the file.
                file.insert(file.end() - 16, 8, 0);
                return resealed(file);
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "SignatureBytesOfTheSuffixMayHoldAnything",
            [] {
                Fields f;
                f.ufd = "xyz";
                return one_element(kFlashBase, 100, f);
            },
            Outcome::Ok,
            1,
            {{0, 100}}},
        Variant{
            "BadCrc",
            [] {
                Fields f;
                // The contents are otherwise those of a good file, so only the CRC check can
                // refuse it.
                f.crc_xor = 1;
                return one_element(kFlashBase, 100, f);
            },
            Outcome::CrcFails,
            0,
            {}},
        Variant{
            "TruncatedFile",
            [] { return truncated(one_element(kFlashBase, 3 * kPage), 10000); },
            Outcome::CrcFails,
            0,
            {}},
        Variant{
            "BadSignature",
            [] {
                Fields f;
                f.signature = "DfuSf";
                return one_element(kFlashBase, 100, f);
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "Version2",
            [] {
                Fields f;
                f.version = 2;
                return one_element(kFlashBase, 100, f);
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "ImageSizeOneMore",
            [] {
                Fields f;
                // The file has 11 + 274 + 8 + 100 + 16 = 409 bytes. Two image sizes are accepted:
                // 393, without the suffix, and 409, with it. 394 is neither.
                f.image_size_delta = 1;
                return one_element(kFlashBase, 100, f);
            },
            Outcome::HeadersFail,
            0,
            {}},
        // As common packing tools write it.
        Variant{
            "ImageSizeCountsTheSuffix",
            [] {
                Fields f;
                // 393 + 16 = 409, the size of the whole file.
                f.image_size_delta = 16;
                return one_element(kFlashBase, 100, f);
            },
            Outcome::Ok,
            1,
            {{0, 100}}},
        Variant{
            "ImageSizeOneMoreThanTheFile",
            [] {
                Fields f;
                // 393 + 17 = 410, one byte past the end of the file.
                f.image_size_delta = 17;
                return one_element(kFlashBase, 100, f);
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "ImageSizeOneLess",
            [] {
                Fields f;
                // 393 - 1 = 392, one byte short of the last element's end.
                f.image_size_delta = -1;
                return one_element(kFlashBase, 100, f);
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "OtherVendor",
            [] {
                Fields f;
                // Vendor, product and device are changed one at a time, here and in the next two
                // cases, so that a comparison left out for one of them shows up by itself.
                f.vendor = 0x0484;
                return one_element(kFlashBase, 100, f);
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "OtherProduct",
            [] {
                Fields f;
                f.product = 0xDF12;
                return one_element(kFlashBase, 100, f);
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "OtherDevice",
            [] {
                Fields f;
                f.device = 0x0000;
                return one_element(kFlashBase, 100, f);
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "DfuVersion0x0110",
            [] {
                Fields f;
                f.bcd_dfu = 0x0110;
                return one_element(kFlashBase, 100, f);
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "SuffixLength15",
            [] {
                Fields f;
                f.length = 15;
                return one_element(kFlashBase, 100, f);
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "ZeroTargets",
            [] {
                Fields f;
                // A count of zero could not be told from a refusal, because the header check also
                // returns 0 when it fails.
                f.targets = 0;
                return one_element(kFlashBase, 100, f);
            },
            Outcome::HeadersFail,
            0,
            {}},
        Variant{
            "ShorterThanAPrefix",
            [] {
                // Three bytes are fewer than the suffix itself, so the file already stops at the
                // CRC check.
                return std::vector<uint8_t>{'D', 'f', 'u'};
            },
            Outcome::CrcFails,
            0,
            {}}
    ),
    [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); }
);

// ---- Files made by the real tools -----------------------------------------

struct ToolVariant {
    const char* name;
    std::vector<std::pair<std::string, size_t>> images; // address[@alternate], size
    Outcome outcome;
    uint8_t targets;
    std::vector<HookCall> calls;
};

void PrintTo(const ToolVariant& v, std::ostream* os) {
    *os << v.name;
}

class DfuToolVariant : public testing::TestWithParam<ToolVariant> {};

TEST_P(DfuToolVariant, GivesItsOutcomeAndHookCalls) {
    // Skipping instead of failing keeps the suite usable on a machine without the packing tools;
    // the generated cases still run there.
    if(!have_tools()) {
        GTEST_SKIP() << "dfuse-pack and dfu-suffix not installed (make deps)";
    }
    const ToolVariant& v = GetParam();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> images;
    std::vector<uint8_t> all_data;
    for(size_t i = 0; i < v.images.size(); i++) {
        // The second argument differs from image to image, 1 for the first and 2 for the second,
        // so that the byte comparison below can tell the images apart.
        images.push_back({v.images[i].first, pattern(v.images[i].second, static_cast<uint8_t>(i + 1))});
        all_data.insert(all_data.end(), images.back().second.begin(), images.back().second.end());
    }
    std::string error;
    const std::vector<uint8_t> file = pack_with_tools(images, &error);
    // An empty result means that packing failed. The test stops here, since running an empty file
    // would only report a misleading outcome.
    ASSERT_FALSE(file.empty()) << error;

    const Trace trace = run(file);
    EXPECT_EQ(outcome_name(trace.outcome), std::string(outcome_name(v.outcome))) << trace.log;
    EXPECT_EQ(trace.targets, v.targets);
    EXPECT_EQ(trace.calls, v.calls) << "got " << calls_text(trace.calls);
    // Refused files have no blocks to compare, so the data is checked only for files that were
    // written.
    if(v.outcome == Outcome::Ok && !trace.calls.empty()) {
        std::vector<uint8_t> written;
        for(const std::vector<uint8_t>& block : trace.blocks) {
            written.insert(written.end(), block.begin(), block.end());
        }
        // EXPECT_TRUE on the comparison keeps thousands of bytes out of the failure message, which
        // EXPECT_EQ would print.
        EXPECT_TRUE(written == all_data) << "the blocks do not carry the images' bytes in order";
    }
}

// 10000 bytes split into 8192 + 1808, and 20000 into 8192 + 8192 + 3616. 0x083FC000 is page 510,
// so 16384 bytes end exactly at the flash's end, while 8193 bytes from 0x083FE000 pass it by one.
// 9000 bytes from the base run 808 bytes into page 1, where the other image starts.
INSTANTIATE_TEST_SUITE_P(
    Tools,
    DfuToolVariant,
    testing::Values(
        ToolVariant{"OneImage", {{"0x08000000", 10000}}, Outcome::Ok, 1, {{0, 8192}, {1, 1808}}},
        ToolVariant{
            "TwoImages",
            {{"0x08000000", 10000}, {"0x08004000", 20000}},
            Outcome::Ok,
            1,
            {{0, 8192}, {1, 1808}, {2, 8192}, {3, 8192}, {4, 3616}}},
        ToolVariant{
            "TwoAlternates", {{"0x08000000", 100}, {"0x08010000@1", 100}}, Outcome::Ok, 2, {{0, 100}, {8, 100}}},
        ToolVariant{"TopOfTheFlash", {{"0x083FC000", 16384}}, Outcome::Ok, 1, {{510, 8192}, {511, 8192}}},
        ToolVariant{"BeyondTheFlash", {{"0x08400000", 100}}, Outcome::HeadersFail, 0, {}},
        ToolVariant{"DoesNotFit", {{"0x083FE000", 8193}}, Outcome::HeadersFail, 0, {}},
        ToolVariant{"Unaligned", {{"0x08000100", 100}}, Outcome::HeadersFail, 0, {}},
        ToolVariant{"Overlapping", {{"0x08000000", 9000}, {"0x08002000", 100}}, Outcome::HeadersFail, 0, {}}
    ),
    [](const testing::TestParamInfo<ToolVariant>& info) { return std::string(info.param.name); }
);

// ---- Reads cut short ------------------------------------------------------

constexpr uint64_t kFirstData = 11 + 274 + 8; // one target, one element

struct ShortReadCase {
    const char* name;
    // Counted from the start of the file, headers included, so the cases add kFirstData, which is
    // 293, to an offset in the data.
    uint64_t at; // file offset where the read stops
    std::vector<HookCall> calls;
};

void PrintTo(const ShortReadCase& c, std::ostream* os) {
    *os << c.name;
}

class DfuShortRead : public testing::TestWithParam<ShortReadCase> {};

// A block cut short never reaches the hook, and the element fails even when
// later reads would succeed again (otherwise the rest of the page would be
// written from the start of the next page index, and would still verify).
TEST_P(DfuShortRead, FailsTheElementBeforeItsHook) {
    const ShortReadCase& c = GetParam();
    RunOptions options;
    options.short_read_at = c.at;
    const Trace trace = run(one_element(kFlashBase, 3 * kPage), options);
    // WalkFails says that the CRC and header checks passed and that the failure came from the walk
    // itself.
    EXPECT_EQ(outcome_name(trace.outcome), std::string(outcome_name(Outcome::WalkFails))) << trace.log;
    EXPECT_EQ(trace.calls, c.calls) << "got " << calls_text(trace.calls);
    // The log line ties the failure to the short read, not to some other reason for the walk to
    // stop.
    EXPECT_NE(trace.log.find("cut short"), std::string::npos) << trace.log;
}

// The first cut leaves 100 bytes of page 0, so there is no call. The second leaves 4096 bytes of
// page 1, so only page 0 is called. The third falls exactly on a block boundary: two whole blocks
// pass and the next read gets nothing.
INSTANTIATE_TEST_SUITE_P(
    Reads,
    DfuShortRead,
    testing::Values(
        ShortReadCase{"InTheFirstBlock", kFirstData + 100, {}},
        ShortReadCase{"InTheSecondBlock", kFirstData + kPage + 4096, {{0, 8192}}},
        ShortReadCase{"NothingAtTheThirdBlock", kFirstData + 2 * kPage, {{0, 8192}, {1, 8192}}}
    ),
    [](const testing::TestParamInfo<ShortReadCase>& info) { return std::string(info.param.name); }
);

// A file cut inside its element: the walk over what is left fails on the
// short block, without calling the hook for it.
TEST(DfuFile, TruncatedElementFailsTheWalkBeforeTheShortBlock) {
    RunOptions options;
    // Without this the walk would not run, because the cut file already fails its CRC check.
    options.walk_always = true;
    // Dropped are the 16 bytes of the suffix, the whole third block and 100 bytes of the second.
    // That leaves 8192 bytes for page 0 and 8092 for page 1, so only page 0 is called.
    const Trace trace = run(truncated(one_element(kFlashBase, 3 * kPage), 16 + kPage + 100), options);
    EXPECT_EQ(trace.outcome, Outcome::CrcFails);
    EXPECT_EQ(trace.calls, (std::vector<HookCall>{{0, 8192}}));
    EXPECT_NE(trace.log.find("cut short"), std::string::npos) << trace.log;
}

// ---- Progress and log lines -----------------------------------------------

TEST(DfuFile, ElementProgressAfterEveryBlock) {
    const Trace trace = run(one_element(kFlashBase, 2 * kPage + 100));
    // 8192 * 100 / 16484 = 49, 16384 * 100 / 16484 = 99.
    EXPECT_EQ(trace.element_progress, (std::vector<uint8_t>{0, 49, 99, 100}));
}

// The walk's own address hook, on a file the header check refuses.
TEST(DfuFile, SkippedElementReportsHundredAndWarns) {
    RunOptions options;
    options.walk_always = true;
    // The first element lies outside the flash and is skipped; the second is empty but valid,
    // which shows that the walk goes on after a skip.
    const Trace trace = run(build({Target{{Element{0x09000000, pattern(100, 1)}, Element{kFlashBase, {}}}}}), options);
    EXPECT_EQ(trace.outcome, Outcome::HeadersFail);
    // Skipped element: 0 then 100; the empty one: 0 only.
    EXPECT_EQ(trace.element_progress, (std::vector<uint8_t>{0, 100, 0}));
    // The text is matched exactly, with the escape sequence after the tag, so a change to the log
    // format also needs a change here.
    EXPECT_NE(
        trace.log.find(
            "[W][DfuFile] \033[0mUpdate task address callback failed for element at 0x09000000, size 100, skipping"
        ),
        std::string::npos
    ) << trace.log;
}

// The CRC pass over a 2-page file reports after every 512 bytes, so the
// last report of a size that is not a multiple of 512 is below 100.
TEST(DfuFile, CrcProgressAtEvery512Bytes) {
    const std::vector<uint8_t> file = one_element(kFlashBase, 2 * kPage);
    const Trace trace = run(file);
    // 11 + 274 + 8 bytes of headers, 16384 of data and 16 of suffix.
    ASSERT_EQ(file.size(), 16693u);
    std::vector<uint8_t> expected;
    // 32 reports: the first is 512 * 100 / 16693 = 3, the last 16384 * 100 / 16693 = 98. The
    // remaining 309 bytes give none.
    for(uint64_t position = 512; position <= file.size(); position += 512) {
        expected.push_back(static_cast<uint8_t>(position * 100 / file.size()));
    }
    EXPECT_EQ(trace.crc_progress, expected);
    EXPECT_EQ(trace.crc_progress.back(), 98);
}

TEST(DfuFile, HeadersOfAFileThatIsNotOpenAreZeroTargets) {
    std::vector<uint8_t> disk = storage_test::formatted_disk();
    storage_test::run_with_storage(disk, [](Storage* storage) {
        File* file = storage_file_alloc(storage);
        const DfuValidationParams identity = {kVendor, kProduct, kDevice};
        // The handle is allocated but no file was opened on it, so reading the headers has to fail
        // and give 0 instead of a target count.
        EXPECT_EQ(dfu_file_validate_headers(file, &identity), 0);
        storage_file_free(file);
    });
}

} // namespace
