/* Settings retained across resets. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    VornHalNvmBootModeNormal = 0,
    VornHalNvmBootModeUpdate = 1,
} VornHalNvmBootMode;

VornHalNvmBootMode vorn_hal_nvm_get_boot_mode(void);

#ifdef __cplusplus
}
#endif
