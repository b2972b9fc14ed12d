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

/* From any context. In is passed on to `item_in`, otherwise Out to
 * `item_out`; nothing happens when that slot is empty. */
void vorn_event_loop_link_notify(VornEventLoopLink* link, VornEventLoopEvent event);

/* Tells an event loop that its item's object signalled `event`. */
void vorn_event_loop_item_notify(VornEventLoopItem* item, VornEventLoopEvent event);

#ifdef __cplusplus
}
#endif
