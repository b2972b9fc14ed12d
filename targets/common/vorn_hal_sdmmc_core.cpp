#include "vorn_hal_sdmmc_core.h"

#include <string.h>

#include <vorn_hal_cpu.h>

#include <vorn/core/check.h>
#include <vorn/core/event_flag.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>

#define TAG "VornHalSDMMC"

/* Time the card's supply needs after the host is powered. */
#define SDMMC_SUPPLY_WAIT_MS 135u

/* Transfer events, raised when a data phase ends. */
#define SDMMC_EVENT_COMPLETE 1u
#define SDMMC_EVENT_ERROR 2u
#define SDMMC_EVENTS (SDMMC_EVENT_COMPLETE | SDMMC_EVENT_ERROR)

/* The commands of the bring-up and the data path. */
typedef enum {
    SdmmcCmdGoIdleState = 0,
    SdmmcCmdMmcSendOpCond = 1,
    SdmmcCmdAllSendCid = 2,
    SdmmcCmdRelativeAddr = 3, /* SD: the card publishes it; eMMC: the host sets it */
    SdmmcCmdSwitch = 6,       /* eMMC; on SD the application command sets the bus width */
    SdmmcCmdSelectCard = 7,
    SdmmcCmdSendIfCond = 8,
    SdmmcCmdStopTransmission = 12,
    SdmmcCmdSendStatus = 13,
    SdmmcCmdSetBlockLen = 16,
    SdmmcCmdReadSingleBlock = 17,
    SdmmcCmdReadMultipleBlock = 18,
    SdmmcCmdWriteBlock = 24,
    SdmmcCmdWriteMultipleBlock = 25,
    SdmmcCmdSdSendOpCond = 41, /* application command */
    SdmmcCmdAppCmd = 55,
} SdmmcCmd;

/* eMMC CMD1: sector mode, 2.7-3.6 V; an answer with 0xC0 in bits 31..24 is
 * a high-capacity device. */
#define SDMMC_MMC_OCR 0xC0FF8000u
#define SDMMC_MMC_OCR_HIGH_CAPACITY 0xC0000000u
/* The relative address the host gives an eMMC. */
#define SDMMC_MMC_RCA 1u
/* CMD6 writes of the extended CSD's BUS_WIDTH byte: 4 lines. */
#define SDMMC_MMC_SWITCH_BUS_WIDTH_4 0x03B70100u
/* CMD8: 2.7-3.6 V and the check pattern. */
#define SDMMC_SD_IF_COND 0x000001AAu
/* ACMD41: high capacity supported, 1.8 V request, 3.2-3.3 V. */
#define SDMMC_SD_OCR 0xC1100000u
/* ACMD6: 4 lines. */
#define SDMMC_SD_BUS_WIDTH_4 2u
/* Operating conditions: power-up finished, and high capacity. */
#define SDMMC_OCR_BUSY_DONE (1u << 31)
#define SDMMC_OCR_HIGH_CAPACITY (1u << 30)
#define SDMMC_OP_COND_TRIALS 65535u
#define SDMMC_SWITCH_POLLS 65535u
#define SDMMC_TRANSFER_STATE_LIMIT_MS 5000u

/* Card status: CURRENT_STATE, ready for data, and a refused switch. */
#define SDMMC_STATUS_STATE(status) (((status) >> 9) & 0xFu)
#define SDMMC_STATUS_READY_FOR_DATA (1u << 8)
#define SDMMC_STATUS_SWITCH_ERROR (1u << 7)
#define SDMMC_CARD_STATE_TRANSFER 4u

/* Bus clocks: about 400 kHz for identification, then the most the card's
 * speed allows. */
#define SDMMC_IDENT_CLOCK_HZ 400000u
#define SDMMC_DEFAULT_SPEED_HZ 25000000u
#define SDMMC_HIGH_SPEED_HZ 50000000u

typedef enum {
    SdmmcDirectionRead,
    SdmmcDirectionWrite,
} SdmmcDirection;

/* The card and the transfer in flight. The interrupt handler and the waiting
 * thread share `hal_error` and `event_flags`, hence atomic access. */
