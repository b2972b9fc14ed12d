/* The link between a kernel-object wrapper and the event loops waiting on it.
 *
 * Every successful operation on a wrapper notifies its link with the
 * direction that may have become possible; the link passes that on to the
 * event loop item subscribed for the direction, if there is one. A contract
 * tells an event loop where an object's link is and whether a direction is
 * possible right now. */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void VornEventLoopObject;
typedef struct VornEventLoopItem VornEventLoopItem;

typedef enum {
    VornEventLoopEventIn = 1,  /* something can now be taken: data, a count, a flag */
    VornEventLoopEventOut = 2, /* something can now be put: space, a free count */
    VornEventLoopEventMask = 3,
    /* Subscription flags: call back once per notification without checking
     * the level; remove the subscription when it is dispatched. */
    VornEventLoopEventFlagEdge = 4,
    VornEventLoopEventFlagOnce = 8,
    VornEventLoopEventFlagMask = 0xFFFFFFFC,
    VornEventLoopEventReserved = 0xFFFFFFFF,
} VornEventLoopEvent;

/* NULL where no event loop waits on the object for that direction. */
typedef struct {
    VornEventLoopItem* item_in;
    VornEventLoopItem* item_out;
} VornEventLoopLink;

typedef VornEventLoopLink* (*VornEventLoopContractGetLink)(VornEventLoopObject* object);
typedef bool (*VornEventLoopContractGetLevel)(VornEventLoopObject* object, VornEventLoopEvent event);

typedef struct {
    VornEventLoopContractGetLink get_link;
    VornEventLoopContractGetLevel get_level;
} VornEventLoopContract;

/* Contracts of the objects an event loop can wait on; each is defined next to
 * its object. */
extern const VornEventLoopContract vorn_message_queue_event_loop_contract;
extern const VornEventLoopContract vorn_semaphore_event_loop_contract;
extern const VornEventLoopContract vorn_stream_buffer_event_loop_contract;

/* From any context (defined by the event loop). In is passed on to
 * `item_in`, otherwise Out to `item_out`; nothing happens when that slot is
 * empty. */
void vorn_event_loop_link_notify(VornEventLoopLink* link, VornEventLoopEvent event);

#ifdef __cplusplus
}
#endif
