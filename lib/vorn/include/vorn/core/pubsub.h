/* VornPubSub: a publish/subscribe hub. Publishing calls every subscriber,
 * newest first, in the publisher's thread, with the hub's mutex held: a
 * subscriber must not subscribe, unsubscribe or publish on the same hub from
 * its callback. */
#pragma once

#include <vorn/core/base.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*VornPubSubCallback)(const void* message, void* context);

typedef struct VornPubSub VornPubSub;
typedef struct VornPubSubSubscription VornPubSubSubscription;

VornPubSub* vorn_pubsub_alloc(void);
/* Every subscription must have been removed. */
void vorn_pubsub_free(VornPubSub* pubsub);

/* `callback` not NULL; the result is the handle for unsubscribing. */
VornPubSubSubscription* vorn_pubsub_subscribe(VornPubSub* pubsub, VornPubSubCallback callback, void* context);
/* The subscription must be registered in `pubsub`. */
void vorn_pubsub_unsubscribe(VornPubSub* pubsub, VornPubSubSubscription* subscription);

void vorn_pubsub_publish(VornPubSub* pubsub, const void* message);

#ifdef __cplusplus
}
#endif
