/* The SD/MMC host on the simulated card (sim/sd_card.h): commands go to the
 * card model, and the end of each data phase arrives as a device event in
 * interrupt context, as the host's data-end and data-error interrupts do on
 * the chip. */
#include <kernel_host.h>

#include "core/check.h"
#include "core/log.h"
#include "sd_card.h"
#include "vorn_hal_sdmmc_core.h"

#define TAG VORN_HAL_SDMMC_LOG_TAG

/* The SDMMC1 interrupt (exception number 94). */
#define SIM_SDMMC_IRQ 78

/* eMMC CMD1: sector mode, 2.7-3.6 V. */
#define SIM_SDMMC_CMD_MMC_SEND_OP_COND 1u
#define SIM_SDMMC_MMC_OCR 0xC0FF8000u
/* CMD8: 2.7-3.6 V and the check pattern. */
#define SIM_SDMMC_IF_COND 0x000001AAu
/* ACMD41: high capacity supported, 1.8 V request, 3.2-3.3 V. */
#define SIM_SDMMC_SD_OCR 0xC1100000u
#define SIM_SDMMC_OP_COND_TRIALS 65535u
/* ACMD6: 4-bit bus. */
#define SIM_SDMMC_BUS_WIDTH_4 2u
#define SIM_SDMMC_TRANSFER_STATE_LIMIT_MS 5000u

/* Bus clocks: about 400 kHz for identification, then the most the card's
 * speed allows. */
#define SIM_SDMMC_IDENT_CLOCK_HZ 400000u
#define SIM_SDMMC_DEFAULT_SPEED_HZ 25000000u
#define SIM_SDMMC_HIGH_SPEED_HZ 50000000u

/* A command on the bus, in card clocks: the 48-bit command frame, the card's
 * response latency (NCR, at least 2 clocks) and a 48-bit or, for the
 * identification register, 136-bit response, or the host's response time-out
 * of 64 clocks; then the gap before the next command (NCC, at least 8). */
#define SIM_SDMMC_COMMAND_CLOCKS 48u
#define SIM_SDMMC_NCR_CLOCKS 2u
#define SIM_SDMMC_SHORT_RESPONSE_CLOCKS 48u
#define SIM_SDMMC_LONG_RESPONSE_CLOCKS 136u
#define SIM_SDMMC_RESPONSE_TIMEOUT_CLOCKS 64u
#define SIM_SDMMC_NCC_CLOCKS 8u

/* The host: the card's address, the bus clock and the transfer in flight.
 * `generation` tells a late data-end event of an abandoned transfer from the
 * current one. */
typedef struct SimSdmmc {
    uint32_t rca;
    uint32_t clock_hz = SIM_SDMMC_IDENT_CLOCK_HZ;
    uint8_t* read_buffer;
    const uint8_t* write_buffer;
    uint32_t count;
    bool in_flight;
    uintptr_t generation;
    uint64_t event;
} SimSdmmc;

static SimSdmmc sim_sdmmc;

static uint32_t sim_sdmmc_host_error(SimCardResult result) {
    switch(result) {
    case SimCardResultOk:
        return 0;
    case SimCardResultNoResponse:
        return VORN_HAL_SDMMC_HOST_ERROR_CMD_RSP_TIMEOUT;
    case SimCardResultIllegalCommand:
        return VORN_HAL_SDMMC_HOST_ERROR_ILLEGAL_CMD;
    case SimCardResultOutOfRange:
        return VORN_HAL_SDMMC_HOST_ERROR_ADDR_OUT_OF_RANGE;
    case SimCardResultMisaligned:
        return VORN_HAL_SDMMC_HOST_ERROR_ADDR_MISALIGNED;
    case SimCardResultWriteProtect:
        return VORN_HAL_SDMMC_HOST_ERROR_WRITE_PROT_VIOLATION;
    case SimCardResultDataCrc:
        return VORN_HAL_SDMMC_HOST_ERROR_DATA_CRC_FAIL;
    case SimCardResultDataTimeout:
        return VORN_HAL_SDMMC_HOST_ERROR_DATA_TIMEOUT;
    case SimCardResultMediumError:
        return VORN_HAL_SDMMC_HOST_ERROR_CC_ERR;
    }
    return VORN_HAL_SDMMC_HOST_ERROR_CC_ERR;
}

