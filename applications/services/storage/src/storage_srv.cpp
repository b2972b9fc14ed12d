#include <storage/storage_srv.h>

#include <stdlib.h>

#include "storage_i.h"
#include "storage_processing.h"
#include "storages/storage_ext.h"
#include <power/power.h>
#include <storage/storage_message.h>
#include <vorn/core/check.h>
#include <vorn/core/event_flag.h>
#include <vorn/core/message_queue.h>
#include <vorn/core/pubsub.h>
#include <vorn/core/record.h>
#include <vorn/core/string.h>

/* Arguments and results stay with the caller: the queue carries pointers. */
static_assert(sizeof(StorageMessage) == 4 * sizeof(void*), "a message is four machine words");

/* Runs on the thread that publishes the event and holds it until the
 * service has synced its writers and stopped taking messages. */
static void storage_on_power_event(const void* message, void* context) {
    const PowerEvent* event = static_cast<const PowerEvent*>(message);
    if(event->type == PowerEventShutdown) {
        storage_common_shutdown(static_cast<Storage*>(context));
    }
}

static Storage* storage_app_alloc(const StorageBackend* backend) {
    Storage* app = static_cast<Storage*>(malloc(sizeof(Storage)));
    app->message_queue = vorn_message_queue_alloc(STORAGE_QUEUE_DEPTH, sizeof(StorageMessage));
    app->shutdown_gate = vorn_event_flag_alloc();
    vorn_event_flag_set(app->shutdown_gate, STORAGE_GATE_OPEN);
    app->pubsub = vorn_pubsub_alloc();
    app->path_aliased = vorn_string_alloc();
    app->path_storage = vorn_string_alloc();
    /* Waits for the power service; the record stays open and the
     * subscription stays for the service's whole life. */
    Power* power = static_cast<Power*>(vorn_record_open(RECORD_POWER));
    vorn_pubsub_subscribe(power_get_pubsub(power), storage_on_power_event, app);
    vorn_string_reserve(app->path_aliased, STORAGE_PATH_RESERVE);
    vorn_string_reserve(app->path_storage, STORAGE_PATH_RESERVE);
    app->backend = backend;
    app->last_file_id = 0;
    for(size_t type = 0; type < ST_MAX; type++) {
        storage_data_init(&app->storage[type]);
    }
    /* The order of attachment decides the volume prefixes. */
    backend->init(&app->storage[ST_BKP], 0);
    backend->init(&app->storage[ST_EXT], 1);
    backend->start(app);
    return app;
}

int32_t storage_srv(void* p) {
    const StorageBackend* backend = p ? static_cast<const StorageBackend*>(p) : &storage_ext_backend;
    vorn_check(backend && backend->init && backend->start && backend->make_partitions);
    Storage* app = storage_app_alloc(backend);
    vorn_record_create(RECORD_STORAGE, app);
    while(true) {
        vorn_event_flag_wait(app->shutdown_gate, STORAGE_GATE_OPEN, VornFlagWaitAll | VornFlagNoClear, VornWaitForever);
        StorageMessage message;
        if(vorn_message_queue_get(app->message_queue, &message, VornWaitForever) == VornStatusOk) {
            storage_process_message(app, &message);
        }
    }
}
