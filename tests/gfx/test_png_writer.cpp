// PNG files of display frames: channel order, strides, and what reading
// refuses; the golden-frame check's failures and the files it leaves.
#include <golden_frame.h>
#include <png_writer/png_writer.h>

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Per process: test programs of several checkouts may run at once.
std::string temp_path(const char* name) {
    std::string file = "png_writer_" + std::to_string(getpid()) + "_" + name;
    return (std::filesystem::temp_directory_path() / file).string();
}

// Reads a file with libpng itself, as 8-bit RGBA, to see what the writer put
// there independently of our reader.
std::vector<uint8_t> read_rgba(const std::string& path, uint32_t* w, uint32_t* h) {
    png_image image;
    // libpng's simplified API wants the struct zeroed and the version set before the first call.
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    // EXPECT rather than ASSERT, as a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    // Set between the two read calls, this makes libpng convert whatever the file holds: grey is
    // spread over red, green and blue, and a file without alpha gets 0xFF.
    image.format = PNG_FORMAT_RGBA;
    // The size depends on the format chosen above, so it must be taken after it: 2 x 2 pixels in
    // RGBA need 16 bytes.
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) << image.message;
    *w = image.width;
    *h = image.height;
    return px;
}

TEST(PngWriter, Rgb888MemoryOrderIsBlueGreenRedAndStrideSkipsPadding) {
    // Two rows of two pixels, each row padded to 8 bytes.
    const uint8_t frame[16] = {
        0x01, 0x02, 0x03, 0x10, 0x20, 0x30, 0xEE, 0xEE, 0xAA, 0xBB, 0xCC, 0x00, 0x00, 0xFF, 0xEE, 0xEE};
    std::string path = temp_path("rgb.png");
    char error[128];
    // The stride of 8 is two more than the 2 * 3 bytes of a row. Taken as packed, the 0xEE bytes
    // would become the start of the second row.
    ASSERT_TRUE(png_frame_write(path.c_str(), PngFrameFormatRgb888, 2, 2, 8, frame, error, sizeof(error))) << error;
    uint32_t w, h;
    std::vector<uint8_t> rgba = read_rgba(path, &w, &h);
    ASSERT_EQ(w, 2u);
    ASSERT_EQ(h, 2u);
    // The first pixel lies in memory as 01 02 03, blue first, and so is 03 02 01 FF in RGBA order.
    const uint8_t want[16] = {
        0x03, 0x02, 0x01, 0xFF, 0x30, 0x20, 0x10, 0xFF, 0xCC, 0xBB, 0xAA, 0xFF, 0xFF, 0x00, 0x00, 0xFF};
    EXPECT_EQ(0, memcmp(rgba.data(), want, sizeof(want)));

    PngFrame back;
    ASSERT_TRUE(png_frame_read(path.c_str(), PngFrameFormatRgb888, &back, error, sizeof(error))) << error;
    // Reading gives rows without padding, whatever stride the frame was written with: 2 * 2 * 3 =
    // 12 bytes.
    const uint8_t packed[12] = {0x01, 0x02, 0x03, 0x10, 0x20, 0x30, 0xAA, 0xBB, 0xCC, 0x00, 0x00, 0xFF};
    EXPECT_EQ(0, memcmp(back.pixels, packed, sizeof(packed)));
    // The pixels belong to the frame once a read has succeeded, so each such read is paired with a
    // free.
    png_frame_free(&back);
    std::filesystem::remove(path);
}

TEST(PngWriter, L8IsAGreyFileReadBackExactly) {
    // Each grey value occurs once, so a gamma step or rounding anywhere on the way would change
    // some byte.
    uint8_t frame[256];
    for(int i = 0; i < 256; i++)
        frame[i] = uint8_t(i);
    std::string path = temp_path("grey.png");
    char error[128];
    // Stride 0 stands for packed rows, here 16 bytes each.
    ASSERT_TRUE(png_frame_write(path.c_str(), PngFrameFormatL8, 16, 16, 0, frame, error, sizeof(error))) << error;
    uint32_t w, h;
    std::vector<uint8_t> rgba = read_rgba(path, &w, &h);
    // Steps of 51 sample 0, 51, 102 and so on up to 255. The + 1 picks green, which equals the
    // grey value after the conversion to RGBA.
    for(int i = 0; i < 256; i += 51)
        EXPECT_EQ(rgba[size_t(i) * 4 + 1], i) << "pixel " << i;
    PngFrame back;
    ASSERT_TRUE(png_frame_read(path.c_str(), PngFrameFormatL8, &back, error, sizeof(error))) << error;
    EXPECT_EQ(back.width, 16u);
    EXPECT_EQ(0, memcmp(back.pixels, frame, sizeof(frame)));
    png_frame_free(&back);
    std::filesystem::remove(path);
}

