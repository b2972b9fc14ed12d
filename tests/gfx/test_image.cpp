// The image decoders and the image file format (docs/image-format.md), and
// imgconv: PNG -> image file -> decoded pixels for every colour format,
// --info, corrupt and truncated files, in-memory descriptors, decoder order.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gfx/lv_image_decoder.h>
#include <gfx/lv_init.h>
#include <gfx/lv_log.h>

#include "mem_fs.h"
#include "png_fixture.h"
#include "runtime_fixture.h"
#include "tool_run.h"
#include <host_file.h>

// Checks image files from both ends: bytes are written by hand or produced by running imgconv, put
// on an in-memory drive, opened by path and read back pixel by pixel. Refusals are judged through
// the shared log_lines, where a rejected source must leave exactly one line, so tests that make
// several calls clear it in between or count the total. ImageTest starts the library with two
// drives, and its teardown reports files left open, so a successful open needs its close. Suites
// that only run imgconv work on host files and do not start the library.
extern const lv_image_dsc_t test_badge_i4;

namespace {

using namespace std::string_literals;

// --- The documented layout, written out by hand ---------------------------

std::string le16(uint16_t value) {
    // Shifting and masking give the low byte first whatever the host's byte order: 0x0102 becomes
    // 02 01.
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string le32(uint32_t value) {
    // The low half goes first, so 4 becomes 04 00 00 00.
    return le16(static_cast<uint16_t>(value)) + le16(static_cast<uint16_t>(value >> 16));
}

std::string header(uint8_t cf, uint16_t w, uint16_t h, uint16_t stride, uint16_t flags = 0) {
    // The fields add up to 12 bytes: magic, colour format, then flags, width, height, stride and a
    // reserved field of two bytes each. The truncation and reserved-bit tests below count on these
    // offsets.
    return std::string{'\x19', static_cast<char>(cf)} + le16(flags) + le16(w) + le16(h) + le16(stride) + le16(0);
}

std::string legacy_header(uint8_t cf, uint32_t w, uint32_t h) {
    // One 32-bit word holds everything, with the format in the low bits, the width from bit 10 and
    // the height from bit 21. That leaves 11 bits for each side, so 2047 is the largest. There is
    // no stride field. A size of 2 x 1 contributes 0x800 | 0x200000.
    return le32(cf | w << 10 | h << 21);
}

std::string compressed(uint32_t method) {
    // The 12 byte header is followed by a 12 byte sub-header (method and two sizes) and 4 payload
    // bytes, 28 in all. The payload is filler, since the tests expect a refusal on the method
    // itself.
    return header(LV_COLOR_FORMAT_L8, 2, 2, 2, LV_IMAGE_FLAGS_COMPRESSED) + le32(method) + le32(4) + le32(4) +
           std::string(4, '\x55');
}

// The format document's example: 3 x 2 I1, "on off on" over "off on off".
const std::string kPalette = "\0\0\0\0\xff\x00\xff\xff"s;
// Pixels fill a byte from the top bit: 0xA0 starts with 101 and 0x40 with 010. The total is 12 + 8
// + 2 = 22 bytes, a number the size messages in later tests repeat. The palette needs the s suffix
// because it begins with zero bytes, which would end a plain C string.
const std::string kExample = header(LV_COLOR_FORMAT_I1, 3, 2, 1) + kPalette + "\xa0\x40";

// Members are in R, G, B, A order, while palettes and pixels in the files are stored as B, G, R,
// A; pixel_at does the swap.
struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba& o) const {
        return r == o.r && g == o.g && b == o.b && a == o.a;
    }
};

// Lets a failed comparison print a pixel as ff00ff/ff instead of raw bytes. The text needs 10
// bytes with its terminator, so the buffer has room.
std::ostream& operator<<(std::ostream& os, const Rgba& p) {
    char text[16];
    snprintf(text, sizeof(text), "%02x%02x%02x/%02x", p.r, p.g, p.b, p.a);
    return os << text;
}

// One pixel of a decoded image, read as the format document describes.
Rgba pixel_at(const lv_image_dsc_t* image, uint32_t x, uint32_t y) {
    const uint8_t* data = image->data;
    const uint32_t stride = image->header.stride;
    switch(image->header.cf) {
    case LV_COLOR_FORMAT_I1:
    case LV_COLOR_FORMAT_I4: {
        const uint32_t bpp = image->header.cf == LV_COLOR_FORMAT_I1 ? 1 : 4;
        // The palette comes before the rows and has its full size whether or not the entries are
        // used: 2 * 4 = 8 bytes for I1, 16 * 4 = 64 for I4.
        const uint32_t palette_bytes = (1u << bpp) * 4;
        const uint8_t byte = data[palette_bytes + y * stride + x * bpp / 8];
        // The leftmost pixel sits in the highest bits. For I1 at x = 2 the shift is 8 - 1 - 2 = 5,
        // so 0xA0 gives index 1; for I4 at x = 1 the shift is 0, which picks the low half of the
        // byte.
        const uint32_t index = (byte >> (8 - bpp - x * bpp % 8)) & ((1u << bpp) - 1);
        const uint8_t* entry = data + index * 4;
        return {entry[2], entry[1], entry[0], entry[3]};
    }
    case LV_COLOR_FORMAT_L8: {
        const uint8_t l = data[y * stride + x];
        return {l, l, l, 255};
    }
    case LV_COLOR_FORMAT_RGB888: {
        const uint8_t* p = data + y * stride + x * 3;
        return {p[2], p[1], p[0], 255};
    }
    case LV_COLOR_FORMAT_ARGB8888: {
        const uint8_t* p = data + y * stride + x * 4;
        return {p[2], p[1], p[0], p[3]};
    }
    default:
        // ADD_FAILURE records the failure and goes on, whereas the fatal FAIL cannot be used in a
        // function that returns a value.
        ADD_FAILURE() << "format " << int(image->header.cf);
        return {};
    }
}

using gfx_test::log_lines;

// Every line printed so far, for failure messages.
std::string printed() {
    std::string text;
    for(const gfx_test::LogLine& line : log_lines) {
        text += line.text;
    }
    return text;
}

// Exactly one line was printed, at `level`, holding `text`.
void expect_one_line(const std::string& text, lv_log_level_t level) {
    // Guards the access to log_lines[0]. A fatal assertion only leaves this helper, so the calling
    // test carries on after it.
    ASSERT_EQ(log_lines.size(), 1u) << printed();
    const gfx_test::LogLine& line = log_lines[0];
    EXPECT_EQ(line.level, level) << line.text;
    EXPECT_NE(line.text.find(text), std::string::npos) << line.text;
    // The first newline must also be the last character, which rules out both a second line inside
    // the text and a missing line end.
    EXPECT_EQ(line.text.find('\n'), line.text.size() - 1) << line.text;
}

