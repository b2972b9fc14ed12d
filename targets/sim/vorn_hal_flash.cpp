#include <vorn_hal_flash.h>

#include <stdint.h>

/* The device's addresses: 4 MiB from 0x08000000. No host memory lives there,
 * so on the simulator no text of the running image lies in the flash (as on
 * the device, whose image runs from RAM). */
#define SIM_FLASH_BASE 0x08000000u
#define SIM_FLASH_SIZE (4u * 1024u * 1024u)

size_t vorn_hal_flash_get_base(void) {
    return SIM_FLASH_BASE;
}

const void* vorn_hal_flash_get_free_end_address(void) {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(SIM_FLASH_BASE + SIM_FLASH_SIZE));
}
