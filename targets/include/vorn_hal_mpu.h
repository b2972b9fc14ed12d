/* Memory protection: a guard against null-pointer accesses, the backup SRAM
 * region and a guard at the bottom of the running thread's stack. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    VornHalMpuRegionNull = 0,    /* 0x00000000-0x000FFFFF: privileged read-only, never executable */
    VornHalMpuRegionStack = 1,   /* 32 read-only bytes at the bottom of the running stack */
    VornHalMpuRegionBkpSram = 2, /* the backup SRAM, 2 KiB, read-write, never executable */
} VornHalMpuRegion;

/* First phase: the Null and BkpSram regions. Logs "Initialization
 * successful". */
void vorn_hal_mpu_init_early(void);

/* Makes the 32 bytes at the first 32-byte-aligned address at or above
 * `stack` read-only; called when the scheduler starts and at every context
 * switch, so a thread that runs into the bottom of its stack faults. */
void vorn_hal_mpu_set_stack_protection(uint32_t* stack);

#ifdef __cplusplus
}
#endif