void write_file(const std::string& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a tool is run on it. Binary mode keeps bytes such as 0x0A unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A path of its own for each test, with no file there yet.
std::string temp_path(const std::string& name) {
    // Works only while a test is running, because there is no current test info outside one. The
    // given name goes last so that its extension survives, which matters to tests that depend on
    // it.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string unique = std::string(test->test_suite_name()) + "_" + test->name() + "_" + name;
    // Names of parameterised tests contain slashes, which would otherwise be taken as directories
    // that do not exist.
    for(char& c : unique) {
        c = c == '/' ? '_' : c;
    }
    const std::string path = testing::TempDir() + unique;
    // Removes what an earlier run may have left. The refusal test depends on this when it checks
    // that imgconv wrote no output.
    std::remove(path.c_str());
    return path;
}

// Case tables print as their names.
template <typename Case> auto operator<<(std::ostream& os, const Case& c) -> decltype(c.name, os) {
    // The return type mentions c.name, so this overload drops out for types without such a member
    // and leaves their printing alone.
    return os << c.name;
}

ToolRun imgconv(const std::string& arguments) {
    return run_tool(std::string(IMGCONV_PATH) + " " + arguments);
}

// The read cache of the device's drive.
const uint32_t kDeviceCache = 5120;

// The library started with a memory drive C cached as on the device, an
// uncached one D, and its log lines collected.
class ImageTest : public gfx_test::RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        lv_init();
        // Paths without a drive letter are served from this drive too: the tests put files here
        // and open them as "/name". D exists so that reads can also be tried without a cache.
        fs_ = std::make_unique<MemFs>('C', kDeviceCache);
        uncached_ = std::make_unique<MemFs>('D');
    }
    void TearDown() override {
        // The counts have to be read while the drives still exist. A test that opens an image and
        // forgets to close it fails here, not at the place of the mistake.
        EXPECT_EQ(fs_->open_count() + uncached_->open_count(), 0) << "a decoder left a file open";
        // The library is shut down before the drives go, so anything it still does with them finds
        // them alive.
        lv_deinit();
        fs_.reset();
        uncached_.reset();
        RuntimeTest::TearDown();
    }

    // Opens `bytes` as the file `path`; expects failure with exactly one log
    // line holding `reason`, from open and from get_info alike.
    void expect_rejected(
        const std::string& path,
        const std::string& bytes,
        const std::string& reason,
        lv_log_level_t level = LV_LOG_LEVEL_ERROR
    ) {
        // The drives store names without a letter, so "D:/cut.image" is stored as "/cut.image".
        // The size check keeps path[1] within the text. The bytes go to both drives, which lets
        // the caller choose one by the letter alone.
        const std::string on_drive = path.size() > 1 && path[1] == ':' ? path.substr(2) : path;
        fs_->put(on_drive, bytes);
        uncached_->put(on_drive, bytes);
        // Left uninitialised on purpose of the check below: a null decoded pointer then shows that
        // a failed open sets the field itself.
        lv_image_decoder_dsc_t dsc;
        log_lines.clear();
        EXPECT_EQ(lv_image_decoder_open(&dsc, path.c_str()), LV_RESULT_INVALID);
        EXPECT_EQ(dsc.decoded, nullptr);
        expect_one_line(reason, level);
        // Open and get_info must each print their own single line, so the first one is dropped
        // before the second call.
        log_lines.clear();
        lv_image_header_t info;
        EXPECT_EQ(lv_image_decoder_get_info(path.c_str(), &info), LV_RESULT_INVALID);
        expect_one_line(reason, level);
    }

    std::unique_ptr<MemFs> fs_;
    std::unique_ptr<MemFs> uncached_;
};

// --- Sources --------------------------------------------------------------

struct SourceCase {
    const char* name;
    std::vector<uint8_t> first_bytes;
    lv_image_src_t type;
};

// Plain parameterised suite without the library fixture, as telling the kind of a source needs
// neither lv_init nor a drive.
class ImageSource : public testing::TestWithParam<SourceCase> {};

TEST_P(ImageSource, FirstByteTellsTheKind) {
    EXPECT_EQ(lv_image_src_get_type(GetParam().first_bytes.data()), GetParam().type);
}

// Space (0x20) and tilde (0x7E) are the two ends of printable ASCII, the range taken as a path.
// The magic 0x19 lies below it, so a descriptor cannot be mistaken for a path. A first byte of
// 0x7F or above is unknown, and so a path may not begin with a non-ASCII letter.
INSTANTIATE_TEST_SUITE_P(
    Kinds,
    ImageSource,
    testing::Values(
        SourceCase{"HeaderMagic", {0x19, 0x01}, LV_IMAGE_SRC_VARIABLE},
        SourceCase{"AbsolutePath", {'/', 'e', 0}, LV_IMAGE_SRC_FILE},
        SourceCase{"DriveLetter", {'C', ':', 0}, LV_IMAGE_SRC_FILE},
        SourceCase{"Space", {' ', 0}, LV_IMAGE_SRC_FILE},
        SourceCase{"Tilde", {'~', 0}, LV_IMAGE_SRC_FILE},
        SourceCase{"EmptyText", {0}, LV_IMAGE_SRC_UNKNOWN},
        SourceCase{"ControlByte", {0x01, 0}, LV_IMAGE_SRC_UNKNOWN},
        SourceCase{"Delete", {0x7F, 0}, LV_IMAGE_SRC_UNKNOWN},
        SourceCase{"HighByte", {0xC3, 0xA4, 0}, LV_IMAGE_SRC_UNKNOWN}
    ),
    [](const testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); }
);

// Kept apart from the table because its cases pass the address of real bytes and cannot express a
// null source.
TEST(ImageSourceNull, IsUnknown) {
    EXPECT_EQ(lv_image_src_get_type(nullptr), LV_IMAGE_SRC_UNKNOWN);
}

// --- imgconv PNG -> image file -> decoded pixels --------------------------

// Pixels of `w` x `h` cycling through `colours` in a pattern that puts
// different colours side by side in every row.
std::vector<uint8_t> pattern(uint32_t w, uint32_t h, const std::vector<Rgba>& colours) {
    std::vector<uint8_t> rgba;
    for(uint32_t y = 0; y < h; y++) {
        for(uint32_t x = 0; x < w; x++) {
            // In row 0 the index is just x, so pixel (x, 0) has colour x until the list repeats.
            // The refusal cases rely on that for the positions in their messages. The list must
            // not be empty, since its size is the divisor.
            const Rgba& c = colours[(x + 3 * y + x * y) % colours.size()];
            rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
        }
    }
    return rgba;
}

// Fully transparent but with a colour of its own, so tests can see whether that colour is kept or
// dropped.
const Rgba kClear = {0x12, 0x34, 0x56, 0};
const Rgba kMagenta = {0xFF, 0x00, 0xFF, 0xFF};
// Exactly as many colours as an I4 palette holds, with one clear entry. Alphas of 1 and 254 sit
// next to the extremes and would expose rounding to transparent or opaque.
const std::vector<Rgba> kSixteen = {
    {0, 0, 0, 0},
    {255, 0, 0, 255},
    {0, 255, 0, 255},
    {0, 0, 255, 255},
    {255, 255, 255, 255},
    {1, 2, 3, 255},
    {250, 251, 252, 255},
    {128, 64, 32, 255},
    {255, 255, 255, 128},
    {0, 0, 0, 1},
    {10, 20, 30, 254},
    {99, 99, 99, 255},
    {200, 100, 50, 255},
    {0, 128, 255, 255},
    {17, 17, 17, 255},
    {240, 15, 90, 200},
};
// Equal channels, so L8 must return these values unchanged.
const std::vector<Rgba> kGreys = {
    {0, 0, 0, 255},
    {0x33, 0x33, 0x33, 255},
    {0x88, 0x88, 0x88, 255},
    {0xAA, 0xAA, 0xAA, 255},
    {0xFF, 0xFF, 0xFF, 255},
    {0x01, 0x01, 0x01, 255}};