/* Spends `clocks` bus clocks of simulated time, as the host's command path
 * does waiting for the bus. */
static void sim_sdmmc_bus_wait(uint32_t clocks) {
    kernel_host_busy_wait_ns(uint64_t{clocks} * 1000000000u / sim_sdmmc.clock_hz);
}

/* The command's time on the bus passes after the card has acted on it. */
static uint32_t sim_sdmmc_command(uint32_t index, uint32_t argument, uint32_t response[4]) {
    SimCardResult result = sim_card_command(index, argument, response);
    uint32_t clocks = SIM_SDMMC_COMMAND_CLOCKS + SIM_SDMMC_NCC_CLOCKS;
    if(index == SimCardCmdGoIdleState) {
        /* no response expected */
    } else if(result == SimCardResultNoResponse) {
        clocks += SIM_SDMMC_RESPONSE_TIMEOUT_CLOCKS;
    } else {
        clocks += SIM_SDMMC_NCR_CLOCKS +
                  (index == SimCardCmdAllSendCid ? SIM_SDMMC_LONG_RESPONSE_CLOCKS : SIM_SDMMC_SHORT_RESPONSE_CLOCKS);
    }
    sim_sdmmc_bus_wait(clocks);
    return sim_sdmmc_host_error(result);
}

void vorn_hal_sdmmc_port_power_up(void) {
    sim_sdmmc.rca = 0;
    sim_sdmmc.clock_hz = SIM_SDMMC_IDENT_CLOCK_HZ;
    sim_sdmmc.in_flight = false;
    sim_card_power_on();
}

VornHalSdError vorn_hal_sdmmc_port_init_mmc(VornHalSdInfo* info) {
    (void)info;
    uint32_t response[4];
    sim_sdmmc_command(SimCardCmdGoIdleState, 0, response);
    /* The simulated slot holds SD cards only, and they never answer CMD1. */
    uint32_t error = sim_sdmmc_command(SIM_SDMMC_CMD_MMC_SEND_OP_COND, SIM_SDMMC_MMC_OCR, response);
    vorn_check(error != 0);
    return vorn_hal_sdmmc_step_failed("sdmmc_mmc_power_on", error);
}

static VornHalSdError sim_sdmmc_sd_power_on(VornHalSdInfo* info) {
    uint32_t response[4];
    sim_sdmmc_command(SimCardCmdGoIdleState, 0, response);
    uint32_t error = sim_sdmmc_command(SimCardCmdSendIfCond, SIM_SDMMC_IF_COND, response);
    if(error == VORN_HAL_SDMMC_HOST_ERROR_CMD_RSP_TIMEOUT) {
        VORN_LOG_D(TAG, "No response to CMD8, assume SD card v1.x");
        info->version = VornHalSdVersion1;
        sim_sdmmc_command(SimCardCmdGoIdleState, 0, response);
    } else if(error != 0) {
        VORN_LOG_E(TAG, "Error sending CMD8");
        return vorn_hal_sdmmc_translate_error(error);
    } else {
        VORN_LOG_D(TAG, "Response to CMD8, assume SD card v2.x");
        info->version = VornHalSdVersion2;
        if(sim_sdmmc_command(SimCardCmdAppCmd, 0, response) != 0) {
            return vorn_hal_sdmmc_step_failed("sdmmc_sd_power_on", VORN_HAL_SDMMC_HOST_ERROR_UNSUPPORTED_FEATURE);
        }
    }

    uint32_t ocr = 0;
    for(uint32_t trial = 0; (ocr & SIM_CARD_OCR_BUSY_DONE) == 0; trial++) {
        if(trial == SIM_SDMMC_OP_COND_TRIALS) {
            return vorn_hal_sdmmc_step_failed("sdmmc_sd_power_on", VORN_HAL_SDMMC_HOST_ERROR_INVALID_VOLTRANGE);
        }
        error = sim_sdmmc_command(SimCardCmdAppCmd, 0, response);
        if(error == 0) {
            error = sim_sdmmc_command(SimCardCmdSdSendOpCond, SIM_SDMMC_SD_OCR, response);
        }
        if(error != 0) {
            return vorn_hal_sdmmc_step_failed("sdmmc_sd_power_on", error);
        }
        ocr = response[0];
    }
    info->type = (ocr & SIM_CARD_OCR_HIGH_CAPACITY) ? VornHalSdTypeHCXC : VornHalSdTypeSC;
    return VornHalSdErrorNone;
}

