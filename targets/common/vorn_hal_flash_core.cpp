#include "vorn_hal_flash_core.h"

#include <string.h>

#include <vorn/core/check.h>
#include <vorn/core/critical.h>

/* A bank holds a page per 16 KiB of the whole flash (half of it in 8 KiB
 * pages). */
#define FLASH_KIB_PER_BANK_PAGE 16u

uint32_t vorn_hal_flash_size_kib(uint16_t size_word) {
    return size_word == 0 || size_word == 0xFFFFu ? VORN_HAL_FLASH_DEFAULT_SIZE_KIB : size_word;
}

static uint32_t flash_size_kib(void) {
    return vorn_hal_flash_size_kib(vorn_hal_flash_port_read_size_word());
}

size_t vorn_hal_flash_get_base(void) {
    return VORN_HAL_FLASH_BASE;
}

size_t vorn_hal_flash_get_page_size(void) {
    return VORN_HAL_FLASH_PAGE_SIZE;
}

const void* vorn_hal_flash_get_free_end_address(void) {
    // Rounds down to whole 16 KiB steps, as the division for the page count does: 1000 KiB would
    // end at 992 KiB, which is 124 pages.
    size_t end = VORN_HAL_FLASH_BASE + (flash_size_kib() & ~(FLASH_KIB_PER_BANK_PAGE - 1u)) * 1024u;
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(end));
}

int16_t vorn_hal_flash_get_page_number(size_t address) {
    size_t end = VORN_HAL_FLASH_BASE + static_cast<size_t>(flash_size_kib()) * 1024u;
    if(address < VORN_HAL_FLASH_BASE || address >= end) {
        return -1;
    }
    return static_cast<int16_t>((address - VORN_HAL_FLASH_BASE) / VORN_HAL_FLASH_PAGE_SIZE);
}

uint16_t vorn_hal_flash_get_pages_per_bank(void) {
    // At 4096 KiB this gives 256 pages per bank, so a bank page of 0 to 255 fits its 8-bit field.
    return static_cast<uint16_t>(flash_size_kib() / FLASH_KIB_PER_BANK_PAGE);
}

uint16_t vorn_hal_flash_get_page_count(void) {
    return static_cast<uint16_t>(2u * vorn_hal_flash_get_pages_per_bank());
}

VornHalFlashBankPage vorn_hal_flash_bank_page(uint16_t page) {
    vorn_check(page < vorn_hal_flash_get_page_count());
    uint16_t per_bank = vorn_hal_flash_get_pages_per_bank();
    if(page < per_bank) {
        return VornHalFlashBankPage{0, static_cast<uint8_t>(page)};
    }
    // With 256 pages per bank, page 300 is page 44 of the second bank.
    return VornHalFlashBankPage{1, static_cast<uint8_t>(page - per_bank)};
}

void vorn_hal_flash_erase(uint16_t page) {
    VornHalFlashBankPage bank_page = vorn_hal_flash_bank_page(page);
    __VornCriticalInfo critical = __vorn_critical_enter();
    vorn_hal_flash_port_erase(bank_page);
    __vorn_critical_exit(critical);
}

/* Whole bursts first; the rest goes out as quad-words, the last one padded
 * with 0xFF. */
void vorn_hal_flash_program_page(uint16_t page, const uint8_t* data, uint16_t length) {
    vorn_check(page < vorn_hal_flash_get_page_count());
    vorn_check(data);
    vorn_check(length >= 1 && length <= VORN_HAL_FLASH_PAGE_SIZE);

    // Programming needs erased flash, and the erase covers the whole page, so older contents past
    // `length` are lost as well.
    vorn_hal_flash_erase(page);

    size_t address = VORN_HAL_FLASH_BASE + static_cast<size_t>(page) * VORN_HAL_FLASH_PAGE_SIZE;
    size_t written = 0;
    __VornCriticalInfo critical = __vorn_critical_enter();
    vorn_hal_flash_port_program_begin();
    for(; length - written >= VORN_HAL_FLASH_BURST_SIZE; written += VORN_HAL_FLASH_BURST_SIZE) {
        vorn_hal_flash_port_program_burst(address + written, data + written);
    }
    // For 300 bytes, two bursts cover 256; quad-words follow at offsets 256, 272 and 288, the last
    // with 12 data bytes and 4 of padding.
    for(; written < length; written += VORN_HAL_FLASH_QUAD_WORD_SIZE) {
        uint8_t quad_word[VORN_HAL_FLASH_QUAD_WORD_SIZE];
        size_t rest = length - written;
        memset(quad_word, 0xFF, sizeof(quad_word));
        memcpy(quad_word, data + written, rest < sizeof(quad_word) ? rest : sizeof(quad_word));
        vorn_hal_flash_port_program_quad_word(address + written, quad_word);
    }
    vorn_hal_flash_port_program_end();
    __vorn_critical_exit(critical);
}

uint32_t vorn_hal_flash_otp_get_block_address(VornHalFlashOtpBlock block) {
    switch(block) {
    case VornHalOtpBlockOtp1:
    case VornHalOtpBlockOtp2:
    case VornHalOtpBlockOtp3:
    case VornHalOtpBlockOtp4:
        // Blocks count from 1, so number 2 starts at 0x0BFA0080.
        return VORN_HAL_FLASH_OTP_BASE + (static_cast<uint32_t>(block) - 1u) * VORN_HAL_FLASH_OTP_BLOCK_SIZE;
    }
    vorn_crash("Invalid OTP block");
}

void vorn_hal_flash_init(void) {
    vorn_hal_flash_port_init();
}
