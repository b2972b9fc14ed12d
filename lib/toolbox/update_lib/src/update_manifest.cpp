#include <toolbox/update_lib/update_manifest.h>

#include <stdlib.h>

#include <toolbox/json_helper.h>
#include <toolbox/path.h>
#include <vorn/core/check.h>

struct UpdateManifest {
    uint32_t version;
    uint32_t updater_stage_crc32;
    VornString* updater_stage;
    VornString* updater_resources;
    VornString* updater_sil_fw;
    VornString* updater_sil_radio_fw;
    VornString* updater_dfu;
    VornString* update_name;
    uint32_t security_flags;
    uint8_t target;
};

UpdateManifest* updater_manifest_alloc(void) {
    UpdateManifest* config = static_cast<UpdateManifest*>(calloc(1, sizeof(UpdateManifest)));
    config->updater_stage = vorn_string_alloc();
    config->updater_resources = vorn_string_alloc();
    config->updater_sil_fw = vorn_string_alloc();
    config->updater_sil_radio_fw = vorn_string_alloc();
    config->updater_dfu = vorn_string_alloc();
    config->update_name = vorn_string_alloc();
    return config;
}

void updater_manifest_free(UpdateManifest* config) {
    if(!config) {
        return;
    }
    vorn_string_free(config->updater_stage);
    vorn_string_free(config->updater_resources);
    vorn_string_free(config->updater_sil_fw);
    vorn_string_free(config->updater_sil_radio_fw);
    vorn_string_free(config->updater_dfu);
    vorn_string_free(config->update_name);
    free(config);
}

bool updater_manifest_init_from_file(UpdateManifest* config, File* file) {
    vorn_check(config);
    vorn_check(file);
    uint64_t size = storage_file_size(file);
    if(size < UPDATE_MANIFEST_MIN_SIZE || size > UPDATE_MANIFEST_MAX_SIZE) {
        return false;
    }
    if(!storage_file_seek(file, 0, true)) {
        return false;
    }
    uint8_t* data = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
    bool ok = storage_file_read(file, data, static_cast<size_t>(size)) == size &&
              updater_manifest_init_from_memory(config, data, static_cast<size_t>(size));
    free(data);
    return ok;
}

/* A JSON number as uint32: truncated toward zero, negative (and NaN) to 0,
 * 2^32 and above to UINT32_MAX. Anything but a number is 0. */
static uint32_t manifest_get_uint32(const cJSON* root, const char* name) {
    const cJSON* item = cJSON_GetObjectItem(root, name);
    if(!cJSON_IsNumber(item)) {
        return 0;
    }
    double value = item->valuedouble;
    if(!(value > 0.0)) {
        return 0;
    }
    if(value >= 4294967296.0) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

static void manifest_get_string(const cJSON* root, const char* name, VornString* out) {
    const cJSON* item = cJSON_GetObjectItem(root, name);
    const char* text = cJSON_IsString(item) ? item->valuestring : NULL;
    vorn_string_set_str(out, text ? text : "");
}

bool updater_manifest_init_from_memory(UpdateManifest* config, const uint8_t* json_data, size_t json_size) {
    vorn_check(config);
    vorn_check(json_data);
    vorn_check(json_size != 0);
    cJSON* root = json_helper_parse(reinterpret_cast<const char*>(json_data), json_size);
    if(!root) {
        return false;
    }
    /* A document that is not an object has no members: every field takes
     * its default. */
    config->version = manifest_get_uint32(root, "version");
    const cJSON* target = cJSON_GetObjectItem(root, "target");
    /* The low 8 bits of the library's saturated integer value. */
    config->target = cJSON_IsNumber(target) ? static_cast<uint8_t>(target->valueint) : 0;
    config->updater_stage_crc32 = manifest_get_uint32(root, "updater_stage_crc32");
    manifest_get_string(root, "updater_stage", config->updater_stage);
    manifest_get_string(root, "updater_resources", config->updater_resources);
    manifest_get_string(root, "updater_sil_fw", config->updater_sil_fw);
    manifest_get_string(root, "updater_sil_radio_fw", config->updater_sil_radio_fw);
    manifest_get_string(root, "updater_dfu", config->updater_dfu);
    manifest_get_string(root, "update_name", config->update_name);
    config->security_flags = manifest_get_uint32(root, "security_flags");
    cJSON_Delete(root);
    return true;
}

void updater_manifest_prefix_paths(UpdateManifest* config, const char* prefix) {
    vorn_check(config);
    vorn_check(prefix);
    VornString* paths[] = {
        config->updater_stage,
        config->updater_resources,
        config->updater_sil_fw,
        config->updater_sil_radio_fw,
        config->updater_dfu,
    };
    VornString* joined = vorn_string_alloc();
    for(VornString* path : paths) {
        if(vorn_string_empty(path)) {
            continue;
        }
        vorn_string_set_str(joined, prefix);
        path_append(joined, vorn_string_get_cstr(path));
        vorn_string_set(path, joined);
    }
    vorn_string_free(joined);
}

const VornString* updater_manifest_get_path(const UpdateManifest* config, UpdateManifestPath field) {
    vorn_check(config);
    switch(static_cast<unsigned>(field)) {
    case UpdateManifestPathStage:
        return config->updater_stage;
    case UpdateManifestPathResources:
        return config->updater_resources;
    case UpdateManifestPath917:
        return config->updater_sil_fw;
    case UpdateManifestPath917Radio:
        return config->updater_sil_radio_fw;
    case UpdateManifestPathDfu:
        return config->updater_dfu;
    }
    return NULL;
}

uint32_t updater_manifest_get_updater_stage_crc32(const UpdateManifest* config) {
    vorn_check(config);
    return config->updater_stage_crc32;
}

uint8_t updater_manifest_get_target(const UpdateManifest* config) {
    vorn_check(config);
    return config->target;
}

uint32_t updater_manifest_get_version(const UpdateManifest* config) {
    vorn_check(config);
    return config->version;
}