typedef struct {
    VornHalSdInfo info;
    bool card_alive;
    uint32_t rca;
    uint32_t transfer_blocks;
    VornEventFlag* event; /* NULL: transfers poll event_flags */
    uint32_t event_flags;
    // Collects the bits of all raises since the last clear, so several conditions can add up.
    uint32_t hal_error;
} Sdmmc;

static Sdmmc sdmmc;

/* For transfers whose buffer the host's DMA cannot take (not 4-byte
 * aligned). One transfer at a time, so one block serves. */
alignas(4) static uint8_t sdmmc_bounce[VORN_HAL_SDMMC_BLOCK_SIZE];

VornHalSdError vorn_hal_sdmmc_translate_error(uint32_t host_error) {
    if(host_error == 0) {
        return VornHalSdErrorNone;
    }
    // Clearing the lowest set bit leaves something only if more than one was set: 0x3 & 0x2 is 2,
    // so a CRC failure of both command and data becomes Other.
    if((host_error & (host_error - 1u)) != 0) {
        return VornHalSdErrorOther;
    }
    switch(host_error) {
    case VORN_HAL_SDMMC_HOST_ERROR_DATA_CRC_FAIL:
        return VornHalSdErrorDataCrcFail;
    case VORN_HAL_SDMMC_HOST_ERROR_DATA_TIMEOUT:
        return VornHalSdErrorDataTimeout;
    case VORN_HAL_SDMMC_HOST_ERROR_CMD_CRC_FAIL:
    case VORN_HAL_SDMMC_HOST_ERROR_CMD_RSP_TIMEOUT:
        return VornHalSdErrorOther;
    // TX_UNDERRUN is 0x10, bit 4, and gives 3; WRITE_PROT_VIOLATION is 0x400, bit 10, and gives 9.
    // The order of VornHalSdError is therefore tied to the bit positions and cannot be changed
    // alone.
    default:
        /* Bits 4 to 31 follow the enumeration from TxUnderrun (3) on. */
        return static_cast<VornHalSdError>(__builtin_ctz(host_error) - 1);
    }
}

void vorn_hal_sdmmc_decode_cid(const uint32_t cid[4], VornHalSdInfo* info) {
    info->manufacturer_id = static_cast<uint8_t>(cid[0] >> 24);
    info->oem_id[0] = static_cast<char>(cid[0] >> 16);
    info->oem_id[1] = static_cast<char>(cid[0] >> 8);
    info->oem_id[2] = '\0';
    // The five-character name straddles two words: its first character is the low byte of cid[0],
    // the other four fill cid[1].
    info->product_name[0] = static_cast<char>(cid[0]);
    info->product_name[1] = static_cast<char>(cid[1] >> 24);
    info->product_name[2] = static_cast<char>(cid[1] >> 16);
    info->product_name[3] = static_cast<char>(cid[1] >> 8);
    info->product_name[4] = static_cast<char>(cid[1]);
    info->product_name[5] = '\0';
    info->product_revision_major = static_cast<uint8_t>(cid[2] >> 28);
    info->product_revision_minor = static_cast<uint8_t>((cid[2] >> 24) & 0xFu);
    // The 32-bit serial number is split as well: its upper 24 bits are the low part of cid[2], its
    // last 8 the top of cid[3].
    info->product_serial_number = (cid[2] << 8) | (cid[3] >> 24);
    // Month and year share a 12-bit field: 0x19A in bits 19 to 8 gives month 10 and year 2000 + 25
    // = 2025.
    info->manufacturing_month = static_cast<uint8_t>((cid[3] >> 8) & 0xFu);
    info->manufacturing_year = static_cast<uint16_t>(2000u + ((cid[3] >> 12) & 0xFFu));
}

/* Logs the failing step with the host's error bits; their translation. */
static VornHalSdError sdmmc_step_failed(const char* step, uint32_t host_error) {
    VORN_LOG_E(TAG, "%s failed with error 0x%08lx", step, static_cast<unsigned long>(host_error));
    return vorn_hal_sdmmc_translate_error(host_error);
}

static void sdmmc_raise(uint32_t events, uint32_t host_error) {
    __atomic_fetch_or(&sdmmc.hal_error, host_error, __ATOMIC_SEQ_CST);
    if(sdmmc.event) {
        vorn_event_flag_set(sdmmc.event, events);
    } else {
        __atomic_fetch_or(&sdmmc.event_flags, events, __ATOMIC_SEQ_CST);
    }
}

