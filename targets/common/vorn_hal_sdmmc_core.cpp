/*
 * Runs block reads and writes on an eMMC or SD card over a back-end's host controller. A call is
 * range-checked, split into DMA transfers, and each transfer is started, awaited through events
 * and followed by a wait for the card to be ready again. Events come through an event flag object
 * when there is an RTOS, otherwise through a polled word. One static record holds the card and the
 * transfer in flight, so vorn_hal_sdmmc_init has to come first, then vorn_hal_sdmmc_init_card.
 */
#include "vorn_hal_sdmmc_core.h"

#include <string.h>

#include <vorn_hal_cpu.h>

#include "core/check.h"
#include "core/event_flag.h"
#include "core/kernel.h"
#include "core/log.h"

#define TAG VORN_HAL_SDMMC_LOG_TAG

/* Time the card's supply needs after the host is powered. */
#define SDMMC_SUPPLY_WAIT_MS 135u

#define SDMMC_EVENTS (VORN_HAL_SDMMC_EVENT_COMPLETE | VORN_HAL_SDMMC_EVENT_ERROR)

typedef enum {
    SdmmcDirectionRead,
    SdmmcDirectionWrite,
} SdmmcDirection;

/* The card and the transfer in flight. The interrupt handler and the waiting
 * thread share `hal_error` and `event_flags`, hence atomic access. */
typedef struct {
    // Zeroed until a card is up. The block count of 0 then makes every non-empty transfer fail the
    // range check.
    VornHalSdInfo info;
    // Set by a successful card init and cleared by a failed transfer; only another card init sets
    // it again.
    bool card_alive;
    VornEventFlag* event; /* NULL: transfers poll event_flags */
    uint32_t event_flags;
    // Collects the bits of all raises since the last clear, so several conditions can add up.
    uint32_t hal_error;
} Sdmmc;

static Sdmmc sdmmc;

/* For transfers whose buffer the host's DMA cannot take (not 4-byte
 * aligned). One transfer at a time, so one block serves. */
alignas(4) static uint8_t sdmmc_bounce[VORN_HAL_SDMMC_BLOCK_SIZE];

/* Elapsed time on the cycle counter, summed piecewise so that waits longer
 * than one wrap of the counter still end. */
typedef struct {
    uint32_t last;
    uint64_t cycles;
    uint64_t limit_cycles;
} SdmmcTimer;

static SdmmcTimer sdmmc_timer_start(size_t timeout_ms) {
    // Widened before use so that long timeouts do not overflow: 160 cycles per microsecond and
    // 1000 ms make 160000000 cycles. A product too large even for 64 bits is capped at the maximum
    // below.
    const uint64_t cycles_per_ms = 1000u * static_cast<uint64_t>(vorn_hal_cpu_get_cycles_per_us());
    const uint64_t ms = timeout_ms;
    return SdmmcTimer{
        .last = vorn_hal_cpu_get_cycle_count(),
        .cycles = 0,
        .limit_cycles = ms > UINT64_MAX / cycles_per_ms ? UINT64_MAX : ms * cycles_per_ms,
    };
}

static bool sdmmc_timer_expired(SdmmcTimer* timer) {
    uint32_t now = vorn_hal_cpu_get_cycle_count();
    // The 32-bit difference stays right across a wrap: from 0xFFFFFFF0 to 0x10 it is 0x20. This
    // holds only if calls are less than one wrap apart, about 26.8 s at 160 MHz, so a waiting loop
    // must keep polling.
    timer->cycles += static_cast<uint32_t>(now - timer->last);
    timer->last = now;
    // With a limit of 0 the first check already reports expiry.
    return timer->cycles >= timer->limit_cycles;
}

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

VornHalSdError vorn_hal_sdmmc_step_failed(const char* step, uint32_t host_error) {
    VORN_LOG_E(TAG, "%s failed with error 0x%08lx", step, static_cast<unsigned long>(host_error));
    return vorn_hal_sdmmc_translate_error(host_error);
}

void vorn_hal_sdmmc_raise(uint32_t events, uint32_t host_error) {
    // The error bits go in before the event, so a thread woken by the event finds them already
    // there.
    __atomic_fetch_or(&sdmmc.hal_error, host_error, __ATOMIC_SEQ_CST);
    if(sdmmc.event) {
        vorn_event_flag_set(sdmmc.event, events);
    } else {
        __atomic_fetch_or(&sdmmc.event_flags, events, __ATOMIC_SEQ_CST);
    }
}

