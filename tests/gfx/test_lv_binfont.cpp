// fontconv and the font file loader: a misc-fixed face converted and loaded
// again gives every glyph exactly as FreeType renders it; --info; the
// command line; and broken files, each refused with one log line and
// nothing left allocated.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "font_fixture.h"
#include "mem_fs.h"
#include "tool_run.h"
#include <gfx/lv_binfont_format.h>
#include <host_file.h>
#include <vorn/core/memmgr_heap.h>

using namespace gfx_test;

namespace {

// Debian's xfonts-base: a 5x7 face with Latin-1 and Cyrillic.
const char* kFace = "/usr/share/fonts/X11/misc/5x7.pcf.gz";
// Must name the same code points as kCodePoints: the converter gets this text, while the test
// walks the pairs and expects a glyph for each.
const char* kRanges = "--range 0x20-0x7E --range 0xA0-0xFF --range 0x401 --range 0x410-0x44F --range 0x451";
const std::vector<std::pair<uint32_t, uint32_t>> kCodePoints = {
    {0x20, 0x7E}, {0xA0, 0xFF}, {0x401, 0x401}, {0x410, 0x44F}, {0x451, 0x451}};

// Gives each test its own temporary folder for the converter's files and an in-memory drive M for
// the loader, so bytes can be altered between converting and loading without touching the disk.
class GfxFontFileTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/gfx_font_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_TRUE(std::filesystem::exists(kFace)) << kFace << " is missing: make deps installs xfonts-base";
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        RuntimeTest::TearDown();
    }

    // The result's output holds both normal output and error text, since the tests read the --info
    // listing and the failure messages from it.
    ToolRun fontconv(const std::string& arguments) {
        return run_tool(std::string(FONTCONV_PATH) + " " + arguments);
    }

    // Converts the face with `options` and returns the file's bytes.
    std::string convert(const std::string& options) {
        // Each call overwrites the same file, so the bytes are returned to the caller instead of
        // the path.
        const std::filesystem::path out = dir_ / "out.font";
        const ToolRun run = fontconv(std::string(kFace) + " --size 7 " + options + " -o " + out.string());
        // A fatal assertion needs a void function, so a failed conversion is only reported here
        // and whatever could be read is still returned.
        EXPECT_EQ(run.status, 0) << run.output;
        return read_host_file(out);
    }

    // Loads bytes as M:name through the loader.
    lv_font_t* load(const std::string& bytes, const std::string& name = "f.font") {
        // Replaces an earlier file of the same name, which lets one test load many variants. The
        // result is null when the loader refuses the bytes; otherwise the caller releases it with
        // lv_binfont_destroy.
        drive_.put(name, bytes);
        return lv_binfont_create(("M:" + name).c_str());
    }

    std::filesystem::path dir_;
    MemFs drive_{'M'};
};

// A pixel of FreeType's rendering at x right of the pen and y rows below
// the base line (the row whose top edge is -y above it): 0 or 1.
int freetype_pixel(FT_GlyphSlot slot, int x, int y) {
    // Turns pen coordinates into bitmap ones. bitmap_top is the height of the top row above the
    // base line, so with a bitmap_top of 6, y = -6 is row 0 and y = 0 is row 6.
    const int col = x - slot->bitmap_left;
    const int row = y + slot->bitmap_top;
    const FT_Bitmap& bitmap = slot->bitmap;
    // Anything outside the bitmap is blank, so callers may ask for pixels over a larger area.
    if(col < 0 || row < 0 || col >= static_cast<int>(bitmap.width) || row >= static_cast<int>(bitmap.rows))
        return 0;
    // Monochrome bitmaps hold eight pixels per byte with the leftmost in the highest bit, and rows
    // are `pitch` bytes apart.
    return (bitmap.buffer[row * bitmap.pitch + col / 8] >> (7 - col % 8)) & 1;
}

