#include <toolbox/update_lib/update_manifest.h>

#include <stdlib.h>

#include <toolbox/json_helper.h>
#include <toolbox/path.h>
#include <vorn/core/check.h>
#include <vorn/core/log.h>

#define TAG "Updater"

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

/* An absent member keeps `*out` at its default; a present one must be a
 * JSON number holding an integer in 0..`max`. */
static bool manifest_get_integer(const cJSON* root, const char* name, uint32_t max, uint32_t* out) {
    const cJSON* item = cJSON_GetObjectItem(root, name);
    if(!item) {
        return true;
    }
    const double value = cJSON_IsNumber(item) ? item->valuedouble : -1.0;
    /* The negated test also refuses NaN. */
    if(!(value >= 0.0 && value <= static_cast<double>(max)) ||
       value != static_cast<double>(static_cast<uint32_t>(value))) {
        VORN_LOG_E(TAG, "Manifest member '%s' is not an integer in 0..%lu", name, static_cast<unsigned long>(max));
        return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

/* An absent member leaves `out` empty; a present one must be a string. */
static bool manifest_get_string(const cJSON* root, const char* name, VornString* out) {
    vorn_string_reset(out);
    const cJSON* item = cJSON_GetObjectItem(root, name);
    if(!item) {
        return true;
    }
    if(!cJSON_IsString(item) || !item->valuestring) {
        VORN_LOG_E(TAG, "Manifest member '%s' is not a string", name);
        return false;
    }
    vorn_string_set_str(out, item->valuestring);
    return true;
}

bool updater_manifest_init_from_memory(UpdateManifest* config, const uint8_t* json_data, size_t json_size) {
    vorn_check(config);
    vorn_check(json_data);
    vorn_check(json_size != 0);
    cJSON* root = json_helper_parse(reinterpret_cast<const char*>(json_data), json_size);
    if(!root) {
        VORN_LOG_E(TAG, "Manifest is not valid JSON");
        return false;
    }
    /* A document that is not an object has no members: every field takes
     * its default. */
    uint32_t target = 0;
    config->version = 0;
    config->updater_stage_crc32 = 0;
    config->security_flags = 0;
    /* Every member is read, so that each bad one is logged and no field
     * keeps a value of an earlier parse. */
    bool ok = manifest_get_integer(root, "version", UINT32_MAX, &config->version);
    ok = manifest_get_integer(root, "target", UINT8_MAX, &target) && ok;
    ok = manifest_get_integer(root, "updater_stage_crc32", UINT32_MAX, &config->updater_stage_crc32) && ok;
    ok = manifest_get_string(root, "updater_stage", config->updater_stage) && ok;
    ok = manifest_get_string(root, "updater_resources", config->updater_resources) && ok;
    ok = manifest_get_string(root, "updater_sil_fw", config->updater_sil_fw) && ok;
    ok = manifest_get_string(root, "updater_sil_radio_fw", config->updater_sil_radio_fw) && ok;
    ok = manifest_get_string(root, "updater_dfu", config->updater_dfu) && ok;
    ok = manifest_get_string(root, "update_name", config->update_name) && ok;
    ok = manifest_get_integer(root, "security_flags", UINT32_MAX, &config->security_flags) && ok;
    config->target = static_cast<uint8_t>(target);
    cJSON_Delete(root);
    return ok;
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
