// Decodes arbitrary bytes as an image file (".image" on an in-memory drive)
// and as an in-memory descriptor (the first 12 bytes its header, the rest
// its data). A decoder must fail cleanly or hand back an image whose every
// palette and row byte lies inside its data; the harness reads them all.
// Any crash, leak or out-of-bounds access is a bug.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_runtime.h"
#include "mem_fs.h"
#include <gfx/lv_image_decoder.h>
#include <gfx/lv_init.h>

namespace {

MemFs* drive;

// Reads every byte a drawer may read of a decoded image.
void touch_pixels(const lv_image_decoder_dsc_t& dsc) {
    const lv_image_dsc_t* image = dsc.decoded;
    const lv_color_format_t cf = static_cast<lv_color_format_t>(image->header.cf);
    if(image->header.w == 0 || image->header.h == 0 || image->header.stride < lv_image_stride(cf, image->header.w)) {
        __builtin_trap();
    }
    const uint32_t used = lv_color_format_get_palette_size(cf) * 4 + uint32_t{image->header.h} * image->header.stride;
    if(used > image->data_size) {
        __builtin_trap();
    }
    volatile uint8_t sum = 0;
    for(uint32_t i = 0; i < used; i++) {
        sum = static_cast<uint8_t>(sum + image->data[i]);
    }
}

void decode(const void* src) {
    lv_image_decoder_dsc_t dsc;
    if(lv_image_decoder_open(&dsc, src) == LV_RESULT_OK) {
        touch_pixels(dsc);
        lv_image_decoder_close(&dsc);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_runtime_init(VornLogLevelNone);
    lv_init();
    drive = new MemFs('C', 5120); // cached as the device's drive is
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    drive->put("/fuzz.image", std::string(reinterpret_cast<const char*>(data), size));
    decode("/fuzz.image");
    if(size >= LV_IMAGE_HEADER_SIZE) {
        lv_image_dsc_t image = {};
        memcpy(&image.header, data, sizeof(image.header));
        image.header.magic = LV_IMAGE_HEADER_MAGIC;
        image.data = data + LV_IMAGE_HEADER_SIZE;
        image.data_size = static_cast<uint32_t>(size - LV_IMAGE_HEADER_SIZE);
        decode(&image);
    }
    return 0;
}
