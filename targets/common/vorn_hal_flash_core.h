/* The board-independent half of the internal flash (vorn_hal_flash.h): the
 * geometry from the flash-size word, page numbers and their bank, the checks,
 * and how a page program is cut into bursts and quad-words. Each back-end
 * supplies the vorn_hal_flash_port_* operations on its flash controller. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <vorn_hal_flash.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_HAL_FLASH_BASE 0x08000000u
#define VORN_HAL_FLASH_PAGE_SIZE 8192u
/* The size taken when the flash-size word reads 0 or 0xFFFF. */
#define VORN_HAL_FLASH_DEFAULT_SIZE_KIB 4096u
/* Write units: a quad-word, and a burst of 8 quad-words. */
#define VORN_HAL_FLASH_QUAD_WORD_SIZE 16u
#define VORN_HAL_FLASH_BURST_SIZE 128u

/* Where the device keeps its flash-size word (KiB, 16 bits). */
#define VORN_HAL_FLASH_SIZE_WORD_ADDRESS 0x0BFA07A0u
/* The OTP area: four blocks of 128 bytes. */
#define VORN_HAL_FLASH_OTP_BASE 0x0BFA0000u
#define VORN_HAL_FLASH_OTP_BLOCK_SIZE 128u

/* The flash's size in KiB from a flash-size word. */
uint32_t vorn_hal_flash_size_kib(uint16_t size_word);

/* A page as the flash controller addresses it. */
typedef struct {
    uint8_t bank;      /* 0: bank 1, 1: bank 2 */
    uint8_t bank_page; /* page within the bank */
} VornHalFlashBankPage;

/* The bank and bank page of `page` (below the page count, checked). */
VornHalFlashBankPage vorn_hal_flash_bank_page(uint16_t page);

/* Pages per bank and in all. */
uint16_t vorn_hal_flash_get_pages_per_bank(void);
uint16_t vorn_hal_flash_get_page_count(void);

/* ---- Supplied by each back-end ---- */

/* The device's flash-size word. */
uint16_t vorn_hal_flash_port_read_size_word(void);

/* Erases one page. Called with interrupts masked. */
void vorn_hal_flash_port_erase(VornHalFlashBankPage page);

/* Around the writes of one page program, called with interrupts masked:
 * unlock / lock the controller (and, at the end, drop stale instruction
 * cache lines). */
void vorn_hal_flash_port_program_begin(void);
void vorn_hal_flash_port_program_end(void);

/* Programs erased flash at `address` (a flash address aligned to the unit)
 * with one burst of 128 bytes or one quad-word of 16 bytes; `data` may have
 * any alignment. */
void vorn_hal_flash_port_program_burst(size_t address, const uint8_t* data);
void vorn_hal_flash_port_program_quad_word(size_t address, const uint8_t* data);

/* The start-up option-byte correction. */
void vorn_hal_flash_port_init(void);

#ifdef __cplusplus
}
#endif
