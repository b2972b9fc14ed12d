/* The internal flash: geometry, page erase and page program, and the
 * addresses of the one-time-programmable (OTP) blocks.
 *
 * The flash is dual-bank, erased and programmed in pages of 8 KiB numbered
 * across both banks, bank 1 first. Its size comes from the device's
 * flash-size word; a word of 0 or 0xFFFF means an unknown size, taken as
 * 4 MiB. Erase and program either complete or stop the system: there is no
 * error return, and no other thread or interrupt runs while they work. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The four OTP blocks of 128 bytes (their contents: vorn_hal_version.h). */
typedef enum {
    VornHalOtpBlockOtp1 = 1,
    VornHalOtpBlockOtp2 = 2,
    VornHalOtpBlockOtp3 = 3,
    VornHalOtpBlockOtp4 = 4,
} VornHalFlashOtpBlock;

/* First address of the internal flash: 0x08000000. */
size_t vorn_hal_flash_get_base(void);

/* 8192. */
size_t vorn_hal_flash_get_page_size(void);

/* The first address past the internal flash (its size rounded down to
 * 16 KiB). An address lies in the flash when base <= address < this. */
const void* vorn_hal_flash_get_free_end_address(void);

/* The page holding `address`, or -1 below the base or at or past the end of
 * the flash. */
int16_t vorn_hal_flash_get_page_number(size_t address);

/* Erases one page; `page` must be below the page count (checked). */
void vorn_hal_flash_erase(uint16_t page);

/* Replaces the contents of one page: afterwards it holds the `length` bytes
 * of `data`, then 0xFF to the end of the page. `page` below the page count,
 * `data` not NULL and `length` 1 to 8192 (checked); `data` may have any
 * alignment. */
void vorn_hal_flash_program_page(uint16_t page, const uint8_t* data, uint16_t length);

/* The address of an OTP block; any other value stops the system. */
uint32_t vorn_hal_flash_otp_get_block_address(VornHalFlashOtpBlock block);

/* Start-up: the one-time correction of the option bytes (the pull-up on
 * PA15 is switched off), which resets the device once when it applies. */
void vorn_hal_flash_init(void);

#ifdef __cplusplus
}
#endif
