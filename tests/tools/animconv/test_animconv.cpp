// animconv: PNG frames -> .anim -> the device's reader (on the storage
// service over its RAM disk) -> the same pixels after every frame, for every
// colour format x pixel encoding x mask encoding; sections whose first frame
// stands alone; the shipped spinners against their frames; --info on a small
// file; refused command lines and inputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "anim_play.h"
#include "tool_run.h"
#include <anim_file/anim_file.h>
#include <png_writer/png_writer.h>

using namespace anim_test;
namespace fs = std::filesystem;

namespace {

// Runs the animconv tool by command line and judges it by exit status, printed text and the file
// it writes. Frames live in memory as packed pixels: test_frames draws them, write_pngs stores
// them as numbered PNGs, animconv turns the folder into one .anim, and play feeds that file to the
// reader, whose output must equal what shown predicts. The text of --info is parsed as well,
// because a correct picture does not tell which encodings were used. Tests that write files start
// with temp_dir, which empties and recreates the running test's own folder.
constexpr uint32_t kWidth = 24;
constexpr uint32_t kHeight = 16;
// 24 x 16 gives 384 pixels, enough for runs longer than 255. The pixel indices written out in
// test_frames rely on this size.
constexpr size_t kPixels = kWidth * kHeight;

using Frame = std::vector<uint32_t>; // B, G, R, A from the low byte up

// Each argument must be within 0 to 255, as higher bits would spill into the next channel.
// bgra(0x20, 0x40, 0x60) gives 0xFF604020, opaque by default.
constexpr uint32_t bgra(uint32_t b, uint32_t g, uint32_t r, uint32_t a = 255) {
    return b | g << 8 | r << 16 | a << 24;
}

uint8_t channel(uint32_t pixel, int index) {
    return static_cast<uint8_t>(pixel >> (8 * index));
}

struct Format {
    const char* name; // animconv's
    PngFrameFormat png;
};
const Format kBgr888 = {"bgr888", PngFrameFormatRgb888};
const Format kGray4 = {"gray4", PngFrameFormatL8};
const Format kBgra8888 = {"bgra8888", PngFrameFormatBgra8888};

// Call this only while a test is running, since gtest has no current test info otherwise. Names of
// parameterised tests contain '/', which would make nested folders, hence the '_'. Leftovers are
// removed because a PNG from an earlier run would be picked up as one more frame.
std::string temp_dir() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("animconv_") + test->test_suite_name() + "_" + test->name();
    for(char& c : name) {
        c = c == '/' ? '_' : c;
    }
    const std::string dir = testing::TempDir() + name;
    fs::remove_all(dir);
    fs::create_directories(dir + "/frames");
    return dir;
}

