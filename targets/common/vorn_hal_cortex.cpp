#include <vorn_hal_cortex.h>

#include "vorn_hal_cortex_i.h"
#include <vorn/core/check.h>

#define VORN_HAL_CORTEX_DFU_ADDRESS 0x0BF90000u
#define VORN_HAL_CORTEX_SRAM_ADDRESS 0x20000000u
#define VORN_HAL_CORTEX_FLASH_ADDRESS 0x08000000u

void vorn_hal_cortex_jump(VornHalCortexJumpType type) {
    uint32_t address;
    switch(type) {
    case VornHalCortexJumpDFU:
        address = VORN_HAL_CORTEX_DFU_ADDRESS;
        break;
    case VornHalCortexJumpSRAM:
        address = VORN_HAL_CORTEX_SRAM_ADDRESS;
        break;
    case VornHalCortexJumpFlash:
        address = VORN_HAL_CORTEX_FLASH_ADDRESS;
        break;
    default:
        vorn_crash("Invalid parameter");
    }
    vorn_hal_cortex_port_jump(address);
    vorn_crash("Jump failed");
}
