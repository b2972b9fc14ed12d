/* The simulated SD card: an image file behind a command-level card model.
 *
 * The card has the image's size in whole 512-byte blocks and a fixed
 * identity. It is powered by the host (sim_card_power_on); a missing image
 * file means an empty slot, where no command is answered. Data goes straight
 * to the file, so the card outlives the process as a real one outlives a power
 * cut. Data phases take simulated time (see sd_card.cpp), and tests can make
 * a chosen transfer fail. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The slot ---- */

/* The card image the next power-up finds; NULL or a missing file leaves the
 * slot empty. The path is copied. An image that cannot be opened for writing
 * is a write-protected card. */
void sim_card_set_file(const char* path);

typedef enum {
    SimCardKindSdhc = 0,   /* physical layer 2, high capacity: block addresses (the default) */
    SimCardKindSdscV2 = 1, /* physical layer 2, standard capacity: byte addresses */
    SimCardKindSdscV1 = 2, /* physical layer 1 (no answer to CMD8), standard capacity */
} SimCardKind;

/* For the next power-up. Standard-capacity cards hold at most 2 GiB of the
 * image. */
void sim_card_set_kind(SimCardKind kind);

/* ---- Test controls ---- */

typedef enum {
    SimCardFaultNone = 0,
    SimCardFaultCommand,     /* the read or write command gets no response */
    SimCardFaultDataCrc,     /* the data phase ends with a CRC error; no data moves */
    SimCardFaultDataTimeout, /* the card sends or takes no data: the host's data time-out */
    SimCardFaultStall,       /* the data phase never ends and nothing signals it */
    SimCardFaultBusy,        /* the data moves, then the card never returns to the transfer
                                state until it is powered again */
} SimCardFault;

typedef enum {
    SimCardTransferAny = 0,
    SimCardTransferRead,
    SimCardTransferWrite,
} SimCardTransfer;

/* Arms one fault: after `after` more read or write commands of kind `on`,
 * the next one fails with `fault`; SimCardFaultNone disarms. Armed faults
 * survive power-ups. */
void sim_card_inject_fault(SimCardFault fault, SimCardTransfer on, uint32_t after);

/* Called with every command the slot receives (NULL: none). */
typedef void (*SimCardCommandHook)(uint32_t index, uint32_t argument, void* context);
void sim_card_set_command_hook(SimCardCommandHook hook, void* context);

/* Called before each block of a write's data phase reaches the card (a
 * multi-block write calls it once per block, in order), so a hook that ends
 * the process leaves the blocks before it written and the rest not. */
typedef void (*SimCardBlockWriteHook)(void* context);
void sim_card_set_block_write_hook(SimCardBlockWriteHook hook, void* context);

/* Back to the start: empty slot, SDHC kind, no fault, no hook, unpowered. */
void sim_card_reset(void);

/* ---- The bus, for the simulated host controller ---- */

typedef enum {
    SimCardCmdGoIdleState = 0,
    SimCardCmdAllSendCid = 2,
    SimCardCmdSendRelativeAddr = 3,
    SimCardCmdSetBusWidth = 6, /* application command */
    SimCardCmdSelectCard = 7,
    SimCardCmdSendIfCond = 8,
    SimCardCmdStopTransmission = 12,
    SimCardCmdSendStatus = 13,
    SimCardCmdSetBlockLen = 16,
    SimCardCmdReadSingleBlock = 17,
    SimCardCmdReadMultipleBlock = 18,
    SimCardCmdWriteBlock = 24,
    SimCardCmdWriteMultipleBlock = 25,
    SimCardCmdSdSendOpCond = 41, /* application command */
    SimCardCmdAppCmd = 55,
} SimCardCmd;

/* What the host sees of a command or a data phase. */
typedef enum {
    SimCardResultOk = 0,
    SimCardResultNoResponse,
    SimCardResultIllegalCommand, /* not valid in the card's state */
    SimCardResultOutOfRange,     /* address past the card's end */
    SimCardResultMisaligned,     /* byte address not on a block boundary */
    SimCardResultWriteProtect,
    SimCardResultDataCrc,
    SimCardResultDataTimeout,
    SimCardResultMediumError, /* the image file failed */
} SimCardResult;

/* Card states, as CURRENT_STATE of the card status reports them. */
typedef enum {
    SimCardStateIdle = 0,
    SimCardStateReady = 1,
    SimCardStateIdent = 2,
    SimCardStateStandby = 3,
    SimCardStateTransfer = 4,
    SimCardStateData = 5,
    SimCardStateReceive = 6,
    SimCardStateProgram = 7,
} SimCardState;

/* Bits of the card status and the operating conditions register. */
#define SIM_CARD_STATUS_READY_FOR_DATA (1u << 8)
#define SIM_CARD_STATUS_APP_CMD (1u << 5)
#define SIM_CARD_OCR_BUSY_DONE (1u << 31)
#define SIM_CARD_OCR_HIGH_CAPACITY (1u << 30)

/* Supply on: (re)opens the image and leaves the card idle. */
void sim_card_power_on(void);

/* One command; commands the card does not know get no response. `response`
 * gets the card status (CURRENT_STATE in bits 12..9)
 * for most commands, the identification register for CMD2 (response[0] =
 * bits 127..96), the operating conditions for ACMD41, the published relative
 * address in bits 31..16 for CMD3 and the echoed pattern for CMD8. An
 * application command needs CMD55 just before it. */
SimCardResult sim_card_command(uint32_t index, uint32_t argument, uint32_t response[4]);

/* The data phase of the read or write command just accepted, for `blocks`
 * blocks: how long it takes, or false if it never ends. */
bool sim_card_data_duration(uint32_t blocks, uint64_t* duration_ns);

/* Ends that data phase, moving the blocks unless it fails. */
SimCardResult sim_card_data_read(uint8_t* buffer, uint32_t blocks);
SimCardResult sim_card_data_write(const uint8_t* buffer, uint32_t blocks);

/* The card's size in blocks (0 with an empty slot). */
uint32_t sim_card_get_block_count(void);

#ifdef __cplusplus
}
#endif
