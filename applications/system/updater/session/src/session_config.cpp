#include <updater/session/session_config.h>

#include <toolbox/json_helper.h>
#include <vorn/core/check.h>
#include <vorn/core/log.h>
#include <vorn/core/record.h>

#define TAG "SessionConfig"

bool updater_session_config_load(UpdaterSessionConfig* config) {
    vorn_check(config);
    struct {
        const char* key;
        bool* field;
    } const switches[] = {
        {"do_update_u5_firmware", &config->do_update_u5_firmware},
        {"do_update_917_firmware", &config->do_update_917_firmware},
        {"do_update_917_radio_stack", &config->do_update_917_radio_stack},
        {"do_update_resources", &config->do_update_resources},
    };
    const bool enabled = true;

    JsonConfig* json = json_config_alloc();
    JsonConfigStatus status = json_config_open(json, UPDATER_SESSION_CONFIG_PATH);
    for(const auto& entry : switches) {
        if(status == JsonConfigStatusError) {
            *entry.field = true;
        } else {
            json_config_read_bool(json, entry.key, entry.field, &enabled);
        }
    }
    bool written = json_config_free(json) == JsonConfigStatusOk;
    if(status == JsonConfigStatusError) {
        VORN_LOG_W(TAG, "Session file unreadable, applying everything");
        return false;
    }
    return written;
}

bool updater_session_config_delete(void) {
    Storage* storage = static_cast<Storage*>(vorn_record_open(RECORD_STORAGE));
    FS_Error error = storage_common_remove(storage, UPDATER_SESSION_CONFIG_PATH);
    vorn_record_close(RECORD_STORAGE);
    if(error != FSE_OK && error != FSE_NOT_EXIST) {
        VORN_LOG_E(TAG, "Session file remove failed: %s", storage_error_get_desc(error));
        return false;
    }
    return true;
}
