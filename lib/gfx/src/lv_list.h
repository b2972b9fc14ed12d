/* Singly linked lists of nodes with a `next` member (timers, animations). */
#pragma once

#include <stdint.h>

template <typename Node> void lv_list_append(Node** head, Node* node) {
    node->next = nullptr;
    while(*head != nullptr)
        head = &(*head)->next;
    *head = node;
}

/* True when the node was in the list. */
template <typename Node> bool lv_list_remove(Node** head, Node* node) {
    for(; *head != nullptr; head = &(*head)->next) {
        if(*head == node) {
            *head = node->next;
            return true;
        }
    }
    return false;
}

/* Calls step once for each node not yet visited in this pass (nodes carry a
 * `pass` member; nodes added during the pass carry its number, so they wait
 * for the next one). When a step changes the list (*changed set by the
 * list's owner) the walk starts again from the head, so it never follows a
 * link freed by the step. */
template <typename Node, typename Step> void lv_list_walk_pass(Node** head, uint32_t pass, bool* changed, Step step) {
    Node* node = *head;
    while(node != nullptr) {
        if(node->pass == pass) {
            node = node->next;
            continue;
        }
        node->pass = pass;
        *changed = false;
        Node* next = node->next;
        step(node);
        node = *changed ? *head : next;
    }
}
