// Draws arbitrary bytes as an in-memory image into an RGB888 and an L8
// layer. The first 16 bytes set the layer's clip and opacity, the image's
// opacity, recolouring, blend mode and where it lands; the next 5 its
// header (format, width, height, stride); the rest is the image's data,
// held in a buffer of exactly its size. Drawing must read only inside the
// data and write only inside the layer's clip area; any crash or
// out-of-bounds access is a bug.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gfx/lv_draw.h>

namespace {

constexpr int32_t kWidth = 24;
constexpr int32_t kHeight = 12;
constexpr uint8_t kFill = 0x5A;

void draw_into(lv_color_format_t cf, const uint8_t* setup, const lv_image_dsc_t* image) {
    const uint32_t px_size = cf == LV_COLOR_FORMAT_L8 ? 1 : 3;
    std::vector<uint8_t> buf((size_t)(kWidth * kHeight) * px_size, kFill);
    lv_layer_t layer{};
    layer.buf = buf.data();
    layer.color_format = cf;
    layer.stride = (uint32_t)kWidth * px_size;
    lv_area_set(&layer.buf_area, 0, 0, kWidth - 1, kHeight - 1);
    lv_area_set(&layer.clip_area, setup[0] % kWidth, setup[1] % kHeight, setup[2] % 32, setup[3] % 16);
    layer.opa = setup[4];
    lv_draw_image_dsc_t dsc;
    lv_draw_image_dsc_init(&dsc);
    dsc.opa = setup[5];
    dsc.recolor = lv_color_make(setup[6], setup[7], setup[8]);
    dsc.recolor_opa = setup[9];
    dsc.blend_mode = (lv_blend_mode_t)(setup[10] & 1);
    const int32_t x = (int8_t)setup[11], y = (int8_t)setup[12];
    lv_area_t coords;
    lv_area_set(&coords, x, y, x + (setup[13] & 0x3F), y + (setup[14] & 0x3F));
    lv_draw_image(&layer, &dsc, image, &coords);
    for(int32_t py = 0; py < kHeight; py++)
        for(int32_t px = 0; px < kWidth; px++) {
            const bool clipped = px < layer.clip_area.x1 || px > layer.clip_area.x2 || py < layer.clip_area.y1 ||
                                 py > layer.clip_area.y2;
            const uint8_t* p = &buf[(size_t)(py * kWidth + px) * px_size];
            for(uint32_t i = 0; clipped && i < px_size; i++)
                if(p[i] != kFill)
                    __builtin_trap();
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 16 + 5) {
        return 0;
    }
    const uint8_t* setup = data;
    lv_image_dsc_t image{};
    image.header.magic = LV_IMAGE_HEADER_MAGIC;
    image.header.cf = data[16] & 0x07;
    image.header.w = data[17] & 0x3F;
    image.header.h = data[18] & 0x3F;
    image.header.stride = (uint16_t)(data[19] | (data[20] & 0x01) << 8);
    std::vector<uint8_t> pixels(data + 21, data + size);
    image.data = pixels.empty() ? nullptr : pixels.data();
    image.data_size = (uint32_t)pixels.size();
    draw_into(LV_COLOR_FORMAT_RGB888, setup, &image);
    draw_into(LV_COLOR_FORMAT_L8, setup, &image);
    return 0;
}