/* An application command: CMD55 for the card's address, then `index`. */
static uint32_t sdmmc_app_command(uint8_t index, uint32_t argument, VornHalSdmmcResponse type, uint32_t response[4]) {
    uint32_t error = vorn_hal_sdmmc_port_command(SdmmcCmdAppCmd, sdmmc.rca << 16, VornHalSdmmcResponseR1, response);
    return error != 0 ? error : vorn_hal_sdmmc_port_command(index, argument, type, response);
}

/* The card status (CMD13) into `status`; the command's error bits. */
static uint32_t sdmmc_get_status(uint32_t* status) {
    uint32_t response[4];
    uint32_t error = vorn_hal_sdmmc_port_command(SdmmcCmdSendStatus, sdmmc.rca << 16, VornHalSdmmcResponseR1, response);
    *status = response[0];
    return error;
}

/* Polls the card status until the card is in the transfer state, for up to
 * `timeout_ms`; a failing status command ends the wait with its error. */
static VornHalSdError sdmmc_wait_for_transfer_state(size_t timeout_ms) {
    VornHalCycleTimer timer = vorn_hal_cycle_timer_start_ms(timeout_ms);
    while(true) {
        uint32_t status = 0;
        uint32_t error = sdmmc_get_status(&status);
        if(error != 0) {
            return vorn_hal_sdmmc_translate_error(error);
        }
        if(SDMMC_STATUS_STATE(status) == SDMMC_CARD_STATE_TRANSFER) {
            return VornHalSdErrorNone;
        }
        if(vorn_hal_cycle_timer_is_expired(&timer)) {
            return VornHalSdErrorTimeout;
        }
    }
}

void vorn_hal_sdmmc_data_end(uint32_t host_error) {
    uint32_t response[4];
    if(host_error != 0) {
        vorn_hal_sdmmc_port_command(SdmmcCmdStopTransmission, 0, VornHalSdmmcResponseR1b, response); /* abort */
        sdmmc_raise(SDMMC_EVENT_ERROR, host_error);
        return;
    }
    if(sdmmc.transfer_blocks > 1) {
        uint32_t error = vorn_hal_sdmmc_port_command(SdmmcCmdStopTransmission, 0, VornHalSdmmcResponseR1b, response);
        if(error != 0) {
            sdmmc_raise(SDMMC_EVENT_ERROR, error);
        }
    }
    sdmmc_raise(SDMMC_EVENT_COMPLETE, 0);
}

static void sdmmc_clear_events(void) {
    // Runs before each start, since an event or error bit left from an earlier transfer would
    // otherwise be taken for the new one's result.
    __atomic_store_n(&sdmmc.hal_error, 0u, __ATOMIC_SEQ_CST);
    if(sdmmc.event) {
        vorn_event_flag_clear(sdmmc.event, SDMMC_EVENTS);
    } else {
        __atomic_store_n(&sdmmc.event_flags, 0u, __ATOMIC_SEQ_CST);
    }
}

/* The events raised within `timeout_ms`, cleared; 0 when none came. */
static uint32_t sdmmc_wait_events(size_t timeout_ms) {
    if(sdmmc.event) {
        VornWait ticks = timeout_ms >= VornWaitForever ? VornWaitForever : static_cast<VornWait>(timeout_ms);
        uint32_t flags = vorn_event_flag_wait(sdmmc.event, SDMMC_EVENTS, VornFlagWaitAny, ticks);
        return (flags & VornFlagError) ? 0u : (flags & SDMMC_EVENTS);
    }
    VornHalCycleTimer timer = vorn_hal_cycle_timer_start_ms(timeout_ms);
    while(true) {
        uint32_t flags = __atomic_fetch_and(&sdmmc.event_flags, ~SDMMC_EVENTS, __ATOMIC_SEQ_CST) & SDMMC_EVENTS;
        if(flags != 0) {
            return flags;
        }
        if(vorn_hal_cycle_timer_is_expired(&timer)) {
            return 0;
        }
    }
}

