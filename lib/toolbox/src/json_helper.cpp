#include <toolbox/json_helper.h>

#include <stdlib.h>
#include <string.h>

#include <storage/storage.h>
#include <vorn/core/check.h>
#include <vorn/core/log.h>
#include <vorn/core/record.h>

#define TAG "JsonHelper"

struct JsonConfig {
    char* file_path;
    cJSON* root;
    bool write_pending;
};

size_t json_helper_nesting_depth(const char* text, size_t size, size_t limit) {
    vorn_check(text || size == 0);
    size_t depth = 0;
    size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for(size_t i = 0; i < size; i++) {
        char c = text[i];
        if(in_string) {
            if(escaped) {
                escaped = false;
            } else if(c == '\\') {
                escaped = true;
            } else if(c == '"') {
                in_string = false;
            }
        } else if(c == '"') {
            in_string = true;
        } else if(c == '[' || c == '{') {
            depth++;
            if(depth > deepest) {
                deepest = depth;
                if(deepest > limit) {
                    return limit + 1;
                }
            }
        } else if((c == ']' || c == '}') && depth > 0) {
            depth--;
        }
    }
    return deepest;
}

void json_helper_use_system_heap(void) {
    /* The host links the C library's build of the JSON library, which would
     * otherwise allocate from the C library's heap. The hooks are the same
     * every time, so a repeated call changes nothing. */
    static bool installed = false;
    if(!installed) {
        cJSON_Hooks hooks = {malloc, free};
        cJSON_InitHooks(&hooks);
        installed = true;
    }
}

cJSON* json_helper_parse(const char* text, size_t size) {
    vorn_check(text);
    json_helper_use_system_heap();
    if(json_helper_nesting_depth(text, size, JSON_HELPER_MAX_DEPTH) > JSON_HELPER_MAX_DEPTH) {
        VORN_LOG_E(TAG, "JSON nested deeper than %u levels", (unsigned)JSON_HELPER_MAX_DEPTH);
        return NULL;
    }
    return cJSON_ParseWithLength(text, size);
}

JsonConfig* json_config_alloc(void) {
    return static_cast<JsonConfig*>(calloc(1, sizeof(JsonConfig)));
}

/* Reads the open file whole; NULL (logged) when it is too large or short. */
static char* json_config_read_text(File* file, size_t* size_out) {
    uint64_t size = storage_file_size(file);
    if(size > JSON_CONFIG_MAX_FILE_SIZE) {
        VORN_LOG_E(TAG, "File too large: %llu bytes", (unsigned long long)size);
        return NULL;
    }
    char* text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1u));
    size_t read = storage_file_read(file, text, static_cast<size_t>(size));
    if(read != size) {
        VORN_LOG_E(TAG, "Short read: %u of %u bytes", (unsigned)read, (unsigned)size);
        free(text);
        return NULL;
    }
    text[size] = '\0';
    *size_out = static_cast<size_t>(size);
    return text;
}

JsonConfigStatus json_config_open(JsonConfig* inst, const char* file_path) {
    vorn_check(inst);
    vorn_check(file_path);
    vorn_check(inst->file_path == NULL);
    json_helper_use_system_heap();
    size_t path_size = strlen(file_path) + 1u;
    inst->file_path = static_cast<char*>(malloc(path_size));
    memcpy(inst->file_path, file_path, path_size);

    Storage* storage = static_cast<Storage*>(vorn_record_open(RECORD_STORAGE));
    File* file = storage_file_alloc(storage);
    JsonConfigStatus status = JsonConfigStatusError;
    if(!storage_file_open(file, file_path, FSAM_READ_WRITE, FSOM_OPEN_ALWAYS)) {
        VORN_LOG_E(TAG, "Open failed: %s, Err: %s", file_path, storage_error_get_desc(storage_file_get_error(file)));
    } else if(storage_file_size(file) == 0) {
        status = JsonConfigStatusMissing;
    } else {
        size_t size = 0;
        char* text = json_config_read_text(file, &size);
        if(text) {
            inst->root = json_helper_parse(text, size);
            if(inst->root && !cJSON_IsObject(inst->root)) {
                cJSON_Delete(inst->root);
                inst->root = NULL;
            }
            status = inst->root ? JsonConfigStatusOk : JsonConfigStatusMissing;
            free(text);
        }
    }
    if(status == JsonConfigStatusMissing) {
        inst->root = cJSON_CreateObject();
        inst->write_pending = true;
    }
    storage_file_close(file);
    storage_file_free(file);
    vorn_record_close(RECORD_STORAGE);
    return status;
}

JsonConfigStatus json_config_read_bool(JsonConfig* inst, const char* key, bool* val, const bool* val_default) {
    vorn_check(inst);
    vorn_check(key);
    vorn_check(val);
    vorn_check(inst->root);
    const cJSON* item = cJSON_GetObjectItem(inst->root, key);
    if(cJSON_IsBool(item)) {
        *val = cJSON_IsTrue(item);
        return JsonConfigStatusOk;
    }
    if(val_default) {
        json_config_write_bool(inst, key, *val_default);
        *val = *val_default;
    }
    return JsonConfigStatusMissing;
}

JsonConfigStatus json_config_write_bool(JsonConfig* inst, const char* key, bool val) {
    vorn_check(inst);
    vorn_check(key);
    vorn_check(inst->root);
    while(cJSON_GetObjectItem(inst->root, key)) {
        cJSON_DeleteItemFromObject(inst->root, key);
    }
    cJSON_AddBoolToObject(inst->root, key, val);
    inst->write_pending = true;
    return JsonConfigStatusOk;
}

static JsonConfigStatus json_config_write_back(JsonConfig* inst) {
    char* text = cJSON_Print(inst->root);
    if(!text) {
        return JsonConfigStatusError;
    }
    size_t size = strlen(text);
    Storage* storage = static_cast<Storage*>(vorn_record_open(RECORD_STORAGE));
    File* file = storage_file_alloc(storage);
    JsonConfigStatus status = JsonConfigStatusError;
    if(!storage_file_open(file, inst->file_path, FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
        VORN_LOG_E(
            TAG, "Open failed: %s, Err: %s", inst->file_path, storage_error_get_desc(storage_file_get_error(file))
        );
    } else {
        const size_t written = storage_file_write(file, text, size);
        if(written == size) {
            status = JsonConfigStatusOk;
        } else {
            /* A volume that takes fewer bytes without an error is full. */
            const FS_Error error = storage_file_get_error(file);
            VORN_LOG_E(
                TAG,
                "Write failed: %s, %lu of %lu bytes, Err: %s",
                inst->file_path,
                static_cast<unsigned long>(written),
                static_cast<unsigned long>(size),
                error == FSE_OK ? "volume full" : storage_error_get_desc(error)
            );
        }
    }
    storage_file_close(file);
    storage_file_free(file);
    vorn_record_close(RECORD_STORAGE);
    cJSON_free(text);
    return status;
}

JsonConfigStatus json_config_free(JsonConfig* inst) {
    vorn_check(inst);
    JsonConfigStatus status = JsonConfigStatusOk;
    if(inst->write_pending && inst->root) {
        status = json_config_write_back(inst);
    }
    free(inst->file_path);
    cJSON_Delete(inst->root);
    free(inst);
    return status;
}