// The same pixel of a loaded glyph (the lv_font.h bitmap layout).
int font_pixel(const lv_font_glyph_dsc_t& glyph, int x, int y) {
    const int col = x - glyph.ofs_x;
    // ofs_y places the bottom of the box relative to the base line, so the box height is added to
    // reach the top row. With ofs_y = -1 and box_h = 7, y = -6 is row 0 and y = 0 is row 6.
    const int row = y + glyph.ofs_y + glyph.box_h;
    if(col < 0 || row < 0 || col >= glyph.box_w || row >= glyph.box_h)
        return 0;
    // Each row starts on a new byte: a box 5 wide at 2 bits per pixel needs 10 bits and takes 2
    // bytes.
    const int stride = (glyph.box_w * glyph.bpp + 7) / 8;
    const int bit = col * glyph.bpp;
    const uint8_t byte = glyph.bitmap[row * stride + bit / 8];
    // The first pixel sits in the highest bits. At 2 bits per pixel, column 3 starts at bit 6, so
    // the shift is 8 - 2 - 6 = 0 and the mask is 3. As 1, 2, 4 and 8 divide 8, a pixel never
    // crosses a byte.
    return (byte >> (8 - glyph.bpp - bit % 8)) & ((1 << glyph.bpp) - 1);
}

// Takes a row counted from the top of the box and undoes font_pixel's offsets to pass it the
// matching pen coordinate. An empty box has no ink.
bool row_has_ink(const lv_font_glyph_dsc_t& glyph, int row) {
    for(int col = 0; col < glyph.box_w; col++)
        if(font_pixel(glyph, glyph.ofs_x + col, row - glyph.ofs_y - glyph.box_h))
            return true;
    return false;
}

bool column_has_ink(const lv_font_glyph_dsc_t& glyph, int col) {
    for(int row = 0; row < glyph.box_h; row++)
        if(font_pixel(glyph, glyph.ofs_x + col, row - glyph.ofs_y - glyph.box_h))
            return true;
    return false;
}

