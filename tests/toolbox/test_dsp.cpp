// The low-pass filter and the 2-D kernels.
#include <gtest/gtest.h>

#include <vector>

#include <toolbox/dsp.h>

namespace {

// Checks the low-pass filter, the building of small square kernels and their use on 4-channel
// images. The kernel tests compare weights directly; the image tests build a kernel with
// dsp_2d_kernel_subpixel_translate and pass it to dsp_2d_kernel_apply. Source images carry a
// border of one pixel, because a 3 x 3 kernel also reads the neighbours of edge pixels.
TEST(Dsp, LowPass) {
    // 10 + 0.25 * (20 - 10) = 12.5. A factor of 0 keeps the first value and a factor of 1 gives
    // the second.
    EXPECT_FLOAT_EQ(dsp_low_pass(10.0f, 20.0f, 0.25f), 12.5f);
    EXPECT_FLOAT_EQ(dsp_low_pass(10.0f, 20.0f, 0.0f), 10.0f);
    EXPECT_FLOAT_EQ(dsp_low_pass(10.0f, 20.0f, 1.0f), 20.0f);
}

TEST(Dsp, KernelIsNormalizedWithin0001) {
    std::vector<float> kernel(9, 0.0f);
    // The weights sum to 1.0005, which is 0.0005 off and accepted; 1.002 is 0.002 off and refused.
    kernel[4] = 1.0005f;
    EXPECT_TRUE(dsp_2d_kernel_is_normalized(3, kernel.data()));
    kernel[4] = 1.002f;
    EXPECT_FALSE(dsp_2d_kernel_is_normalized(3, kernel.data()));
    kernel.assign(9, 1.0f / 9.0f);
    EXPECT_TRUE(dsp_2d_kernel_is_normalized(3, kernel.data()));
}

struct TranslateCase {
    const char* name;
    size_t size;
    float x;
    float y;
    std::vector<float> kernel;
};

void PrintTo(const TranslateCase& c, std::ostream* os) {
    *os << c.name;
}

class SubpixelTranslate : public testing::TestWithParam<TranslateCase> {};

TEST_P(SubpixelTranslate, BuildsTheBilinearKernel) {
    const TranslateCase& c = GetParam();
    // Filled with 7 so that a weight the function leaves unwritten shows up as wrong.
    std::vector<float> kernel(c.size * c.size, 7.0f);
    dsp_2d_kernel_subpixel_translate(c.size, kernel.data(), c.x, c.y);
    ASSERT_EQ(kernel.size(), c.kernel.size());
    for(size_t i = 0; i < kernel.size(); i++) {
        EXPECT_FLOAT_EQ(kernel[i], c.kernel[i]) << "weight " << i;
    }
    EXPECT_TRUE(dsp_2d_kernel_is_normalized(c.size, kernel.data()));
}

// Weights are listed row by row. A negative x moves weight to the right neighbour, a negative y to
// the one below. For -0.25 and -0.5 the centre gets 0.75 * 0.5 = 0.375 and the right neighbour
// 0.25 * 0.5 = 0.125; the row below gets the same two.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    SubpixelTranslate,
    testing::Values(
        TranslateCase{"Identity", 3, 0.0f, 0.0f, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
        TranslateCase{"HalfRight", 3, -0.5f, 0.0f, {0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0}},
        TranslateCase{"HalfDown", 3, 0.0f, -0.5f, {0, 0, 0, 0, 0.5f, 0, 0, 0.5f, 0}},
        TranslateCase{"QuarterAndHalf", 3, -0.25f, -0.5f, {0, 0, 0, 0, 0.375f, 0.125f, 0, 0.375f, 0.125f}},
        TranslateCase{"IdentityOfFive", 5, 0.0f, 0.0f, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}
    ),
    [](const testing::TestParamInfo<TranslateCase>& info) { return std::string(info.param.name); }
);

// An image of width x height pixels inside a border of one pixel; pixel
// (x, y) holds channels {x, y, x + y, 200}, the border 0xFF.
struct BorderedImage {
    size_t width;
    size_t height;
    std::vector<uint8_t> bytes;

