/* The SD/MMC host controller in front of the simulated card (sim/sd_card.h):
 * each command takes its time on the bus, and the end of each data phase
 * arrives as a device event in interrupt context, as the host's data-end and
 * data-error interrupts do on the chip. */
#include <kernel/kernel_host.h>

#include "sim_sdmmc.h"
#include "vorn_hal_sdmmc_core.h"
#include <sim/sd_card.h>

/* The SDMMC1 interrupt (exception number 94). */
#define SIM_SDMMC_IRQ 78

/* A command on the bus, in card clocks: the 48-bit command frame, the card's
 * response latency (NCR, at least 2 clocks) and a 48-bit or 136-bit
 * response, or the host's response time-out of 64 clocks; then the gap
 * before the next command (NCC, at least 8). */
#define SIM_SDMMC_COMMAND_CLOCKS 48u
#define SIM_SDMMC_NCR_CLOCKS 2u
#define SIM_SDMMC_SHORT_RESPONSE_CLOCKS 48u
#define SIM_SDMMC_LONG_RESPONSE_CLOCKS 136u
#define SIM_SDMMC_RESPONSE_TIMEOUT_CLOCKS 64u
#define SIM_SDMMC_NCC_CLOCKS 8u

/* The controller: the bus clock, the card on the command line and the data
 * path. `generation` tells a late data-end event of an abandoned transfer
 * from the current one. */
typedef struct SimSdmmc {
    uint32_t clock_hz;
    SimSdmmcCard card;
    void* card_context;
    VornHalSdmmcDirection direction;
    uint8_t* buffer;
    uint32_t count;
    bool armed;
    bool in_flight;
    uintptr_t generation;
    uint64_t event;
} SimSdmmc;

static SimSdmmc sim_sdmmc;

void sim_sdmmc_set_card(SimSdmmcCard card, void* context) {
    sim_sdmmc.card = card;
    sim_sdmmc.card_context = context;
}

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

/* Interrupt context: the card's data phase ends. */
static void sim_sdmmc_on_data_end(void* context) {
    if(reinterpret_cast<uintptr_t>(context) != sim_sdmmc.generation || !sim_sdmmc.in_flight) {
        return;
    }
    sim_sdmmc.in_flight = false;
    SimCardResult result = sim_sdmmc.direction == VornHalSdmmcDirectionWrite
                               ? sim_card_data_write(sim_sdmmc.buffer, sim_sdmmc.count)
                               : sim_card_data_read(sim_sdmmc.buffer, sim_sdmmc.count);
    vorn_hal_sdmmc_data_end(sim_sdmmc_host_error(result));
}

/* The accepted data command starts the armed data phase. */
static void sim_sdmmc_start_data(void) {
    sim_sdmmc.generation++;
    sim_sdmmc.in_flight = true;
    sim_sdmmc.event = 0;
    uint64_t duration_ns = 0;
    if(sim_card_data_duration(sim_sdmmc.count, &duration_ns)) {
        sim_sdmmc.event = kernel_host_event_schedule(
            kernel_host_time_ns() + duration_ns,
            SIM_SDMMC_IRQ,
            sim_sdmmc_on_data_end,
            reinterpret_cast<void*>(sim_sdmmc.generation)
        );
    }
}

void vorn_hal_sdmmc_port_power_up(void) {
    sim_sdmmc.armed = false;
    sim_sdmmc.in_flight = false;
    sim_card_power_on();
}

void vorn_hal_sdmmc_port_set_clock(uint32_t hz) {
    sim_sdmmc.clock_hz = hz;
}

/* The card model's data phases take their 4-line time whatever the width. */
void vorn_hal_sdmmc_port_set_bus_width(uint8_t lines) {
    (void)lines;
}

/* The command's time on the bus passes after the card has acted on it. */
uint32_t
vorn_hal_sdmmc_port_command(uint8_t index, uint32_t argument, VornHalSdmmcResponse type, uint32_t response[4]) {
    SimCardResult result = sim_sdmmc.card ? sim_sdmmc.card(index, argument, response, sim_sdmmc.card_context)
                                          : sim_card_command(index, argument, response);
    uint32_t clocks = SIM_SDMMC_COMMAND_CLOCKS + SIM_SDMMC_NCC_CLOCKS;
    if(type == VornHalSdmmcResponseNone) {
        /* no response expected */
    } else if(result == SimCardResultNoResponse) {
        clocks += SIM_SDMMC_RESPONSE_TIMEOUT_CLOCKS;
    } else {
        clocks += SIM_SDMMC_NCR_CLOCKS +
                  (type == VornHalSdmmcResponseR2 ? SIM_SDMMC_LONG_RESPONSE_CLOCKS : SIM_SDMMC_SHORT_RESPONSE_CLOCKS);
    }
    kernel_host_busy_wait_ns(uint64_t{clocks} * 1000000000u / sim_sdmmc.clock_hz);
    uint32_t error = sim_sdmmc_host_error(result);
    if(sim_sdmmc.armed) {
        sim_sdmmc.armed = false;
        if(error == 0) {
            sim_sdmmc_start_data();
        }
    }
    return error;
}

void vorn_hal_sdmmc_port_prepare_data(VornHalSdmmcDirection direction, uint8_t* buffer, uint32_t count) {
    sim_sdmmc.direction = direction;
    sim_sdmmc.buffer = buffer;
    sim_sdmmc.count = count;
    sim_sdmmc.armed = true;
}

/* Data-end events need no installing. */
void vorn_hal_sdmmc_port_transfer_begin(void) {}

/* A data phase that never ended is stopped, and its event dropped. */
bool vorn_hal_sdmmc_port_transfer_end(void) {
    sim_sdmmc.armed = false;
    if(!sim_sdmmc.in_flight) {
        return false;
    }
    sim_sdmmc.in_flight = false;
    kernel_host_event_cancel(sim_sdmmc.event);
    return true;
}

uint32_t vorn_hal_sdmmc_port_get_block_count(void) {
    return sim_card_get_block_count();
}
