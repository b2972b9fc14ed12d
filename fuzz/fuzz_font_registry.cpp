// Loads arbitrary bytes as a font file through the font registry, from the
// default drive in memory (served as fuzz_binfont.h describes), with the
// storage service on a RAM disk behind the registry. Each input gets a path
// of its own among 16, so that it is parsed afresh (the cache keeps at most
// seven unused fonts) while the older ones are evicted. The font is loaded
// twice (the same object, or the fallback both times), walked, and unloaded
// twice. Any crash, hang or out-of-bounds access is a bug.
//
// The device's runtime runs for the whole fuzzing session on a thread of its
// own: its worker takes each input from libFuzzer's thread and hands the
// result back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_binfont.h"
#include "fuzz_ram_storage.h"
#include "fuzz_worker.h"
#include "mem_fs.h"
#include <font_registry/font_registry.h>
#include <gfx/lv_font_builtin.h>
#include <vorn/core/record.h>

namespace {

int32_t worker_entry(void*) {
    fuzz_ram_storage_start();
    font_registry_startup(nullptr);
    FontRegistry* registry = static_cast<FontRegistry*>(vorn_record_open(RECORD_FONT_REGISTRY));
    MemFs& drive = *new MemFs('C');
    unsigned count = 0;
    while(true) {
        FuzzInput input = fuzz_worker_next_input();
        const std::string path = "/ext/fuzz" + std::to_string(count++ % 16) + ".font";
        if(fuzz_binfont_put(drive, path, input.data, input.size)) {
            const lv_font_t* font = font_registry_load_font(registry, path.c_str());
            if(font_registry_load_font(registry, path.c_str()) != font)
                __builtin_trap();
            fuzz_binfont_walk(font);
            font_registry_unload_font(registry, font);
            font_registry_unload_font(registry, font);
        }
        fuzz_worker_done();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_worker_boot("Fuzz", 4096, fuzz_ram_storage_format_entry, VornLogLevelNone);
    // Every line is formatted (no handler takes them): the trace lines too.
    fuzz_worker_start("Fuzz", 8192, worker_entry, VornLogLevelTrace);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_worker_run(data, size);
    return 0;
}
