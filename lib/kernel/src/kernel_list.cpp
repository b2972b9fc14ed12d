/*
 * Implements circular doubly linked lists whose sentinel sits inside the list, so linking and
 * unlinking need no special case for an empty list or an end. Items are embedded by their owners
 * and nothing is allocated. Each item points back to its list, or to null when it is on none, and
 * both inserts share one splice that expects an unlinked item.
 */
#include "kernel_internal.h"

namespace kernel {

void list_init(KernelList* list) {
    list->end.next = &list->end;
    list->end.prev = &list->end;
    list->end.list = list;
    list->end.key = UINT64_MAX;
    list->end.owner = nullptr;
    list->count = 0;
}

void list_item_init(KernelListItem* item, void* owner) {
    item->next = nullptr;
    item->prev = nullptr;
    item->list = nullptr;
    item->key = 0;
    item->owner = owner;
}

static void insert_before(KernelList* list, KernelListItem* position, KernelListItem* item) {
    item->next = position;
    item->prev = position->prev;
    position->prev->next = item;
    position->prev = item;
    item->list = list;
    list->count++;
}

void list_insert_end(KernelList* list, KernelListItem* item) {
    insert_before(list, &list->end, item);
}

void list_insert_sorted(KernelList* list, KernelListItem* item) {
    KernelListItem* position = list->end.next;
    // Inserting key 3 into 1, 3, 5 passes the equal 3 and stops before 5, which keeps equals in
    // arrival order.
    while(position != &list->end && position->key <= item->key) {
        position = position->next;
    }
    insert_before(list, position, item);
}

// An item on no list is left alone, so a second removal changes nothing.
void list_remove(KernelListItem* item) {
    KernelList* list = item->list;
    if(list == nullptr) {
        return;
    }
    item->prev->next = item->next;
    item->next->prev = item->prev;
    item->next = nullptr;
    item->prev = nullptr;
    item->list = nullptr;
    list->count--;
}

void waiters_init(KernelWaiters* waiters) {
    list_init(&waiters->senders);
    list_init(&waiters->receivers);
}

} // namespace kernel
