#include <sim/power_stand_in/power_stand_in.h>

#include <stdlib.h>

#include <power/power_i.h>
#include <storage/storage_srv.h>
#include <vorn/core/pubsub.h>
#include <vorn/core/record.h>
#include <vorn/core/thread.h>

Power* power_stand_in_start(void) {
    /* Zero-filled: no loop, queue, charger or sink, only the publisher. */
    Power* power = static_cast<Power*>(calloc(1, sizeof(Power)));
    power->event_pubsub = vorn_pubsub_alloc();
    vorn_record_create(RECORD_POWER, power);
    return power;
}

Storage* power_stand_in_start_storage(const StorageBackend* backend) {
    power_stand_in_start();
    VornThread* service =
        vorn_thread_alloc_service("StorageSrv", 8192, storage_srv, const_cast<StorageBackend*>(backend));
    vorn_thread_set_appid(service, "storage");
    vorn_thread_start(service);
    return static_cast<Storage*>(vorn_record_open(RECORD_STORAGE));
}

void power_stand_in_publish(Power* power, PowerEventType type) {
    PowerEvent event = {static_cast<uint8_t>(type)};
    vorn_pubsub_publish(power_get_pubsub(power), &event);
}

int32_t power_stand_in_srv(void* p) {
    (void)p;
    power_stand_in_start();
    /* Nothing sets this thread's flags: it blocks for good, without a
     * deadline that would move the virtual clock. */
    while(true) {
        vorn_thread_flags_wait(1, VornFlagWaitAny, VornWaitForever);
    }
}
