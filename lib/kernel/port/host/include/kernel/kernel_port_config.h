/* Host port: each task runs on a host thread of its own. */
#pragma once

#include <pthread.h>
#include <stdbool.h>

typedef struct {
    pthread_t thread;
    pthread_cond_t wake; /* signalled when the task is given the processor */
    void (*function)(void* parameter);
    void* parameter;
    bool created;
    unsigned char deleted; /* 1: by itself, 2: by another task, which joins it */
} KernelPortTask;
