/* The simulated memory-protection unit (vorn_hal_mpu.cpp): it records its
 * regions; nothing on the host is protected. */
#pragma once

#include <stdbool.h>

#include "vorn_hal_mpu_i.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The region as last written; false when it never was. */
bool sim_mpu_get_region(VornHalMpuRegion region, VornHalMpuRegionConfig* config);
/* The attribute indexes are set and the unit is on. */
bool sim_mpu_is_enabled(void);

/* Power-on: off, no region. */
void sim_mpu_power_on(void);

#ifdef __cplusplus
}
#endif
