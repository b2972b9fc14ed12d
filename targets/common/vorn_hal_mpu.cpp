/*
 * Sets up three protection regions: one at address 0, one over the backup SRAM and one at the
 * bottom of a stack. All of them pass through one helper that checks size and alignment before the
 * back-end writes the region.
 */
#include <vorn_hal_mpu.h>

#include "vorn_hal_mpu_i.h"
#include <vorn/core/check.h>
#include <vorn/core/log.h>

#define TAG "MPU"

#define VORN_HAL_MPU_NULL_SIZE 0x100000u
#define VORN_HAL_MPU_BKPSRAM_ADDRESS 0x40036400u
#define VORN_HAL_MPU_BKPSRAM_SIZE 2048u

static void vorn_hal_mpu_protect(VornHalMpuRegion region, const VornHalMpuRegionConfig* config) {
    vorn_check(config->size != 0);
    vorn_check(config->size % VORN_HAL_MPU_GRANULE == 0);
    vorn_check(config->address % VORN_HAL_MPU_GRANULE == 0);
    vorn_hal_mpu_port_set_region(region, config);
}

void vorn_hal_mpu_init_early(void) {
    // Regions refer to memory attributes by index, so the attributes are set first.
    vorn_hal_mpu_port_set_attributes();
    const VornHalMpuRegionConfig null_guard = {
        0, VORN_HAL_MPU_NULL_SIZE, VornHalMpuAccessPrivilegedReadOnly, true, VORN_HAL_MPU_ATTR_DEVICE};
    vorn_hal_mpu_protect(VornHalMpuRegionNull, &null_guard);
    const VornHalMpuRegionConfig backup_sram = {
        VORN_HAL_MPU_BKPSRAM_ADDRESS,
        VORN_HAL_MPU_BKPSRAM_SIZE,
        VornHalMpuAccessReadWrite,
        true,
        VORN_HAL_MPU_ATTR_NORMAL_NON_CACHEABLE};
    vorn_hal_mpu_protect(VornHalMpuRegionBkpSram, &backup_sram);
    VORN_LOG_I(TAG, "Initialization successful");
}

// Rounds the stack bottom up to a multiple of 32, so 0x20000004 gives 0x20000020 and an aligned
// address stays as it is. The guard lies inside the stack and its read-only access makes an
// overflowing write fault. There is one stack region, so each call replaces the previous guard.
void vorn_hal_mpu_set_stack_protection(uint32_t* stack) {
    uintptr_t bottom = reinterpret_cast<uintptr_t>(stack);
    uintptr_t address = (bottom + VORN_HAL_MPU_GRANULE - 1u) & ~static_cast<uintptr_t>(VORN_HAL_MPU_GRANULE - 1u);
    const VornHalMpuRegionConfig guard = {
        address, VORN_HAL_MPU_GRANULE, VornHalMpuAccessReadOnly, true, VORN_HAL_MPU_ATTR_NORMAL_NON_CACHEABLE};
    vorn_hal_mpu_protect(VornHalMpuRegionStack, &guard);
}
