// The animation file reader on the storage service (RAM-disk back-end), with
// files assembled field by field: the output after every frame per colour
// format, every pixel encoding against every mask encoding, the run-length
// and QOI-like decoders, one refused file per rule, frames that fail, section
// play and the intermediate buffer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "anim_builder.h"
#include "anim_play.h"
#include "log_capture.h"
#include "storage_test_support.h"
#include <anim_file/anim_file.h>
#include <vorn/core/log.h>

using namespace anim_test;
using namespace storage_test;

namespace {

constexpr char kPath[] = "/ext/test.anim";
// Refused files and failed frames log this same line. Tests compare it with the whole captured
// list, so a second line fails them too.
const std::string kErrorLine = "E Error! Enable ANIM_FILE_DETAILED_ERRORS for detail";

// One output pixel as it lies in memory: blue, green, red, alpha.
constexpr uint32_t bgra(uint32_t b, uint32_t g, uint32_t r, uint32_t a = 255) {
    // Shifts bind tighter than |, so no brackets are needed: bgra(1, 2, 3) is 0xFF030201, whose
    // bytes run 1, 2, 3, 255 on a little-endian machine.
    return b | g << 8 | r << 16 | a << 24;
}

constexpr uint32_t grey(uint32_t v) {
    return bgra(v, v, v);
}

std::vector<uint32_t> outputs(const Played& r, size_t step) {
    // A step that never ran gives an empty output, which fails the comparison instead of reading
    // past the end.
    return step < r.steps.size() ? r.steps[step].out : std::vector<uint32_t>{};
}

// A fully white raw frame of `pixels` (bytes in the file's format).
Frame whole(std::vector<uint8_t> pixels, AnimFilePixelEncoding encoding = AnimFilePixelEncodingRaw) {
    Frame f;
    f.pixel_encoding = encoding;
    // The mask stays empty, as a fully white frame with mask bits fails to render.
    f.pixels = std::move(pixels);
    return f;
}

Frame masked(AnimFileMaskEncoding mask_encoding, Bits mask, std::vector<uint8_t> pixels) {
    Frame f;
    f.mask_encoding = mask_encoding;
    f.mask = std::move(mask);
    f.pixels = std::move(pixels);
    return f;
}

Bits bitmap(const std::string& ones_and_zeros) {
    Bits bits;
    // Any character but '1' counts as 0. "010001" gives the one byte 0x44 and a count of 6.
    for(char c : ones_and_zeros)
        bits.put(c == '1', 1);
    return bits;
}

AnimBuilder file(AnimFileColorFormat format, uint8_t width, uint8_t height, std::vector<Frame> frames) {
    // Sections, fps and maxima keep the builder's defaults, so the file has the "default" section
    // alone.
    AnimBuilder b;
    b.color_format = format;
    b.width = width;
    b.height = height;
    b.frames = std::move(frames);
    return b;
}

// --- colour formats ---------------------------------------------------------

struct FormatCase {
    const char* name;
    AnimBuilder file;
    std::vector<std::vector<uint32_t>> after_each_frame;
};

// Later frames hold only the pixels their mask marks, and the rest must survive from earlier ones.
// In the gray4 case 0x12 gives greys 0x10 and 0x20; the byte 0xF8 of the next frame then goes to
// pixels 0 and 2, and pixel 1 keeps 0x20. The fully black frame in the first case must change
// nothing.
TEST(AnimFileFormats, OutputAfterEveryFrame) {
    const FormatCase cases[] = {
        {"bgr888 3x2",
         file(
             AnimFileColorFormatBgr888,
             3,
             2,
             {whole({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}),
              masked(AnimFileMaskEncodingBitmap, bitmap("010001"), {0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3}),
              masked(AnimFileMaskEncodingFullyBlack, {}, {})}
         ),
         {{bgra(1, 2, 3), bgra(4, 5, 6), bgra(7, 8, 9), bgra(10, 11, 12), bgra(13, 14, 15), bgra(16, 17, 18)},
          {bgra(1, 2, 3),
           bgra(0xA1, 0xA2, 0xA3),
           bgra(7, 8, 9),
           bgra(10, 11, 12),
           bgra(13, 14, 15),
           bgra(0xB1, 0xB2, 0xB3)},
          {bgra(1, 2, 3),
           bgra(0xA1, 0xA2, 0xA3),
           bgra(7, 8, 9),
           bgra(10, 11, 12),
           bgra(13, 14, 15),
           bgra(0xB1, 0xB2, 0xB3)}}},
        // Three pixels in two bytes: the last nibble of each frame is spare.
        {"gray4 3x1",
         file(
             AnimFileColorFormatGray4,
             3,
             1,
             {whole({0x12, 0x3F}),
              masked(AnimFileMaskEncodingBitmap, bitmap("101"), {0xF8}),
              masked(AnimFileMaskEncodingBitmap, bitmap("010"), {0x5A})}
         ),
         {{grey(0x10), grey(0x20), grey(0x30)},
          {grey(0xF0), grey(0x20), grey(0x80)},
          {grey(0xF0), grey(0x50), grey(0x80)}}},
        {"bgra8888 2x1",
         file(
             AnimFileColorFormatBgra8888,
             2,
             1,
             {whole({1, 2, 3, 0x80, 5, 6, 7, 0}), masked(AnimFileMaskEncodingBitmap, bitmap("01"), {9, 9, 9, 9})}
         ),
         {{bgra(1, 2, 3, 0x80), bgra(5, 6, 7, 0)}, {bgra(1, 2, 3, 0x80), bgra(9, 9, 9, 9)}}},
    };
    for(const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        Played r = play(c.file.bytes(), c.after_each_frame.size());
        // The steps are indexed below, and a refused file has none.
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.info.width, c.file.width);
        EXPECT_EQ(r.info.height, c.file.height);
        EXPECT_EQ(r.info.fps, c.file.fps);
        EXPECT_EQ(r.info.frames, c.file.frames.size());
        for(size_t i = 0; i < c.after_each_frame.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(r.steps[i].flags & AnimFileFrameFlagError, 0u);
            EXPECT_EQ(outputs(r, i), c.after_each_frame[i]);
        }
        EXPECT_TRUE(r.log.empty());
    }
}

