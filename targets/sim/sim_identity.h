/* Controls of the simulated device identity (vorn_hal_version.cpp): what the
 * factory wrote into the OTP area (sim/system_memory.h). By default block 1
 * is provisioned for hardware target 22 and block 2 is provisioned; blocks 3
 * and 4 (signing key and signatures) are empty. Changes take effect at the
 * next vorn_hal_version_init. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The hardware target block 1 names. */
void sim_identity_set_target(uint8_t target);

/* An OTP area of all 0xFF (true), or the provisioned one (false). */
void sim_identity_set_otp_empty(bool empty);

/* Tests: raw bytes over the provisioned OTP area (the range must lie in
 * it), kept until the next setting above or sim_identity_reset. */
void sim_identity_write_otp(uint32_t address, const void* data, size_t size);

/* Back to the default identity. */
void sim_identity_reset(void);

#ifdef __cplusplus
}
#endif
