// Loads arbitrary bytes as a font file with the font loader, through a
// drive in memory, served as fuzz_binfont.h describes. A font that loads is
// walked glyph by glyph, every bitmap byte read. Any crash, hang or
// out-of-bounds access is a bug.
#include <cstddef>
#include <cstdint>

#include "fuzz_binfont.h"
#include "fuzz_runtime.h"
#include "mem_fs.h"

namespace {

MemFs* drive;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_runtime_init(VornLogLevelNone);
    drive = new MemFs('M');
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(!fuzz_binfont_put(*drive, "fuzz.font", data, size))
        return 0;
    lv_font_t* font = lv_binfont_create("M:fuzz.font");
    if(font == nullptr)
        return 0;
    fuzz_binfont_walk(font);
    lv_binfont_destroy(font);
    return 0;
}