VornHalSdError vorn_hal_sdmmc_port_init_sd(VornHalSdInfo* info) {
    VornHalSdError result = sim_sdmmc_sd_power_on(info);
    if(result != VornHalSdErrorNone) {
        return result;
    }

    uint32_t response[4];
    uint32_t error = sim_sdmmc_command(SimCardCmdAllSendCid, 0, response);
    if(error != 0) {
        return vorn_hal_sdmmc_step_failed("sdmmc_sd_identify", error);
    }
    vorn_hal_sdmmc_decode_cid(response, info);
    error = sim_sdmmc_command(SimCardCmdSendRelativeAddr, 0, response);
    if(error != 0) {
        return vorn_hal_sdmmc_step_failed("sdmmc_sd_identify", error);
    }
    sim_sdmmc.rca = response[0] >> 16;
    error = sim_sdmmc_command(SimCardCmdSelectCard, sim_sdmmc.rca << 16, response);
    if(error != 0) {
        return vorn_hal_sdmmc_step_failed("sdmmc_sd_identify", error);
    }
    error = sim_sdmmc_command(SimCardCmdSetBlockLen, VORN_HAL_SDMMC_BLOCK_SIZE, response);
    if(error != 0) {
        return vorn_hal_sdmmc_step_failed("sdmmc_set_block_length", error);
    }

    /* The card reports no UHS speed grade. */
    info->speed = info->type == VornHalSdTypeHCXC ? VornHalSdSpeedHigh : VornHalSdSpeedNormal;

    error = sim_sdmmc_command(SimCardCmdAppCmd, sim_sdmmc.rca << 16, response);
    if(error == 0) {
        error = sim_sdmmc_command(SimCardCmdSetBusWidth, SIM_SDMMC_BUS_WIDTH_4, response);
    }
    if(error != 0) {
        return vorn_hal_sdmmc_step_failed("sdmmc_sd_wide_bus", error);
    }
    sim_sdmmc.clock_hz = info->speed == VornHalSdSpeedHigh ? SIM_SDMMC_HIGH_SPEED_HZ : SIM_SDMMC_DEFAULT_SPEED_HZ;

    result = vorn_hal_sdmmc_wait_for_transfer_state(SIM_SDMMC_TRANSFER_STATE_LIMIT_MS);
    if(result != VornHalSdErrorNone) {
        VORN_LOG_E(TAG, "sdmmc_wait_for_transfer_state failed with error %u", static_cast<unsigned>(result));
        return result;
    }
    info->logical_block_count = sim_card_get_block_count();
    return VornHalSdErrorNone;
}

