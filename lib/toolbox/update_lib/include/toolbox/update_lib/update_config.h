/* The update pointer file and UpdateConfig: reads the manifest path from
 * the pointer file, loads the manifest it names and validates it against
 * the device (version, hardware target, stage file and its CRC-32). */
#pragma once

#include <stdbool.h>

#include <storage/storage.h>
#include <toolbox/update_lib/update_manifest.h>
#include <vorn/core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Holds the absolute path of the manifest, without a line break. */
#define UPDATE_CONFIG_POINTER_FILE_PATH STORAGE_EXT_PATH_PREFIX "/.sys_update.txt"

/* The longest manifest path the pointer file gives; longer content is cut. */
#define UPDATE_CONFIG_POINTER_MAX_SIZE 255u

typedef enum {
    UpdateConfigValidationOK = 0,
    UpdateConfigValidationManifestPathInvalid = 1,
    UpdateConfigValidationManifestFolderNotFound = 2,
    UpdateConfigValidationManifestInvalid = 3,
    UpdateConfigValidationStageMissing = 4,
    UpdateConfigValidationStageIntegrityError = 5,
    UpdateConfigValidationManifestPointerCreateError = 6,
    UpdateConfigValidationManifestPointerCheckError = 7,
    UpdateConfigValidationTargetMismatch = 8,
    UpdateConfigValidationOutdatedManifestVersion = 9,
    UpdateConfigValidationUnspecifiedError = 10,
} UpdateConfigValidation;

typedef struct UpdateConfig UpdateConfig;

/* Fills `manifest_path_output` with the pointer file's content (at most
 * UPDATE_CONFIG_POINTER_MAX_SIZE bytes), without one trailing LF or CRLF.
 * False, logged, when the file is missing, cannot be read or is empty. */
bool update_config_read_pointer_file(Storage* storage, VornString* manifest_path_output);

/* Opens the "storage" record; an empty manifest. */
UpdateConfig* update_config_alloc(void);
void update_config_free(UpdateConfig* state);

/* Loads the manifest at `update_manifest_path`, makes its paths absolute
 * (relative to the manifest's folder) and validates it; the first failed
 * check decides the result and logs one line under the tag "Updater". */
UpdateConfigValidation update_config_load(UpdateConfig* state, const char* update_manifest_path);

/* The manifest as last loaded, whatever the result. */
const UpdateManifest* update_config_get_manifest(const UpdateConfig* state);

#ifdef __cplusplus
}
#endif
