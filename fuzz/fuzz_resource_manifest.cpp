// Walks arbitrary bytes as a resources manifest, forwards to the end and then
// backwards, over an in-memory stream (the first byte makes seeks from the
// start below byte 4 * n fail). Every entry has a known type, every walk
// ends, and the reader gives back all the memory it took. Any crash, hang or
// out-of-bounds access is a bug.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../tests/toolbox/update_lib/resources/memory_stream.h"
#include "fuzz_runtime.h"
#include "manifest_i.h"
#include <vorn/core/log.h>
#include <vorn/core/memmgr_heap.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_runtime_init(VornLogLevelNone);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 1) {
        return 0;
    }
    const size_t heap_before = xPortGetFreeHeapSize();
    std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
    ResourceManifestReader* reader =
        resource_manifest_reader_alloc_on_stream(memory_stream::alloc(content, static_cast<size_t>(data[0]) * 4u));
    size_t forward = 0;
    while(ResourceManifestEntry* entry = resource_manifest_reader_next(reader)) {
        if(entry->type < ResourceManifestEntryTypeVersion || entry->type > ResourceManifestEntryTypeFile ||
           ++forward > content.size()) {
            __builtin_trap();
        }
    }
    size_t backward = 0;
    while(ResourceManifestEntry* entry = resource_manifest_reader_previous(reader)) {
        if(entry->type < ResourceManifestEntryTypeVersion || entry->type > ResourceManifestEntryTypeFile ||
           ++backward > content.size()) {
            __builtin_trap();
        }
    }
    resource_manifest_reader_free(reader);
    if(xPortGetFreeHeapSize() != heap_before) {
        __builtin_trap();
    }
    return 0;
}