// All opaque, as L8 and RGB888 refuse any other alpha. The last colour is a grey among the real
// colours, so both branches of the L8 expectation are used.
const std::vector<Rgba> kOpaqueColours = {
    {255, 0, 0, 255},
    {0, 255, 0, 255},
    {0, 0, 255, 255},
    {12, 200, 99, 255},
    {255, 255, 0, 255},
    {0x44, 0x44, 0x44, 255}};

// The stride is written out by hand instead of computed, so the test does not repeat a mistake in
// the row size formula.
struct RoundTripCase {
    const char* name;
    PngType png;
    const char* format;
    uint32_t w, h;
    std::vector<Rgba> colours;
    uint16_t stride; // the minimal row size of w pixels
};

// The pixel a format keeps of a source pixel.
Rgba expected_pixel(const Rgba& p, uint8_t cf) {
    switch(cf) {
    case LV_COLOR_FORMAT_L8: {
        // Equal channels are expected back exactly; other colours are expected to match the
        // library's own luminance, so the tool and the library have to agree on it.
        const uint8_t l = p.r == p.g && p.g == p.b ? p.r : lv_color_luminance(lv_color_make(p.r, p.g, p.b));
        return {l, l, l, 255};
    }
    case LV_COLOR_FORMAT_RGB888:
        return {p.r, p.g, p.b, 255};
    default:
        return p;
    }
}

class ImageRoundTrip : public ImageTest, public testing::WithParamInterface<RoundTripCase> {};

// Each case goes the whole way: generated pixels, PNG, imgconv, image file, memory drive, decoder.
// The source pixels stay in rgba and serve as the reference at the end.
TEST_P(ImageRoundTrip, DecodedPixelsEqualThePng) {
    const RoundTripCase& c = GetParam();
    const std::vector<uint8_t> rgba = pattern(c.w, c.h, c.colours);
    const std::string png = temp_path("in.png");
    const std::string out = temp_path("out.image");
    ASSERT_TRUE(png_write_fixture(png, c.w, c.h, rgba, c.png));
    const ToolRun run = imgconv(std::string("--format ") + c.format + " -o " + out + " " + png);
    ASSERT_EQ(run.status, 0) << run.output;
    // A successful conversion must be silent, just as the decoder must log nothing for its result.
    EXPECT_EQ(run.output, "");

    fs_->put("/icons/out.image", read_host_file(out));
    lv_image_decoder_dsc_t dsc;
    // Fatal on failure, because the lines below read through dsc.decoded.
    ASSERT_EQ(lv_image_decoder_open(&dsc, "/icons/out.image"), LV_RESULT_OK) << printed();
    EXPECT_TRUE(log_lines.empty()) << printed();
    const lv_image_header_t& h = dsc.decoded->header;
    EXPECT_EQ(h.magic, LV_IMAGE_HEADER_MAGIC);
    EXPECT_EQ(h.w, c.w);
    EXPECT_EQ(h.h, c.h);
    EXPECT_EQ(h.stride, c.stride);
    EXPECT_EQ(h.flags, 0);
    EXPECT_EQ(dsc.header.cf, h.cf);
    for(uint32_t y = 0; y < c.h; y++) {
        for(uint32_t x = 0; x < c.w; x++) {
            const uint8_t* p = &rgba[(y * c.w + x) * 4];
            const Rgba want = expected_pixel({p[0], p[1], p[2], p[3]}, h.cf);
            const Rgba got = pixel_at(dsc.decoded, x, y);
            // The indexed formats keep one transparent entry for clear pixels of any colour, so
            // only alpha can be compared. ARGB8888 stores each pixel by itself and must keep even
            // the colour of a clear one.
            if(want.a == 0 && h.cf != LV_COLOR_FORMAT_ARGB8888) {
                EXPECT_EQ(got.a, 0) << "(" << x << ", " << y << ")"; // one shared transparent entry
            } else {
                EXPECT_EQ(got, want) << "(" << x << ", " << y << ")";
            }
        }
    }
    lv_image_decoder_close(&dsc);
    EXPECT_EQ(dsc.decoded, nullptr);
}

// Widths are chosen around byte limits: 8 pixels of I1 fill 1 byte and 9 need 2, while 7 pixels of
// I4 take 28 bits and so 4 bytes. Rows get no alignment padding, as the RGB888 stride of 5 * 3 =
// 15 shows.
INSTANTIATE_TEST_SUITE_P(
    Formats,
    ImageRoundTrip,
    testing::Values(
        RoundTripCase{"I1TransparentAndMagenta", PngType::Rgba8, "I1", 9, 3, {kClear, kMagenta}, 2},
        RoundTripCase{"I1TwoOpaqueColours", PngType::Rgba8, "I1", 8, 2, {kMagenta, {0, 0, 0, 255}}, 1},
        RoundTripCase{"I1FromOneBitGrey", PngType::Grey1, "I1", 10, 2, {{0, 0, 0, 255}, {255, 255, 255, 255}}, 2},
        RoundTripCase{"I4SixteenWithAlphas", PngType::Rgba8, "I4", 7, 5, kSixteen, 4},
        RoundTripCase{"I4FromPaletteWithTrns", PngType::Palette8, "I4", 6, 4, kSixteen, 3},
        RoundTripCase{"I4OneColour", PngType::Rgba8, "I4", 1, 1, {kMagenta}, 1},
        RoundTripCase{"L8Greys", PngType::GreyAlpha8, "L8", 5, 3, kGreys, 5},
        RoundTripCase{"L8Colours", PngType::Rgb16, "L8", 4, 4, kOpaqueColours, 4},
        RoundTripCase{"RGB888FromRgba", PngType::Rgba8, "RGB888", 5, 2, kOpaqueColours, 15},
        RoundTripCase{"RGB888From16Bit", PngType::Rgb16, "RGB888", 3, 3, kOpaqueColours, 9},
        RoundTripCase{"ARGB8888Alphas", PngType::Rgba8, "ARGB8888", 6, 3, kSixteen, 24},
        RoundTripCase{"ARGB8888Interlaced", PngType::Rgba8Adam7, "ARGB8888", 11, 9, kSixteen, 44},
        RoundTripCase{"ARGB8888FromPaletteWithTrns", PngType::Palette8, "ARGB8888", 4, 4, kSixteen, 16},
        RoundTripCase{
            "ARGB8888FromGreyAlpha",
            PngType::GreyAlpha8,
            "ARGB8888",
            3,
            2,
            {{0x80, 0x80, 0x80, 0}, {0x40, 0x40, 0x40, 0x7F}, {0xFF, 0xFF, 0xFF, 0xFF}},
            12}
    ),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); }
);

