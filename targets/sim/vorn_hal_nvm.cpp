#include <vorn_hal_nvm.h>

#include "sim_nvm.h"

/* Retained settings in memory for now; they do not outlive the process. */
static uint32_t sim_nvm_flags;
static uint32_t sim_nvm_fault_data;

/* The simulated device always starts to apply an update. */
VornHalNvmBootMode vorn_hal_nvm_get_boot_mode(void) {
    return VornHalNvmBootModeUpdate;
}

bool vorn_hal_nvm_is_flag_set(VornHalNvmFlag flag) {
    return (sim_nvm_flags & static_cast<uint32_t>(flag)) != 0;
}

void vorn_hal_nvm_set_fault_data(uint32_t value) {
    sim_nvm_fault_data = value;
}

void sim_nvm_set_flag(VornHalNvmFlag flag, bool set) {
    if(set) {
        sim_nvm_flags |= static_cast<uint32_t>(flag);
    } else {
        sim_nvm_flags &= ~static_cast<uint32_t>(flag);
    }
}

uint32_t sim_nvm_get_fault_data(void) {
    return sim_nvm_fault_data;
}
