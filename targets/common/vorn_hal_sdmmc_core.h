/* The board-independent half of the SD/MMC host (vorn_hal_sdmmc.h): the
 * argument and range checks, the liveness rule, the block-transfer loop with
 * its bounce block, waiting for a transfer's events, the card-status wait,
 * error translation and the identity decoding. Each back-end supplies the
 * vorn_hal_sdmmc_port_* operations that drive its host controller. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vorn_hal_sdmmc.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_HAL_SDMMC_LOG_TAG "VornHalSDMMC"
#define VORN_HAL_SDMMC_BLOCK_SIZE 512u

/* Error bits of the host controller's command and data layer (one bit per
 * condition; vorn_hal_sdmmc_translate_error maps them). */
#define VORN_HAL_SDMMC_HOST_ERROR_CMD_CRC_FAIL 0x00000001u
#define VORN_HAL_SDMMC_HOST_ERROR_DATA_CRC_FAIL 0x00000002u
#define VORN_HAL_SDMMC_HOST_ERROR_CMD_RSP_TIMEOUT 0x00000004u
#define VORN_HAL_SDMMC_HOST_ERROR_DATA_TIMEOUT 0x00000008u
#define VORN_HAL_SDMMC_HOST_ERROR_TX_UNDERRUN 0x00000010u
#define VORN_HAL_SDMMC_HOST_ERROR_RX_OVERRUN 0x00000020u
#define VORN_HAL_SDMMC_HOST_ERROR_ADDR_MISALIGNED 0x00000040u
#define VORN_HAL_SDMMC_HOST_ERROR_WRITE_PROT_VIOLATION 0x00000400u
#define VORN_HAL_SDMMC_HOST_ERROR_ILLEGAL_CMD 0x00002000u
#define VORN_HAL_SDMMC_HOST_ERROR_CC_ERR 0x00008000u
#define VORN_HAL_SDMMC_HOST_ERROR_INVALID_VOLTRANGE 0x01000000u
#define VORN_HAL_SDMMC_HOST_ERROR_ADDR_OUT_OF_RANGE 0x02000000u
#define VORN_HAL_SDMMC_HOST_ERROR_UNSUPPORTED_FEATURE 0x10000000u

/* Transfer events raised by a back-end's interrupt handler. */
#define VORN_HAL_SDMMC_EVENT_COMPLETE 1u
#define VORN_HAL_SDMMC_EVENT_ERROR 2u

/* CURRENT_STATE of the card status: the transfer state. */
#define VORN_HAL_SDMMC_CARD_STATE_TRANSFER 4u

/* 0 gives None; a single known bit its own error; the command CRC and
 * command time-out bits, any combination of bits and unknown bits Other. */
VornHalSdError vorn_hal_sdmmc_translate_error(uint32_t host_error);

/* Identity fields of `info` from a card identification register, cid[0]
 * holding bits 127..96. */
void vorn_hal_sdmmc_decode_cid(const uint32_t cid[4], VornHalSdInfo* info);

/* Logs "<step> failed with error 0x<host_error>" and returns its
 * translation. */
VornHalSdError vorn_hal_sdmmc_step_failed(const char* step, uint32_t host_error);

/* Interrupt context (or the back-end's own completion path): adds
 * `host_error` to the transfer's error bits and raises `events`. */
void vorn_hal_sdmmc_raise(uint32_t events, uint32_t host_error);

/* Polls the card status until the card is in the transfer state, for up to
 * `timeout_ms`; a failing status command ends the wait with its error. */
VornHalSdError vorn_hal_sdmmc_wait_for_transfer_state(size_t timeout_ms);

/* ---- Supplied by each back-end ---- */

/* Pins, kernel clock and bus clock of the host; the core then waits for the
 * card's supply. */
void vorn_hal_sdmmc_port_power_up(void);

/* Bring-up as an eMMC, then as an SD card: fills `info` (zeroed by the
 * caller) and logs its own failing step. */
VornHalSdError vorn_hal_sdmmc_port_init_mmc(VornHalSdInfo* info);
VornHalSdError vorn_hal_sdmmc_port_init_sd(VornHalSdInfo* info);

/* Around all transfers of one read or write call: the transfer interrupt is
 * installed and removed, and whatever is still in flight is stopped. */
void vorn_hal_sdmmc_port_transfer_begin(void);
void vorn_hal_sdmmc_port_transfer_end(void);

/* Starts one transfer of `count` blocks at the card's command address with a
 * 4-byte-aligned buffer; its end is signalled through vorn_hal_sdmmc_raise.
 * Returns the read or write command's host error bits (0: started). */
uint32_t vorn_hal_sdmmc_port_start_read(uint8_t* buffer, uint32_t command_address, uint32_t count);
uint32_t vorn_hal_sdmmc_port_start_write(const uint8_t* buffer, uint32_t command_address, uint32_t count);

/* Sends the status command: host error bits, and the card's CURRENT_STATE
 * in `state` on success. */
uint32_t vorn_hal_sdmmc_port_get_card_state(uint32_t* state);

#ifdef __cplusplus
}
#endif
