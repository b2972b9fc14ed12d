#include <vorn_hal_nvm.h>

/* The simulated device always starts to apply an update. */
VornHalNvmBootMode vorn_hal_nvm_get_boot_mode(void) {
    return VornHalNvmBootModeUpdate;
}
