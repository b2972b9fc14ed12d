/* The board-independent half of the retained settings (vorn_hal_nvm.h): the
 * block's layout, its validation, re-creation and migrations, and the debug
 * flag's effect at start-up. Each back-end supplies the vorn_hal_nvm_port_*
 * operations that reach its backup SRAM. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_nvm.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_HAL_NVM_LOG_TAG "VornHalNvm"
#define VORN_HAL_NVM_MAGIC 0xB00B0005u
#define VORN_HAL_NVM_VERSION 2u

/* The block at the start of the backup SRAM, little-endian. */
typedef struct {
    uint32_t magic;
    uint32_t version;  /* layout version; 0 is invalid */
    uint32_t flags;    /* VornHalNvmFlag bits */
    uint8_t boot_mode; /* VornHalNvmBootMode */
    uint8_t reserved[3];
    uint32_t fault_data;
    uint32_t switch_pos; /* not used here */
    /* Address of the running firmware's version record (its low 32 bits
     * where addresses are wider). */
    uint32_t version_address;
} NvmData;

static_assert(sizeof(NvmData) == 28, "the retained block has 28 bytes");

/* The block re-created during this start. */
bool vorn_hal_nvm_was_reset(void);

/* ---- Supplied by each back-end ---- */

/* Opens access to the backup SRAM (clock, retention, write access). */
void vorn_hal_nvm_port_open(void);

/* The block at the start of the backup SRAM. */
NvmData* vorn_hal_nvm_port_get_data(void);

/* Start-up, once the block is valid and current and before its debug flag
 * takes effect: the back-end may put in what the code that ran before the
 * reset would have left (nothing on the chip). */
void vorn_hal_nvm_port_settle(NvmData* data);

#ifdef __cplusplus
}
#endif