// Frames with what each encoding has to get right: runs of one colour,
// smooth gradients, noise, changes crossing row ends, an odd count of
// changed pixels, a frame without changes and one where everything
// changes, runs of exactly seven and longer than 255, colours seen before, channel
// differences wrapping past 255, and (for bgra8888) changing alpha. Grey
// formats take the blue channel as the grey level.
std::vector<Frame> test_frames(const Format& format) {
    const bool grey = format.png == PngFrameFormatL8;
    const bool alpha = format.png == PngFrameFormatBgra8888;
    auto colour = [&](uint32_t b, uint32_t g, uint32_t r) { return grey ? bgra(b, b, b) : bgra(b, g, r); };
    // The fixed seed makes the noise the same on every run, and the unsigned multiplication wraps
    // by definition. An extra call to noise shifts all the noise drawn after it.
    uint32_t seed = 12345;
    auto noise = [&] {
        seed = seed * 1103515245u + 12345u;
        return colour(seed >> 24, seed >> 16 & 0xFF, seed >> 8 & 0xFF);
    };
    const uint32_t c1 = colour(0x20, 0x40, 0x60), c2 = colour(0xC0, 0x80, 0x10), c3 = colour(0xF0, 0xF0, 0xF0);

    std::vector<Frame> frames;
    // One picture is edited from step to step and push_back stores a copy each time, so each frame
    // differs from the one before only by the edits between two pushes. Reordering the steps
    // changes every later frame.
    Frame f(kPixels);
    for(size_t i = 0; i < kPixels; i++) {
        const uint32_t x = i % kWidth, y = static_cast<uint32_t>(i / kWidth);
        f[i] = y < 4   ? c1
               : y < 6 ? colour(x, 100 + x, 50 + x)         // steps of one
               : y < 8 ? colour(x * 3, 100 + x, 50 + 2 * x) // larger steps
                       : noise();
    }
    frames.push_back(f); // 0
    // Eleven pixels: 20 to 23 end row 0 and 24 to 30 begin row 1. With pixels 100 and 200 that
    // makes the 13 changes of frame 1.
    for(size_t i = 20; i <= 30; i++) {
        f[i] = c2; // across the end of row 0
    }
    f[100] = c3;
    f[200] = c2;
    frames.push_back(f); // 1: 13 changed
    frames.push_back(f); // 2: none
    f[0] = f[1] = f[2] = c3;
    for(size_t i = 350; i < kPixels; i++) {
        // Blue runs 250, 253, 0 for pixels 350 to 352, so the step of 3 crosses the byte limit,
        // while green falls 5, 2, 255. These 34 pixels and the three at the start are the 37
        // changes.
        const uint32_t v = (250 + 3 * (i - 350)) & 0xFF;
        f[i] = colour(v, 255 - v, v);
    }
    frames.push_back(f); // 3: 37 changed around 347 unchanged
    for(uint32_t& pixel : f) {
        // 255 - v never equals v, because 255 is odd, so no pixel can stay as it was. This holds
        // for gray4 too: the top four bits h become 15 - h, which also always differs. The round
        // trip test relies on it when it expects a fully white mask for frame 4.
        pixel = colour(255 - channel(pixel, 0), 255 - channel(pixel, 1), 255 - channel(pixel, 2));
    }
    frames.push_back(f); // 4: all
    for(size_t i = 0; i < kPixels; i += 3) {
        f[i] = noise();
    }
    frames.push_back(f); // 5: scattered
    for(size_t i = 40; i < 80; i++) {
        if(alpha) {
            f[i] = (f[i] & 0x00FFFFFFu) | static_cast<uint32_t>(i * 7 % 256) << 24;
        } else if(grey) {
            // Only the low four bits move: 0x2C becomes 0x21, and both read as level 2. The PNG
            // differs while the converted pixel does not.
            const uint32_t v = (channel(f[i], 0) & 0xF0) | ((channel(f[i], 0) + 5) & 0x0F);
            f[i] = colour(v, v, v); // the same four top bits: no change
        }
    }
    for(size_t i = 300; i <= 305; i++) {
        f[i] = c1;
    }
    frames.push_back(f); // 6
    for(size_t i = 120; i <= 160; i++) {
        // Alternating colours leave no run longer than one pixel, yet bring back the same two
        // colours again and again. Pixels 161 to 167 are then left alone, which makes the seven
        // unchanged ones before the next loop.
        f[i] = i % 2 ? c1 : c2;
    }
    for(size_t i = 168; i < 175; i++) {
        f[i] = c3; // seven changed after seven unchanged
    }
    f[kPixels - 1] = c3;
    frames.push_back(f); // 7
    return frames;
}

// The frame as the reader shows it: Gray4 keeps the grey's top four bits,
// the formats without alpha show it opaque.
Frame shown(const Frame& frame, const Format& format) {
    Frame out = frame;
    for(uint32_t& pixel : out) {
        // Only grey pixels are altered, and the lower bits become zero instead of a copy of the
        // upper ones: 0xFF is expected back as 0xF0. Frames for bgr888 need no change here, as
        // test_frames already draws them opaque.
        if(format.png == PngFrameFormatL8) {
            const uint32_t v = channel(pixel, 0) & 0xF0;
            pixel = bgra(v, v, v);
        }
    }
    return out;
}