/* Interrupt context: the card's data phase ends. */
static void sim_sdmmc_on_data_end(void* context) {
    if(reinterpret_cast<uintptr_t>(context) != sim_sdmmc.generation || !sim_sdmmc.in_flight) {
        return;
    }
    sim_sdmmc.in_flight = false;
    SimCardResult result = sim_sdmmc.write_buffer ? sim_card_data_write(sim_sdmmc.write_buffer, sim_sdmmc.count)
                                                  : sim_card_data_read(sim_sdmmc.read_buffer, sim_sdmmc.count);
    uint32_t response[4];
    uint32_t error = sim_sdmmc_host_error(result);
    if(error != 0) {
        sim_sdmmc_command(SimCardCmdStopTransmission, 0, response); /* abort */
        vorn_hal_sdmmc_raise(VORN_HAL_SDMMC_EVENT_ERROR, error);
        return;
    }
    if(sim_sdmmc.count > 1) {
        error = sim_sdmmc_command(SimCardCmdStopTransmission, 0, response);
        if(error != 0) {
            vorn_hal_sdmmc_raise(VORN_HAL_SDMMC_EVENT_ERROR, error);
        }
    }
    vorn_hal_sdmmc_raise(VORN_HAL_SDMMC_EVENT_COMPLETE, 0);
}

static uint32_t
sim_sdmmc_start(uint8_t* read_buffer, const uint8_t* write_buffer, uint32_t command_address, uint32_t count) {
    const bool write = write_buffer != NULL;
    const uintptr_t buffer =
        write ? reinterpret_cast<uintptr_t>(write_buffer) : reinterpret_cast<uintptr_t>(read_buffer);
    if((buffer & 3u) != 0) {
        vorn_crash(
            write ? "sdmmc_write_blocks_dma: data pointer is not aligned"
                  : "sdmmc_read_blocks_dma: data pointer is not aligned"
        );
    }
    uint32_t index = write ? (count == 1 ? SimCardCmdWriteBlock : SimCardCmdWriteMultipleBlock)
                           : (count == 1 ? SimCardCmdReadSingleBlock : SimCardCmdReadMultipleBlock);
    uint32_t response[4];
    uint32_t error = sim_sdmmc_command(index, command_address, response);
    if(error != 0) {
        return error;
    }
    sim_sdmmc.read_buffer = read_buffer;
    sim_sdmmc.write_buffer = write_buffer;
    sim_sdmmc.count = count;
    sim_sdmmc.generation++;
    sim_sdmmc.in_flight = true;
    sim_sdmmc.event = 0;
    uint64_t duration_ns = 0;
    if(sim_card_data_duration(count, &duration_ns)) {
        sim_sdmmc.event = kernel_host_event_schedule(
            kernel_host_time_ns() + duration_ns,
            SIM_SDMMC_IRQ,
            sim_sdmmc_on_data_end,
            reinterpret_cast<void*>(sim_sdmmc.generation)
        );
    }
    return 0;
}

uint32_t vorn_hal_sdmmc_port_start_read(uint8_t* buffer, uint32_t command_address, uint32_t count) {
    return sim_sdmmc_start(buffer, NULL, command_address, count);
}

uint32_t vorn_hal_sdmmc_port_start_write(const uint8_t* buffer, uint32_t command_address, uint32_t count) {
    return sim_sdmmc_start(NULL, buffer, command_address, count);
}

/* Data-end events need no installing. */
void vorn_hal_sdmmc_port_transfer_begin(void) {}

/* A transfer that never ended is stopped, and its event dropped. */
void vorn_hal_sdmmc_port_transfer_end(void) {
    if(!sim_sdmmc.in_flight) {
        return;
    }
    sim_sdmmc.in_flight = false;
    kernel_host_event_cancel(sim_sdmmc.event);
    uint32_t response[4];
    sim_sdmmc_command(SimCardCmdStopTransmission, 0, response);
}

uint32_t vorn_hal_sdmmc_port_get_card_state(uint32_t* state) {
    uint32_t response[4];
    uint32_t error = sim_sdmmc_command(SimCardCmdSendStatus, sim_sdmmc.rca << 16, response);
    if(error == 0) {
        *state = (response[0] >> 9) & 0xFu;
    }
    return error;
}
