/* UpdateManifest: the parsed JSON update manifest of a package. Numbers
 * default to 0 and strings to "" when their member is absent; a member of the
 * wrong JSON type, or a number that is not an integer in its field's range,
 * makes the manifest invalid. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <storage/storage.h>
#include <vorn/core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes a manifest file may have, in bytes. */
#define UPDATE_MANIFEST_MIN_SIZE 1u
#define UPDATE_MANIFEST_MAX_SIZE 10240u

/* The only manifest version this updater reads. */
#define UPDATE_MANIFEST_VERSION 1u

typedef enum {
    UpdateManifestPathStage = 0,
    UpdateManifestPathResources = 1,
    UpdateManifestPath917 = 2,
    UpdateManifestPath917Radio = 3,
    UpdateManifestPathDfu = 4,
} UpdateManifestPath;

typedef struct UpdateManifest UpdateManifest;

UpdateManifest* updater_manifest_alloc(void);
/* NULL does nothing. */
void updater_manifest_free(UpdateManifest* config);

/* Reads the whole open file and parses it; false when its size is outside
 * UPDATE_MANIFEST_MIN_SIZE..UPDATE_MANIFEST_MAX_SIZE, when it cannot be read
 * whole, or when the text does not parse. */
bool updater_manifest_init_from_file(UpdateManifest* config, File* file);

/* Parses exactly `json_size` bytes (not 0, checked); false, logged, when the
 * text is not valid JSON or is nested too deeply (json_helper.h), or when a
 * member has the wrong type: strings must be strings, "target" an integer in
 * 0..255, "version", "updater_stage_crc32" and "security_flags" integers in
 * 0..0xFFFFFFFF. Every field is set from its member or to its default; after
 * a failure the fields hold what was parsed. */
bool updater_manifest_init_from_memory(UpdateManifest* config, const uint8_t* json_data, size_t json_size);

/* Joins `prefix` and each non-empty path with one "/" (path_append). */
void updater_manifest_prefix_paths(UpdateManifest* config, const char* prefix);

/* NULL for a value above UpdateManifestPathDfu. */
const VornString* updater_manifest_get_path(const UpdateManifest* config, UpdateManifestPath field);

uint32_t updater_manifest_get_updater_stage_crc32(const UpdateManifest* config);
uint8_t updater_manifest_get_target(const UpdateManifest* config);
uint32_t updater_manifest_get_version(const UpdateManifest* config);

#ifdef __cplusplus
}
#endif