void write_pngs(const std::string& folder, const std::vector<Frame>& frames, const Format& format) {
    const uint32_t bpp = png_frame_format_bpp(format.png);
    for(size_t n = 0; n < frames.size(); n++) {
        std::vector<uint8_t> bytes;
        for(uint32_t pixel : frames[n]) {
            // Takes the lowest bpp bytes of the pixel, so B comes first and a one-byte format
            // stores just the blue channel.
            for(uint32_t c = 0; c < bpp; c++) {
                bytes.push_back(channel(pixel, static_cast<int>(c)));
            }
        }
        char name[32];
        // Two digits with a leading zero keep name order equal to frame order for up to 100
        // frames; without it f10 would sort before f2.
        snprintf(name, sizeof(name), "/f%02zu.png", n);
        char error[200];
        // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper,
        // not the test that called it.
        ASSERT_TRUE(
            png_frame_write((folder + name).c_str(), format.png, kWidth, kHeight, 0, bytes.data(), error, sizeof(error))
        ) << error;
    }
}

// A file that cannot be opened yields an empty vector, so the failure appears later, when the
// caller checks the size or whether the reader opened it.
std::vector<uint8_t> read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

ToolRun animconv(const std::string& arguments) {
    return run_tool(std::string(ANIMCONV_PATH) + " " + arguments);
}

struct FrameListing {
    std::string mask;
    unsigned mask_bits;
    std::string pixels;
    unsigned pixel_bytes;
};

// The frame lines of --info.
std::vector<FrameListing> frame_listing(const std::string& info) {
    // Lines that do not fit this pattern are skipped without notice, so a change in the wording of
    // --info shows only as too few entries. The round trip test therefore compares the count
    // before it indexes the result.
    static const std::regex line("frame \\d+ at \\d+: mask (\\S+) (\\d+) bits, pixels (\\S+) (\\d+) bytes");
    std::vector<FrameListing> frames;
    for(std::sregex_iterator it(info.begin(), info.end(), line), end; it != end; ++it) {
        frames.push_back(
            {(*it)[1],
             static_cast<unsigned>(std::stoul((*it)[2])),
             (*it)[3],
             static_cast<unsigned>(std::stoul((*it)[4]))}
        );
    }
    return frames;
}

unsigned header_number(const std::string& info, const std::string& field) {
    const std::regex line(field + " (\\d+)");
    std::smatch match;
    // A missing field gives the largest unsigned value, which cannot be mistaken for a real
    // maximum, where 0 could be.
    return std::regex_search(info, match, line) ? static_cast<unsigned>(std::stoul(match[1])) : ~0u;
}

// --- every colour format x pixel encoding x mask encoding ------------------

struct RoundTrip {
    Format format;
    // Both names are passed to the tool and compared literally with the listing, except
    // "smallest", which asks the tool to choose and never names an encoding itself.
    const char* pixels;
    const char* mask;
};

class AnimconvRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(AnimconvRoundTrip, TheReaderShowsEveryFrameAsDrawn) {
    const RoundTrip& c = GetParam();
    const std::string dir = temp_dir();
    const std::vector<Frame> frames = test_frames(c.format);
    write_pngs(dir + "/frames", frames, c.format);
    const std::string out = dir + "/out.anim";
    const ToolRun run = animconv(
        std::string("--format ") + c.format.name + " --pixels " + c.pixels + " --mask " + c.mask + " --fps 15 " + dir +
        "/frames " + out
    );
    ASSERT_EQ(run.status, 0) << run.output;

    // The encodings asked for are the ones used; the automatic masks where
    // nothing or everything changes (and on the first frame); the header's
    // maxima are those of the frames.
    const ToolRun info = animconv("--info " + out);
    ASSERT_EQ(info.status, 0) << info.output;
    const std::vector<FrameListing> listing = frame_listing(info.output);
    ASSERT_EQ(listing.size(), frames.size()) << info.output;
    EXPECT_EQ(listing[0].mask, "fully-white");
    EXPECT_EQ(listing[2].mask, "fully-black");
    EXPECT_EQ(listing[2].pixel_bytes, 0u);
    EXPECT_EQ(listing[4].mask, "fully-white");
    unsigned max_mask = 0, max_pixels = 0;
    for(size_t i = 0; i < listing.size(); i++) {
        const bool partial = listing[i].mask != "fully-white" && listing[i].mask != "fully-black";
        // The two uniform masks are chosen by the tool whatever --mask says, so the requested name
        // can be expected only for frames that change in part.
        if(partial && std::string(c.mask) != "smallest") {
            EXPECT_EQ(listing[i].mask, c.mask) << "frame " << i;
        }
        if(listing[i].pixel_bytes > 0 && std::string(c.pixels) != "smallest") {
            EXPECT_EQ(listing[i].pixels, c.pixels) << "frame " << i;
        }
        max_mask = std::max(max_mask, listing[i].mask_bits);
        max_pixels = std::max(max_pixels, listing[i].pixel_bytes);
    }
    EXPECT_EQ(header_number(info.output, "max mask length"), max_mask);
    EXPECT_EQ(header_number(info.output, "max pixel length"), max_pixels);