TEST(PngWriter, Bgra8888IsAnRgbaFileWhoseAlphaIsKept) {
    // The first pixel is fully transparent but has a colour: multiplying by alpha, or dropping the
    // colour of invisible pixels, would turn 01 02 03 into zeros.
    const uint8_t frame[8] = {0x01, 0x02, 0x03, 0x00, 0x10, 0x20, 0x30, 0x80};
    std::string path = temp_path("bgra.png");
    char error[128];
    ASSERT_TRUE(png_frame_write(path.c_str(), PngFrameFormatBgra8888, 2, 1, 0, frame, error, sizeof(error))) << error;
    uint32_t w, h;
    std::vector<uint8_t> rgba = read_rgba(path, &w, &h);
    const uint8_t want[8] = {0x03, 0x02, 0x01, 0x00, 0x30, 0x20, 0x10, 0x80};
    // The size is checked first, so that the comparison cannot run past a shorter buffer.
    ASSERT_EQ(rgba.size(), sizeof(want));
    EXPECT_EQ(0, memcmp(rgba.data(), want, sizeof(want)));
    PngFrame back;
    ASSERT_TRUE(png_frame_read(path.c_str(), PngFrameFormatBgra8888, &back, error, sizeof(error))) << error;
    EXPECT_EQ(0, memcmp(back.pixels, frame, sizeof(frame)));
    png_frame_free(&back);
    std::filesystem::remove(path);
}

TEST(PngWriter, ReadingRefusesOtherKindsAndMissingFiles) {
    std::string grey = temp_path("kind_grey.png");
    std::string rgba = temp_path("kind_rgba.png");
    // Only the first pixel's alpha is below 0xFF, so the refusal has to name pixel 0. The grey
    // file takes its two pixels from the first two bytes.
    const uint8_t px[8] = {0x10, 0x20, 0x30, 0x80, 0x10, 0x20, 0x30, 0xFF};
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = PNG_FORMAT_RGBA; // the first pixel half transparent
    // Written with libpng directly, so the refusals for this file do not depend on our writer.
    ASSERT_TRUE(png_image_write_to_file(&image, rgba.c_str(), 0, px, 0, nullptr));
    char error[128];
    ASSERT_TRUE(png_frame_write(grey.c_str(), PngFrameFormatL8, 2, 1, 0, px, error, sizeof(error)));

    struct Case {
        const std::string* path;
        PngFrameFormat format;
        const char* reason;
    } cases[] = {
        {&grey, PngFrameFormatRgb888, "a grey PNG, not colour"},
        {&grey, PngFrameFormatBgra8888, "a grey PNG, not colour"},
        {&rgba, PngFrameFormatL8, "a colour PNG, not grey"},
        {&rgba, PngFrameFormatRgb888, "pixel 0 is not opaque"},
    };
    for(const Case& c : cases) {
        PngFrame frame;
        // Without this, a read that fails silently could pass on the message left by the round
        // before.
        error[0] = 0;
        EXPECT_FALSE(png_frame_read(c.path->c_str(), c.format, &frame, error, sizeof(error)));
        EXPECT_NE(strstr(error, c.reason), nullptr) << error;
        // After a refusal the frame holds no pixels, which is why nothing is freed in this loop.
        EXPECT_EQ(frame.pixels, nullptr);
    }
    PngFrame frame;
    EXPECT_FALSE(png_frame_read(temp_path("absent.png").c_str(), PngFrameFormatL8, &frame, error, sizeof(error)));
    EXPECT_NE(strstr(error, "absent.png"), nullptr) << error;
    std::filesystem::remove(grey);
    std::filesystem::remove(rgba);
}

