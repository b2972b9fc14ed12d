/*
 * Delivers messages synchronously to a linked list of callbacks guarded by one mutex. Subscribing
 * pushes a node at the head and hands its address back as the handle that unsubscribing later
 * searches for. Publishing walks the list in the caller's thread and holds the mutex throughout,
 * so the list cannot change under it.
 */
#include <vorn/core/pubsub.h>

#include <stdlib.h>

#include <vorn/core/check.h>
#include <vorn/core/mutex.h>

struct VornPubSubSubscription {
    VornPubSubCallback callback;
    void* callback_context;
    VornPubSubSubscription* next;
};

struct VornPubSub {
    VornPubSubSubscription* items; /* newest first */
    VornMutex* mutex;
};

VornPubSub* vorn_pubsub_alloc(void) {
    VornPubSub* pubsub = static_cast<VornPubSub*>(calloc(1, sizeof(VornPubSub)));
    pubsub->mutex = vorn_mutex_alloc(VornMutexTypeNormal);
    return pubsub;
}

void vorn_pubsub_free(VornPubSub* pubsub) {
    vorn_check(pubsub);
    vorn_check(pubsub->items == NULL);
    vorn_mutex_free(pubsub->mutex);
    free(pubsub);
}

VornPubSubSubscription* vorn_pubsub_subscribe(VornPubSub* pubsub, VornPubSubCallback callback, void* context) {
    vorn_check(pubsub);
    vorn_check(callback);

    VornPubSubSubscription* subscription =
        static_cast<VornPubSubSubscription*>(calloc(1, sizeof(VornPubSubSubscription)));
    subscription->callback = callback;
    subscription->callback_context = context;

    vorn_check(vorn_mutex_acquire(pubsub->mutex, VornWaitForever) == VornStatusOk);
    subscription->next = pubsub->items;
    pubsub->items = subscription;
    vorn_check(vorn_mutex_release(pubsub->mutex) == VornStatusOk);
    return subscription;
}

void vorn_pubsub_unsubscribe(VornPubSub* pubsub, VornPubSubSubscription* subscription) {
    vorn_assert(pubsub);
    vorn_assert(subscription);

    vorn_check(vorn_mutex_acquire(pubsub->mutex, VornWaitForever) == VornStatusOk);
    // Tracks the pointer that leads to the node, so the head needs no special case: in C, B, A,
    // removing B stops at C's next and stores A there. An unknown subscription ends at null and
    // trips the check.
    VornPubSubSubscription** link = &pubsub->items;
    while(*link && *link != subscription) {
        link = &(*link)->next;
    }
    vorn_check(*link);
    *link = subscription->next;
    vorn_check(vorn_mutex_release(pubsub->mutex) == VornStatusOk);

    free(subscription);
}

void vorn_pubsub_publish(VornPubSub* pubsub, const void* message) {
    vorn_check(pubsub);

    vorn_check(vorn_mutex_acquire(pubsub->mutex, VornWaitForever) == VornStatusOk);
    // The mutex is not recursive, so a callback must not subscribe, unsubscribe or publish on this
    // same object.
    for(VornPubSubSubscription* item = pubsub->items; item; item = item->next) {
        item->callback(message, item->callback_context);
    }
    vorn_check(vorn_mutex_release(pubsub->mutex) == VornStatusOk);
}
