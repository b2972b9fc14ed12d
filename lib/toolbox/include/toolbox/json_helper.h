/* JSON over the system heap with a bounded nesting depth, and JsonConfig: a
 * small read-modify-write settings object over a JSON file on the storage.
 *
 * Every document goes through json_helper_parse, which refuses nesting of
 * more than JSON_HELPER_MAX_DEPTH levels before the JSON library sees the
 * text: the library parses recursively, and the worker threads that read
 * update files have small stacks. */
#pragma once

#include <stdbool.h>
#include <stddef.h>

#include <cJSON.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Deepest nesting of arrays and objects accepted: {"a":[1]} is 2 levels. */
#define JSON_HELPER_MAX_DEPTH 16u

/* Largest file JsonConfig reads, in bytes. */
#define JSON_CONFIG_MAX_FILE_SIZE 10240u

/* The deepest nesting of the text's arrays and objects, counting brackets
 * outside strings; the scan stops once `limit` is exceeded (it then returns
 * limit + 1). Does not validate the text. */
size_t json_helper_nesting_depth(const char* text, size_t size, size_t limit);

/* Parses exactly `size` bytes; NULL when the text is not valid JSON or is
 * nested deeper than JSON_HELPER_MAX_DEPTH. Free with cJSON_Delete. */
cJSON* json_helper_parse(const char* text, size_t size);

/* Points the JSON library at the system heap. Called by json_helper_parse
 * and by JsonConfig before they build anything; call it before any other
 * JSON library use in system code. */
void json_helper_use_system_heap(void);

typedef enum {
    JsonConfigStatusOk = 0,
    JsonConfigStatusMissing = 1,
    JsonConfigStatusError = 2,
} JsonConfigStatus;

typedef struct JsonConfig JsonConfig;

JsonConfig* json_config_alloc(void);

/* Opens (creating) and reads `file_path`; opening an object twice is a
 * failed check. Ok: the file's object. Missing: an empty, new or unparsable
 * file, or one whose top level is not an object; the object starts empty
 * and will be written back. Error: the file cannot be opened or read, or is
 * larger than JSON_CONFIG_MAX_FILE_SIZE; there is no object then. The file
 * is closed again before returning. */
JsonConfigStatus json_config_open(JsonConfig* inst, const char* file_path);

/* The object must exist (checked). Ok with `*val` set when `key` is a JSON
 * boolean. Otherwise Missing; with `val_default` given, the default is
 * written into the object and into `*val`. */
JsonConfigStatus json_config_read_bool(JsonConfig* inst, const char* key, bool* val, const bool* val_default);

/* Replaces every member named `key` by one boolean member appended at the
 * end, and marks the object for writing back. */
JsonConfigStatus json_config_write_bool(JsonConfig* inst, const char* key, bool val);

/* Writes a changed object back as formatted JSON (Error when the file
 * cannot be opened or the write is short), then frees everything. */
JsonConfigStatus json_config_free(JsonConfig* inst);

#ifdef __cplusplus
}
#endif