// --- pixel encodings x mask encodings ---------------------------------------

// A 4x4 frame; the masks' changed pixels are listed by index (y * 4 + x).
struct MaskCase {
    const char* name;
    AnimFileMaskEncoding encoding;
    // The same mask twice: encoded here, and as ascending indexes in changed, where entry k
    // receives the k-th colour of the pixel data.
    Bits bits;
    std::vector<size_t> changed;
};

// Run by run, the first RLE mask skips pixel 0, changes 1 to 7, skips none, changes 8 and 9, skips
// 10 and 11, and changes 12 to 20, of which 12 to 15 exist. The second starts with an empty
// changed run, skips 0 and 1, changes 2 to 4, skips 5 to 9 and changes 10 to 15.
std::vector<MaskCase> mask_cases() {
    return {
        {"fully black", AnimFileMaskEncodingFullyBlack, {}, {}},
        {"fully white", AnimFileMaskEncodingFullyWhite, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        // Unchanged 1; changed 7 (escaped, across a row end); unchanged 0;
        // changed 2; unchanged 2; changed 9 (escaped; 5 of them lie beyond
        // the last row).
        {"rle first black",
         AnimFileMaskEncodingRleFirstBlack,
         Bits().put(1, 3).put(7, 3).put(7, 8).put(0, 3).put(2, 3).put(2, 3).put(7, 3).put(9, 8),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15}},
        // Changed 0; unchanged 2; changed 3 (across a row end); unchanged 5
        // (an escape below 7); changed 6.
        {"rle first white",
         AnimFileMaskEncodingRleFirstWhite,
         Bits().put(0, 3).put(2, 3).put(3, 3).put(7, 3).put(5, 8).put(6, 3),
         {2, 3, 4, 10, 11, 12, 13, 14, 15}},
        {"bitmap", AnimFileMaskEncodingBitmap, bitmap("1001100000000001"), {0, 3, 4, 15}},
    };
}

uint32_t background(size_t i) {
    // Blue carries the pixel's index, so a pixel drawn in the wrong place shows up.
    return bgra(static_cast<uint32_t>(i), 100, 200);
}

uint32_t changed_colour(size_t k) {
    // With at most 16 changed pixels, blue runs from 50 to 65 and red from 250 down to 235. Green
    // 150 sets every one apart from the background's 100.
    return bgra(static_cast<uint32_t>(50 + k), 150, static_cast<uint32_t>(250 - k));
}

// The changed colours in each pixel encoding of a BGR888 file.
struct PixelCase {
    const char* name;
    AnimFilePixelEncoding encoding;
    // The count is the number of changed pixels; 0 gives an empty stream.
    std::vector<uint8_t> (*encode)(size_t count);
};