/* Standard-capacity devices take byte addresses, the others block numbers. */
static uint32_t sdmmc_command_address(uint32_t block) {
    switch(sdmmc.info.type) {
    case VornHalSdTypeSC:
    case VornHalSdTypeMMCLowCapacity:
        // Block 2048 becomes byte address 1048576. The product fits 32 bits for blocks below
        // 8388608, that is 4 GiB.
        return block * VORN_HAL_SDMMC_BLOCK_SIZE;
    default:
        return block;
    }
}

/* One DMA transfer of `count` blocks with an aligned buffer. */
static VornHalSdError
sdmmc_transfer_dma(SdmmcDirection direction, uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms) {
    const bool write = direction == SdmmcDirectionWrite;
    const unsigned long blocks = count;
    const unsigned long at = address;

    if((reinterpret_cast<uintptr_t>(buffer) & 3u) != 0) {
        vorn_crash(
            write ? "sdmmc_write_blocks_dma: data pointer is not aligned"
                  : "sdmmc_read_blocks_dma: data pointer is not aligned"
        );
    }
    sdmmc_clear_events();
    sdmmc.transfer_blocks = count;
    vorn_hal_sdmmc_port_prepare_data(write ? VornHalSdmmcDirectionWrite : VornHalSdmmcDirectionRead, buffer, count);
    uint8_t index = write ? (count == 1 ? SdmmcCmdWriteBlock : SdmmcCmdWriteMultipleBlock)
                          : (count == 1 ? SdmmcCmdReadSingleBlock : SdmmcCmdReadMultipleBlock);
    uint32_t response[4];
    uint32_t error =
        vorn_hal_sdmmc_port_command(index, sdmmc_command_address(address), VornHalSdmmcResponseR1, response);
    if(error != 0) {
        VORN_LOG_E(
            TAG, "sdmmc_%s_blocks_dma call failed for %lu blocks at 0x%08lx", write ? "write" : "read", blocks, at
        );
        return vorn_hal_sdmmc_translate_error(error);
    }

    uint32_t events = sdmmc_wait_events(timeout_ms);
    if(events == 0) {
        VORN_LOG_E(TAG, "DMA operation timeout for %lu blocks at 0x%08lx", blocks, at);
        return VornHalSdErrorTimeout;
    }
    if(events & SDMMC_EVENT_ERROR) {
        uint32_t hal_error = __atomic_load_n(&sdmmc.hal_error, __ATOMIC_SEQ_CST);
        VORN_LOG_E(
            TAG,
            "DMA operation error 0x%08lx for %lu blocks at 0x%08lx",
            static_cast<unsigned long>(hal_error),
            blocks,
            at
        );
        VornHalSdError result = vorn_hal_sdmmc_translate_error(hal_error);
        /* An error event never counts as success, whatever its bits. */
        return result == VornHalSdErrorNone ? VornHalSdErrorOther : result;
    }

    VornHalSdError state = sdmmc_wait_for_transfer_state(timeout_ms);
    if(state != VornHalSdErrorNone) {
        if(!write) {
            /* The data is in memory; the next command shows what the card does. */
            VORN_LOG_E(
                TAG,
                "sdmmc_wait_for_transfer_state failed after DMA for %lu blocks at 0x%08lx: %u",
                blocks,
                at,
                static_cast<unsigned>(state)
            );
            return VornHalSdErrorNone;
        }
        /* A card that never finished programming may not hold the data. */
        VORN_LOG_E(TAG, "sdmmc_wait_for_transfer_state failed after DMA for %lu blocks at 0x%08lx", blocks, at);
        return state;
    }
    return VornHalSdErrorNone;
}

