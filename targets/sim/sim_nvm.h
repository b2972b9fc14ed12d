/* Test controls of the simulated retained settings (vorn_hal_nvm.cpp). They
 * live in memory and last as long as the process. */
#pragma once

#include <stdint.h>

#include <vorn_hal_nvm.h>

#ifdef __cplusplus
extern "C" {
#endif

void sim_nvm_set_flag(VornHalNvmFlag flag, bool set);

/* The word last stored with vorn_hal_nvm_set_fault_data; 0 before. */
uint32_t sim_nvm_get_fault_data(void);

#ifdef __cplusplus
}
#endif
