/* The simulated device's system memory from 0x0BFA0000: the OTP area
 * (512 bytes), the 96-bit unique id at 0x0BFA0700 and the flash-size word
 * at 0x0BFA07A0. A fresh device has an erased (all 0xFF) OTP area, a fixed
 * unique id and a flash-size word of 4096 (KiB). The contents last as long
 * as the process. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIM_SYSTEM_MEMORY_BASE 0x0BFA0000u
#define SIM_SYSTEM_MEMORY_SIZE 0x800u
#define SIM_SYSTEM_MEMORY_OTP_SIZE 0x200u
#define SIM_SYSTEM_MEMORY_UID_ADDRESS 0x0BFA0700u
#define SIM_SYSTEM_MEMORY_FLASH_SIZE_ADDRESS 0x0BFA07A0u

/* A range outside the area ends the process. */
void sim_system_memory_read(uint32_t address, void* buffer, size_t size);
/* Factory programming: the bytes as given, whatever was there. */
void sim_system_memory_write(uint32_t address, const void* data, size_t size);

/* Back to a fresh device. */
void sim_system_memory_reset(void);

#ifdef __cplusplus
}
#endif
