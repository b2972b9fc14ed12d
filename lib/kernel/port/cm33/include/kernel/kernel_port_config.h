/* Cortex-M33 port: the task's saved process stack pointer. */
#pragma once

#include <stdint.h>

typedef struct {
    uint32_t* stack_pointer;
} KernelPortTask;