static VornHalSdError
sdmmc_transfer(SdmmcDirection direction, uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms) {
    if(count == 0) {
        return VornHalSdErrorNone;
    }
    /* Written so that it cannot wrap: address + count <= block count. */
    const uint32_t blocks = sdmmc.info.logical_block_count;
    if(count > blocks || address > blocks - count) {
        VORN_LOG_E(TAG, "Address out of range");
        return VornHalSdErrorParam;
    }

    vorn_hal_sdmmc_port_transfer_begin();
    VornHalSdError result = VornHalSdErrorNone;
    while(count > 0 && result == VornHalSdErrorNone) {
        const bool direct = (reinterpret_cast<uintptr_t>(buffer) & 3u) == 0;
        const uint32_t step = direct ? count : 1u;
        if(direct) {
            result = sdmmc_transfer_dma(direction, buffer, address, step, timeout_ms);
        } else {
            if(direction == SdmmcDirectionWrite) {
                memcpy(sdmmc_bounce, buffer, VORN_HAL_SDMMC_BLOCK_SIZE);
            }
            result = sdmmc_transfer_dma(direction, sdmmc_bounce, address, step, timeout_ms);
            if(result == VornHalSdErrorNone && direction == SdmmcDirectionRead) {
                memcpy(buffer, sdmmc_bounce, VORN_HAL_SDMMC_BLOCK_SIZE);
            }
        }
        buffer += static_cast<size_t>(step) * VORN_HAL_SDMMC_BLOCK_SIZE;
        address += step;
        count -= step;
    }
    if(vorn_hal_sdmmc_port_transfer_end()) {
        uint32_t response[4];
        vorn_hal_sdmmc_port_command(SdmmcCmdStopTransmission, 0, VornHalSdmmcResponseR1b, response);
    }

    if(result != VornHalSdErrorNone) {
        sdmmc.card_alive = false;
    }
    return result;
}

void vorn_hal_sdmmc_init(bool have_rtos) {
    // This choice fixes how events travel: with NULL, raise, clear and wait all use the polled
    // word.
    sdmmc.event = have_rtos ? vorn_event_flag_alloc() : NULL;
    sdmmc.event_flags = 0;
    sdmmc.hal_error = 0;
    sdmmc.card_alive = false;
    memset(&sdmmc.info, 0, sizeof(sdmmc.info));
    VORN_LOG_I(TAG, "Init OK");
}

/* eMMC power-up: CMD1 until the device has finished, which tells its
 * capacity. */
static VornHalSdError sdmmc_mmc_power_on(VornHalSdInfo* info) {
    uint32_t response[4];
    vorn_hal_sdmmc_port_command(SdmmcCmdGoIdleState, 0, VornHalSdmmcResponseNone, response);
    uint32_t ocr = 0;
    for(uint32_t trial = 0; (ocr & SDMMC_OCR_BUSY_DONE) == 0; trial++) {
        if(trial == SDMMC_OP_COND_TRIALS) {
            return sdmmc_step_failed("sdmmc_mmc_power_on", VORN_HAL_SDMMC_HOST_ERROR_INVALID_VOLTRANGE);
        }
        uint32_t error =
            vorn_hal_sdmmc_port_command(SdmmcCmdMmcSendOpCond, SDMMC_MMC_OCR, VornHalSdmmcResponseR3, response);
        if(error != 0) {
            return sdmmc_step_failed("sdmmc_mmc_power_on", error);
        }
        ocr = response[0];
    }
    if((ocr & 0xFF000000u) == SDMMC_MMC_OCR_HIGH_CAPACITY) {
        VORN_LOG_D(TAG, "Found high capacity MMC");
        info->type = VornHalSdTypeMMCHighCapacity;
    } else {
        VORN_LOG_D(TAG, "Found low capacity MMC");
        info->type = VornHalSdTypeMMCLowCapacity;
    }
    return VornHalSdErrorNone;
}

/* SD power-up: the interface condition tells the version, then ACMD41 until
 * the card has finished, which tells its capacity. */