// The transparent entry comes first and is shared by every clear pixel,
// whatever colour the PNG gave it.
TEST_F(ImageTest, IndexedPaletteStartsWithTheSharedTransparentEntry) {
    const std::string png = temp_path("in.png");
    const std::string out = temp_path("out.image");
    // The two clear pixels differ in colour, and an opaque one comes before them. The result
    // therefore shows both the merging and that the clear entry is moved to the front.
    ASSERT_TRUE(
        png_write_fixture(png, 4, 1, pattern(4, 1, {kMagenta, kClear, {1, 1, 1, 0}, {0, 0, 255, 255}}), PngType::Rgba8)
    );
    ASSERT_EQ(imgconv("--format I4 -o " + out + " " + png).status, 0);
    const std::string bytes = read_host_file(out);
    // Three used entries take 12 bytes and 52 zero bytes fill the palette up to 64. The entries
    // are clear, magenta and blue, in order of first use after the clear one.
    const std::string palette = "\0\0\0\0\xff\x00\xff\xff\xff\x00\x00\xff"s + std::string(52, '\0');
    // The four pixels have the indices 1, 0, 0, 2. Packed two to a byte with the left one high,
    // they give 0x10 0x02.
    EXPECT_EQ(bytes, header(LV_COLOR_FORMAT_I4, 4, 1, 2) + palette + "\x10\x02");
}

// --- imgconv's command line and refusals -----------------------------------

struct RefusalCase {
    const char* name;
    PngType png;
    std::vector<Rgba> colours;
    const char* arguments; // before "-o OUT IN.png"
    const char* message;
};

class ImgconvRefusal : public testing::TestWithParam<RefusalCase> {};

// An image 17 pixels wide shows up to 17 colours in its first row, enough to overflow the 16
// entries of I4. Exit status 1 stands for refused input, as opposed to 64 for a bad command line.
TEST_P(ImgconvRefusal, OneLineAndNoOutput) {
    const RefusalCase& c = GetParam();
    const std::string png = temp_path("in.png");
    const std::string out = temp_path("out.image");
    ASSERT_TRUE(png_write_fixture(png, 17, 2, pattern(17, 2, c.colours), c.png));
    const ToolRun run = imgconv(std::string(c.arguments) + " -o " + out + " " + png);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    // A refusal must leave no file at all, not even an empty or partial one. temp_path has already
    // removed any older file of that name.
    EXPECT_FALSE(std::ifstream(out).good());
}

// The caller must keep n within the size of the list, since the end iterator is not checked.
std::vector<Rgba> first(size_t n, const std::vector<Rgba>& colours) {
    return std::vector<Rgba>(colours.begin(), colours.begin() + n);
}

// A clear pixel uses one of the two I1 entries, so two further opaque colours are already too
// many. An alpha of 254 is refused like any other below 255. The pixel positions in the messages
// follow from row 0 of the pattern: the third colour is at (2, 0).
INSTANTIATE_TEST_SUITE_P(
    Inputs,
    ImgconvRefusal,
    testing::Values(
        RefusalCase{
            "I1ThreeColours", PngType::Rgba8, first(3, kOpaqueColours), "--format I1", "more than 2 distinct colours"},
        RefusalCase{
            "I1TwoColoursAndClear",
            PngType::Rgba8,
            {kClear, kMagenta, {0, 0, 0, 255}},
            "--format I1",
            "more than 2 distinct colours"},
        RefusalCase{
            "I4SeventeenColours",
            PngType::Rgba8,
            [] {
                // Copies the full list of 16 and adds a colour that is not in it, which makes one
                // more than fits.
                std::vector<Rgba> c = kSixteen;
                c.push_back({5, 5, 5, 255});
                return c;
            }(),
            "--format I4",
            "more than 16 distinct colours"},
        RefusalCase{
            "L8WithAlpha",
            PngType::Rgba8,
            {kMagenta, {1, 2, 3, 200}},
            "--format L8",
            "L8 has no alpha, but pixel (1, 0) has alpha 200"},
        RefusalCase{
            "RGB888WithAlmostOpaque",
            PngType::Rgba8,
            {kMagenta, kMagenta, {9, 9, 9, 254}},
            "--format RGB888",
            "RGB888 has no alpha, but pixel (2, 0) has alpha 254"},
        RefusalCase{
            "CppRefusesLikeTheFile",
            PngType::Rgba8,
            first(3, kOpaqueColours),
            "--format I1 --cpp icon",
            "more than 2 distinct colours"}
    ),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); }
);

TEST(ImgconvInput, BadFilesGiveOneLine) {
    const std::string not_png = temp_path("not.png");
    write_file(not_png, "GIF89a and more");
    const std::string truncated = temp_path("cut.png");
    ASSERT_TRUE(png_write_fixture(truncated, 8, 8, pattern(8, 8, kSixteen), PngType::Rgba8));
    // A PNG signature takes 8 bytes and the IHDR chunk 25, so 40 bytes end inside the chunk after
    // it. The file is still recognised as PNG and must fail as a bad one. It is read completely
    // before write_file opens it for writing.
    write_file(truncated, read_host_file(truncated).substr(0, 40));
    const struct {
        std::string input;
        const char* message;
    } cases[] = {
        {temp_path("missing.png"), "cannot open"},
        {not_png, "is not a PNG file"},
        {truncated, "bad PNG"},
    };
    for(const auto& c : cases) {
        const ToolRun run = imgconv("--format ARGB8888 -o " + temp_path("out.image") + " " + c.input);
        EXPECT_EQ(run.status, 1) << c.input;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    }
}

