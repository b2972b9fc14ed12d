#include <toolbox/update_lib/update_config.h>

#include <inttypes.h>
#include <stdlib.h>

#include <vorn_hal_version.h>

#include <toolbox/crc32_calc.h>
#include <toolbox/path.h>
#include <vorn/core/check.h>
#include <vorn/core/log.h>
#include <vorn/core/record.h>

#define TAG "Updater"

struct UpdateConfig {
    Storage* storage;
    File* file;
    UpdateManifest* config;
};

bool update_config_read_pointer_file(Storage* storage, VornString* manifest_path_output) {
    vorn_check(storage);
    vorn_check(manifest_path_output);
    vorn_string_reset(manifest_path_output);
    VORN_LOG_D(TAG, "Reading ptr: %s", UPDATE_CONFIG_POINTER_FILE_PATH);

    File* file = storage_file_alloc(storage);
    bool ok = false;
    if(!storage_file_open(file, UPDATE_CONFIG_POINTER_FILE_PATH, FSAM_READ, FSOM_OPEN_EXISTING)) {
        VORN_LOG_E(
            TAG,
            "Ptr open failed: %s, Err: %s",
            UPDATE_CONFIG_POINTER_FILE_PATH,
            storage_error_get_desc(storage_file_get_error(file))
        );
    } else {
        char buffer[UPDATE_CONFIG_POINTER_MAX_SIZE + 1u];
        size_t read = storage_file_read(file, buffer, UPDATE_CONFIG_POINTER_MAX_SIZE);
        FS_Error error = storage_file_get_error(file);
        /* One line break that ends the content is not part of the path. */
        if(read > 0 && buffer[read - 1] == '\n') {
            read--;
            if(read > 0 && buffer[read - 1] == '\r') {
                read--;
            }
        }
        if(error != FSE_OK || read == 0) {
            VORN_LOG_E(TAG, "Ptr read failed: %s, Bytes: %d", storage_error_get_desc(error), (int)read);
        } else {
            /* A zero byte inside the content ends the path. */
            buffer[read] = '\0';
            vorn_string_set_str(manifest_path_output, buffer);
            VORN_LOG_D(TAG, "Update path read: '%s'", buffer);
            ok = true;
        }
    }
    if(storage_file_is_open(file)) {
        storage_file_close(file);
    }
    storage_file_free(file);
    return ok;
}

UpdateConfig* update_config_alloc(void) {
    UpdateConfig* state = static_cast<UpdateConfig*>(calloc(1, sizeof(UpdateConfig)));
    state->storage = static_cast<Storage*>(vorn_record_open(RECORD_STORAGE));
    state->file = storage_file_alloc(state->storage);
    state->config = updater_manifest_alloc();
    return state;
}

void update_config_free(UpdateConfig* state) {
    vorn_check(state);
    updater_manifest_free(state->config);
    storage_file_free(state->file);
    vorn_record_close(RECORD_STORAGE);
    free(state);
}

const UpdateManifest* update_config_get_manifest(const UpdateConfig* state) {
    vorn_check(state);
    return state->config;
}

/* Opens, checksums and closes the stage file. */
static UpdateConfigValidation update_config_check_stage(UpdateConfig* state) {
    const VornString* stage = updater_manifest_get_path(state->config, UpdateManifestPathStage);
    if(vorn_string_empty(stage)) {
        VORN_LOG_E(TAG, "Stage path is empty in manifest");
        return UpdateConfigValidationStageMissing;
    }
    const char* stage_path = vorn_string_get_cstr(stage);
    if(!storage_file_open(state->file, stage_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        storage_file_close(state->file);
        VORN_LOG_E(TAG, "Failed to open stage file %s", stage_path);
        return UpdateConfigValidationStageMissing;
    }
    uint32_t crc = crc32_calc_file(state->file, NULL, NULL);
    storage_file_close(state->file);
    uint32_t expected = updater_manifest_get_updater_stage_crc32(state->config);
    if(crc != expected) {
        VORN_LOG_E(TAG, "Stage %s CRC mismatch: expected %08" PRIX32 ", got %08" PRIX32, stage_path, expected, crc);
        return UpdateConfigValidationStageIntegrityError;
    }
    return UpdateConfigValidationOK;
}

UpdateConfigValidation update_config_load(UpdateConfig* state, const char* update_manifest_path) {
    vorn_check(state);
    vorn_check(update_manifest_path);
    VornString* folder = vorn_string_alloc();
    path_extract_dirname(update_manifest_path, folder);

    UpdateConfigValidation result = UpdateConfigValidationOK;
    if(!storage_file_open(state->file, update_manifest_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        VORN_LOG_E(TAG, "Failed to open manifest '%s'", update_manifest_path);
        result = UpdateConfigValidationManifestPathInvalid;
    } else if(!updater_manifest_init_from_file(state->config, state->file)) {
        VORN_LOG_E(TAG, "Failed to read manifest '%s'", update_manifest_path);
        result = UpdateConfigValidationManifestInvalid;
    }
    storage_file_close(state->file);
    if(result != UpdateConfigValidationOK) {
        vorn_string_free(folder);
        return result;
    }

    UpdateManifest* manifest = state->config;
    updater_manifest_prefix_paths(manifest, vorn_string_get_cstr(folder));
    vorn_string_free(folder);
    VORN_LOG_I(
        TAG,
        "Updater stage from manifest: %s",
        vorn_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPathStage))
    );

    uint32_t version = updater_manifest_get_version(manifest);
    uint8_t target = updater_manifest_get_target(manifest);
    uint8_t device_target = vorn_hal_version_get_hw_target();
    if(version != UPDATE_MANIFEST_VERSION) {
        VORN_LOG_E(TAG, "Manifest version mismatch: expected %d, got %" PRIu32, (int)UPDATE_MANIFEST_VERSION, version);
        return UpdateConfigValidationOutdatedManifestVersion;
    }
    if(target != device_target) {
        VORN_LOG_E(TAG, "Target mismatch: manifest for '%u', device is '%u'", target, device_target);
        return UpdateConfigValidationTargetMismatch;
    }
    return update_config_check_stage(state);
}
