// contact_sheet: pictures in time order (by number, not by name), repeats
// dropped, each halved with its time label below; the files it must leave
// alone; the inputs it refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "contact_sheet.h"
#include <png_writer/png_writer.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kWidth = 120; // halved: 60, room for "1.200 s"
constexpr uint32_t kHeight = 20;
constexpr uint32_t kGap = 8;
constexpr uint32_t kLabel = 16;

// Equality is per channel, which lets EXPECT_EQ compare a pixel read from the sheet with one of
// the constants below.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb& o) const {
        return r == o.r && g == o.g && b == o.b;
    }
};

constexpr Rgb kRed{200, 0, 0};
constexpr Rgb kGreen{0, 200, 0};
constexpr Rgb kBlue{0, 0, 200};
// Stands for every place on the sheet where no picture or text is drawn. The tests compare it
// exactly, so a change of the tool's background colour has to be made here too.
constexpr Rgb kBackground{0x30, 0x30, 0x30};

// Gives each test its own folder, which serves as both the input folder and the place the sheet is
// written to. The members are public because the cases in RefusesWhatItCannotShow reach them
// through a plain ContactSheetTest pointer, which a derived test class could not do with protected
// ones.
class ContactSheetTest : public testing::Test {
  public:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // folders.
        dir_ = fs::temp_directory_path() / ("contact_sheet_" + std::to_string(getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a folder of the same name; pictures remaining in it
        // would change the counts.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
    }

    // Writes a picture of one flat colour. The ASSERT inside returns from this helper only, so a
    // test goes on after a failed write, though it is marked as failed.
    void write(const std::string& name, Rgb colour, uint32_t w = kWidth, uint32_t h = kHeight) {
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
        for(size_t i = 0; i < pixels.size(); i += 3) {
            // The bytes of a pixel lie in memory as blue, green, red; Sheet::at reads them back in
            // the same order.
            pixels[i] = colour.b;
            pixels[i + 1] = colour.g;
            pixels[i + 2] = colour.r;
        }
        char error[128];
        ASSERT_TRUE(
            png_frame_write((dir_ / name).c_str(), PngFrameFormatRgb888, w, h, 0, pixels.data(), error, sizeof(error))
        ) << error;
    }

    bool make(uint32_t columns, ContactSheetInfo* info, std::string* error) {
        // Starts as an empty string, so the copy into error is valid even when the call writes no
        // message.
        char text[512] = "";
        bool ok = contact_sheet_make(dir_.c_str(), sheet_path().c_str(), columns, info, text, sizeof(text));
        *error = text;
        return ok;
    }

    std::string sheet_path() const {
        return (dir_ / "sheet.png").string();
    }

    fs::path dir_;
};

// Owns a decoded frame for the length of a test. The frame starts zeroed so that the destructor
// has defined fields to work on when the test stops before or during the read.
struct Sheet {
    PngFrame frame = {};
    ~Sheet() {
        png_frame_free(&frame);
    }
    Rgb at(uint32_t x, uint32_t y) const {
        // Rows follow each other without padding, three bytes a pixel: on a sheet 144 wide, pixel
        // (8, 8) starts at byte (8 * 144 + 8) * 3 = 3480. Nothing checks the range, so x and y
        // must lie inside the frame.
        const uint8_t* p = frame.pixels + (static_cast<size_t>(y) * frame.width + x) * 3;
        return {p[2], p[1], p[0]};
    }
    // The label strip below a tile at (x, y): its pixels, and whether any is
    // lighter than the background (text drawn).
    std::vector<uint8_t> strip(uint32_t x, uint32_t y, bool* lit) const {
        // Red alone is kept, 60 * 16 = 960 values for a tile. That is enough to tell two labels
        // apart and to find text, as the background's red is 0x30, well under the 0x80 limit.
        std::vector<uint8_t> out;
        *lit = false;
        for(uint32_t row = y + kHeight / 2; row < y + kHeight / 2 + kLabel; row++) {
            for(uint32_t col = x; col < x + kWidth / 2; col++) {
                Rgb p = at(col, row);
                out.push_back(p.r);
                *lit = *lit || p.r > 0x80;
            }
        }
        return out;
    }
};

TEST_F(ContactSheetTest, DistinctPicturesInTimeOrderWithTheirTimes) {
    write("100.png", kRed);
    write("1200.png", kBlue); // after 400 in time, before it by name
    write("250.png", kGreen);
    write("400.png", kRed); // a repeat of 100: not on the sheet
    // These three names are not plain numbers, the last one even though it starts with digits, so
    // none of them may be counted.
    write("device.png", kGreen);
    write("contact-sheet.png", kGreen);
    write("12a.png", kGreen);

    ContactSheetInfo info;
    std::string error;
    ASSERT_TRUE(make(2, &info, &error)) << error;
    // Counted are 100, 250, 400 and 1200; 400 has the same pixels as 100, which leaves three
    // distinct ones.
    EXPECT_EQ(info.pictures, 4u);
    EXPECT_EQ(info.distinct, 3u);

    Sheet sheet;
    char text[128];
    ASSERT_TRUE(png_frame_read(sheet_path().c_str(), PngFrameFormatRgb888, &sheet.frame, text, sizeof(text))) << text;
    // A cell is a halved picture with its label and one gap: 60 + 8 = 68 wide and 10 + 16 + 8 = 34
    // high. One more gap comes before the first column and row, so the sheet is 8 + 2 * 68 = 144
    // by 8 + 2 * 34 = 76.
    const uint32_t cell_w = kWidth / 2 + kGap;
    const uint32_t cell_h = kHeight / 2 + kLabel + kGap;
    ASSERT_EQ(sheet.frame.width, kGap + 2 * cell_w);
    ASSERT_EQ(sheet.frame.height, kGap + 2 * cell_h);
    EXPECT_EQ(info.width, sheet.frame.width);
    EXPECT_EQ(info.height, sheet.frame.height);

    struct Expected {
        uint32_t x, y;
        Rgb colour;
    };
    // Tiles fill a row from left to right before the next row starts, so the third picture in time
    // begins row two.
    const Expected tiles[] = {
        {kGap, kGap, kRed},
        {kGap + cell_w, kGap, kGreen},
        {kGap, kGap + cell_h, kBlue},
    };
    std::vector<std::vector<uint8_t>> labels;
    for(const Expected& t : tiles) {
        SCOPED_TRACE(testing::Message() << "tile at " << t.x << "," << t.y);
        EXPECT_EQ(sheet.at(t.x, t.y), t.colour);
        // The last pixel of the tile still has its colour and the one just past its right edge
        // does not, which pins the width to exactly 60.
        EXPECT_EQ(sheet.at(t.x + kWidth / 2 - 1, t.y + kHeight / 2 - 1), t.colour);
        EXPECT_EQ(sheet.at(t.x + kWidth / 2, t.y), kBackground) << "the tile is halved";
        bool lit = false;
        labels.push_back(sheet.strip(t.x, t.y, &lit));
        EXPECT_TRUE(lit) << "a time label under the tile";
    }
    EXPECT_NE(labels[0], labels[1]) << "0.100 s and 0.250 s";
    EXPECT_NE(labels[1], labels[2]) << "0.250 s and 1.200 s";
    EXPECT_EQ(sheet.at(kGap + cell_w, kGap + cell_h), kBackground) << "no fourth tile";
}

TEST_F(ContactSheetTest, HalvingAveragesEachBlock) {
    // A picture whose every other column is white: halved, one grey.
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
    for(uint32_t y = 0; y < kHeight; y++) {
        for(uint32_t x = 0; x < kWidth; x += 2) {
            for(int c = 0; c < 3; c++) {
                // Only even columns are set; the odd ones keep the zero the vector was filled
                // with.
                pixels[(y * kWidth + x) * 3 + c] = 255;
            }
        }
    }
    char text[128];
    ASSERT_TRUE(png_frame_write(
        (dir_ / "5.png").c_str(), PngFrameFormatRgb888, kWidth, kHeight, 0, pixels.data(), text, sizeof(text)
    ));
    ContactSheetInfo info;
    std::string error;
    ASSERT_TRUE(make(6, &info, &error)) << error;
    // Six columns are allowed, but the sheet is only as wide as the pictures need: 8 + 60 + 8 =
    // 76.
    EXPECT_EQ(info.width, kGap + kWidth / 2 + kGap) << "one picture: one column";
    Sheet sheet;
    ASSERT_TRUE(png_frame_read(sheet_path().c_str(), PngFrameFormatRgb888, &sheet.frame, text, sizeof(text)));
    // Each 2 x 2 block holds two white and two black pixels: 510 / 4 = 127.5, which has to round
    // up to 128. Taking one pixel of the block instead would give 0 or 255.
    EXPECT_EQ(sheet.at(kGap + 3, kGap + 3), (Rgb{128, 128, 128}));
}

TEST_F(ContactSheetTest, RefusesWhatItCannotShow) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; the fixture
        // comes in as the argument.
        void (*prepare)(ContactSheetTest*);
        uint32_t columns;
        const char* reason;
    };
    const Case cases[] = {
        {"an empty folder", [](ContactSheetTest*) {}, 6, "no numbered pictures"},
        {"no column", [](ContactSheetTest* t) { t->write("1.png", kRed); }, 0, "columns"},
        {"sizes differ",
         [](ContactSheetTest* t) {
             t->write("1.png", kRed);
             t->write("2.png", kRed, kWidth, kHeight + 2);
         },
         6,
         "2.png is 120 x 22"},
        {"not a PNG",
         [](ContactSheetTest* t) {
             FILE* f = fopen((t->dir_ / "3.png").c_str(), "w");
             fputs("not a picture", f);
             fclose(f);
         },
         6,
         "3.png"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one test and therefore one folder path, so it is emptied and made anew
        // before each; otherwise the pictures of one case would decide the result of the next.
        TearDown();
        SetUp();
        c.prepare(this);
        ContactSheetInfo info;
        std::string error;
        EXPECT_FALSE(make(c.columns, &info, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // A refusal must not leave a sheet behind, not even a partial one.
        EXPECT_FALSE(fs::exists(sheet_path()));
    }
}

} // namespace
