/* The SD/MMC host: bring-up of the card (eMMC first, then SD), liveness,
 * block transfers of 512-byte blocks and the card's identity. One transfer at
 * a time, from the storage thread only. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The result of every operation. */
typedef enum {
    VornHalSdErrorNone = 0,
    VornHalSdErrorDataCrcFail = 1,
    VornHalSdErrorDataTimeout = 2,
    VornHalSdErrorTxUnderrun = 3,
    VornHalSdErrorRxOverrun = 4,
    VornHalSdErrorAddrMisaligned = 5,
    VornHalSdErrorBlockLenErr = 6,
    VornHalSdErrorEraseSeqErr = 7,
    VornHalSdErrorBadEraseParam = 8,
    VornHalSdErrorWriteProtViolation = 9,
    VornHalSdErrorLockUnlockFailed = 10,
    VornHalSdErrorComCrcFailed = 11,
    VornHalSdErrorIllegalCmd = 12,
    VornHalSdErrorCardEccFailed = 13,
    VornHalSdErrorCcErr = 14,
    VornHalSdErrorGeneralUnknownErr = 15,
    VornHalSdErrorStreamReadUnderrun = 16,
    VornHalSdErrorStreamWriteOverrun = 17,
    VornHalSdErrorCidCsdOverwrite = 18,
    VornHalSdErrorWpEraseSkip = 19,
    VornHalSdErrorCardEccDisabled = 20,
    VornHalSdErrorEraseReset = 21,
    VornHalSdErrorAkeSeqErr = 22,
    VornHalSdErrorInvalidVoltRange = 23,
    VornHalSdErrorAddrOutOfRange = 24,
    VornHalSdErrorRequestNotApplicable = 25,
    VornHalSdErrorParam = 26,
    VornHalSdErrorUnsupportedFeature = 27,
    VornHalSdErrorBusy = 28,
    VornHalSdErrorDma = 29,
    VornHalSdErrorTimeout = 30,
    VornHalSdErrorCardAbsent = 31,
    VornHalSdErrorOther = 32,
} VornHalSdError;

/* Physical-layer version of an SD card. */
typedef enum {
    VornHalSdVersion1 = 0,
    VornHalSdVersion2 = 1,
} VornHalSdVersion;

typedef enum {
    VornHalSdTypeSC = 0,   /* standard-capacity SD: byte addresses */
    VornHalSdTypeHCXC = 1, /* high/extended-capacity SD: block addresses */
    VornHalSdTypeMMCLowCapacity = 2,
    VornHalSdTypeMMCHighCapacity = 3,
} VornHalSdType;

typedef enum {
    VornHalSdSpeedNormal = 0,
    VornHalSdSpeedHigh = 1,
    VornHalSdSpeedUltraHigh = 2,
} VornHalSdSpeed;

/* What clients see of the card. */
typedef struct {
    uint32_t logical_block_count;
    uint32_t logical_block_size; /* always 512 */
    VornHalSdVersion version;    /* SD only */
    VornHalSdType type;
    VornHalSdSpeed speed;
    uint8_t manufacturer_id;
    char oem_id[3];       /* two characters, zero-terminated */
    char product_name[6]; /* five characters, zero-terminated */
    uint8_t product_revision_major;
    uint8_t product_revision_minor;
    uint32_t product_serial_number;
    uint8_t manufacturing_month;
    uint16_t manufacturing_year;
} VornHalSdInfo;

/* Prepares the host: with `have_rtos` transfers wait on an event flag,
 * otherwise they poll. The card is not alive afterwards. */
void vorn_hal_sdmmc_init(bool have_rtos);

/* Brings the card up; on success it is alive. */
VornHalSdError vorn_hal_sdmmc_init_card(void);

/* The card came up and no block transfer has failed since. */
bool vorn_hal_sd_alive(void);

/* `info` must not be NULL (checked). VornHalSdErrorCardAbsent while the card
 * is not alive. */
VornHalSdError vorn_hal_sdmmc_get_card_info(VornHalSdInfo* info);

/* `address` is a block number. A `count` of 0 does nothing; blocks past the
 * card's end give VornHalSdErrorParam. The buffer may have any alignment. A
 * failed transfer leaves the card not alive. */
VornHalSdError vorn_hal_sdmmc_read_blocks(uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms);
VornHalSdError vorn_hal_sdmmc_write_blocks(const uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms);

#ifdef __cplusplus
}
#endif