// The files named here need not exist: the command line is judged first, so the status is 64 and
// not the 1 of an unreadable input. Format names are case sensitive, and the name after --cpp has
// to be a valid C++ identifier.
TEST(ImgconvCommandLine, BadLinesExit64) {
    const char* lines[] = {
        "",
        "in.png",
        "--format I1 in.png",
        "--format I1 -o",
        "--format I8 -o x.image in.png",
        "--format i1 -o x.image in.png",
        "--format I1 -o x.image in.png other.png",
        "--format I1 -o x.image --bogus in.png",
        "--format I1 --cpp 9lives -o x.cpp in.png",
        "--format I1 --cpp a-b -o x.cpp in.png",
        "--info x.image --format I1",
        "--info x.image other.image",
    };
    for(const char* line : lines) {
        const ToolRun run = imgconv(line);
        EXPECT_EQ(run.status, 64) << line << ": " << run.output;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << line << ": " << run.output;
    }
    // Help is the exception: it exits with 0 and may print more than one line.
    const ToolRun help = imgconv("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("usage: imgconv"), std::string::npos);
}

// --- --info ---------------------------------------------------------------

TEST(ImgconvInfo, PrintsTheHeaderAndPalette) {
    const std::string path = temp_path("example.image");
    write_file(path, kExample);
    const ToolRun run = imgconv("--info " + path);
    EXPECT_EQ(run.status, 0);
    // The 10 data bytes are the 8 of the palette plus 2 rows of 1. Palette entries are printed in
    // stored order, so magenta appears as ff 00 ff ff, blue first.
    EXPECT_EQ(
        run.output,
        "magic 0x19\nformat I1 (0x01)\nflags 0x0000\nwidth 3\nheight 2\nstride 1\ndata 10 bytes\n"
        "palette 2 entries (B G R A):\n   0: 00 00 00 00\n   1: ff 00 ff ff\n"
    );
}

// The messages are the decoder's own wording, also expected by the decoder tests below. The legacy
// file exits with 0 because its message is a warning and the image still opens. The .bin file has
// valid content and is refused for its extension.
TEST(ImgconvInfo, JudgesFilesAsTheDeviceDoes) {
    const struct {
        const char* name;
        std::string bytes;
        int status;
        const char* message;
    } cases[] = {
        {"short.image", kExample.substr(0, 21), 1, "file holds 21 bytes, its header needs 22"},
        {"rle.image", compressed(LV_IMAGE_COMPRESS_RLE), 1, "RLE decompress is not enabled"},
        {"example.bin", kExample, 1, "No image decoder accepts"},
        {"legacy.image", legacy_header(LV_COLOR_FORMAT_L8, 2, 1) + "\x10\x20", 0, "Legacy bin image detected"},
    };
    for(const auto& c : cases) {
        const std::string path = temp_path(c.name);
        write_file(path, c.bytes);
        const ToolRun run = imgconv("--info " + path);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

// --- The C++ descriptor ----------------------------------------------------

// test_badge_i4 was made at build time by `imgconv --format I4 --cpp` from
// fixtures/badge_6x4.png (a palette PNG with a tRNS chunk).
TEST_F(ImageTest, CppDescriptorEqualsTheImageFile) {
    const std::string out = temp_path("badge.image");
    ASSERT_EQ(imgconv("--format I4 -o " + out + " " + BADGE_PNG_PATH).status, 0);
    fs_->put("/badge.image", read_host_file(out));
    lv_image_decoder_dsc_t file;
    ASSERT_EQ(lv_image_decoder_open(&file, "/badge.image"), LV_RESULT_OK);
    lv_image_decoder_dsc_t variable;
    ASSERT_EQ(lv_image_decoder_open(&variable, &test_badge_i4), LV_RESULT_OK);
    // An in-memory image is used in place: decoded points at the caller's descriptor itself, so
    // that has to outlive the open image.
    EXPECT_EQ(variable.decoded, &test_badge_i4);
    EXPECT_EQ(variable.src_type, LV_IMAGE_SRC_VARIABLE);
    // Comparing the headers as raw bytes covers the flags and the reserved field as well as the
    // sizes.
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(&test_badge_i4.header), sizeof(lv_image_header_t)),
        std::string(reinterpret_cast<const char*>(&file.decoded->header), sizeof(lv_image_header_t))
    );
    // Fatal on purpose, because a different size would make the byte comparison and the pixel
    // checks below pointless.
    ASSERT_EQ(test_badge_i4.data_size, file.decoded->data_size);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(test_badge_i4.data), test_badge_i4.data_size),
        std::string(reinterpret_cast<const char*>(file.decoded->data), file.decoded->data_size)
    );
    const Rgba T = {0, 0, 0, 0}, R = {255, 0, 0, 255}, G = {0, 255, 0, 255}, B = {0, 0, 255, 255},
               W = {255, 255, 255, 128};
    const Rgba rows[4][6] = {{T, R, R, R, R, T}, {R, G, G, B, B, R}, {R, G, W, W, B, R}, {T, R, R, R, R, T}};
    for(uint32_t y = 0; y < 4; y++) {
        for(uint32_t x = 0; x < 6; x++) {
            const Rgba got = pixel_at(&test_badge_i4, x, y);
            // For a clear pixel the expected colour is copied from the result, which leaves alpha
            // as the one thing compared.
            const Rgba want = rows[y][x].a == 0 ? Rgba{got.r, got.g, got.b, 0} : rows[y][x];
            EXPECT_EQ(got, want) << "(" << x << ", " << y << ")";
        }
    }
    lv_image_decoder_close(&variable);
    lv_image_decoder_close(&file);
}

// --- The file decoder ------------------------------------------------------

TEST_F(ImageTest, DocumentedExampleDecodesAsDocumented) {
    fs_->put("/example.image", kExample);
    lv_image_header_t info;
    // get_info reads the header without opening the image, so nothing has to be closed after it.
    ASSERT_EQ(lv_image_decoder_get_info("/example.image", &info), LV_RESULT_OK);
    EXPECT_EQ(info.cf, LV_COLOR_FORMAT_I1);
    EXPECT_EQ(info.w, 3);
    EXPECT_EQ(info.h, 2);
    lv_image_decoder_dsc_t dsc;
    ASSERT_EQ(lv_image_decoder_open(&dsc, "/example.image"), LV_RESULT_OK);
    EXPECT_EQ(dsc.src_type, LV_IMAGE_SRC_FILE);
    EXPECT_EQ(dsc.decoded->data_size, 10u);
    const Rgba on = {0xFF, 0x00, 0xFF, 0xFF};
    const Rgba off = {0, 0, 0, 0};
    const Rgba want[2][3] = {{on, off, on}, {off, on, off}};
    for(uint32_t y = 0; y < 2; y++) {
        for(uint32_t x = 0; x < 3; x++) {
            EXPECT_EQ(pixel_at(dsc.decoded, x, y), want[y][x]) << "(" << x << ", " << y << ")";
        }
    }
    lv_image_decoder_close(&dsc);
    EXPECT_TRUE(log_lines.empty()) << printed();
}

// Reserved flag bits, the reserved field and the older layout's reserved
// bits are ignored on reading.
TEST_F(ImageTest, ReservedBitsAreIgnored) {
    // 0xFFF7 sets all flag bits but 0x0008. A set compressed flag would make the decoder look for
    // a sub-header, so that bit has to stay clear here.
    std::string current = header(LV_COLOR_FORMAT_L8, 2, 1, 2, 0xFFF7) + "\x10\x20";
    // Bytes 10 and 11 are the last field of the 12 byte header, the reserved one.
    current[10] = '\xEF';
    current[11] = '\xBE';
    // 0x1F << 5 fills bits 5 to 9, the gap between the format and the width at bit 10. The size of
    // 2 x 1 must come out unaffected.
    const std::string legacy = le32(LV_COLOR_FORMAT_L8 | 0x1Fu << 5 | 2u << 10 | 1u << 21) + "\x10\x20";
    for(const std::string& bytes : {current, legacy}) {
        fs_->put("/r.image", bytes);
        lv_image_decoder_dsc_t dsc;
        ASSERT_EQ(lv_image_decoder_open(&dsc, "/r.image"), LV_RESULT_OK) << printed();
        EXPECT_EQ(dsc.decoded->header.w, 2);
        EXPECT_EQ(pixel_at(dsc.decoded, 1, 0), (Rgba{0x20, 0x20, 0x20, 255}));
        lv_image_decoder_close(&dsc);
    }
}

// Padding after the minimal row is allowed and kept.
TEST_F(ImageTest, WiderStrideIsKept) {
    // One RGB888 pixel takes 3 bytes and the dots pad the row to 8; a dot also ends the hex escape
    // before it. Row 1 therefore starts at byte 8, and its 04 05 06, stored as B, G, R, reads as
    // (6, 5, 4).
    fs_->put("/wide.image", header(LV_COLOR_FORMAT_RGB888, 1, 2, 8) + "\x01\x02\x03.....\x04\x05\x06.....");
    lv_image_decoder_dsc_t dsc;
    ASSERT_EQ(lv_image_decoder_open(&dsc, "/wide.image"), LV_RESULT_OK) << printed();
    EXPECT_EQ(dsc.decoded->header.stride, 8);
    EXPECT_EQ(pixel_at(dsc.decoded, 0, 1), (Rgba{6, 5, 4, 255}));
    lv_image_decoder_close(&dsc);
}