    BorderedImage(size_t w, size_t h) : width(w), height(h), bytes((w + 2) * (h + 2) * 4, 0xFF) {
        for(size_t y = 0; y < h; y++) {
            for(size_t x = 0; x < w; x++) {
                uint8_t* p = pixel(x, y);
                // Steps of 10 between columns and between rows leave room for an average to differ
                // from both pixels; they fit a byte up to index 25.
                p[0] = static_cast<uint8_t>(x * 10);
                p[1] = static_cast<uint8_t>(y * 10);
                p[2] = static_cast<uint8_t>(x + y);
                p[3] = 200;
            }
        }
    }
    uint8_t* pixel(size_t x, size_t y) {
        // The added row and column step over the border. With width 4, a row has 6 pixels, so
        // pixel (0, 0) starts at byte (6 + 1) * 4 = 28.
        return &bytes[((y + 1) * (width + 2) + x + 1) * 4];
    }
    DspImageBuffer buffer() {
        // Points into bytes, so the image must outlive the buffer. The row step is width + 2, as
        // the border belongs to each row.
        return DspImageBuffer{pixel(0, 0), width, width + 2, height, 4};
    }
};

struct Plain {
    size_t width;
    size_t height;
    std::vector<uint8_t> bytes;
    // 0xAA marks pixels that the kernel code did not write.
    Plain(size_t w, size_t h) : width(w), height(h), bytes(w * h * 4, 0xAA) {}
    DspImageBuffer buffer() {
        return DspImageBuffer{bytes.data(), width, width, height, 4};
    }
    std::vector<uint8_t> at(size_t x, size_t y) const {
        return std::vector<uint8_t>(
            bytes.begin() + static_cast<long>((y * width + x) * 4),
            bytes.begin() + static_cast<long>((y * width + x) * 4 + 4)
        );
    }
};

TEST(DspKernelApply, IdentityKernelCopies) {
    BorderedImage src(4, 3);
    Plain dst(4, 3);
    std::vector<float> kernel(9);
    dsp_2d_kernel_subpixel_translate(3, kernel.data(), 0, 0);
    DspImageBuffer s = src.buffer();
    DspImageBuffer d = dst.buffer();
    dsp_2d_kernel_apply(3, kernel.data(), &s, &d, 0, 0);
    for(size_t y = 0; y < 3; y++) {
        for(size_t x = 0; x < 4; x++) {
            const uint8_t* p = src.pixel(x, y);
            EXPECT_EQ(dst.at(x, y), std::vector<uint8_t>(p, p + 4)) << x << "," << y;
        }
    }
}

TEST(DspKernelApply, OffsetShiftsAndLeavesUncoveredPixelsZero) {
    BorderedImage src(4, 3);
    Plain dst(4, 3);
    std::vector<float> kernel(9);
    dsp_2d_kernel_subpixel_translate(3, kernel.data(), 0, 0);
    DspImageBuffer s = src.buffer();
    DspImageBuffer d = dst.buffer();
    dsp_2d_kernel_apply(3, kernel.data(), &s, &d, 1, -1);
    for(size_t y = 0; y < 3; y++) {
        for(size_t x = 0; x < 4; x++) {
            // Pixel (x, y) comes from source (x + 1, y - 1): (0, 1) takes (1, 0). Column 3 and row
            // 0 have no source and must turn from 0xAA to 0.
            if(x + 1 < 4 && y >= 1) {
                const uint8_t* p = src.pixel(x + 1, y - 1);
                EXPECT_EQ(dst.at(x, y), std::vector<uint8_t>(p, p + 4)) << x << "," << y;
            } else {
                EXPECT_EQ(dst.at(x, y), std::vector<uint8_t>(4, 0)) << x << "," << y;
            }
        }
    }
}

TEST(DspKernelApply, HalfShiftAveragesInFixedPoint) {
    // The source is one pixel wider than the result, so both averages use real pixels and not the
    // 0xFF border.
    BorderedImage src(3, 1);
    Plain dst(2, 1);
    std::vector<float> kernel(9);
    dsp_2d_kernel_subpixel_translate(3, kernel.data(), -0.5f, 0);
    DspImageBuffer s = src.buffer();
    DspImageBuffer d = dst.buffer();
    dsp_2d_kernel_apply(3, kernel.data(), &s, &d, 0, 0);
    // Pixel 0 and 1: {0,0,0,200} and {10,0,1,200} give {5,0,0,200}.
    EXPECT_EQ(dst.at(0, 0), (std::vector<uint8_t>{5, 0, 0, 200}));
    // {10,0,1,200} and {20,0,2,200}: the third channel's 1.5 is cut to 1, not rounded up.
    EXPECT_EQ(dst.at(1, 0), (std::vector<uint8_t>{15, 0, 1, 200}));
}

} // namespace