// The pinned golden golden/harness_ramp.png is an 8 x 2 grey ramp 0, 32 ... 224
// over its mirror image.
void ramp(uint8_t* frame) {
    for(int x = 0; x < 8; x++) {
        frame[x] = uint8_t(32 * x);
        // The lower row falls from 224 to 0 without leaving the byte range; at x = 3 it is 224 -
        // 96 = 128, or 0x80.
        frame[8 + x] = uint8_t(224 - 32 * x);
    }
}

// The check's own cases compare, never update: the mismatch case would pin
// its altered frame.
class GoldenFrameCheck : public testing::Test {
  protected:
    void SetUp() override {
        unsetenv("GFX_GOLDEN_UPDATE");
    }
};

TEST_F(GoldenFrameCheck, MatchesAnEqualFrame) {
    uint8_t frame[16];
    ramp(frame);
    EXPECT_TRUE(golden_frame_match("harness_ramp", {PngFrameFormatL8, 8, 2, 0, frame}));
}

// One case, as the failures write the same files (ctest runs cases side by
// side).
TEST_F(GoldenFrameCheck, FailuresWriteTheActualFrameAndSayWhy) {
    uint8_t frame[16];
    ramp(frame);
    // Row 1, column 3 goes from 0x80 to 0x81: a single grey step in one pixel must be enough to
    // fail.
    frame[8 + 3] ^= 1;
    testing::AssertionResult result = golden_frame_match("harness_ramp", {PngFrameFormatL8, 8, 2, 0, frame});
    ASSERT_FALSE(result);
    std::string message = result.message();
    EXPECT_NE(message.find("1 pixels differ"), std::string::npos) << message;
    EXPECT_NE(message.find("(3, 1): golden 0x80, actual 0x81"), std::string::npos) << message;

    // The paths are cut out of the message by their labels. The actual frame's path ends at its
    // line break, while the difference comes last and runs to the end.
    size_t at = message.find("actual frame: ") + strlen("actual frame: ");
    std::string actual = message.substr(at, message.find('\n', at) - at);
    at = message.find("difference: ") + strlen("difference: ");
    std::string diff = message.substr(at);
    PngFrame written;
    char error[128];
    ASSERT_TRUE(png_frame_read(actual.c_str(), PngFrameFormatL8, &written, error, sizeof(error))) << error;
    EXPECT_EQ(0, memcmp(written.pixels, frame, sizeof(frame)));
    png_frame_free(&written);
    ASSERT_TRUE(png_frame_read(diff.c_str(), PngFrameFormatRgb888, &written, error, sizeof(error))) << error;
    // Pure red in the blue, green, red order that Rgb888 frames have in memory.
    const uint8_t red[3] = {0x00, 0x00, 0xFF};
    // Index 11 is 8 + 3, the altered pixel; any other red pixel in the difference image would be a
    // false mark.
    for(int i = 0; i < 16; i++)
        EXPECT_EQ(memcmp(written.pixels + i * 3, red, 3) == 0, i == 11) << "pixel " << i;
    png_frame_free(&written);

    // A missing golden, or one of another size.
    ramp(frame);
    struct Case {
        const char* name;
        uint32_t width;
        const char* says;
    } cases[] = {
        {"harness_never_pinned", 8, "no usable golden frame"},
        {"harness_ramp", 4, "is 8 x 2, the frame 4 x 2"},
    };
    for(const Case& c : cases) {
        // The stride stays 8 for the narrower frame too, so it is the left half of the same 16
        // bytes.
        result = golden_frame_match(c.name, {PngFrameFormatL8, c.width, 2, 8, frame});
        ASSERT_FALSE(result) << c.name;
        message = result.message();
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        // The path ends the message, so the rest of the text after the label is the file name.
        std::string actual = message.substr(message.find("the actual frame is ") + strlen("the actual frame is "));
        EXPECT_NE(actual.find(std::string(c.name) + ".actual.png"), std::string::npos) << message;
        // The frame must be left on disk even though no pixel could be compared, as it is what one
        // looks at next.
        EXPECT_TRUE(std::filesystem::exists(actual)) << actual;
    }
}

} // namespace
