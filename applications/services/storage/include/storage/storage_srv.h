/* The storage service thread ("StorageSrv"): owns both volumes and executes
 * every client call in the order the calls were queued. */
#pragma once

#include <stdint.h>

#include <storage/storage.h>
#include <storage/storages/storage_fs_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The thread body; never returns. `p` is the StorageBackend that serves
 * both storages; NULL (the service table's call) gives the card's,
 * storage_ext_backend. Waits for the record "power" and syncs and stops on
 * its PowerEventShutdown. The record "storage" is published once the
 * back-end has brought the volumes up. */
int32_t storage_srv(void* p);

#ifdef __cplusplus
}
#endif