static VornHalSdError sdmmc_sd_power_on(VornHalSdInfo* info) {
    uint32_t response[4];
    vorn_hal_sdmmc_port_command(SdmmcCmdGoIdleState, 0, VornHalSdmmcResponseNone, response);
    uint32_t error =
        vorn_hal_sdmmc_port_command(SdmmcCmdSendIfCond, SDMMC_SD_IF_COND, VornHalSdmmcResponseR7, response);
    if(error == VORN_HAL_SDMMC_HOST_ERROR_CMD_RSP_TIMEOUT) {
        VORN_LOG_D(TAG, "No response to CMD8, assume SD card v1.x");
        info->version = VornHalSdVersion1;
        vorn_hal_sdmmc_port_command(SdmmcCmdGoIdleState, 0, VornHalSdmmcResponseNone, response);
    } else if(error != 0) {
        VORN_LOG_E(TAG, "Error sending CMD8");
        return vorn_hal_sdmmc_translate_error(error);
    } else {
        VORN_LOG_D(TAG, "Response to CMD8, assume SD card v2.x");
        info->version = VornHalSdVersion2;
        if(vorn_hal_sdmmc_port_command(SdmmcCmdAppCmd, 0, VornHalSdmmcResponseR1, response) != 0) {
            return sdmmc_step_failed("sdmmc_sd_power_on", VORN_HAL_SDMMC_HOST_ERROR_UNSUPPORTED_FEATURE);
        }
    }

    uint32_t ocr = 0;
    for(uint32_t trial = 0; (ocr & SDMMC_OCR_BUSY_DONE) == 0; trial++) {
        if(trial == SDMMC_OP_COND_TRIALS) {
            return sdmmc_step_failed("sdmmc_sd_power_on", VORN_HAL_SDMMC_HOST_ERROR_INVALID_VOLTRANGE);
        }
        error = sdmmc_app_command(SdmmcCmdSdSendOpCond, SDMMC_SD_OCR, VornHalSdmmcResponseR3, response);
        if(error != 0) {
            return sdmmc_step_failed("sdmmc_sd_power_on", error);
        }
        ocr = response[0];
    }
    info->type = (ocr & SDMMC_OCR_HIGH_CAPACITY) ? VornHalSdTypeHCXC : VornHalSdTypeSC;
    return VornHalSdErrorNone;
}

/* Identification and selection: the identity, the relative address (the
 * SD card publishes one, the eMMC is given one), the card selected and
 * 512-byte blocks set. */
static VornHalSdError sdmmc_identify(bool mmc, VornHalSdInfo* info) {
    const char* step = mmc ? "sdmmc_mmc_identify" : "sdmmc_sd_identify";
    uint32_t response[4];
    uint32_t error = vorn_hal_sdmmc_port_command(SdmmcCmdAllSendCid, 0, VornHalSdmmcResponseR2, response);
    if(error != 0) {
        return sdmmc_step_failed(step, error);
    }
    vorn_hal_sdmmc_decode_cid(response, info);
    if(mmc) {
        sdmmc.rca = SDMMC_MMC_RCA;
        error = vorn_hal_sdmmc_port_command(SdmmcCmdRelativeAddr, sdmmc.rca << 16, VornHalSdmmcResponseR1, response);
    } else {
        error = vorn_hal_sdmmc_port_command(SdmmcCmdRelativeAddr, 0, VornHalSdmmcResponseR6, response);
        sdmmc.rca = response[0] >> 16;
    }
    if(error != 0) {
        return sdmmc_step_failed(step, error);
    }
    error = vorn_hal_sdmmc_port_command(SdmmcCmdSelectCard, sdmmc.rca << 16, VornHalSdmmcResponseR1b, response);
    if(error != 0) {
        return sdmmc_step_failed(step, error);
    }
    error =
        vorn_hal_sdmmc_port_command(SdmmcCmdSetBlockLen, VORN_HAL_SDMMC_BLOCK_SIZE, VornHalSdmmcResponseR1, response);
    if(error != 0) {
        return sdmmc_step_failed("sdmmc_set_block_length", error);
    }
    return VornHalSdErrorNone;
}

/* The eMMC's switch to a 4-line bus, which it confirms by being ready for
 * data again. */
static VornHalSdError sdmmc_mmc_wide_bus(void) {
    uint32_t response[4];
    uint32_t error =
        vorn_hal_sdmmc_port_command(SdmmcCmdSwitch, SDMMC_MMC_SWITCH_BUS_WIDTH_4, VornHalSdmmcResponseR1b, response);
    for(uint32_t poll = 0; error == 0; poll++) {
        if(poll == SDMMC_SWITCH_POLLS) {
            return sdmmc_step_failed("sdmmc_mmc_wide_bus", VORN_HAL_SDMMC_HOST_ERROR_TIMEOUT);
        }
        uint32_t status = 0;
        error = sdmmc_get_status(&status);
        if(error == 0 && (status & SDMMC_STATUS_SWITCH_ERROR)) {
            error = VORN_HAL_SDMMC_HOST_ERROR_GENERAL_UNKNOWN;
        } else if(error == 0 && (status & SDMMC_STATUS_READY_FOR_DATA)) {
            return VornHalSdErrorNone;
        }
    }
    return sdmmc_step_failed("sdmmc_mmc_wide_bus", error);
}

