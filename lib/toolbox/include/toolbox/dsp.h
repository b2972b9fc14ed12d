/* Small signal helpers: a first-order low-pass and 2-D kernels over
 * images of 32-bit pixels with four 8-bit channels. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint8_t* first_pixel;
    size_t width;
    size_t stride; /* pixels per row, not bytes */
    size_t height;
    size_t channels;
} DspImageBuffer;

/* alpha * prev_output + (1 - alpha) * input. */
float dsp_low_pass(float input, float prev_output, float alpha);

/* The kernel_sz * kernel_sz weights sum to 1 within 0.001. */
bool dsp_2d_kernel_is_normalized(size_t kernel_sz, const float* kernel);

/* Fills `kernel` with the bilinear kernel of a shift by (x, y), each in
 * (-1, 0]. `kernel_sz` odd and at least 3, |x| and |y| below
 * kernel_sz - 1 + 0.001 (checked). */
void dsp_2d_kernel_subpixel_translate(size_t kernel_sz, float* kernel, float x, float y);

/* dst(x, y) = the kernel applied around src(x + offs_x, y + offs_y), per
 * channel in 8.8 fixed point; destination pixels whose source lies outside
 * `src` stay 0. The kernel window reads up to kernel_sz / 2 pixels around
 * `src`: callers give a source with such a border. `kernel_sz` odd, `src`
 * at least as large as `dst`, both with 4 channels (checked). */
void dsp_2d_kernel_apply(
    size_t kernel_sz,
    const float* kernel,
    const DspImageBuffer* src,
    DspImageBuffer* dst,
    int32_t offs_x,
    int32_t offs_y
);

#ifdef __cplusplus
}
#endif
