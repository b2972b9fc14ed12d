#include <toolbox/dsp.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vorn/core/check.h>

#define DSP_EPSILON 0.001f
#define DSP_CHANNELS 4u

float dsp_low_pass(float input, float prev_output, float alpha) {
    return alpha * prev_output + (1.0f - alpha) * input;
}

bool dsp_2d_kernel_is_normalized(size_t kernel_sz, const float* kernel) {
    vorn_check(kernel);
    float sum = 0.0f;
    for(size_t i = 0; i < kernel_sz * kernel_sz; i++) {
        sum += kernel[i];
    }
    return fabsf(sum - 1.0f) < DSP_EPSILON;
}

/* Adds `weight` at (row, column); a non-zero weight must land inside the
 * kernel (checked). */
static void dsp_kernel_put(float* kernel, size_t kernel_sz, int64_t row, int64_t column, float weight) {
    if(weight == 0.0f) {
        return;
    }
    vorn_check(row >= 0 && row < static_cast<int64_t>(kernel_sz));
    vorn_check(column >= 0 && column < static_cast<int64_t>(kernel_sz));
    kernel[row * static_cast<int64_t>(kernel_sz) + column] += weight;
}

void dsp_2d_kernel_subpixel_translate(size_t kernel_sz, float* kernel, float x, float y) {
    vorn_check(kernel);
    vorn_check(kernel_sz >= 3 && kernel_sz % 2 == 1);
    const float limit = static_cast<float>(kernel_sz) - 1.0f + DSP_EPSILON;
    vorn_check(fabsf(x) < limit && fabsf(y) < limit);

    memset(kernel, 0, kernel_sz * kernel_sz * sizeof(float));
    /* The kernel samples at centre - (x, y): the whole part picks the
     * first of two neighbours, the fraction splits the weight. For x and y
     * in (-1, 0] that is the centre and its right and lower neighbours. */
    const float sx = -x;
    const float sy = -y;
    const float ix = floorf(sx);
    const float iy = floorf(sy);
    const float fx = sx - ix;
    const float fy = sy - iy;
    const int64_t c = static_cast<int64_t>(kernel_sz / 2);
    const int64_t col = c + static_cast<int64_t>(ix);
    const int64_t row = c + static_cast<int64_t>(iy);
    dsp_kernel_put(kernel, kernel_sz, row, col, (1.0f - fx) * (1.0f - fy));
    dsp_kernel_put(kernel, kernel_sz, row, col + 1, fx * (1.0f - fy));
    dsp_kernel_put(kernel, kernel_sz, row + 1, col, (1.0f - fx) * fy);
    dsp_kernel_put(kernel, kernel_sz, row + 1, col + 1, fx * fy);
}

static inline const uint8_t* dsp_pixel(const DspImageBuffer* image, int64_t x, int64_t y) {
    return image->first_pixel + (y * static_cast<int64_t>(image->stride) + x) * static_cast<int64_t>(DSP_CHANNELS);
}

void dsp_2d_kernel_apply(
    size_t kernel_sz,
    const float* kernel,
    const DspImageBuffer* src,
    DspImageBuffer* dst,
    int32_t offs_x,
    int32_t offs_y
) {
    vorn_check(kernel);
    vorn_check(src && dst);
    vorn_check(kernel_sz % 2 == 1);
    vorn_check(src->width >= dst->width && src->height >= dst->height);
    vorn_check(src->channels == DSP_CHANNELS && dst->channels == DSP_CHANNELS);

    /* 8.8 fixed point, truncated toward zero. */
    int32_t* weights = static_cast<int32_t*>(malloc(kernel_sz * kernel_sz * sizeof(int32_t)));
    for(size_t i = 0; i < kernel_sz * kernel_sz; i++) {
        weights[i] = static_cast<int32_t>(kernel[i] * 256.0f);
    }

    for(size_t y = 0; y < dst->height; y++) {
        memset(dst->first_pixel + y * dst->stride * DSP_CHANNELS, 0, dst->width * DSP_CHANNELS);
    }

    const int64_t half = static_cast<int64_t>(kernel_sz / 2);
    const int64_t x_begin = offs_x < 0 ? -static_cast<int64_t>(offs_x) : 0;
    const int64_t y_begin = offs_y < 0 ? -static_cast<int64_t>(offs_y) : 0;
    const int64_t x_src_end = static_cast<int64_t>(src->width) - offs_x;
    const int64_t y_src_end = static_cast<int64_t>(src->height) - offs_y;
    const int64_t x_end = x_src_end < static_cast<int64_t>(dst->width) ? x_src_end : static_cast<int64_t>(dst->width);
    const int64_t y_end = y_src_end < static_cast<int64_t>(dst->height) ? y_src_end : static_cast<int64_t>(dst->height);

    for(int64_t y = y_begin; y < y_end; y++) {
        for(int64_t x = x_begin; x < x_end; x++) {
            int32_t sums[DSP_CHANNELS] = {0, 0, 0, 0};
            for(int64_t ky = 0; ky < static_cast<int64_t>(kernel_sz); ky++) {
                for(int64_t kx = 0; kx < static_cast<int64_t>(kernel_sz); kx++) {
                    const int32_t weight = weights[ky * static_cast<int64_t>(kernel_sz) + kx];
                    const uint8_t* pixel = dsp_pixel(src, x + offs_x + kx - half, y + offs_y + ky - half);
                    for(size_t channel = 0; channel < DSP_CHANNELS; channel++) {
                        sums[channel] += weight * pixel[channel];
                    }
                }
            }
            uint8_t* out =
                dst->first_pixel + (static_cast<size_t>(y) * dst->stride + static_cast<size_t>(x)) * DSP_CHANNELS;
            for(size_t channel = 0; channel < DSP_CHANNELS; channel++) {
                out[channel] = static_cast<uint8_t>(sums[channel] >> 8);
            }
        }
    }
    free(weights);
}