    const Played played = play(read_host_file(out), frames.size());
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.info.width, kWidth);
    EXPECT_EQ(played.info.height, kHeight);
    EXPECT_EQ(played.info.fps, 15u);
    EXPECT_EQ(played.info.frames, frames.size());
    ASSERT_EQ(played.steps.size(), frames.size());
    for(size_t i = 0; i < frames.size(); i++) {
        EXPECT_EQ(played.steps[i].flags & AnimFileFrameFlagError, 0u) << "frame " << i;
        // Frames with a partial mask hold just their changed pixels, so the comparison also checks
        // what was carried over from the frames before.
        EXPECT_EQ(played.steps[i].out, shown(frames[i], c.format)) << "frame " << i;
    }
}

std::vector<RoundTrip> round_trips() {
    std::vector<RoundTrip> cases;
    for(const Format& format : {kBgr888, kGray4, kBgra8888}) {
        for(const char* pixels : {"raw", "rle", "qoi", "smallest"}) {
            for(const char* mask : {"rle-first-black", "rle-first-white", "bitmap", "smallest"}) {
                cases.push_back({format, pixels, mask});
            }
        }
    }
    return cases;
}

std::string round_trip_name(const testing::TestParamInfo<RoundTrip>& info) {
    // gtest allows only letters, digits and underscores in these names, while the mask names
    // contain hyphens: the result is, for example, bgr888_raw_rle_first_black.
    std::string name = std::string(info.param.format.name) + "_" + info.param.pixels + "_" + info.param.mask;
    for(char& c : name) {
        c = c == '-' ? '_' : c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Encodings, AnimconvRoundTrip, testing::ValuesIn(round_trips()), round_trip_name);

// --- sections ---------------------------------------------------------------

// A section's first frame holds every pixel, so it shows right whatever
// was shown before it: after the end of "default", when switched to in the
// middle of another section, and when its section loops.
TEST(AnimconvSections, EachSectionStartsWithAWholeFrame) {
    const std::string dir = temp_dir();
    const std::vector<Frame> frames = test_frames(kBgr888);
    write_pngs(dir + "/frames", frames, kBgr888);
    const std::string out = dir + "/out.anim";
    const ToolRun run = animconv("--format bgr888 --section spin:3-5 --section tail:6-7 " + dir + "/frames " + out);
    ASSERT_EQ(run.status, 0) << run.output;
    const ToolRun info = animconv("--info " + out);
    EXPECT_NE(info.output.find("section 1 spin: frames 3-5"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("section 2 tail: frames 6-7"), std::string::npos) << info.output;

    // Entries without a section name just play on, and resize appends such entries. An entry with
    // a name makes a request and yields no step of its own: 8 + 1 + 4 + 1 + 2 = 16 entries give
    // the 14 steps expected below.
    std::vector<Action> script(frames.size()); // default: 0 to 7
    script.push_back({"spin", AnimFilePlayFlagLoop});
    script.resize(script.size() + 4); // 3, 4, 5, 3
    script.push_back({"tail", AnimFilePlayFlagNone});
    script.resize(script.size() + 2); // 6, 7
    // After 5 the looping section returns to 3, and tail then cuts in with spin only one frame
    // into its second round. Frame 6 thus follows frame 3 on screen, so it can be right only if it
    // was stored whole.
    const std::vector<size_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 3, 4, 5, 3, 6, 7};
    const Played played = play(read_host_file(out), 0, script);
    EXPECT_EQ(played.requests, (std::vector<bool>{true, true}));
    ASSERT_EQ(played.steps.size(), expected.size());
    for(size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(played.steps[i].flags & AnimFileFrameFlagError, 0u) << "step " << i;
        EXPECT_EQ(played.steps[i].out, shown(frames[expected[i]], kBgr888)) << "step " << i;
    }
}

// --- the spinners -------------------------------------------------------------

struct Spinner {
    const char* name;
    Format format;
    size_t side;
};

// The PNG files of a folder in name order, grey ones as B = G = R.
std::vector<Frame> read_frames(const std::string& folder, PngFrameFormat format) {
    // directory_iterator gives entries in no particular order, so the names are sorted before they
    // are read. Every entry is taken, so a file that is not a PNG fails the read below.
    std::vector<std::string> pngs;
    for(const auto& entry : fs::directory_iterator(folder)) {
        pngs.push_back(entry.path().string());
    }
    std::sort(pngs.begin(), pngs.end());
    std::vector<Frame> frames;
    for(const std::string& png : pngs) {
        PngFrame frame;
        char error[200];
        // EXPECT and not ASSERT, because this function returns a value and ASSERT can only be used
        // where a plain return is allowed.
        EXPECT_TRUE(png_frame_read(png.c_str(), format, &frame, error, sizeof(error))) << error;
        Frame pixels(frame.width * frame.height);
        for(size_t i = 0; i < pixels.size() && frame.pixels != nullptr; i++) {
            const uint8_t* p = frame.pixels + i * png_frame_format_bpp(format);
            pixels[i] = format == PngFrameFormatL8 ? bgra(p[0], p[0], p[0]) : bgra(p[0], p[1], p[2]);
        }
        png_frame_free(&frame);
        frames.push_back(pixels);
    }
    return frames;
}

const Spinner kSpinners[] = {
    {"spinner_front_8x8", kBgr888, 8},
    {"spinner_back_16x16", kGray4, 16},
};

// The built spinners play, frame by frame and looping, their checked-in
// frames: the front one in colour, the back one in 16 grey levels.
TEST(AnimconvSpinners, PlayTheirFrames) {
    for(const Spinner& spinner : kSpinners) {
        SCOPED_TRACE(spinner.name);
        std::vector<Frame> drawn =
            read_frames(std::string(ASSETS_DIR) + "/animations/" + spinner.name, spinner.format.png);
        // An empty list would leave nothing to compare and would make the modulo below divide by
        // zero.
        ASSERT_FALSE(drawn.empty());
        for(Frame& frame : drawn) {
            frame = shown(frame, spinner.format);
        }

        const std::string file = std::string(APPS_ASSETS_DIR) + "/animations/" + spinner.name + ".anim";
        // Once round and the first frame again.
        const Played played = play(read_host_file(file), drawn.size() + 1, {{"default", AnimFilePlayFlagLoop}});
        ASSERT_TRUE(played.opened);
        EXPECT_EQ(played.info.width, spinner.side);
        EXPECT_EQ(played.info.height, spinner.side);
        EXPECT_EQ(played.info.fps, 12u);
        ASSERT_EQ(played.steps.size(), drawn.size() + 1);
        for(size_t i = 0; i < played.steps.size(); i++) {
            EXPECT_EQ(played.steps[i].flags & AnimFileFrameFlagError, 0u) << "step " << i;
            EXPECT_EQ(played.steps[i].out, drawn[i % drawn.size()]) << "step " << i;
        }
        EXPECT_NE(played.steps.back().flags & AnimFileFrameFlagLooping, 0u);
    }
}

// The checked-in frames are what the script draws.
TEST(AnimconvSpinners, TheScriptDrawsTheCheckedInFrames) {
    const std::string dir = temp_dir();
    const ToolRun run = run_tool("python3 " + std::string(ASSETS_DIR) + "/animations/gen_spinners.py " + dir);
    ASSERT_EQ(run.status, 0) << run.output;
    for(const Spinner& spinner : kSpinners) {
        const std::string name = std::string("/") + spinner.name;
        // Decoded pixels are compared, not file bytes, so a different PNG compression on this
        // machine does not matter. The number of frames and their name order still do.
        EXPECT_EQ(
            read_frames(dir + name, spinner.format.png),
            read_frames(std::string(ASSETS_DIR) + "/animations" + name, spinner.format.png)
        ) << spinner.name;
    }
}

// --- --info -----------------------------------------------------------------

// Four 2 x 2 frames: the second starts a section, the third changes one
// pixel, the fourth none.
TEST(AnimconvInfo, ListsTheHeaderSectionsAndFrames) {
    const std::string dir = temp_dir();
    const uint8_t f0[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint8_t f2[12] = {1, 2, 3, 0xAA, 0xBB, 0xCC, 7, 8, 9, 10, 11, 12};
    // Frame 1 repeats frame 0 but is still listed with a full mask and all 12 bytes, because
    // section b starts there. Frame 3 repeats frame 2 inside the section and so stores no pixels.
    const uint8_t* frames[] = {f0, f0, f2, f2};
    char error[200];
    for(int n = 0; n < 4; n++) {
        const std::string path = dir + "/frames/" + std::to_string(n) + ".png";
        ASSERT_TRUE(png_frame_write(path.c_str(), PngFrameFormatRgb888, 2, 2, 0, frames[n], error, sizeof(error)));
    }
    const std::string out = dir + "/small.anim";
    const ToolRun run =
        animconv("--format bgr888 --pixels raw --mask bitmap --fps 15 --section b:1-3 " + dir + "/frames -o " + out);
    ASSERT_EQ(run.status, 0) << run.output;
    const ToolRun info = animconv("--info " + out);
    EXPECT_EQ(info.status, 0);
    // The offsets add up: a 34-byte header and two section entries of 17 bytes put the first frame
    // at 68. Each frame has 5 bytes before its mask and pixels, so frames 0 and 1 take 5 + 12 = 17
    // bytes (85, 102), frame 2 takes 5 + 1 + 3 = 9 (111) and frame 3 takes 5. That makes the 48
    // bytes of frames.
    EXPECT_EQ(
        info.output,
        "flags 0\n"
        "size 2x2\n"
        "color format bgr888\n"
        "fps 15\n"
        "max mask length 4 bits\n"
        "max pixel length 12 bytes\n"
        "sections 2 (34 bytes)\n"
        "frames 4 (48 bytes)\n"
        "section 0 default: frames 0-3 at offset 68\n"
        "section 1 b: frames 1-3 at offset 85\n"
        "frame 0 at 68: mask fully-white 0 bits, pixels raw 12 bytes\n"
        "frame 1 at 85: mask fully-white 0 bits, pixels raw 12 bytes\n"
        "frame 2 at 102: mask bitmap 4 bits, pixels raw 3 bytes\n"
        "frame 3 at 111: mask fully-black 0 bits, pixels raw 0 bytes\n"
    );
    // The third frame: bitmap mask over raw pixels, 4 mask bits, 3 pixel
    // bytes, pixel 1 marked (most significant bit first), then its B, G, R.
    const std::vector<uint8_t> file = read_host_file(out);
    // Stops the test if the file is short, since the iterators below would otherwise run past its
    // end.
    ASSERT_EQ(file.size(), 34u + 34u + 48u);
    const std::vector<uint8_t> third(file.begin() + 102, file.begin() + 111);
    // The lengths are two bytes each, low byte first. The second 0x40 is the mask itself: pixel 0
    // is bit 7, so pixel 1 is bit 6, and four mask bits still take up a whole byte.
    EXPECT_EQ(third, (std::vector<uint8_t>{0x40, 4, 0, 3, 0, 0x40, 0xAA, 0xBB, 0xCC}));
}

// --- refusals ---------------------------------------------------------------

TEST(AnimconvRefusals, BadCommandLinesExit64) {
    const std::string dir = temp_dir();
    const std::string frames = dir + "/frames";
    // "{}" is replaced by the frames folder, which exists but is empty. A line that wrongly got
    // past the argument checks would then fail for want of frames with status 1, so 64 shows that
    // the command line itself was refused.
    const char* const lines[] = {
        "",
        "--bogus x y",
        "--format rgb565 {} out.anim",
        "--pixels lzw {} out.anim",
        "--mask full {} out.anim",
        "--fps 0 {} out.anim",
        "--fps 256 {} out.anim",
        "--fps ten {} out.anim",
        "--section spin {} out.anim",
        "--section spin:3 {} out.anim",
        "--section :1-2 {} out.anim",
        "--section spin:4-2 {} out.anim",
        "--section default:0-1 {} out.anim",
        "--section a:0-1 --section a:1-2 {} out.anim",
        "{}",
        "{} out.anim extra",
        "-o out.anim {} extra",
        "--info a.anim b.anim",
        "--info a.anim --fps 12",
        "--format",
    };
    for(const char* line : lines) {
        std::string arguments = line;
        const size_t at = arguments.find("{}");
        if(at != std::string::npos) {
            arguments.replace(at, 2, frames);
        }
        const ToolRun run = animconv(arguments);
        EXPECT_EQ(run.status, 64) << arguments << ": " << run.output;
        EXPECT_NE(run.output.find("see --help"), std::string::npos) << arguments << ": " << run.output;
    }
    const ToolRun help = animconv("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("usage: animconv"), std::string::npos);
}

void write_text(const std::string& path, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool is run on it.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(AnimconvRefusals, BadInputsExit1WithTheReason) {
    const std::string dir = temp_dir();
    char error[200];
    auto png = [&](const std::string& path, PngFrameFormat format, uint32_t w, uint32_t h, uint8_t alpha = 255) {
        // Every byte gets the alpha value, not just the alpha channel: the default gives an opaque
        // white picture, and 0x80 a half transparent one whose colours are 0x80 as well.
        std::vector<uint8_t> pixels(w * h * png_frame_format_bpp(format), alpha);
        ASSERT_TRUE(png_frame_write(path.c_str(), format, w, h, 0, pixels.data(), error, sizeof(error))) << error;
    };
    fs::create_directories(dir + "/empty");
    fs::create_directories(dir + "/sizes");
    png(dir + "/sizes/a.png", PngFrameFormatRgb888, 4, 4);
    png(dir + "/sizes/b.png", PngFrameFormatRgb888, 4, 5);
    fs::create_directories(dir + "/one");
    png(dir + "/one/a.png", PngFrameFormatRgb888, 4, 4);
    fs::create_directories(dir + "/wide");
    png(dir + "/wide/a.png", PngFrameFormatL8, 256, 1);
    fs::create_directories(dir + "/clear");
    png(dir + "/clear/a.png", PngFrameFormatBgra8888, 2, 2, 0x80);
    fs::create_directories(dir + "/notpng");
    write_text(dir + "/notpng/a.png", "not a picture");
    fs::create_directories(dir + "/large");
    // Each side is within the 255 limit, but raw pixels come to 255 x 255 x 4 = 260100 bytes. Its
    // case asks for raw because a picture of one colour would shrink to very little in a
    // run-length encoding.
    png(dir + "/large/a.png", PngFrameFormatBgra8888, 255, 255);
    write_text(dir + "/short.anim", "bicycle1");
    // A valid file with one byte more than its header says.
    ASSERT_EQ(animconv(dir + "/one -o " + dir + "/long.anim").status, 0);
    std::ofstream(dir + "/long.anim", std::ios::binary | std::ios::app) << '\0';

    // These command lines are well formed, and the trouble shows only once the files are looked
    // at, hence status 1 and not 64. late:0-1, for instance, is a valid range that turns out to be
    // too long only when the folder is found to hold a single frame.
    struct Case {
        std::string arguments;
        const char* reason;
    } cases[] = {
        {dir + "/absent out.anim", "cannot list"},
        {dir + "/empty out.anim", "no *.png frames"},
        {dir + "/sizes out.anim", "frame 1 is 4x5, frame 0 4x4"},
        {dir + "/notpng out.anim", "is not a PNG file"},
        {dir + "/wide out.anim", "is larger than 255x255"},
        {"--format bgr888 " + dir + "/clear out.anim", "is not opaque"},
        {"--format gray4 " + dir + "/clear out.anim", "is not opaque"},
        {"--section late:0-1 " + dir + "/one out.anim", "is not within frames 0-0"},
        {"--pixels raw " + dir + "/large out.anim", "more than the reader takes"},
        {"--info " + dir + "/absent.anim", "cannot read"},
        {"--info " + dir + "/short.anim", "shorter than the 34-byte header"},
        {"--info " + dir + "/long.anim", "where the header's lengths make"},
    };
    for(const Case& c : cases) {
        const ToolRun run = animconv(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments << ": " << run.output;
        // Status 1 is shared by all these cases, so the text is what proves that each was refused
        // for its own reason.
        EXPECT_NE(run.output.find(c.reason), std::string::npos) << c.arguments << ": " << run.output;
    }
}

} // namespace