TEST_F(ImageTest, EveryTruncationFailsWithOneLine) {
    for(const char* drive : {"C:", "D:"}) {
        // Sizes 0 to 21 are tried. Below 12 bytes the header itself is incomplete; from 12 on it
        // can be read and the total length is what fails. Both drives take part, so cached and
        // direct reads must give the same answer.
        for(size_t size = 0; size < kExample.size(); size++) {
            SCOPED_TRACE(drive + std::to_string(size) + " bytes");
            expect_rejected(
                drive + "/cut.image"s, kExample.substr(0, size), size < 12 ? "too short for its header" : "file holds"
            );
        }
        // One byte too many is refused as well: a file has to match its header exactly, unlike an
        // in-memory descriptor, which may be longer.
        expect_rejected(drive + "/long.image"s, kExample + '\0', "file holds 23 bytes, its header needs 22");
    }
}

struct CorruptCase {
    const char* name;
    std::string path;
    std::string bytes;
    const char* reason;
    // Damaged content is an error. A path that no decoder takes is just a warning, so those cases
    // override this default.
    lv_log_level_t level = LV_LOG_LEVEL_ERROR;
};

class ImageCorrupt : public ImageTest, public testing::WithParamInterface<CorruptCase> {};

TEST_P(ImageCorrupt, FailsWithOneLine) {
    expect_rejected(GetParam().path, GetParam().bytes, GetParam().reason, GetParam().level);
}

// Cases keep the rest of the file consistent where they can, so that the named fault is the one
// reported. The I4 row of 3 pixels with stride 1 comes with its 64 + 1 = 65 data bytes, and the
// 2049 wide image has its full row. The short sub-header ends at 20 bytes, 8 into the 12 that are
// needed. The legacy file of 2 x 2 has 4 + 3 = 7 of its 8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Files,
    ImageCorrupt,
    testing::Values(
        CorruptCase{"ColourFormatUnknown", "/x.image", header(0x00, 3, 2, 1) + "abcdefghij", "colour format 0x00"},
        CorruptCase{"ColourFormatA8", "/x.image", header(LV_COLOR_FORMAT_A8, 2, 1, 2) + "ab", "colour format 0x06"},
        CorruptCase{"ColourFormatBeyond", "/x.image", header(0xEE, 2, 1, 2) + "ab", "colour format 0xee"},
        CorruptCase{"ZeroWidth", "/x.image", header(LV_COLOR_FORMAT_L8, 0, 2, 1) + "ab", "bad size 0x2"},
        CorruptCase{"ZeroHeight", "/x.image", header(LV_COLOR_FORMAT_L8, 2, 0, 2), "bad size 2x0"},
        CorruptCase{
            "TooWide",
            "/x.image",
            header(LV_COLOR_FORMAT_L8, 2049, 1, 2049) + std::string(2049, 'a'),
            "bad size 2049x1"},
        CorruptCase{
            "StrideTooSmallI4",
            "/x.image",
            header(LV_COLOR_FORMAT_I4, 3, 1, 1) + std::string(65, 'a'),
            "stride 1 below the row size 2"},
        CorruptCase{
            "StrideTooSmallRgb",
            "/x.image",
            header(LV_COLOR_FORMAT_RGB888, 2, 1, 5) + "abcde",
            "stride 5 below the row size 6"},
        CorruptCase{"StrideZero", "/x.image", header(LV_COLOR_FORMAT_L8, 2, 2, 0), "stride 0 below the row size 2"},
        CorruptCase{"CompressedRle", "/x.image", compressed(LV_IMAGE_COMPRESS_RLE), "RLE decompress is not enabled"},
        CorruptCase{"CompressedLz4", "/x.image", compressed(LV_IMAGE_COMPRESS_LZ4), "LZ4 decompress is not enabled"},
        CorruptCase{"CompressedUnknown", "/x.image", compressed(7), "Unknown image compression method 7"},
        CorruptCase{
            "CompressedShortSubHeader",
            "/x.image",
            compressed(1).substr(0, 20),
            "too short for its compression header"},
        CorruptCase{"BinExtension", "/x.bin", kExample, "No image decoder accepts /x.bin", LV_LOG_LEVEL_WARN},
        CorruptCase{"ImageThenBin", "/x.image.bin", kExample, "No image decoder accepts", LV_LOG_LEVEL_WARN},
        CorruptCase{"NoExtension", "/ximage", kExample, "No image decoder accepts", LV_LOG_LEVEL_WARN},
        CorruptCase{"UpperCaseExtension", "/x.IMAGE", kExample, "No image decoder accepts", LV_LOG_LEVEL_WARN},
        CorruptCase{
            "LegacyShortHeader",
            "/x.image",
            legacy_header(LV_COLOR_FORMAT_L8, 2, 1).substr(0, 3),
            "too short for its header"},
        CorruptCase{
            "LegacyShortData",
            "/x.image",
            legacy_header(LV_COLOR_FORMAT_L8, 2, 2) + "abc",
            "file holds 7 bytes, its header needs 8"},
        CorruptCase{"LegacyBadFormat", "/x.image", legacy_header(0x1F, 2, 2) + "abcd", "colour format 0x1f"},
        CorruptCase{"LegacyZeroWidth", "/x.image", legacy_header(LV_COLOR_FORMAT_L8, 0, 2), "bad size 0x2"}
    ),
    [](const testing::TestParamInfo<CorruptCase>& info) { return std::string(info.param.name); }
);

// A medium error in the header or the data: one line, no image.
TEST_F(ImageTest, ReadErrorsFailWithOneLine) {
    const std::string file = header(LV_COLOR_FORMAT_I4, 3, 20, 2) + std::string(64 + 40, '\x11');
    // The file has 116 bytes: header to 11, palette from 12 to 75, rows from 76. The offsets hit
    // the first and the last header byte, the palette and the pixel rows, so each stage of reading
    // fails once.
    for(uint32_t from : {0u, 11u, 24u, 100u}) {
        SCOPED_TRACE("failing from " + std::to_string(from));
        fs_->fail_reads_from(from);
        fs_->put("/x.image", file);
        // Each round must print its own line, so the line of the previous round is removed.
        log_lines.clear();
        lv_image_decoder_dsc_t dsc;
        EXPECT_EQ(lv_image_decoder_open(&dsc, "/x.image"), LV_RESULT_INVALID);
        EXPECT_EQ(dsc.decoded, nullptr);
        expect_one_line("read failed", LV_LOG_LEVEL_ERROR);
    }
}

TEST_F(ImageTest, MissingFileFailsWithOneLine) {
    lv_image_decoder_dsc_t dsc;
    EXPECT_EQ(lv_image_decoder_open(&dsc, "/nothing.image"), LV_RESULT_INVALID);
    expect_one_line("/nothing.image", LV_LOG_LEVEL_ERROR);
}

