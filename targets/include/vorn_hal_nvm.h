/* Settings retained across resets. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    VornHalNvmBootModeNormal = 0,
    VornHalNvmBootModeUpdate = 1,
} VornHalNvmBootMode;

/* Bits of the retained flags word. */
typedef enum {
    VornHalNvmFlagDebug = (1u << 0),
    VornHalNvmFlagDetailedFilename = (1u << 1),
    VornHalNvmFlagStorageFormatInternal = (1u << 2),
    VornHalNvmFlagRebootIntoShippingMode = (1u << 3),
} VornHalNvmFlag;

VornHalNvmBootMode vorn_hal_nvm_get_boot_mode(void);

bool vorn_hal_nvm_is_flag_set(VornHalNvmFlag flag);

/* The word the crash path leaves for the next firmware: the address of a
 * text that tells what happened. */
void vorn_hal_nvm_set_fault_data(uint32_t value);

#ifdef __cplusplus
}
#endif
