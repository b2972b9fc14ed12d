/* Test controls of the simulated retained settings (vorn_hal_nvm.cpp),
 * acting on the block in the backup domain (sim_retained.h) as it is now. */
#pragma once

#include <stdint.h>

#include <vorn_hal_nvm.h>

#ifdef __cplusplus
extern "C" {
#endif

void sim_nvm_set_flag(VornHalNvmFlag flag, bool set);

/* The word last stored with vorn_hal_nvm_set_fault_data; 0 in a new block. */
uint32_t sim_nvm_get_fault_data(void);

#ifdef __cplusplus
}
#endif