// The older header has no stride, so the decoder must work out the row size; stride holds the
// value expected from it.
struct LegacyCase {
    const char* name;
    uint8_t cf;
    uint16_t w, h;
    uint16_t stride; // the minimal row size
    uint32_t palette_bytes;
};

class ImageLegacy : public ImageTest, public testing::WithParamInterface<LegacyCase> {};

TEST_P(ImageLegacy, DecodedWithItsWarning) {
    const LegacyCase& c = GetParam();
    std::string data;
    for(uint32_t i = 0; i < c.palette_bytes + uint32_t{c.h} * c.stride; i++) {
        // Steps of 7, cut to a byte, make neighbouring bytes differ, so a shifted or partly read
        // block shows up in the comparison below.
        data += static_cast<char>(i * 7 + 1);
    }
    fs_->put("/old.image", legacy_header(c.cf, c.w, c.h) + data);
    lv_image_decoder_dsc_t dsc;
    ASSERT_EQ(lv_image_decoder_open(&dsc, "/old.image"), LV_RESULT_OK) << printed();
    // Success still prints one line. The text is checked with its prefix, path and newline, since
    // the whole line is the expected output here.
    expect_one_line("[Warn] Legacy bin image detected: /old.image\n", LV_LOG_LEVEL_WARN);
    const lv_image_header_t& h = dsc.decoded->header;
    EXPECT_EQ(h.magic, LV_IMAGE_HEADER_MAGIC);
    EXPECT_EQ(h.cf, c.cf);
    EXPECT_EQ(h.w, c.w);
    EXPECT_EQ(h.h, c.h);
    EXPECT_EQ(h.stride, c.stride);
    EXPECT_EQ(h.flags, 0);
    // Compares the palette and rows as one block, so they must be passed on unchanged although the
    // header is rewritten in the current layout.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dsc.decoded->data), dsc.decoded->data_size), data);
    lv_image_decoder_close(&dsc);
}

// 2047 is the largest side that 11 bits can hold, tried once as width and once as height. The wide
// ARGB8888 row takes 2047 * 4 = 8188 bytes, more than the 5120 byte cache of the drive, so one
// read has to span more than a cache fill.
INSTANTIATE_TEST_SUITE_P(
    Formats,
    ImageLegacy,
    testing::Values(
        LegacyCase{"I1", LV_COLOR_FORMAT_I1, 9, 2, 2, 8},
        LegacyCase{"I4", LV_COLOR_FORMAT_I4, 3, 3, 2, 64},
        LegacyCase{"L8", LV_COLOR_FORMAT_L8, 5, 1, 5, 0},
        LegacyCase{"RGB888", LV_COLOR_FORMAT_RGB888, 2, 2, 6, 0},
        LegacyCase{"ARGB8888LargestSide", LV_COLOR_FORMAT_ARGB8888, 2047, 1, 8188, 0},
        LegacyCase{"TallL8", LV_COLOR_FORMAT_L8, 1, 2047, 1, 0}
    ),
    [](const testing::TestParamInfo<LegacyCase>& info) { return std::string(info.param.name); }
);

TEST_F(ImageTest, DriveLetterPathsReachTheirDrive) {
    fs_->put("/example.image", kExample);
    lv_image_header_t info;
    EXPECT_EQ(lv_image_decoder_get_info("C:/example.image", &info), LV_RESULT_OK) << printed();
    EXPECT_EQ(info.w, 3);
}

// --- In-memory descriptors -------------------------------------------------

const uint8_t kPixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// Compression sub-headers: method, then sizes.
const uint8_t kRle[12] = {1};
// The method is a little-endian 32-bit number, so setting the first byte is enough; the size
// fields stay zero.
const uint8_t kLz4[12] = {2};

// The size is what the descriptor claims, and may differ from what the header needs. It must stay
// within the 20 bytes of kPixels, or within the data passed instead, so that an accepted image
// never points past its buffer. The data has static storage, so descriptors can be copied into the
// case tables.
lv_image_dsc_t descriptor(
    uint8_t cf,
    uint16_t w,
    uint16_t h,
    uint16_t stride,
    uint32_t size,
    uint16_t flags = 0,
    const uint8_t* data = kPixels
) {
    lv_image_dsc_t dsc = {};
    dsc.header = {LV_IMAGE_HEADER_MAGIC, cf, flags, w, h, stride, 0};
    dsc.data_size = size;
    dsc.data = data;
    return dsc;
}

struct DescriptorCase {
    const char* name;
    lv_image_dsc_t image;
    const char* reason; // nullptr: accepted
};

class ImageDescriptor : public ImageTest, public testing::WithParamInterface<DescriptorCase> {};

TEST_P(ImageDescriptor, AcceptedAsItIsOrRejectedWithOneLine) {
    // A reference, not a copy: the test compares the decoded pointer with the address of this very
    // descriptor.
    const DescriptorCase& c = GetParam();
    lv_image_decoder_dsc_t dsc;
    const lv_result_t result = lv_image_decoder_open(&dsc, &c.image);
    if(c.reason == nullptr) {
        ASSERT_EQ(result, LV_RESULT_OK) << printed();
        EXPECT_EQ(dsc.decoded, &c.image);
        EXPECT_EQ(dsc.header.w, c.image.header.w);
        EXPECT_TRUE(log_lines.empty()) << printed();
        lv_image_decoder_close(&dsc);
        return;
    }
    EXPECT_EQ(result, LV_RESULT_INVALID);
    // The log is not cleared first because each case is a test of its own with a single open.
    expect_one_line(c.reason, LV_LOG_LEVEL_ERROR);
}

