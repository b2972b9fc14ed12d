/* Inside memory protection: the portable half (vorn_hal_mpu.cpp) chooses the
 * regions and checks them; each back-end writes them into its protection
 * unit. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_mpu.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_HAL_MPU_GRANULE 32u

/* Memory attribute indexes. */
#define VORN_HAL_MPU_ATTR_DEVICE 0u
#define VORN_HAL_MPU_ATTR_NORMAL_NON_CACHEABLE 2u

typedef enum {
    VornHalMpuAccessPrivilegedReadOnly = 0,
    VornHalMpuAccessReadOnly = 1,
    VornHalMpuAccessReadWrite = 2,
} VornHalMpuAccess;

typedef struct {
    uintptr_t address; /* multiple of 32 */
    uint32_t size;     /* multiple of 32, not 0 */
    VornHalMpuAccess access;
    bool execute_never;
    uint8_t attribute;
} VornHalMpuRegionConfig;

/* ---- Supplied by each back-end ---- */

/* Attribute indexes 0 and 1 device memory, 2 normal non-cacheable. */
void vorn_hal_mpu_port_set_attributes(void);
/* Writes one region with the unit off, then switches the unit on with the
 * default map for privileged code. */
void vorn_hal_mpu_port_set_region(VornHalMpuRegion region, const VornHalMpuRegionConfig* config);

#ifdef __cplusplus
}
#endif
