/*
 * Records what is written to a simulated MPU, its regions, attributes and on switch, so that it
 * can be read back; no memory access is checked here.
 */
#include "sim_mpu.h"

#define SIM_MPU_REGIONS 3u

static VornHalMpuRegionConfig sim_mpu_regions[SIM_MPU_REGIONS];
static bool sim_mpu_written[SIM_MPU_REGIONS];
static bool sim_mpu_attributes;
static bool sim_mpu_on;

bool sim_mpu_get_region(VornHalMpuRegion region, VornHalMpuRegionConfig* config) {
    // A region not written since power-on gives false and leaves *config untouched.
    if(region >= SIM_MPU_REGIONS || !sim_mpu_written[region]) {
        return false;
    }
    *config = sim_mpu_regions[region];
    return true;
}

bool sim_mpu_is_enabled(void) {
    return sim_mpu_attributes && sim_mpu_on;
}

void sim_mpu_power_on(void) {
    for(uint32_t i = 0; i < SIM_MPU_REGIONS; i++) {
        sim_mpu_written[i] = false;
    }
    sim_mpu_attributes = false;
    sim_mpu_on = false;
}

void vorn_hal_mpu_port_set_attributes(void) {
    sim_mpu_attributes = true;
}

void vorn_hal_mpu_port_set_region(VornHalMpuRegion region, const VornHalMpuRegionConfig* config) {
    // Off while the region changes, then on again, so each region write leaves the unit switched
    // on.
    sim_mpu_on = false;
    sim_mpu_regions[region] = *config;
    sim_mpu_written[region] = true;
    sim_mpu_on = true;
}