VornHalSdError vorn_hal_sdmmc_wait_for_transfer_state(size_t timeout_ms) {
    SdmmcTimer timer = sdmmc_timer_start(timeout_ms);
    while(true) {
        uint32_t state = 0;
        // The state is read before the clock is checked, so even a timeout of 0 asks the card
        // once, and a card found ready counts as success however late it is.
        uint32_t error = vorn_hal_sdmmc_port_get_card_state(&state);
        if(error != 0) {
            return vorn_hal_sdmmc_translate_error(error);
        }
        if(state == VORN_HAL_SDMMC_CARD_STATE_TRANSFER) {
            return VornHalSdErrorNone;
        }
        if(sdmmc_timer_expired(&timer)) {
            return VornHalSdErrorTimeout;
        }
    }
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
        // Clamped before the cast, so that a size_t beyond the tick type does not shrink to a
        // short wait. One millisecond is passed as one tick.
        VornWait ticks = timeout_ms >= VornWaitForever ? VornWaitForever : static_cast<VornWait>(timeout_ms);
        uint32_t flags = vorn_event_flag_wait(sdmmc.event, SDMMC_EVENTS, VornFlagWaitAny, ticks);
        // A failed wait, a time-out included, returns error bits that could overlap the event
        // bits, so it is mapped to 0 first.
        return (flags & VornFlagError) ? 0u : (flags & SDMMC_EVENTS);
    }
    SdmmcTimer timer = sdmmc_timer_start(timeout_ms);
    while(true) {
        // Fetches and clears in one atomic step. With a separate read and write, an event raised
        // by the interrupt in between would be lost.
        uint32_t flags = __atomic_fetch_and(&sdmmc.event_flags, ~SDMMC_EVENTS, __ATOMIC_SEQ_CST) & SDMMC_EVENTS;
        if(flags != 0) {
            return flags;
        }
        if(sdmmc_timer_expired(&timer)) {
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

    sdmmc_clear_events();
    uint32_t command_address = sdmmc_command_address(address);
    uint32_t error = write ? vorn_hal_sdmmc_port_start_write(buffer, command_address, count)
                           : vorn_hal_sdmmc_port_start_read(buffer, command_address, count);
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
    // Tested before success is assumed, so the error wins when both events are set.
    if(events & VORN_HAL_SDMMC_EVENT_ERROR) {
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

    // The end of the DMA does not mean the card is done; after a write it may still be
    // programming. This wait gets the full timeout again, so one transfer can take about twice
    // timeout_ms.
    VornHalSdError state = vorn_hal_sdmmc_wait_for_transfer_state(timeout_ms);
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
    // With 1000 blocks and a count of 8, address 992 passes and 993 fails. The first test keeps
    // blocks - count from wrapping.
    if(count > blocks || address > blocks - count) {
        VORN_LOG_E(TAG, "Address out of range");
        return VornHalSdErrorParam;
    }

    // From here on there is no early return, so every begin is matched by the end below.
    vorn_hal_sdmmc_port_transfer_begin();
    VornHalSdError result = VornHalSdErrorNone;
    while(count > 0 && result == VornHalSdErrorNone) {
        // Blocks are 512 bytes, so stepping keeps the buffer's alignment and the choice holds for
        // the whole call. An aligned buffer goes in one transfer; an unaligned one of 3 blocks
        // takes three rounds, each with its own timeout.
        const bool direct = (reinterpret_cast<uintptr_t>(buffer) & 3u) == 0;
        const uint32_t step = direct ? count : 1u;
        if(direct) {
            result = sdmmc_transfer_dma(direction, buffer, address, step, timeout_ms);
        } else {
            if(direction == SdmmcDirectionWrite) {
                memcpy(sdmmc_bounce, buffer, VORN_HAL_SDMMC_BLOCK_SIZE);
            }
            result = sdmmc_transfer_dma(direction, sdmmc_bounce, address, step, timeout_ms);
            // Copied only after success, so a failed block leaves its part of the caller's buffer
            // as it was, while earlier blocks have already been delivered.
            if(result == VornHalSdErrorNone && direction == SdmmcDirectionRead) {
                memcpy(buffer, sdmmc_bounce, VORN_HAL_SDMMC_BLOCK_SIZE);
            }
        }
        buffer += static_cast<size_t>(step) * VORN_HAL_SDMMC_BLOCK_SIZE;
        address += step;
        count -= step;
    }
    vorn_hal_sdmmc_port_transfer_end();

    if(result != VornHalSdErrorNone) {
        // Reached only for failures of the transfer itself; a rejected address returns earlier and
        // leaves the card alive.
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

VornHalSdError vorn_hal_sdmmc_init_card(void) {
    // Marks the card absent for the whole bring-up, so a failure at any step leaves it that way.
    sdmmc.card_alive = false;
    memset(&sdmmc.info, 0, sizeof(sdmmc.info));

    vorn_hal_sdmmc_port_power_up();
    vorn_delay_ms(SDMMC_SUPPLY_WAIT_MS);

    // Filled locally and copied to the shared record only on success, so a failed bring-up leaves
    // the record zeroed.
    VornHalSdInfo info = {};
    VornHalSdError error = vorn_hal_sdmmc_port_init_mmc(&info);
    if(error != VornHalSdErrorNone) {
        VORN_LOG_I(TAG, "MMC init failed, trying SD card");
        // The failed eMMC attempt may have filled some fields, and the SD bring-up expects a
        // zeroed structure. The eMMC error is dropped; the caller sees the SD one.
        info = VornHalSdInfo{};
        error = vorn_hal_sdmmc_port_init_sd(&info);
        if(error != VornHalSdErrorNone) {
            VORN_LOG_E(TAG, "SD card init failed");
            return error;
        }
    }
    // Set here whatever the back-end wrote, because the addressing and the buffer steps assume
    // this block size.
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