// L8Longer is accepted with 20 bytes where 16 are needed, so extra data is fine in memory. The
// palette counts towards the need: I1 takes 8 + 2 * 2 = 12 bytes and I4 takes 64 + 1 = 65. A null
// data pointer counts as 0 bytes whatever size is claimed.
INSTANTIATE_TEST_SUITE_P(
    Descriptors,
    ImageDescriptor,
    testing::Values(
        DescriptorCase{"L8Exact", descriptor(LV_COLOR_FORMAT_L8, 4, 5, 4, 20), nullptr},
        DescriptorCase{"L8Longer", descriptor(LV_COLOR_FORMAT_L8, 4, 4, 4, 20), nullptr},
        DescriptorCase{"I1WithPalette", descriptor(LV_COLOR_FORMAT_I1, 9, 2, 2, 12), nullptr},
        DescriptorCase{"RGB888Padded", descriptor(LV_COLOR_FORMAT_RGB888, 1, 2, 4, 8), nullptr},
        DescriptorCase{
            "L8OneShort", descriptor(LV_COLOR_FORMAT_L8, 4, 5, 4, 19), "data holds 19 bytes, its header needs 20"},
        DescriptorCase{
            "I1PaletteForgotten",
            descriptor(LV_COLOR_FORMAT_I1, 9, 2, 2, 4),
            "data holds 4 bytes, its header needs 12"},
        DescriptorCase{"I4ShortPalette", descriptor(LV_COLOR_FORMAT_I4, 2, 1, 1, 20), "its header needs 65"},
        DescriptorCase{"ARGB8888Short", descriptor(LV_COLOR_FORMAT_ARGB8888, 5, 1, 20, 16), "needs 20"},
        DescriptorCase{"NoData", descriptor(LV_COLOR_FORMAT_L8, 1, 1, 1, 1, 0, nullptr), "data holds 0 bytes"},
        DescriptorCase{
            "StrideZero", descriptor(LV_COLOR_FORMAT_ARGB8888, 2, 2, 0, 16), "stride 0 below the row size 8"},
        DescriptorCase{"FormatA8", descriptor(LV_COLOR_FORMAT_A8, 2, 2, 2, 4), "colour format 0x06"},
        DescriptorCase{"ZeroWidth", descriptor(LV_COLOR_FORMAT_L8, 0, 2, 1, 4), "bad size 0x2"},
        DescriptorCase{
            "CompressedRle",
            descriptor(LV_COLOR_FORMAT_L8, 1, 1, 1, 12, LV_IMAGE_FLAGS_COMPRESSED, kRle),
            "RLE decompress is not enabled"},
        DescriptorCase{
            "CompressedLz4",
            descriptor(LV_COLOR_FORMAT_L8, 1, 1, 1, 12, LV_IMAGE_FLAGS_COMPRESSED, kLz4),
            "LZ4 decompress is not enabled"},
        DescriptorCase{
            "CompressedTooShort",
            descriptor(LV_COLOR_FORMAT_L8, 1, 1, 1, 11, LV_IMAGE_FLAGS_COMPRESSED, kRle),
            "too short for its compression header"}
    ),
    [](const testing::TestParamInfo<DescriptorCase>& info) { return std::string(info.param.name); }
);

TEST_F(ImageTest, UnknownSourceFailsWithOneLine) {
    const uint8_t junk[] = {0x01, 0x02};
    lv_image_decoder_dsc_t dsc;
    EXPECT_EQ(lv_image_decoder_open(&dsc, junk), LV_RESULT_INVALID);
    EXPECT_EQ(lv_image_decoder_open(&dsc, nullptr), LV_RESULT_INVALID);
    // The log is not cleared between the two calls, so two lines mean one for each.
    EXPECT_EQ(log_lines.size(), 2u) << printed();
}

// --- Decoder order ---------------------------------------------------------

// A user decoder that takes the paths beginning with `prefix`.
struct UserDecoder {
    const char* prefix;
    int opens = 0;
    int closes = 0;
    // The image that open hands out. It is L8, which tells it apart from the I1 example file when
    // the tests ask which decoder answered.
    lv_image_dsc_t image = descriptor(LV_COLOR_FORMAT_L8, 2, 2, 2, 4);
    lv_image_decoder_t* decoder = nullptr;

    // Registers the decoder and stores this in user_data, because the callbacks are plain
    // functions and cannot capture anything. The object must therefore stay where it is while its
    // decoder is in use.
    void create() {
        decoder = lv_image_decoder_create();
        decoder->user_data = this;
        decoder->info_cb = [](lv_image_decoder_t* d, const void* src, lv_image_header_t* header) {
            UserDecoder* self = static_cast<UserDecoder*>(d->user_data);
            // The kind is checked first, since only a file source may be read as text. rfind with
            // position 0 looks at the start alone, which makes it a prefix test. Returning invalid
            // passes the source on to the next decoder.
            if(lv_image_src_get_type(src) != LV_IMAGE_SRC_FILE ||
               std::string(static_cast<const char*>(src)).rfind(self->prefix, 0) != 0) {
                return LV_RESULT_INVALID;
            }
            *header = self->image.header;
            return LV_RESULT_OK;
        };
        decoder->open_cb = [](lv_image_decoder_t* d, lv_image_decoder_dsc_t* dsc) {
            UserDecoder* self = static_cast<UserDecoder*>(d->user_data);
            self->opens++;
            // Hands out the member image without allocating, so closing has nothing to free and
            // just counts.
            dsc->decoded = &self->image;
            return LV_RESULT_OK;
        };
        decoder->close_cb = [](lv_image_decoder_t* d, lv_image_decoder_dsc_t*) {
            static_cast<UserDecoder*>(d->user_data)->closes++;
        };
    }
};

TEST_F(ImageTest, NewestDecoderIsTriedFirst) {
    fs_->put("/example.image", kExample);
    UserDecoder all{"/"};
    UserDecoder pictures{"/pictures/"};
    all.create();
    // Created last and therefore asked first. In the opposite order the "/" prefix would also
    // catch the paths under /pictures/.
    pictures.create();

    // The first path matches both prefixes and must go to the newer decoder. The second exists as
    // a file, yet the user decoder comes before the built-in one. The third has an extension that
    // the built-in decoder refuses.
    const struct {
        const char* path;
        const UserDecoder* by;
    } cases[] = {{"/pictures/a.image", &pictures}, {"/example.image", &all}, {"/other.bin", &all}};
    for(const auto& c : cases) {
        lv_image_decoder_dsc_t dsc;
        ASSERT_EQ(lv_image_decoder_open(&dsc, c.path), LV_RESULT_OK) << c.path;
        EXPECT_EQ(dsc.decoded, &c.by->image) << c.path;
        EXPECT_EQ(dsc.decoder, c.by->decoder) << c.path;
        lv_image_decoder_close(&dsc);
    }
    // One path went to pictures and two to the catch-all; equal numbers of opens and closes show
    // that close reaches the decoder that opened the image.
    EXPECT_EQ(pictures.opens, 1);
    EXPECT_EQ(pictures.closes, 1);
    EXPECT_EQ(all.opens, 2);
    EXPECT_EQ(all.closes, 2);

    // Without the catch-all the built-in file decoder answers again.
    lv_image_decoder_delete(all.decoder);
    lv_image_decoder_dsc_t dsc;
    ASSERT_EQ(lv_image_decoder_open(&dsc, "/example.image"), LV_RESULT_OK);
    // I1 is the format of the file itself, while the user decoders hand out L8. The pictures
    // decoder is still registered but does not match this path.
    EXPECT_EQ(dsc.decoded->header.cf, LV_COLOR_FORMAT_I1);
    lv_image_decoder_close(&dsc);
    EXPECT_TRUE(log_lines.empty()) << printed();
}

// A decoder whose open fails gets one line, and the source is not handed on.
TEST_F(ImageTest, FailedOpenIsLoggedOnce) {
    fs_->put("/example.image", kExample);
    UserDecoder broken{"/"};
    broken.create();
    // Replaced after create, so info_cb still accepts the path and the decoder is chosen; the
    // failure then comes from open alone.
    broken.decoder->open_cb = [](lv_image_decoder_t*, lv_image_decoder_dsc_t*) { return LV_RESULT_INVALID; };
    lv_image_decoder_dsc_t dsc;
    // The file is valid and the built-in decoder could open it, so the failure shows that no other
    // decoder is tried once one has accepted the source.
    EXPECT_EQ(lv_image_decoder_open(&dsc, "/example.image"), LV_RESULT_INVALID);
    EXPECT_EQ(dsc.decoded, nullptr);
    expect_one_line("Image decoder failed to open /example.image", LV_LOG_LEVEL_WARN);
}

} // namespace
