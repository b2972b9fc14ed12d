/* The internal flash: its address range. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* First address of the internal flash. */
size_t vorn_hal_flash_get_base(void);

/* The first address past the internal flash (its size rounded down to
 * 16 KiB). An address lies in the flash when base <= address < this. */
const void* vorn_hal_flash_get_free_end_address(void);

#ifdef __cplusplus
}
#endif
