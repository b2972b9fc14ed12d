/* Host port: every task is a fiber on the host thread that started the
 * scheduler, with a stack of its own. */
#pragma once

#include <stdbool.h>
#include <stddef.h>

typedef struct {
    void* sp;    /* its saved stack pointer while it does not run */
    void* stack; /* the fiber's stack, mapped by the port */
    size_t stack_size;
    void* asan_fake_stack; /* the sanitizer's state while switched away */
    void (*function)(void* parameter);
    void* parameter;
    bool created;
    bool deleted; /* by itself: the stack goes once it is switched away from */
} KernelPortTask;
