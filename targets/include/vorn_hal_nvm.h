/* Settings retained across resets, in a block at the start of the backup
 * SRAM: the boot mode, flags, the fault word of the last crash and the
 * address of the running firmware's version record. */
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

/* First phase: opens the backup SRAM, keeps a valid block (bringing an older
 * layout up to date) or re-creates an invalid one, records the version
 * record's address, and applies the debug flag: debug access and the log
 * level Debug when it is set, no debug access and the default level when it
 * is not. */
void vorn_hal_nvm_init_early(void);

/* Second phase: logs "Data was reset" if the first phase re-created the
 * block, then "Init OK". */
void vorn_hal_nvm_init(void);

VornHalNvmBootMode vorn_hal_nvm_get_boot_mode(void);

bool vorn_hal_nvm_is_flag_set(VornHalNvmFlag flag);

/* The word the crash path leaves for the next firmware: the address of a
 * text that tells what happened. */
void vorn_hal_nvm_set_fault_data(uint32_t value);

/* Re-creates the block: current layout, no flags, boot mode Normal. */
void vorn_hal_nvm_reset(void);

#ifdef __cplusplus
}
#endif
