// Parses arbitrary bytes as an update manifest, then makes its paths
// absolute as the manifest load does. Every non-empty path must then lie
// under the manifest's folder, and the parse must give back all the memory
// it took. Any crash, hang or out-of-bounds access is a bug.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_runtime.h"
#include <toolbox/update_lib/update_manifest.h>
#include <vorn/core/log.h>
#include <vorn/core/memmgr_heap.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_runtime_init(VornLogLevelNone);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size == 0) {
        return 0;
    }
    const char folder[] = "/ext/update/pkg";
    size_t heap_before = xPortGetFreeHeapSize();
    UpdateManifest* manifest = updater_manifest_alloc();
    if(updater_manifest_init_from_memory(manifest, data, size)) {
        updater_manifest_prefix_paths(manifest, folder);
        for(int field = UpdateManifestPathStage; field <= UpdateManifestPathDfu; field++) {
            const char* path =
                vorn_string_get_cstr(updater_manifest_get_path(manifest, static_cast<UpdateManifestPath>(field)));
            if(path[0] != '\0' && strncmp(path, "/ext/update/pkg/", sizeof(folder)) != 0) {
                __builtin_trap();
            }
        }
        (void)updater_manifest_get_version(manifest);
        (void)updater_manifest_get_target(manifest);
        (void)updater_manifest_get_updater_stage_crc32(manifest);
    }
    updater_manifest_free(manifest);
    if(xPortGetFreeHeapSize() != heap_before) {
        __builtin_trap();
    }
    return 0;
}
