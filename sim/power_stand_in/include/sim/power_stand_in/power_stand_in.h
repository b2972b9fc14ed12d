/* The record "power" without the power service: a Power of which only the
 * event publisher is made, so power_get_pubsub works on it and its
 * subscribers (the storage service) can be given events by hand. For
 * programs on the simulated board that run the storage service but not the
 * power service; the simulated device itself runs the real one. */
#pragma once

#include <stdint.h>

#include <power/power.h>
#include <storage/storage.h>
#include <storage/storages/storage_fs_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Publishes the record "power" and returns its object. Thread context, once
 * per boot (a record is created once; the next boot's registry starts
 * without it). */
Power* power_stand_in_start(void);

/* The storage service without the power service: publishes the stand-in
 * (power_stand_in_start), starts "StorageSrv" over `backend` (NULL: the
 * card's) as the service table would, and opens its record "storage".
 * Thread context, once per boot. */
Storage* power_stand_in_start_storage(const StorageBackend* backend);

/* Publishes an event of `type` on the publisher of `power` (a stand-in or
 * the real service's object), on the calling thread: it returns when every
 * subscriber's callback has. Thread context. */
void power_stand_in_publish(Power* power, PowerEventType type);

/* A service-table body in place of the power service's: publishes the
 * record, then waits for ever (a service never returns). */
int32_t power_stand_in_srv(void* p);

#ifdef __cplusplus
}
#endif
