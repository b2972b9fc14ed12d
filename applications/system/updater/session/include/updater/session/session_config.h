/* The session configuration "/ext/.update_session.json": four switches that
 * choose which groups of an update package this run applies. A switch that
 * is absent, not a JSON boolean, or in an unreadable file counts as true. */
#pragma once

#include <stdbool.h>

#include <storage/storage.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UPDATER_SESSION_CONFIG_PATH STORAGE_EXT_PATH_PREFIX "/.update_session.json"

typedef struct {
    bool do_update_u5_firmware;
    bool do_update_917_firmware;
    bool do_update_917_radio_stack;
    bool do_update_resources;
} UpdaterSessionConfig;

/* Fills every field, and writes back the file completed with the members
 * it lacked (each true). False when the file could not be read (all fields
 * true, nothing written) or the write-back failed. */
bool updater_session_config_load(UpdaterSessionConfig* config);

/* Removes the file; true when it is gone (removed or never there). */
bool updater_session_config_delete(void);

#ifdef __cplusplus
}
#endif
