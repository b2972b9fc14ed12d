/*
 * Brings the retained settings block into a usable state at start-up and gives access to its
 * fields. The early init opens the memory, re-creates an invalid block, migrates an older layout,
 * and only then applies the debug flag. The later init just reports whether the block was
 * re-created, using a flag kept from the early step.
 */
#include "vorn_hal_nvm_core.h"

#include <string.h>

#include <vorn_hal_debug.h>

#include <version/version.h>
#include <vorn/core/log.h>

#define TAG VORN_HAL_NVM_LOG_TAG

static bool nvm_was_reset;

static uint32_t nvm_version_address(void) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(version_get()));
}

/* Brings a block of an older layout up to date, one layout at a time:
 * entry n moves layout n + 1 to n + 2. */
typedef void (*NvmMigration)(NvmData* data);

static void nvm_migrate_1_to_2(NvmData* data) {
    data->version_address = nvm_version_address();
}

static const NvmMigration nvm_migrations[] = {
    nvm_migrate_1_to_2,
};

static_assert(
    sizeof(nvm_migrations) / sizeof(nvm_migrations[0]) == VORN_HAL_NVM_VERSION - 1u, "a migration per layout"
);

// Version 0 has to be refused, because the migration loop uses version - 1 as its table index.
static bool nvm_is_valid(const NvmData* data) {
    return data->magic == VORN_HAL_NVM_MAGIC && data->version != 0;
}

void vorn_hal_nvm_reset(void) {
    NvmData* data = vorn_hal_nvm_port_get_data();
    // Clears the whole block, including the fault data and the reserved bytes.
    memset(data, 0, sizeof(*data));
    data->magic = VORN_HAL_NVM_MAGIC;
    data->version = VORN_HAL_NVM_VERSION;
    data->flags = 0;
    data->boot_mode = VornHalNvmBootModeNormal;
}

void vorn_hal_nvm_init_early(void) {
    vorn_hal_nvm_port_open();
    NvmData* data = vorn_hal_nvm_port_get_data();

    nvm_was_reset = false;
    if(!nvm_is_valid(data)) {
        vorn_hal_nvm_reset();
        nvm_was_reset = true;
    }
    /* Layouts newer than this firmware's are kept as they are. */
    for(; data->version < VORN_HAL_NVM_VERSION; data->version++) {
        // A block of version 1 runs entry 0, then the loop raises it to 2 and stops.
        nvm_migrations[data->version - 1u](data);
    }
    // Refreshed at every start, even without a migration, because the stored address may come from
    // a different firmware.
    data->version_address = nvm_version_address();

    // Comes before the flag test, so a debug flag changed by the back-end takes effect in this
    // same start.
    vorn_hal_nvm_port_settle(data);
    if(data->flags & VornHalNvmFlagDebug) {
        vorn_hal_debug_enable();
        vorn_log_set_level(VornLogLevelDebug);
    } else {
        vorn_hal_debug_disable();
        vorn_log_set_level(VornLogLevelDefault);
    }
}

void vorn_hal_nvm_init(void) {
    if(nvm_was_reset) {
        VORN_LOG_W(TAG, "Data was reset");
    }
    VORN_LOG_I(TAG, "Init OK");
}

bool vorn_hal_nvm_was_reset(void) {
    return nvm_was_reset;
}

/* A byte that names no boot mode reads as Normal. */
VornHalNvmBootMode vorn_hal_nvm_get_boot_mode(void) {
    return vorn_hal_nvm_port_get_data()->boot_mode == VornHalNvmBootModeUpdate ? VornHalNvmBootModeUpdate
                                                                               : VornHalNvmBootModeNormal;
}

// With several bits in the argument, one matching bit is enough for true.
bool vorn_hal_nvm_is_flag_set(VornHalNvmFlag flag) {
    return (vorn_hal_nvm_port_get_data()->flags & static_cast<uint32_t>(flag)) != 0;
}

void vorn_hal_nvm_set_fault_data(uint32_t value) {
    vorn_hal_nvm_port_get_data()->fault_data = value;
}
