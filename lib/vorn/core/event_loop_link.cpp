/*
 * Passes a notification from an object to the item subscribed for its direction, with the slot
 * lookup and the call to the item inside one critical section.
 */
#include "core/event_loop_link.h"

#include <stddef.h>

#include "core/check.h"
#include "core/critical.h"

void vorn_event_loop_link_notify(VornEventLoopLink* link, VornEventLoopEvent event) {
    vorn_assert(link);
    __VornCriticalInfo info = __vorn_critical_enter();
    VornEventLoopItem* item = NULL;
    VornEventLoopEvent direction = VornEventLoopEventIn;
    // In is tested first: In and Out together (3) reach only item_in, even when that slot is empty
    // and item_out is set.
    if(event & VornEventLoopEventIn) {
        item = link->item_in;
    } else if(event & VornEventLoopEventOut) {
        item = link->item_out;
        direction = VornEventLoopEventOut;
    } else {
        vorn_crash();
    }
    if(item) {
        vorn_event_loop_item_notify(item, direction);
    }
    __vorn_critical_exit(info);
}

/* Stands in until the event loop, which defines the real one, exists. */
void vorn_event_loop_item_notify(VornEventLoopItem* item, VornEventLoopEvent event) {
    (void)item;
    (void)event;
    vorn_crash("Event loop is not available");
}