std::vector<uint8_t> bgr_bytes(size_t count) {
    std::vector<uint8_t> out;
    for(size_t k = 0; k < count; k++) {
        const uint32_t c = changed_colour(k);
        out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
    return out;
}

const PixelCase kPixelCases[] = {
    {"raw", AnimFilePixelEncodingRaw, bgr_bytes},
    {"rle literals",
     AnimFilePixelEncodingRle,
     [](size_t count) {
         std::vector<uint8_t> out;
         // The literal count shares its byte with the 0x80 marker, so it must stay below 128: 16
         // pixels give 0x90. For a fully black mask not even the header byte is written.
         if(count > 0)
             out.push_back(static_cast<uint8_t>(0x80 | count));
         std::vector<uint8_t> bytes = bgr_bytes(count);
         out.insert(out.end(), bytes.begin(), bytes.end());
         return out;
     }},
    {"qoi-like rgb ops",
     AnimFilePixelEncodingQoiLike,
     [](size_t count) {
         std::vector<uint8_t> out;
         for(size_t k = 0; k < count; k++) {
             const uint32_t c = changed_colour(k);
             // The op takes red first, the reverse of the raw order, so the bytes come from the
             // top down.
             out.insert(out.end(), {0xFE, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
         }
         return out;
     }},
};

// A raw, fully white frame paints all 16 pixels, and the second frame then varies the two
// encodings. Drawing it must touch exactly the pixels listed in changed.
TEST(AnimFileEncodings, EveryPixelEncodingWithEveryMask) {
    std::vector<uint8_t> first;
    for(size_t i = 0; i < 16; i++) {
        const uint32_t c = background(i);
        first.insert(first.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
    for(const PixelCase& p : kPixelCases) {
        for(const MaskCase& m : mask_cases()) {
            SCOPED_TRACE(std::string(p.name) + " x " + m.name);
            // The data holds colours for the pixels inside the frame only, even where the mask's
            // last run reaches beyond it.
            Frame second = masked(m.encoding, m.bits, p.encode(m.changed.size()));
            second.pixel_encoding = p.encoding;
            Played r = play(file(AnimFileColorFormatBgr888, 4, 4, {whole(first), second}).bytes(), 2);
            ASSERT_TRUE(r.opened);
            std::vector<uint32_t> expected(16);
            for(size_t i = 0; i < 16; i++)
                expected[i] = background(i);
            for(size_t k = 0; k < m.changed.size(); k++)
                expected[m.changed[k]] = changed_colour(k);
            EXPECT_EQ(r.steps[1].flags & AnimFileFrameFlagError, 0u);
            EXPECT_EQ(outputs(r, 1), expected);
        }
    }
}

// --- decoders ---------------------------------------------------------------

struct DecodeCase {
    const char* name;
    AnimFileColorFormat format;
    AnimFilePixelEncoding encoding;
    std::vector<uint8_t> data;
    std::vector<uint32_t> pixels; // empty: the frame fails
};

// Each case is one fully white frame as wide as its pixels (one pixel when
// it fails).
void check_decodes(const std::vector<DecodeCase>& cases) {
    for(const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A width of 0 would be refused on opening and the decoder never reached, so failing cases
        // take 1.
        const uint8_t width = static_cast<uint8_t>(c.pixels.empty() ? 1 : c.pixels.size());
        Played r = play(file(c.format, width, 1, {whole(c.data, c.encoding)}).bytes(), 1);
        ASSERT_TRUE(r.opened);
        if(c.pixels.empty()) {
            EXPECT_TRUE(r.steps[0].flags & AnimFileFrameFlagError);
            EXPECT_EQ(r.log, std::vector<std::string>{kErrorLine});
        } else {
            EXPECT_EQ(r.steps[0].flags & AnimFileFrameFlagError, 0u);
            EXPECT_EQ(outputs(r, 0), c.pixels);
            EXPECT_TRUE(r.log.empty());
        }
    }
}

TEST(AnimFileDecoders, RunLengthBlockIsOnePixelOfTheFormat) {
    // A control byte below 0x80 repeats the next block that many times; from 0x80 up, its low 7
    // bits count literal blocks. So 0x02 1 2 3 is two equal pixels and 0x81 4 5 6 is one more. In
    // gray4 a block is one byte, or two pixels: 0x02 0x12 gives 0x12 0x12, four pixels. 0x80 is a
    // literal run of no blocks and is passed over. 0x7F asks for 127 blocks of 3 bytes, 381 in
    // all, in a 1x1 file.
    check_decodes({
        {"bgr888: 3-byte blocks",
         AnimFileColorFormatBgr888,
         AnimFilePixelEncodingRle,
         {0x02, 1, 2, 3, 0x81, 4, 5, 6},
         {bgra(1, 2, 3), bgra(1, 2, 3), bgra(4, 5, 6)}},
        {"gray4: 1-byte blocks",
         AnimFileColorFormatGray4,
         AnimFilePixelEncodingRle,
         {0x02, 0x12, 0x81, 0x34},
         {grey(0x10), grey(0x20), grey(0x10), grey(0x20), grey(0x30), grey(0x40)}},
        {"bgra8888: 4-byte blocks",
         AnimFileColorFormatBgra8888,
         AnimFilePixelEncodingRle,
         {0x02, 1, 2, 3, 4, 0x80, 0x81, 5, 6, 7, 8},
         {bgra(1, 2, 3, 4), bgra(1, 2, 3, 4), bgra(5, 6, 7, 8)}},
        {"literal cut short", AnimFileColorFormatBgr888, AnimFilePixelEncodingRle, {0x81, 1, 2}, {}},
        {"repeat without its block", AnimFileColorFormatBgr888, AnimFilePixelEncodingRle, {0x03, 1}, {}},
        {"beyond the work buffer", AnimFileColorFormatBgr888, AnimFilePixelEncodingRle, {0x7F, 1, 2, 3}, {}},
    });
}

// In 0x5B the bits after 01 are 01, 10 and 11; less 2 each they give red -1, green 0 and blue +1,
// so red wraps from 0 to 255. In 0xA5 the low six bits are 37, and less 32 that is green +5; 0xA6
// holds 10 and 6, less 8 each +2 and -2, so red is 5 + 2 = 7 and blue 5 - 2 = 3. In 0xC2 the low
// bits 2 mean three repeats, so four pixels with the first.
TEST(AnimFileDecoders, QoiLikeOps) {
    // Decoding starts from opaque black, which is why the first diff yields alpha 255. 0xFD is the
    // longest run, 62 pixels, while 0xC1 gives two pixels to a frame of one. An operation cut
    // short by the end of the data fails the frame, as does a stream with no pixels at all.
    check_decodes({
        {"rgb", AnimFileColorFormatBgra8888, AnimFilePixelEncodingQoiLike, {0xFE, 10, 20, 30}, {bgra(30, 20, 10)}},
        {"rgba",
         AnimFileColorFormatBgra8888,
         AnimFilePixelEncodingQoiLike,
         {0xFF, 10, 20, 30, 40},
         {bgra(30, 20, 10, 40)}},
        // (10 * 3 + 20 * 5 + 30 * 7 + 255 * 11) % 64 = 9.
        {"index",
         AnimFileColorFormatBgra8888,
         AnimFilePixelEncodingQoiLike,
         {0xFE, 10, 20, 30, 0xFE, 1, 2, 3, 0x09},
         {bgra(30, 20, 10), bgra(3, 2, 1), bgra(30, 20, 10)}},
        {"index never written is transparent black",
         AnimFileColorFormatBgra8888,
         AnimFilePixelEncodingQoiLike,
         {0x00},
         {bgra(0, 0, 0, 0)}},
        // From black: red -1 (wrapping), green 0, blue +1.
        {"diff", AnimFileColorFormatBgra8888, AnimFilePixelEncodingQoiLike, {0x5B}, {bgra(1, 0, 255)}},
        // Green +5, red - green = +2, blue - green = -2.
        {"luma", AnimFileColorFormatBgra8888, AnimFilePixelEncodingQoiLike, {0xA5, 0xA6}, {bgra(3, 5, 7)}},
        {"run",
         AnimFileColorFormatBgra8888,
         AnimFilePixelEncodingQoiLike,
         {0xFE, 1, 2, 3, 0xC2},
         {bgra(3, 2, 1), bgra(3, 2, 1), bgra(3, 2, 1), bgra(3, 2, 1)}},
        {"rgb cut short", AnimFileColorFormatBgra8888, AnimFilePixelEncodingQoiLike, {0xFE, 10, 20}, {}},
        {"rgba cut short", AnimFileColorFormatBgra8888, AnimFilePixelEncodingQoiLike, {0xFF, 10, 20, 30}, {}},
        {"luma cut short", AnimFileColorFormatBgra8888, AnimFilePixelEncodingQoiLike, {0xA5}, {}},
        {"run beyond the work buffer", AnimFileColorFormatBgra8888, AnimFilePixelEncodingQoiLike, {0xFD}, {}},
        {"one pixel too many", AnimFileColorFormatBgra8888, AnimFilePixelEncodingQoiLike, {0xC1}, {}},
        {"no pixel", AnimFileColorFormatBgra8888, AnimFilePixelEncodingQoiLike, {}, {}},
        // Full colour already: not unpacked a second time.
        {"in a gray4 file",
         AnimFileColorFormatGray4,
         AnimFilePixelEncodingQoiLike,
         {0xFE, 10, 20, 30, 0xC0},
         {bgra(30, 20, 10), bgra(30, 20, 10)}},
        {"in a bgr888 file",
         AnimFileColorFormatBgr888,
         AnimFilePixelEncodingQoiLike,
         {0xFF, 10, 20, 30, 40},
         {bgra(30, 20, 10, 40)}},
    });
}

// --- refused files ----------------------------------------------------------

AnimBuilder valid_file() {
    AnimBuilder b = file(
        AnimFileColorFormatBgra8888,
        2,
        1,
        {whole({1, 2, 3, 4, 5, 6, 7, 8}), masked(AnimFileMaskEncodingBitmap, bitmap("01"), {9, 9, 9, 9})}
    );
    // Start and end are both 1: the section is the second frame alone.
    b.sections = {{"second", 1, 1}};
    return b;
}

// Offsets into valid_file()'s bytes.
constexpr size_t kSections = ANIM_FILE_HEADER_SIZE;
// The 8 is the name "default" with its terminating zero.
constexpr size_t kSecondSection = kSections + ANIM_FILE_SECTION_FIXED_SIZE + 8;

struct RefusedCase {
    const char* name;
    // Edits in place the bytes of a valid file, made anew for each case.
    void (*damage)(std::vector<uint8_t>& bytes);
};

// The offsets are those bytes() writes: in the header 18 is the section table's length, 26 the
// number of sections and 30 the number of frames; in a table entry the start lies at 0, the end at
// 4, the first frame's offset at 8 and the name at 12. Thus kSecondSection + 12 + 6 is the zero
// after the six letters of "second".
const RefusedCase kRefused[] = {
    {"signature", [](std::vector<uint8_t>& b) { b[7] = '2'; }},
    {"flags set", [](std::vector<uint8_t>& b) { b[8] = 1; }},
    {"width 0", [](std::vector<uint8_t>& b) { b[9] = 0; }},
    {"height 0", [](std::vector<uint8_t>& b) { b[10] = 0; }},
    {"colour format 3", [](std::vector<uint8_t>& b) { b[11] = 3; }},
    {"no section", [](std::vector<uint8_t>& b) { put32(b, 26, 0); }},
    {"no frame", [](std::vector<uint8_t>& b) { put32(b, 30, 0); }},
    {"one byte longer", [](std::vector<uint8_t>& b) { b.push_back(0); }},
    {"one byte shorter", [](std::vector<uint8_t>& b) { b.pop_back(); }},
    {"shorter than the header", [](std::vector<uint8_t>& b) { b.resize(ANIM_FILE_HEADER_SIZE - 1); }},
    {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
    {"section table not ending in zero", [](std::vector<uint8_t>& b) { b[kSecondSection + 12 + 6] = 'x'; }},
    {"section table of 0 bytes",
     [](std::vector<uint8_t>& b) {
         // The table is 20 bytes for "default" and 19 for "second", 39 in all. They are cut out
         // and the header's length set to 0, so that the file's size still agrees with its header.
         const uint32_t length = static_cast<uint32_t>(kSecondSection + 12 + 7 - kSections);
         b.erase(b.begin() + kSections, b.begin() + kSections + length);
         put32(b, 18, 0);
     }},
    {"first section not named default", [](std::vector<uint8_t>& b) { b[kSections + 12] = 'D'; }},
    {"default not starting at 0", [](std::vector<uint8_t>& b) { put32(b, kSections, 1); }},
    {"default not covering all frames", [](std::vector<uint8_t>& b) { put32(b, kSections + 4, 0); }},
    {"default beyond the frames", [](std::vector<uint8_t>& b) { put32(b, kSections + 4, 2); }},
    {"default not at the first frame", [](std::vector<uint8_t>& b) { put32(b, kSections + 8, 0); }},
    {"more sections than counted", [](std::vector<uint8_t>& b) { put32(b, 26, 1); }},
    {"a section table larger than sections are",
     [](std::vector<uint8_t>& b) {
         std::vector<uint8_t> filler(5000, 0);
         const size_t at = kSecondSection + 12 + 7;
         // The zeros go between the table and the frames, so the table still ends in zero.
         b.insert(b.begin() + at, filler.begin(), filler.end());
         put32(b, 18, static_cast<uint32_t>(at + filler.size() - kSections));
         // The frames have moved by 5000 bytes; the default section's offset follows, so that the
         // file is not refused for a wrong first frame.
         put32(b, kSections + 8, static_cast<uint32_t>(at + filler.size()));
     }},
};

TEST(AnimFileOpen, RefusesEachBrokenRuleWithOneErrorLine) {
    // Shows that the undamaged file opens; otherwise the refusals below would prove nothing.
    ASSERT_TRUE(play(valid_file().bytes(), 0).opened);
    for(const RefusedCase& c : kRefused) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = valid_file().bytes();
        c.damage(bytes);
        // No frame steps are asked for, so the one log line can come from opening alone.
        Played r = play(bytes, 0);
        EXPECT_FALSE(r.opened);
        EXPECT_EQ(r.log, std::vector<std::string>{kErrorLine});
    }
}

TEST(AnimFileOpen, MissingFileIsRefused) {
    // play() always stores a file, so this case drives the reader itself on a newly formatted
    // disk.
    std::vector<uint8_t> disk = formatted_disk();
    run_with_storage(disk, [&](Storage* storage) {
        LogCapture log;
        log.attach();
        EXPECT_EQ(anim_file_alloc(storage, "/ext/none.anim", AnimFileOptionNone), nullptr);
        log.detach();
        EXPECT_EQ(log_tag_lines(log.text(), "AnimFile"), std::vector<std::string>{kErrorLine});
    });
}

// --- frames that fail -------------------------------------------------------

struct FailingFrameCase {
    const char* name;
    // Must open without error; only its first frame is bad.
    AnimBuilder file;
};

AnimBuilder with_frame(AnimFileColorFormat format, Frame frame) {
    return file(format, 2, 2, {std::move(frame)});
}

Frame with_lengths(Frame f, std::optional<uint16_t> mask_length, std::optional<uint16_t> pixel_length) {
    f.mask_length = mask_length;
    f.pixel_length = pixel_length;
    return f;
}

Frame with_joint(Frame f, uint8_t joint) {
    // Sets the byte directly, which allows values that the two enums do not name.
    f.joint_encoding = joint;
    return f;
}

AnimBuilder with_max(AnimBuilder b, std::optional<uint16_t> mask, std::optional<uint16_t> pixel) {
    // A maximum given here goes to the header even when the frames exceed it.
    b.max_mask_length = mask;
    b.max_pixel_length = pixel;
    return b;
}

// 0x50 is mask encoding 5 and 0x13 pixel encoding 3. A mask of 4 bits meets a maximum of 3, and 17
// encoded bytes a maximum of 16. A declared length of 17 over 16 bytes also raises the derived
// maximum, so only the end of the file stops it. 64 gray4 bytes would unpack to 128 pixels, and 51
// BGR888 bytes are 17 pixels, where 16 fit. 12 and 20 bytes are three and five pixels for a mask
// of four; three gray4 bytes are six, where one spare is accepted.
std::vector<FailingFrameCase> failing_frames() {
    // 16 bytes fill the four pixels of a 2x2 frame exactly, so in the cases using it only the
    // stated defect remains.
    const std::vector<uint8_t> four_bgra(16, 7);
    // The work buffers of a 2x2 file hold (2 + 2) * (2 + 2) pixels: 64 bytes.
    return {
        {"joint encoding 80", with_frame(AnimFileColorFormatBgra8888, with_joint(whole(four_bgra), 0x50))},
        {"pixel encoding 3", with_frame(AnimFileColorFormatBgra8888, with_joint(whole(four_bgra), 0x13))},
        {"fully white with mask bits",
         with_frame(
             AnimFileColorFormatBgra8888, masked(AnimFileMaskEncodingFullyWhite, bitmap("11110000"), four_bgra)
         )},
        {"fully black with mask bits",
         with_frame(AnimFileColorFormatBgra8888, masked(AnimFileMaskEncodingFullyBlack, bitmap("00000000"), {}))},
        {"mask longer than the maximum",
         with_max(
             with_frame(AnimFileColorFormatBgra8888, masked(AnimFileMaskEncodingBitmap, bitmap("1111"), four_bgra)),
             3,
             std::nullopt
         )},
        {"encoded pixels longer than the maximum",
         with_max(
             with_frame(
                 AnimFileColorFormatBgra8888,
                 whole({0x84, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}, AnimFilePixelEncodingRle)
             ),
             std::nullopt,
             16
         )},
        {"raw pixels beyond the work buffer",
         with_frame(AnimFileColorFormatBgra8888, whole(std::vector<uint8_t>(65, 1)))},
        {"frame beyond the end of the file",
         with_frame(AnimFileColorFormatBgra8888, with_lengths(whole(four_bgra), std::nullopt, 17))},
        {"raw gray4 unpacking beyond the work buffer",
         with_frame(AnimFileColorFormatGray4, whole(std::vector<uint8_t>(64, 0x11)))},
        {"raw bgr888 above three quarters of the work buffer",
         with_frame(AnimFileColorFormatBgr888, whole(std::vector<uint8_t>(51, 1)))},
        {"raw bgr888 not whole pixels", with_frame(AnimFileColorFormatBgr888, whole(std::vector<uint8_t>(13, 1)))},
        {"fewer pixels than the mask", with_frame(AnimFileColorFormatBgra8888, whole(std::vector<uint8_t>(12, 1)))},
        {"more pixels than the mask", with_frame(AnimFileColorFormatBgra8888, whole(std::vector<uint8_t>(20, 1)))},
        {"gray4 with two spare pixels", with_frame(AnimFileColorFormatGray4, whole({0x11, 0x11, 0x11}))},
    };
}

TEST(AnimFileFrames, BadFramesFailWithOneErrorLine) {
    for(const FailingFrameCase& c : failing_frames()) {
        SCOPED_TRACE(c.name);
        Played r = play(c.file.bytes(), 1);
        ASSERT_TRUE(r.opened);
        EXPECT_TRUE(r.steps[0].flags & AnimFileFrameFlagError);
        EXPECT_EQ(r.log, std::vector<std::string>{kErrorLine});
    }
}

// --- sections ---------------------------------------------------------------

// Six frames of a 2x1 file, each filling it with its own grey, but frame 4:
// fully black, with pixel data that would not decode if it were read.
// Sections: "default" 0-5, "spin" 1-3, "tail" 4-5.
AnimBuilder sectioned() {
    std::vector<Frame> frames;
    for(uint8_t k = 0; k < 6; k++)
        frames.push_back(whole({k, k, k, 255, k, k, k, 255}));
    // Drawing this frame leaves the previous picture: reached from frame 3, the output stays grey
    // 3. 0x05 would repeat a block that is not there, so a decoder that read it would fail the
    // frame.
    frames[4] = masked(AnimFileMaskEncodingFullyBlack, {}, {0x05});
    frames[4].pixel_encoding = AnimFilePixelEncodingRle;
    AnimBuilder b = file(AnimFileColorFormatBgra8888, 2, 1, frames);
    b.sections = {{"spin", 1, 3}, {"tail", 4, 5}};
    return b;
}

// Steps are compared with the whole set of flags, so a row with 0 expects none at all.
constexpr unsigned S = AnimFileFrameFlagSwitchToRequested;
constexpr unsigned L = AnimFileFrameFlagLast;
constexpr unsigned F = AnimFileFrameFlagFinished;
constexpr unsigned O = AnimFileFrameFlagLooping;

// One expected frame step: flags, index, the grey shown.
struct Shown {
    unsigned flags;
    // In a plain step this is the frame shown before the step: {0, 0, 1} moves from frame 0 to
    // frame 1. On an immediate switch it is the new section's first frame.
    size_t index;
    uint32_t grey;
};

struct SectionCase {
    const char* name;
    std::vector<Action> script;
    std::vector<Shown> expected; // the frame steps in order
};

const Action kStep{};

// In the looping case frames 1, 2 and 3 are shown, 3 with the last flag, and the next step returns
// to 1 with the looping flag and index 3. With finish current, the request made at frame 2 waits:
// frame 3 is still shown, then the switch comes with index 3. Frame 4 draws nothing, so the grey
// stays 3 until frame 5. Asked for first, "tail" therefore leaves the output untouched for one
// step.
std::vector<SectionCase> section_cases() {
    return {
        {"default plays once, then finishes without rendering",
         {kStep, kStep, kStep, kStep, kStep, kStep, kStep, kStep},
         {{S, 0, 0}, {0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {0, 3, 3}, {L, 4, 5}, {F, 5, 5}, {F, 5, 5}}},
        {"immediate switch",
         {kStep, kStep, {"tail"}, kStep, kStep, kStep},
         {{S, 0, 0}, {0, 0, 1}, {S, 4, 1}, {L, 4, 5}, {F, 5, 5}}},
        {"looping",
         {{"spin", AnimFilePlayFlagLoop}, kStep, kStep, kStep, kStep, kStep},
         {{S, 1, 1}, {0, 1, 2}, {L, 2, 3}, {O, 3, 1}, {0, 1, 2}}},
        {"finish current: the loop plays to its end first",
         {{"spin", AnimFilePlayFlagLoop},
          kStep,
          kStep,
          {"tail", AnimFilePlayFlagFinishCurrent},
          kStep,
          kStep,
          kStep,
          kStep},
         {{S, 1, 1}, {0, 1, 2}, {L, 2, 3}, {S, 3, 3}, {L, 4, 5}, {F, 5, 5}}},
        {"finish current while the last frame shows switches at once",
         {{"spin"}, kStep, kStep, kStep, {"tail", AnimFilePlayFlagFinishCurrent}, kStep, kStep},
         {{S, 1, 1}, {0, 1, 2}, {L, 2, 3}, {S, 4, 3}, {L, 4, 5}}},
        {"a request after the end plays again",
         {{"tail"}, kStep, kStep, kStep, {"spin"}, kStep},
         {{S, 4, kUntouched}, {L, 4, 5}, {F, 5, 5}, {S, 1, 1}}},
        {"an unknown section changes nothing", {kStep, {"Spin"}, {"spin "}, kStep}, {{S, 0, 0}, {0, 0, 1}}},
    };
}

TEST(AnimFileSections, PlayAndSwitch) {
    for(const SectionCase& c : section_cases()) {
        SCOPED_TRACE(c.name);
        Played r = play(sectioned().bytes(), 0, c.script);
        ASSERT_TRUE(r.opened);
        // Sizes must agree before the loop indexes both lists.
        ASSERT_EQ(r.steps.size(), c.expected.size());
        for(size_t i = 0; i < c.expected.size(); i++) {
            SCOPED_TRACE(i);
            const Shown& e = c.expected[i];
            EXPECT_EQ(r.steps[i].flags, e.flags);
            EXPECT_EQ(r.steps[i].index, e.index);
            // Greys here run from 0 to 5, so kUntouched cannot be mistaken for one.
            const uint32_t pixel = e.grey == kUntouched ? kUntouched : bgra(e.grey, e.grey, e.grey);
            EXPECT_EQ(r.steps[i].out, std::vector<uint32_t>(2, pixel));
        }
    }
}

TEST(AnimFileSections, RequestResults) {
    // Names must match whole and in case: "Spin" and the prefix "spi" are refused. Requests need
    // no frame step between them.
    Played r = play(sectioned().bytes(), 0, {{"spin"}, {"tail"}, {"default"}, {"Spin"}, {""}, {"spi"}});
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.requests, (std::vector<bool>{true, true, true, false, false, false}));
    EXPECT_EQ(r.log.size(), 3u);
}

// --- the intermediate buffer ------------------------------------------------

// 3x2 frames: six pixels, then pixels 1 and 4 changed.
AnimBuilder three_by_two() {
    std::vector<uint8_t> first;
    // Pixel i has blue i, so each pixel can be told apart wherever it ends up.
    for(uint8_t i = 0; i < 6; i++)
        first.insert(first.end(), {i, 0, 0, 255});
    return file(
        AnimFileColorFormatBgra8888,
        3,
        2,
        {whole(first), masked(AnimFileMaskEncodingBitmap, bitmap("010010"), {9, 9, 9, 255, 8, 8, 8, 255})}
    );
}

struct IntermediateCase {
    const char* name;
    Output output;
    std::vector<std::vector<uint32_t>> after_each_frame;
};

// A 2x2 output takes pixels 0, 1, 3 and 4: its second row starts at the frame's pixel 3, not at 2.
// With offset (1, 0) output column x shows frame column x + 1, and the last column reads 0, not
// kUntouched, so the reader writes it. The second frame changes only two pixels, which checks that
// partial updates are moved in the same way.
TEST(AnimFileIntermediate, CropsAndShifts) {
    // p0 to p5 are the first frame's pixels; n1 and n4 replace pixels 1 and 4 in the second.
    const uint32_t p0 = bgra(0, 0, 0), p1 = bgra(1, 0, 0), p2 = bgra(2, 0, 0), p3 = bgra(3, 0, 0), p4 = bgra(4, 0, 0),
                   p5 = bgra(5, 0, 0), n1 = bgra(9, 9, 9), n4 = bgra(8, 8, 8);
    const IntermediateCase cases[] = {
        {"without the option", {}, {{p0, p1, p2, p3, p4, p5}, {p0, n1, p2, p3, n4, p5}}},
        {"same size: the identity",
         {AnimFileOptionIntermediateInternalBuffer, 0, 0, std::nullopt},
         {{p0, p1, p2, p3, p4, p5}, {p0, n1, p2, p3, n4, p5}}},
        {"offset (0, 0) given: the identity",
         {AnimFileOptionIntermediateInternalBuffer, 0, 0, std::pair{0.0f, 0.0f}},
         {{p0, p1, p2, p3, p4, p5}, {p0, n1, p2, p3, n4, p5}}},
        {"smaller: the top-left", {AnimFileOptionIntermediateInternalBuffer, 2, 1, std::nullopt}, {{p0, p1}, {p0, n1}}},
        {"smaller, two rows",
         {AnimFileOptionIntermediateInternalBuffer, 2, 2, std::nullopt},
         {{p0, p1, p3, p4}, {p0, n1, p3, n4}}},
        // A whole-pixel offset shows the frame from there on; what lies
        // beyond it stays 0.
        {"offset (1, 0)",
         {AnimFileOptionIntermediateInternalBuffer, 0, 0, std::pair{1.0f, 0.0f}},
         {{p1, p2, 0, p4, p5, 0}, {n1, p2, 0, n4, p5, 0}}},
    };
    for(const IntermediateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Played r = play(three_by_two().bytes(), 2, {}, c.output);
        ASSERT_TRUE(r.opened);
        for(size_t i = 0; i < c.after_each_frame.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(r.steps[i].flags & AnimFileFrameFlagError, 0u);
            EXPECT_EQ(outputs(r, i), c.after_each_frame[i]);
        }
    }
}

} // namespace

// --- programming errors -----------------------------------------------------

namespace {

struct MisuseCase {
    const char* name;
    // The animation is an open 2x1 file with no output set yet; the buffer holds four pixels.
    void (*misuse)(AnimFile* anim, uint32_t* buffer);
};

// The null buffer comes with the right size, 2x1, and the wrong size with a real buffer, so each
// of these calls breaks one rule.
const MisuseCase kMisuse[] = {
    {"another output size without the option", [](AnimFile* a, uint32_t* b) { anim_file_set_out_buf(a, 1, 1, b); }},
    {"no output buffer", [](AnimFile* a, uint32_t*) { anim_file_set_out_buf(a, 2, 1, nullptr); }},
    {"a frame before the output is set", [](AnimFile* a, uint32_t*) { anim_file_frame(a); }},
    {"no section name", [](AnimFile* a, uint32_t*) { anim_file_set_section(a, AnimFilePlayFlagNone, nullptr); }},
};

// EXPECT_DEATH runs its block in a child process, which is why disk, storage and file are all set
// up inside it: the crash leaves nothing behind in the test process.
TEST(AnimFileDeathTest, MisuseCrashes) {
    const std::vector<uint8_t> bytes = valid_file().bytes();
    for(const MisuseCase& c : kMisuse) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                std::vector<uint8_t> disk = formatted_disk();
                run_with_storage(disk, [&](Storage* storage) {
                    // The expected text is looked for in the child's stderr, so the log must go
                    // there before the misuse.
                    log_to_stderr_visible();
                    write_file(storage, kPath, std::string(bytes.begin(), bytes.end()));
                    AnimFile* anim = anim_file_alloc(storage, kPath, AnimFileOptionNone);
                    uint32_t buffer[4] = {};
                    // The call is not expected to return, so the animation is not freed.
                    c.misuse(anim, buffer);
                });
            },
            "CRASH"
        );
    }
}

} // namespace
