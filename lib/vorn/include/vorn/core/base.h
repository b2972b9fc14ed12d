/* Result codes, timeouts and flag options shared by every blocking call. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    VornStatusOk = 0,
    VornStatusError = -1,
    VornStatusErrorTimeout = -2,
    VornStatusErrorResource = -3,
    VornStatusErrorParameter = -4,
    VornStatusErrorNoMemory = -5,
    VornStatusErrorISR = -6,
    VornStatusReserved = 0x7FFFFFFF,
} VornStatus;

/* Timeout in kernel ticks (1 ms). */
typedef uint32_t VornWait;
#define VornWaitForever 0xFFFFFFFFu

/* Flag-wait options; a flags result with bit 31 set is one of the errors. */
typedef enum {
    VornFlagWaitAny = 0x00000000u,
    VornFlagWaitAll = 0x00000001u,
    VornFlagNoClear = 0x00000002u,
    VornFlagError = 0x80000000u,
    VornFlagErrorUnknown = 0xFFFFFFFFu,
    VornFlagErrorTimeout = 0xFFFFFFFEu,
    VornFlagErrorResource = 0xFFFFFFFDu,
    VornFlagErrorParameter = 0xFFFFFFFCu,
    VornFlagErrorISR = 0xFFFFFFFAu,
} VornFlag;

#ifdef __cplusplus
}
#endif
