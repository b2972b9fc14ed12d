/* The board-independent half of the SD/MMC host (vorn_hal_sdmmc.h): the
 * card's bring-up (eMMC, then SD), the argument and range checks, the
 * liveness rule, the block-transfer loop with its bounce block, waiting for
 * a transfer's events, the card-status wait, error translation and the
 * identity decoding. Each back-end supplies the vorn_hal_sdmmc_port_*
 * operations: a host controller at command height. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_sdmmc.h>

#ifdef __cplusplus
extern "C" {
#endif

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
#define VORN_HAL_SDMMC_HOST_ERROR_GENERAL_UNKNOWN 0x00010000u
#define VORN_HAL_SDMMC_HOST_ERROR_INVALID_VOLTRANGE 0x01000000u
#define VORN_HAL_SDMMC_HOST_ERROR_ADDR_OUT_OF_RANGE 0x02000000u
#define VORN_HAL_SDMMC_HOST_ERROR_UNSUPPORTED_FEATURE 0x10000000u
#define VORN_HAL_SDMMC_HOST_ERROR_TIMEOUT 0x80000000u

/* 0 gives None; a single known bit its own error; the command CRC and
 * command time-out bits, any combination of bits and unknown bits Other. */
VornHalSdError vorn_hal_sdmmc_translate_error(uint32_t host_error);

/* Identity fields of `info` from a card identification register, cid[0]
 * holding bits 127..96. */
void vorn_hal_sdmmc_decode_cid(const uint32_t cid[4], VornHalSdInfo* info);

/* Interrupt context (or the back-end's own completion path): the data phase
 * started by the last data command has ended with `host_error` (0: the
 * blocks moved). Stops the card's transmission as needed and raises the
 * transfer's end. */
void vorn_hal_sdmmc_data_end(uint32_t host_error);

/* ---- Supplied by each back-end: the host controller ---- */

/* What the card answers a command with; the controller waits for that many
 * bits and checks the CRC where the format has one. */
typedef enum {
    VornHalSdmmcResponseNone = 0, /* nothing (CMD0) */
    VornHalSdmmcResponseR1 = 1,   /* card status */
    VornHalSdmmcResponseR1b = 2,  /* card status, then busy on D0 */
    VornHalSdmmcResponseR2 = 3,   /* 136 bits: identification register */
    VornHalSdmmcResponseR3 = 4,   /* operating conditions, no CRC */
    VornHalSdmmcResponseR6 = 5,   /* published relative address */
    VornHalSdmmcResponseR7 = 6,   /* interface condition */
} VornHalSdmmcResponse;

typedef enum {
    VornHalSdmmcDirectionRead = 0,
    VornHalSdmmcDirectionWrite = 1,
} VornHalSdmmcDirection;

/* Pins, kernel clock and bus clock of the host, and the card's supply on;
 * the core then waits for the supply and sets the bus up. */
void vorn_hal_sdmmc_port_power_up(void);

/* The bus clock: as near `hz` as the controller can without exceeding it. */
void vorn_hal_sdmmc_port_set_clock(uint32_t hz);

/* The controller's data bus: 1, 4 or 8 lines. */
void vorn_hal_sdmmc_port_set_bus_width(uint8_t lines);

/* Sends command `index` and waits for its response of `type`: response[0]
 * holds a short response, or bits 127..96 of a long one. Returns the host
 * error bits of the command layer, the card status's error bits of an R1
 * response included (0: answered). */
uint32_t vorn_hal_sdmmc_port_command(uint8_t index, uint32_t argument, VornHalSdmmcResponse type, uint32_t response[4]);

/* Arms the data path for `count` blocks with a 4-byte-aligned buffer; the
 * next command the card accepts starts the data phase, whose end the
 * back-end reports through vorn_hal_sdmmc_data_end. */
void vorn_hal_sdmmc_port_prepare_data(VornHalSdmmcDirection direction, uint8_t* buffer, uint32_t count);

/* Around all transfers of one read or write call: the transfer interrupt is
 * installed and removed. The end stops a data phase still in flight and
 * returns whether there was one (its card then needs stopping too). */
void vorn_hal_sdmmc_port_transfer_begin(void);
bool vorn_hal_sdmmc_port_transfer_end(void);

/* The selected card's size in 512-byte blocks. */
uint32_t vorn_hal_sdmmc_port_get_block_count(void);

#ifdef __cplusplus
}
#endif
