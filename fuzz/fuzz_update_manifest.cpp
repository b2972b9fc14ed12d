// Parses arbitrary bytes as an update manifest, then makes its paths
// absolute as the manifest load does. A parse succeeds exactly when every
// member present has its type (strings; integers within their field's
// range), and then each field holds its member's value; every non-empty
// path must lie under the manifest's folder, and the parse must give back
// all the memory it took. Any crash, hang or out-of-bounds access is a bug.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_runtime.h"
#include <toolbox/json_helper.h>
#include <toolbox/update_lib/update_manifest.h>
#include <vorn/core/log.h>
#include <vorn/core/memmgr_heap.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_runtime_init(VornLogLevelNone);
    return 0;
}

namespace {

const struct {
    const char* name;
    double max;
    uint32_t (*get)(const UpdateManifest*); // NULL: the field has no getter
} kIntegers[] = {
    {"version", 4294967295.0, updater_manifest_get_version},
    {"target", 255.0, [](const UpdateManifest* m) -> uint32_t { return updater_manifest_get_target(m); }},
    {"updater_stage_crc32", 4294967295.0, updater_manifest_get_updater_stage_crc32},
    {"security_flags", 4294967295.0, nullptr},
};

const struct {
    const char* name;
    UpdateManifestPath path; // the field, or -1 when it has no getter
} kStrings[] = {
    {"updater_stage", UpdateManifestPathStage},
    {"updater_resources", UpdateManifestPathResources},
    {"updater_sil_fw", UpdateManifestPath917},
    {"updater_sil_radio_fw", UpdateManifestPath917Radio},
    {"updater_dfu", UpdateManifestPathDfu},
    {"update_name", static_cast<UpdateManifestPath>(-1)},
};

// Whether the parse result and the fields agree with the document as the
// JSON library reads it (NULL: not valid JSON).
bool agrees(const cJSON* root, bool parsed, const UpdateManifest* manifest) {
    if(!root) {
        return !parsed;
    }
    bool valid = true;
    for(const auto& member : kIntegers) {
        const cJSON* item = cJSON_GetObjectItem(root, member.name);
        if(!item) {
            continue;
        }
        const double value = cJSON_IsNumber(item) ? item->valuedouble : -1.0;
        if(!(value >= 0.0 && value <= member.max && value == static_cast<double>(static_cast<uint64_t>(value)))) {
            valid = false;
        } else if(parsed && member.get && member.get(manifest) != static_cast<uint32_t>(value)) {
            return false;
        }
    }
    for(const auto& member : kStrings) {
        const cJSON* item = cJSON_GetObjectItem(root, member.name);
        if(!item) {
            continue;
        }
        if(!cJSON_IsString(item)) {
            valid = false;
        } else if(parsed && static_cast<int>(member.path) >= 0 &&
                  strcmp(vorn_string_get_cstr(updater_manifest_get_path(manifest, member.path)), item->valuestring) !=
                      0) {
            return false;
        }
    }
    return valid == parsed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size == 0) {
        return 0;
    }
    const char folder[] = "/ext/update/pkg";
    size_t heap_before = xPortGetFreeHeapSize();
    UpdateManifest* manifest = updater_manifest_alloc();
    const bool parsed = updater_manifest_init_from_memory(manifest, data, size);
    cJSON* root = json_helper_parse(reinterpret_cast<const char*>(data), size);
    const bool agreed = agrees(root, parsed, manifest);
    cJSON_Delete(root);
    if(!agreed) {
        __builtin_trap();
    }
    if(parsed) {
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