TEST_F(GfxFontFileTest, EveryGlyphIsWhatFreeTypeRenders) {
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, kFace, 0, &face), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 7), 0);

    for(int bpp : {1, 2, 4, 8}) {
        SCOPED_TRACE("bpp " + std::to_string(bpp));
        lv_font_t* font =
            load(convert(std::string(kRanges) + " --bpp " + std::to_string(bpp) + " --line-height 9 --base-line 2"));
        ASSERT_NE(font, nullptr) << (log_lines.empty() ? "" : log_lines[0].text);
        // The face's own metrics are 7 and 1, as the --info test shows, so 9 and 2 prove that the
        // options took effect.
        EXPECT_EQ(font->line_height, 9);
        EXPECT_EQ(font->base_line, 2);
        EXPECT_EQ(font->bpp, bpp);
        // The source has only blank and set pixels, so a set one must be stored as the largest
        // value of the depth, for example 15 at 4 bits.
        const int opaque = (1 << bpp) - 1;
        for(const auto& [first, last] : kCodePoints) {
            for(uint32_t letter = first; letter <= last; letter++) {
                SCOPED_TRACE(letter);
                // Rendering in monochrome matches the one bit per pixel that freetype_pixel reads;
                // the next assertion confirms the format.
                ASSERT_EQ(FT_Load_Char(face, letter, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
                const FT_GlyphSlot slot = face->glyph;
                ASSERT_EQ(slot->bitmap.pixel_mode, FT_PIXEL_MODE_MONO);
                lv_font_glyph_dsc_t glyph;
                ASSERT_TRUE(lv_font_get_glyph_dsc(font, &glyph, letter));
                // FreeType gives the advance in 1/64 pixel, so the shift yields whole pixels.
                EXPECT_EQ(glyph.adv_w, slot->advance.x >> 6);
                EXPECT_EQ(glyph.bpp, bpp);
                // Over both boxes together, pixel by pixel.
                const int x1 = std::min<int>(slot->bitmap_left, glyph.ofs_x);
                const int x2 = std::max<int>(slot->bitmap_left + slot->bitmap.width, glyph.ofs_x + glyph.box_w);
                // y grows downwards from the base line, so the upper edges are negated heights. y2
                // and x2 lie one past the last row and column.
                const int y1 = std::min<int>(-slot->bitmap_top, -glyph.ofs_y - glyph.box_h);
                // FreeType's width and rows are unsigned, so these sums can wrap; the explicit int
                // brings back the negative value, as for one row with a bitmap_top of 4, which
                // gives -3.
                const int y2 = std::max<int>(slot->bitmap.rows - slot->bitmap_top, -glyph.ofs_y);
                int ink = 0;
                for(int y = y1; y < y2; y++) {
                    for(int x = x1; x < x2; x++) {
                        ASSERT_EQ(font_pixel(glyph, x, y), freetype_pixel(slot, x, y) * opaque) << x << "," << y;
                        // Counted from FreeType's side, so a blank glyph such as the space is
                        // recognised independently of the converter.
                        ink += freetype_pixel(slot, x, y);
                    }
                }
                // The box is cropped to the ink: every edge row and column has some.
                if(ink == 0) {
                    // A blank glyph keeps its advance but has no box; the edge checks below could
                    // not hold for it.
                    EXPECT_EQ(glyph.box_w, 0);
                    EXPECT_EQ(glyph.box_h, 0);
                } else {
                    EXPECT_TRUE(row_has_ink(glyph, 0) && row_has_ink(glyph, glyph.box_h - 1));
                    EXPECT_TRUE(column_has_ink(glyph, 0) && column_has_ink(glyph, glyph.box_w - 1));
                }
            }
        }
        lv_font_glyph_dsc_t none;
        // 0x7F directly follows the first range and 0x400 directly precedes U+0401, so an error of
        // one in the range lookup would show here.
        EXPECT_FALSE(lv_font_get_glyph_dsc(font, &none, 0x7F));
        EXPECT_FALSE(lv_font_get_glyph_dsc(font, &none, 0x400));
        lv_binfont_destroy(font);
    }
    EXPECT_TRUE(log_lines.empty());
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST_F(GfxFontFileTest, InfoListsTheHeaderAndTheRanges) {
    // Overlapping and adjacent ranges are joined.
    const std::string bytes = convert("--range 0x43-0x44 --range 0x41-0x43 --range 0x410 --bpp 2");
    const std::filesystem::path path = dir_ / "small.font";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the tool opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    const ToolRun run = fontconv("--info " + path.string());
    EXPECT_EQ(run.status, 0) << run.output;
    // 2 ranges of 12 bytes after the 40-byte header, 5 glyphs of 16 bytes, then the bitmaps.
    EXPECT_EQ(
        run.output,
        "version      1\n"
        "header size  40\n"
        "line height  7\n"
        "base line    1\n"
        "bpp          2\n"
        "ranges       2 at 40\n"
        "glyphs       5 at 64\n"
        "bitmaps      " +
            std::to_string(bytes.size() - 144) +
            " bytes at 144\n"
            "range        U+0041-U+0044  4 glyphs from 0\n"
            "range        U+0410-U+0410  1 glyphs from 4\n"
    );

    // 100 bytes keep the header and both ranges whole but end inside the glyph table, which runs
    // from 64 to 144.
    std::ofstream(path, std::ios::binary) << bytes.substr(0, 100);
    const ToolRun broken = fontconv("--info " + path.string());
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.output, "fontconv: " + path.string() + ": file shorter than its tables\n");
}

TEST_F(GfxFontFileTest, CommandLineAndInputErrors) {
    // Starts with a space, and `face` ends with one, so the rows can join the pieces directly.
    // Most rows name an output file so that the check for a leftover x.font means something.
    const std::string out = " -o " + (dir_ / "x.font").string();
    const std::string face = std::string(kFace) + " --size 7 ";
    const struct {
        std::string arguments;
        // 64 where the command line itself is wrong; 1 where it can be read but the face, the
        // metrics or a file cannot serve it.
        int status;
        const char* message; // part of the one line on standard error
    } cases[] = {
        {"", 64, "a face, --size, at least one --range and -o are needed"},
        {"--bogus", 64, "unknown option --bogus"},
        {face + "--range 0x41", 64, "-o are needed"},
        {face + "--range 0x41 --bpp 3" + out, 64, "--bpp must be 1, 2, 4 or 8"},
        {face + "--range 0x50-0x40" + out, 64, "not a range of code points"},
        {face + "--range 0x41-" + out, 64, "not a number"},
        {face + "--range zz" + out, 64, "not a number"},
        {face + "--range 0x110000" + out, 64, "not a range of code points"},
        {face + "--range 0x41 --line-height 0" + out, 64, "--line-height must be 1 to 255"},
        {face + "--range 0x41 --cpp 9lives" + out, 64, "not a C identifier"},
        {face + "--range 0x41 --size", 64, "--size needs a value"},
        {"--info a b", 64, "--info takes only the font file"},
        {face + "--range 0x41 --line-height 7 --base-line 7" + out, 1, "do not fit a font file"},
        {face + "--range 0x41-0x43 --range 0x3000-0x3001" + out, 1, "has no glyph for U+3000 U+3001 (2 missing)"},
        {std::string(kFace) + " --size 8 --range 0x41" + out, 1, "has no 8-pixel size (it has 7 (height 7))"},
        {(dir_ / "missing.pcf").string() + " --size 7 --range 0x41" + out, 1, "cannot read the face"},
        {"--info " + (dir_ / "missing.font").string(), 1, "cannot open"},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = fontconv(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // Exactly one newline means one message, with no usage text or follow-up error after it.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        // A refused command must leave no output behind, not even an empty or partial file.
        EXPECT_FALSE(std::filesystem::exists(dir_ / "x.font"));
    }
    const ToolRun help = fontconv("--help");
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(help.output.rfind("usage: fontconv", 0), 0u);
}

TEST_F(GfxFontFileTest, CppSourceDefinesTheFont) {
    const std::filesystem::path path = dir_ / "font.cpp";
    // The ranges are given out of order, with the space last; the comparison below uses the same
    // order for the binary file.
    const ToolRun run = fontconv(
        std::string(kFace) + " --size 7 --range 0x41-0x42 --range 0x20 --cpp lv_font_test -o " + path.string()
    );
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string source = read_host_file(path);
    EXPECT_NE(source.find("extern \"C\" const lv_font_t lv_font_test = {"), std::string::npos);
    EXPECT_NE(source.find("from 5x7.pcf.gz"), std::string::npos) << "names the face without its folder";
    EXPECT_EQ(source.find("/usr/share"), std::string::npos);
    // It compiles and holds what the font file holds.
    const std::filesystem::path check = dir_ / "check.cpp";
    // This program prints the font's fields, then one line per glyph, then all bitmap bytes in
    // hex. It declares the font extern "C" to link with the generated definition, and it is built
    // with warnings as errors, so the generated source must compile without any.
    std::ofstream(check
    ) << "#include <gfx/lv_font.h>\n#include <cstdio>\nextern \"C\" const lv_font_t lv_font_test;\n"
         "int main() {\n"
         "  const lv_font_t& f = lv_font_test;\n"
         "  printf(\"%d %d %d %u %u %u\\n\", (int)f.line_height, (int)f.base_line, (int)f.bpp,\n"
         "         (unsigned)f.range_count, (unsigned)f.glyph_count, (unsigned)f.bitmap_size);\n"
         "  for(unsigned i = 0; i < f.glyph_count; i++)\n"
         "    printf(\"%u %u %u %u %d %d\\n\", (unsigned)f.glyphs[i].bitmap_index, f.glyphs[i].adv_w,\n"
         "           f.glyphs[i].box_w, f.glyphs[i].box_h, f.glyphs[i].ofs_x, f.glyphs[i].ofs_y);\n"
         "  for(unsigned i = 0; i < f.bitmap_size; i++) printf(\"%02x\", f.bitmaps[i]);\n"
         "  printf(\"\\n\");\n}\n";
    const std::filesystem::path program = dir_ / "check";
    const ToolRun build = run_tool(
        "c++ -std=c++20 -Wall -Wextra -Werror -I" GFX_INCLUDE_DIR " " + check.string() + " " + path.string() + " -o " +
        program.string()
    );
    // Fatal, because there is no program to run if the build failed.
    ASSERT_EQ(build.status, 0) << build.output;
    const ToolRun printed = run_tool(program.string());

    // The same face, size and ranges go through the binary format. Neither conversion names a
    // depth or metrics, so both use the tool's defaults and must agree.
    lv_font_t* font = load(convert("--range 0x41-0x42 --range 0x20"));
    ASSERT_NE(font, nullptr);
    // Has to follow the check program's output format exactly, field by field and space by space,
    // since the two texts are compared as a whole.
    std::string expected = std::to_string(font->line_height) + " " + std::to_string(font->base_line) + " " +
                           std::to_string(font->bpp) + " " + std::to_string(font->range_count) + " " +
                           std::to_string(font->glyph_count) + " " + std::to_string(font->bitmap_size) + "\n";
    for(uint32_t i = 0; i < font->glyph_count; i++) {
        const lv_font_glyph_t& g = font->glyphs[i];
        expected += std::to_string(g.bitmap_index) + " " + std::to_string(g.adv_w) + " " + std::to_string(g.box_w) +
                    " " + std::to_string(g.box_h) + " " + std::to_string(g.ofs_x) + " " + std::to_string(g.ofs_y) +
                    "\n";
    }
    // Two digits and the terminating zero.
    char hex[3];
    for(uint32_t i = 0; i < font->bitmap_size; i++) {
        snprintf(hex, sizeof hex, "%02x", font->bitmaps[i]);
        expected += hex;
    }
    EXPECT_EQ(printed.output, expected + "\n");
    lv_binfont_destroy(font);
}

// Little-endian field writers for the corrupt cases.
void put16(std::string& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& bytes, size_t at, uint32_t value) {
    // The low half goes first: 0x10FFFF is stored as FF FF 10 00.
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

TEST_F(GfxFontFileTest, BrokenFilesAreRefusedWithOneLogLine) {
    // Ranges U+0041-U+0042 and U+0410 (glyphs 0-1 and 2); three glyphs.
    const std::string good = convert("--range 0x41-0x42 --range 0x410");
    // Ranges take 12 bytes: first code point, length at +4, first glyph id at +8. Glyphs take 16:
    // bitmap index, advance at +4, box width and height at +6 and +8, x and y offsets at +10 and
    // +12, a reserved field at +14. So the glyphs start at 40 + 2 * 12 = 64, glyph 2 at 64 + 2 *
    // 16 = 96 and the bitmaps at 64 + 3 * 16 = 112.
    const size_t range0 = 40, range1 = 52, glyph0 = 64, glyph2 = 96, bitmaps = 112;
    // Also keeps the unsigned subtraction below from wrapping.
    ASSERT_GT(good.size(), bitmaps);
    const uint32_t bitmap_size = static_cast<uint32_t>(good.size() - bitmaps);

    using Edit = std::function<void(std::string&)>;
    // The huge values are picked to look small if sizes are computed in 32 bits: 0x40000000 ranges
    // of 12 bytes wrap to 0, 0x10000001 glyphs of 16 bytes to 16, and U+0410 plus a length of
    // 0xFFFFFFFF to 0x40F. Other rows sit right on a limit, such as glyph id 3 in a table of
    // three.
    std::vector<std::pair<std::string, Edit>> cases = {
        {"bad magic", [](std::string& b) { b[0] = 'X'; }},
        {"version 2", [](std::string& b) { put16(b, LV_BINFONT_HDR_VERSION, 2); }},
        {"version 0", [](std::string& b) { put16(b, LV_BINFONT_HDR_VERSION, 0); }},
        {"header size", [](std::string& b) { put16(b, LV_BINFONT_HDR_HEADER_SIZE, 44); }},
        {"line height 0", [](std::string& b) { put16(b, LV_BINFONT_HDR_LINE_HEIGHT, 0); }},
        {"line height 256", [](std::string& b) { put16(b, LV_BINFONT_HDR_LINE_HEIGHT, 256); }},
        {"base line = line height", [](std::string& b) { put16(b, LV_BINFONT_HDR_BASE_LINE, 7); }},
        {"bpp 0", [](std::string& b) { b[LV_BINFONT_HDR_BPP] = 0; }},
        {"bpp 3", [](std::string& b) { b[LV_BINFONT_HDR_BPP] = 3; }},
        {"bpp 16", [](std::string& b) { b[LV_BINFONT_HDR_BPP] = 16; }},
        {"reserved header byte", [](std::string& b) { b[LV_BINFONT_HDR_BPP + 2] = 1; }},
        {"range count 3", [](std::string& b) { put32(b, LV_BINFONT_HDR_RANGE_COUNT, 3); }},
        {"range count 1", [](std::string& b) { put32(b, LV_BINFONT_HDR_RANGE_COUNT, 1); }},
        {"huge range count", [](std::string& b) { put32(b, LV_BINFONT_HDR_RANGE_COUNT, 0x40000000); }},
        {"range offset", [](std::string& b) { put32(b, LV_BINFONT_HDR_RANGE_OFFSET, 44); }},
        {"glyph count 2", [](std::string& b) { put32(b, LV_BINFONT_HDR_GLYPH_COUNT, 2); }},
        {"huge glyph count", [](std::string& b) { put32(b, LV_BINFONT_HDR_GLYPH_COUNT, 0x10000001); }},
        {"glyph offset", [](std::string& b) { put32(b, LV_BINFONT_HDR_GLYPH_OFFSET, 68); }},
        {"bitmap offset", [](std::string& b) { put32(b, LV_BINFONT_HDR_BITMAP_OFFSET, 116); }},
        {"bitmap size larger than the file",
         [=](std::string& b) { put32(b, LV_BINFONT_HDR_BITMAP_SIZE, bitmap_size + 1); }},
        {"bitmap size smaller than the file",
         [=](std::string& b) { put32(b, LV_BINFONT_HDR_BITMAP_SIZE, bitmap_size - 1); }},
        {"huge bitmap size", [](std::string& b) { put32(b, LV_BINFONT_HDR_BITMAP_SIZE, 0xFFFFFFF0u); }},
        {"a byte after the bitmaps", [](std::string& b) { b += '\0'; }},
        {"empty range", [=](std::string& b) { put32(b, range1 + 4, 0); }},
        {"overlapping ranges", [=](std::string& b) { put32(b, range1, 0x42); }},
        {"unsorted ranges", [=](std::string& b) { put32(b, range1, 0x30); }},
        {"range beyond U+10FFFF", [=](std::string& b) { put32(b, range1, 0x110000); }},
        {"range running past U+10FFFF",
         [=](std::string& b) {
             // The first code point is still valid by itself; only the length of 2 carries the
             // range one past the last code point.
             put32(b, range1, 0x10FFFF);
             put32(b, range1 + 4, 2);
         }},
        {"range length wrapping around", [=](std::string& b) { put32(b, range1 + 4, 0xFFFFFFFFu); }},
        {"glyph id outside the table", [=](std::string& b) { put32(b, range1 + 8, 3); }},
        {"range running past the glyph table", [=](std::string& b) { put32(b, range0 + 8, 2); }},
        {"glyph bitmap outside the block", [=](std::string& b) { put32(b, glyph2, bitmap_size); }},
        {"glyph bitmap index huge", [=](std::string& b) { put32(b, glyph0, 0xFFFFFFF0u); }},
        {"glyph box too large for the block", [=](std::string& b) { put16(b, glyph2 + 8, 200); }},
        {"glyph box width 0 only", [=](std::string& b) { put16(b, glyph0 + 6, 0); }},
        {"glyph box 256 wide", [=](std::string& b) { put16(b, glyph0 + 6, 256); }},
        {"glyph advance 256", [=](std::string& b) { put16(b, glyph0 + 4, 256); }},
        {"glyph x offset -256", [=](std::string& b) { put16(b, glyph0 + 10, 0xFF00); }},
        {"glyph y offset 256", [=](std::string& b) { put16(b, glyph0 + 12, 256); }},
        {"glyph reserved field", [=](std::string& b) { put16(b, glyph2 + 14, 1); }},
    };
    // Every shorter length is tried, from an empty file to one lacking just its last byte. The
    // lambda copies `length`, because it runs after this loop has ended.
    for(size_t length = 0; length < good.size(); length++)
        cases.push_back({"cut to " + std::to_string(length) + " bytes", [=](std::string& b) { b.resize(length); }});

    // Shows that the unedited bytes load, so each refusal below comes from its edit alone.
    lv_font_t* font = load(good);
    ASSERT_NE(font, nullptr) << "the unbroken file loads";
    lv_binfont_destroy(font);
    // Measured after a complete load and destroy, so anything set up once by the first load would
    // not count as a leak.
    const size_t free_before = xPortGetFreeHeapSize();
    for(const auto& [name, edit] : cases) {
        SCOPED_TRACE(name);
        // Each case edits a fresh copy, so the damage does not add up.
        std::string bytes = good;
        edit(bytes);
        log_lines.clear();
        EXPECT_EQ(load(bytes), nullptr);
        // Fatal, because the next checks read the first entry.
        ASSERT_EQ(log_lines.size(), 1u);
        EXPECT_EQ(log_lines[0].level, LV_LOG_LEVEL_WARN);
        EXPECT_EQ(log_lines[0].text.rfind("[Warn] font M:f.font: ", 0), 0u) << log_lines[0].text;
        EXPECT_EQ(xPortGetFreeHeapSize(), free_before) << "nothing is left allocated";
    }

    log_lines.clear();
    // No test puts a file of this name on the drive, so this covers failing to open, as opposed to
    // failing to parse.
    EXPECT_EQ(lv_binfont_create("M:absent.font"), nullptr);
    ASSERT_EQ(log_lines.size(), 1u);
    EXPECT_EQ(log_lines[0].text, "[Warn] font M:absent.font: cannot open\n");
}

} // namespace