/* The SD card's switch to a 4-line bus. */
static VornHalSdError sdmmc_sd_wide_bus(void) {
    uint32_t response[4];
    uint32_t error = sdmmc_app_command(SdmmcCmdSwitch, SDMMC_SD_BUS_WIDTH_4, VornHalSdmmcResponseR1, response);
    return error != 0 ? sdmmc_step_failed("sdmmc_sd_wide_bus", error) : VornHalSdErrorNone;
}

/* One kind's whole bring-up; it fills `info` (zeroed by the caller) and logs
 * its own failing step. Without the extended CSD an eMMC stays at default
 * speed; SD cards report no UHS speed grade here. */
static VornHalSdError sdmmc_bring_up(bool mmc, VornHalSdInfo* info) {
    sdmmc.rca = 0;
    vorn_hal_sdmmc_port_set_bus_width(1);
    vorn_hal_sdmmc_port_set_clock(SDMMC_IDENT_CLOCK_HZ);
    VornHalSdError result = mmc ? sdmmc_mmc_power_on(info) : sdmmc_sd_power_on(info);
    if(result == VornHalSdErrorNone) {
        result = sdmmc_identify(mmc, info);
    }
    if(result != VornHalSdErrorNone) {
        return result;
    }
    info->speed = info->type == VornHalSdTypeHCXC ? VornHalSdSpeedHigh : VornHalSdSpeedNormal;
    result = mmc ? sdmmc_mmc_wide_bus() : sdmmc_sd_wide_bus();
    if(result != VornHalSdErrorNone) {
        return result;
    }
    vorn_hal_sdmmc_port_set_bus_width(4);
    vorn_hal_sdmmc_port_set_clock(info->speed == VornHalSdSpeedHigh ? SDMMC_HIGH_SPEED_HZ : SDMMC_DEFAULT_SPEED_HZ);

    result = sdmmc_wait_for_transfer_state(SDMMC_TRANSFER_STATE_LIMIT_MS);
    if(result != VornHalSdErrorNone) {
        VORN_LOG_E(TAG, "sdmmc_wait_for_transfer_state failed with error %u", static_cast<unsigned>(result));
        return result;
    }
    info->logical_block_count = vorn_hal_sdmmc_port_get_block_count();
    return VornHalSdErrorNone;
}

VornHalSdError vorn_hal_sdmmc_init_card(void) {
    sdmmc.card_alive = false;
    memset(&sdmmc.info, 0, sizeof(sdmmc.info));

    vorn_hal_sdmmc_port_power_up();
    vorn_delay_ms(SDMMC_SUPPLY_WAIT_MS);

    VornHalSdInfo info = {};
    VornHalSdError error = sdmmc_bring_up(true, &info);
    if(error != VornHalSdErrorNone) {
        VORN_LOG_I(TAG, "MMC init failed, trying SD card");
        info = VornHalSdInfo{};
        error = sdmmc_bring_up(false, &info);
        if(error != VornHalSdErrorNone) {
            VORN_LOG_E(TAG, "SD card init failed");
            return error;
        }
    }
    info.logical_block_size = VORN_HAL_SDMMC_BLOCK_SIZE;
    sdmmc.info = info;
    sdmmc.card_alive = true;
    return VornHalSdErrorNone;
}

bool vorn_hal_sd_alive(void) {
    // Reports the outcome of the last bring-up or transfer without asking the card, so a removed
    // card shows only after a transfer fails.
    return sdmmc.card_alive;
}

VornHalSdError vorn_hal_sdmmc_get_card_info(VornHalSdInfo* info) {
    vorn_check(info);
    if(!sdmmc.card_alive) {
        return VornHalSdErrorCardAbsent;
    }
    *info = sdmmc.info;
    return VornHalSdErrorNone;
}

VornHalSdError vorn_hal_sdmmc_read_blocks(uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms) {
    return sdmmc_transfer(SdmmcDirectionRead, buffer, address, count, timeout_ms);
}

/* The write path only ever reads through the buffer. */
VornHalSdError vorn_hal_sdmmc_write_blocks(const uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms) {
    return sdmmc_transfer(SdmmcDirectionWrite, const_cast<uint8_t*>(buffer), address, count, timeout_ms);
}
