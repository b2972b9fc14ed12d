/*
 * Simulates an SD card whose blocks live in a host file. Power-on opens the file chosen earlier,
 * and commands then lead the card from idle through identification to the transfer state, where a
 * read or write command opens a data phase. sim_card_data_read or sim_card_data_write moves the
 * blocks; this ends a single-block phase, while a multiple one waits for the stop command. An
 * armed fault is taken by a matching data command and strikes in the command, during the data or
 * when the phase ends. The functions share one static card and take no lock.
 */
#include <sim/sd_card.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <kernel/kernel_host.h>

#define SIM_CARD_BLOCK_SIZE 512u

/* Standard-capacity cards end at 2 GiB. */
#define SIM_CARD_SC_MAX_BLOCKS (0x80000000u / SIM_CARD_BLOCK_SIZE)

/* The relative address the card publishes. */
#define SIM_CARD_RCA 0x5A17u
#define SIM_CARD_IF_COND_ECHO 0xFFFu
#define SIM_CARD_OCR_VOLTAGE_WINDOW 0x00FF8000u
#define SIM_CARD_OCR_HOST_CAPACITY (1u << 30)
/* ACMD41 polls until the card finishes its power-up. */
#define SIM_CARD_OP_COND_POLLS 3u

/* Timing: a read starts after an access time; data moves at 25 MB/s (4 bits
 * at 50 MHz); after a single-block write the card programs for a while
 * (after a multiple write the stop command covers that); a card that sends
 * or takes no data is noticed after the host's data time-out (5000000 card
 * clocks). */
#define SIM_CARD_READ_ACCESS_NS 100000u
// 512 bytes at 25 MB/s take 20480 ns.
#define SIM_CARD_BLOCK_NS 20480u
#define SIM_CARD_PROGRAM_NS 250000u
#define SIM_CARD_DATA_TIMEOUT_NS 100000000u

/* Identity, bits 127..0 from the first word on: manufacturer 0x7E, OEM
 * "VN", product "VSIM1", revision 1.0, serial 0x2A5C0F17, made 2024-02. The
 * low byte (CRC and end bit) is filled in at run time. */
static const uint32_t sim_card_cid_words[4] = {0x7E564E56u, 0x53494D31u, 0x102A5C0Fu, 0x17018200u};

// Power-on keeps the settings, including a fault that is still armed, and renews the state of the
// powered card. sim_card_reset clears both.
typedef struct SimCard {
    /* Settings for the next power-up and test controls. */
    char* path;
    SimCardKind kind;
    SimCardFault fault;
    SimCardTransfer fault_on;
    // Number of matching data commands that still pass before the fault strikes; 0 means the next
    // one.
    uint32_t fault_after;
    SimCardCommandHook hook;
    void* hook_context;
    SimCardBlockWriteHook block_write_hook;
    void* block_write_context;

    /* The powered card. */
    int fd = -1; /* -1: empty slot */
    // False when the file could be opened for reading only; write commands then report write
    // protection.
    bool writable;
    uint32_t blocks;
    SimCardState state;
    // Set by the application prefix command and valid for the one command that follows it.
    bool app_cmd;
    bool stuck; /* SimCardFaultBusy struck: programming for ever */
    uint32_t op_cond_polls;
    uint32_t rca;
    uint64_t busy_until_ns;

    /* The data phase of the last read or write command. */
    uint32_t data_block;
    bool data_multiple;
    // The fault this phase took over from the armed one. It has to be cleared when the phase is
    // over, or it would colour later duration queries.
    SimCardFault data_fault;
} SimCard;

static SimCard sim_card;

// Computes a CRC-7 with the polynomial x^7 + x^3 + 1, starting from 0 with the highest bit first.
// Each step compares the data bit with the bit leaving the register and applies 0x09 if they
// differ. Example: for the single byte 0x01 seven zero bits leave the register at 0, and the last
// bit turns it into 0x09.
static uint8_t sim_card_crc7(const uint8_t* data, size_t size) {
    uint8_t crc = 0;
    for(size_t i = 0; i < size; i++) {
        for(int bit = 7; bit >= 0; bit--) {
            uint8_t in = static_cast<uint8_t>(((data[i] >> bit) & 1u) ^ ((crc >> 6) & 1u));
            crc = static_cast<uint8_t>((crc << 1) & 0x7Fu);
            if(in) {
                crc ^= 0x09u;
            }
        }
    }
    return crc;
}

static void sim_card_get_cid(uint32_t cid[4]) {
    uint8_t bytes[15];
    for(size_t i = 0; i < sizeof(bytes); i++) {
        // Takes the bytes from the highest end of each word, whatever the host's byte order: byte
        // 5 is word 1 shifted right by 16, which gives 0x49.
        bytes[i] = static_cast<uint8_t>(sim_card_cid_words[i / 4] >> (24 - 8 * (i % 4)));
    }
    memcpy(cid, sim_card_cid_words, sizeof(sim_card_cid_words));
    // The checksum belongs in bits 7 to 1 and the end bit in bit 0. A plain OR is enough because
    // the constant leaves this byte zero.
    cid[3] |= (uint32_t{sim_card_crc7(bytes, sizeof(bytes))} << 1) | 1u;
}

static void sim_card_close(void) {
    if(sim_card.fd >= 0) {
        close(sim_card.fd);
    }
    sim_card.fd = -1;
    sim_card.writable = false;
    sim_card.blocks = 0;
}

// Keeps its own copy of the path. A card that is already powered goes on using its open file until
// the next power-on, and null then gives an empty slot.
void sim_card_set_file(const char* path) {
    free(sim_card.path);
    sim_card.path = path ? strdup(path) : NULL;
}

void sim_card_set_kind(SimCardKind kind) {
    sim_card.kind = kind;
}

// There is one armed fault at a time, so a new call replaces the earlier one together with its
// count.
void sim_card_inject_fault(SimCardFault fault, SimCardTransfer on, uint32_t after) {
    sim_card.fault = fault;
    sim_card.fault_on = on;
    sim_card.fault_after = after;
}

void sim_card_set_block_write_hook(SimCardBlockWriteHook hook, void* context) {
    sim_card.block_write_hook = hook;
    sim_card.block_write_context = context;
}

void sim_card_set_command_hook(SimCardCommandHook hook, void* context) {
    sim_card.hook = hook;
    sim_card.hook_context = context;
}

void sim_card_reset(void) {
    // The descriptor and the path must be released before the assignment below overwrites them.
    sim_card_close();
    free(sim_card.path);
    sim_card = SimCard{};
}

// The card state is renewed before the path is looked at, so an empty slot also starts out idle
// and without leftovers from the last card.
void sim_card_power_on(void) {
    sim_card_close();
    sim_card.state = SimCardStateIdle;
    sim_card.app_cmd = false;
    sim_card.stuck = false;
    sim_card.op_cond_polls = 0;
    sim_card.rca = 0;
    sim_card.data_fault = SimCardFaultNone;
    if(!sim_card.path) {
        return;
    }

    int fd = open(sim_card.path, O_RDWR | O_CLOEXEC);
    bool writable = fd >= 0;
    // Missing write permission or a read-only file system turns the card into a write-protected
    // one. Other errors, such as a missing file, leave the slot empty.
    if(fd < 0 && (errno == EACCES || errno == EROFS)) {
        fd = open(sim_card.path, O_RDONLY | O_CLOEXEC);
    }
    struct stat status;
    // Only a regular file can back the card. fstat has to succeed first, as both the mode and the
    // size below come from it.
    if(fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        close(fd);
        fd = -1;
    }
    if(fd < 0) {
        return;
    }
    // Only whole blocks count: a file of 1300 bytes gives 2 blocks, and its last 276 bytes stay
    // out of reach.
    uint64_t blocks = static_cast<uint64_t>(status.st_size) / SIM_CARD_BLOCK_SIZE;
    // The limit lets the count fit into 32 bits. Standard-capacity cards stop at 4194304 blocks,
    // so that their byte addresses fit into a 32-bit command argument.
    uint64_t limit = sim_card.kind == SimCardKindSdhc ? UINT32_MAX : SIM_CARD_SC_MAX_BLOCKS;
    sim_card.fd = fd;
    sim_card.writable = writable;
    sim_card.blocks = static_cast<uint32_t>(blocks < limit ? blocks : limit);
}

uint32_t sim_card_get_block_count(void) {
    return sim_card.blocks;
}

/* Programming ends once its time has passed. */
static void sim_card_settle(void) {
    // No timer runs in the background. sim_card_command calls this to catch up before it looks at
    // the state, and a stuck card never gets past the test.
    if(sim_card.state == SimCardStateProgram && !sim_card.stuck && kernel_host_time_ns() >= sim_card.busy_until_ns) {
        sim_card.state = SimCardStateTransfer;
    }
}

/* A Busy fault strikes where the card would return to the transfer state. */
static void sim_card_stick(void) {
    // Only sim_card_power_on or sim_card_reset frees a stuck card; CMD0 leaves it as it is.
    sim_card.stuck = true;
    sim_card.state = SimCardStateProgram;
    sim_card.data_fault = SimCardFaultNone;
}

static uint32_t sim_card_status(void) {
    // The state number starts at bit 9, so a state numbered 4 adds 0x800.
    uint32_t status = static_cast<uint32_t>(sim_card.state) << 9;
    if(sim_card.state != SimCardStateProgram && sim_card.state != SimCardStateReceive) {
        status |= SIM_CARD_STATUS_READY_FOR_DATA;
    }
    // This shows up in the answer to the prefix command alone, because sim_card_command clears the
    // flag before it handles any other command that reports a status.
    if(sim_card.app_cmd) {
        status |= SIM_CARD_STATUS_APP_CMD;
    }
    return status;
}

/* Counts a read or write command against the armed fault. */
static SimCardFault sim_card_take_fault(bool write) {
    // A command in the direction the fault does not cover neither triggers it nor lowers its
    // count.
    if(sim_card.fault == SimCardFaultNone || (sim_card.fault_on == SimCardTransferRead && write) ||
       (sim_card.fault_on == SimCardTransferWrite && !write)) {
        return SimCardFaultNone;
    }
    // With a count of 2 the first two matching commands pass and lower it to 0; the third takes
    // the fault and disarms it, so it strikes once.
    if(sim_card.fault_after > 0) {
        sim_card.fault_after--;
        return SimCardFaultNone;
    }
    SimCardFault fault = sim_card.fault;
    sim_card.fault = SimCardFaultNone;
    return fault;
}

static SimCardResult sim_card_data_command(uint32_t index, uint32_t argument) {
    const bool write = index == SimCardCmdWriteBlock || index == SimCardCmdWriteMultipleBlock;
    if(sim_card.state != SimCardStateTransfer) {
        return SimCardResultIllegalCommand;
    }
    // Taken after the state check, so a command refused for its state does not count. One refused
    // below for protection, alignment or range has already been counted.
    SimCardFault fault = sim_card_take_fault(write);
    // No data phase is opened and the card stays in the transfer state, so the host can send the
    // command again.
    if(fault == SimCardFaultCommand) {
        return SimCardResultNoResponse;
    }
    if(write && !sim_card.writable) {
        return SimCardResultWriteProtect;
    }
    uint32_t block = argument;
    // High-capacity cards are addressed by block and the others by byte. Argument 1024 means block
    // 1024 on the former and block 2 on the latter, where 1000 would be refused as misaligned.
    if(sim_card.kind != SimCardKindSdhc) {
        if(argument % SIM_CARD_BLOCK_SIZE != 0) {
            return SimCardResultMisaligned;
        }
        block = argument / SIM_CARD_BLOCK_SIZE;
    }
    // Only the first block is checked here, as the length is not known until the data moves;
    // sim_card_check_data does the rest.
    if(block >= sim_card.blocks) {
        return SimCardResultOutOfRange;
    }
    sim_card.data_block = block;
    sim_card.data_multiple = index == SimCardCmdReadMultipleBlock || index == SimCardCmdWriteMultipleBlock;
    sim_card.data_fault = fault;
    sim_card.state = write ? SimCardStateReceive : SimCardStateData;
    return SimCardResultOk;
}

// Runs one command against the card's state. The response is zeroed first, so words a command does
// not set read as zero. The hook sees each command before it is judged, even on an empty slot or a
// stuck card.
SimCardResult sim_card_command(uint32_t index, uint32_t argument, uint32_t response[4]) {
    memset(response, 0, 4 * sizeof(response[0]));
    if(sim_card.hook) {
        sim_card.hook(index, argument, sim_card.hook_context);
    }
    /* CMD0 expects no answer, so it "succeeds" even on an empty slot. */
    if(index == SimCardCmdGoIdleState) {
        if(sim_card.fd >= 0 && !sim_card.stuck) {
            sim_card.state = SimCardStateIdle;
            sim_card.op_cond_polls = 0;
            sim_card.rca = 0;
            sim_card.app_cmd = false;
        }
        return SimCardResultOk;
    }
    if(sim_card.fd < 0) {
        return SimCardResultNoResponse;
    }
    // Saved and cleared before the checks below can return, so a refused command uses up the
    // prefix too.
    const bool app = sim_card.app_cmd;
    sim_card.app_cmd = false;
    // Has to come before the state checks, or a card whose programming time is over would still
    // turn down the next command.
    sim_card_settle();
    // A stuck card still answers status requests, so the host can watch it stay in the program
    // state.
    if(sim_card.stuck && index != SimCardCmdSendStatus) {
        return SimCardResultIllegalCommand;
    }
    /* Addressed commands need the published address. */
    const bool addressed = index == SimCardCmdSelectCard || index == SimCardCmdSendStatus ||
                           (index == SimCardCmdAppCmd && sim_card.rca != 0);
    // The address is in the upper 16 bits of the argument. A mismatch looks like silence, as if
    // another card were meant. While no address is published, the prefix command passes with any
    // argument.
    if(addressed && (argument >> 16) != sim_card.rca) {
        return SimCardResultNoResponse;
    }

    switch(index) {
    case SimCardCmdSendIfCond:
        // Version 1 cards do not know this command, and a host recognises them by their silence.
        if(sim_card.kind == SimCardKindSdscV1) {
            return SimCardResultNoResponse;
        }
        if(sim_card.state != SimCardStateIdle) {
            return SimCardResultIllegalCommand;
        }
        // Returns the low 12 bits, so 0x1AA comes back as 0x1AA and the host can compare it with
        // what it sent.
        response[0] = argument & SIM_CARD_IF_COND_ECHO;
        return SimCardResultOk;
    case SimCardCmdAppCmd:
        sim_card.app_cmd = true;
        response[0] = sim_card_status();
        return SimCardResultOk;
    case SimCardCmdSdSendOpCond:
        if(!app || sim_card.state != SimCardStateIdle) {
            return SimCardResultIllegalCommand;
        }
        response[0] = SIM_CARD_OCR_VOLTAGE_WINDOW;
        // The first two polls report just the voltage window. The third adds the done bit and
        // makes the card ready, after which more polls are illegal.
        if(++sim_card.op_cond_polls >= SIM_CARD_OP_COND_POLLS) {
            response[0] |= SIM_CARD_OCR_BUSY_DONE;
            // High capacity is reported only if the host announced its support in the argument.
            if(sim_card.kind == SimCardKindSdhc && (argument & SIM_CARD_OCR_HOST_CAPACITY)) {
                response[0] |= SIM_CARD_OCR_HIGH_CAPACITY;
            }
            sim_card.state = SimCardStateReady;
        }
        return SimCardResultOk;
    case SimCardCmdAllSendCid:
        if(sim_card.state != SimCardStateReady) {
            return SimCardResultIllegalCommand;
        }
        sim_card_get_cid(response);
        sim_card.state = SimCardStateIdent;
        return SimCardResultOk;
    case SimCardCmdSendRelativeAddr:
        // A card in standby may be asked again and publishes the same address.
        if(sim_card.state != SimCardStateIdent && sim_card.state != SimCardStateStandby) {
            return SimCardResultIllegalCommand;
        }
        sim_card.rca = SIM_CARD_RCA;
        // The state changes first, so that the status in the lower half of the response already
        // shows standby.
        sim_card.state = SimCardStateStandby;
        response[0] = (sim_card.rca << 16) | (sim_card_status() & 0xFFFFu);
        return SimCardResultOk;
    case SimCardCmdSelectCard:
        if(sim_card.state != SimCardStateStandby) {
            return SimCardResultIllegalCommand;
        }
        sim_card.state = SimCardStateTransfer;
        response[0] = sim_card_status();
        return SimCardResultOk;
    case SimCardCmdSendStatus:
        response[0] = sim_card_status();
        return SimCardResultOk;
    case SimCardCmdSetBlockLen: /* data always moves in 512-byte blocks */
    case SimCardCmdSetBusWidth:
        // Both commands are merely checked and answered; nothing is stored. Setting the bus width
        // also needs the prefix.
        if((index == SimCardCmdSetBusWidth && !app) || sim_card.state != SimCardStateTransfer) {
            return SimCardResultIllegalCommand;
        }
        response[0] = sim_card_status();
        return SimCardResultOk;
    case SimCardCmdReadSingleBlock:
    case SimCardCmdReadMultipleBlock:
    case SimCardCmdWriteBlock:
    case SimCardCmdWriteMultipleBlock: {
        SimCardResult result = sim_card_data_command(index, argument);
        // Read after the attempt, so an accepted command reports its new data or receive state and
        // a refused one the state it left alone.
        response[0] = sim_card_status();
        return result;
    }
    case SimCardCmdStopTransmission:
        // For a phase that is still open, a Busy fault strikes here instead of letting the card
        // return to transfer. The stop also works when no data has moved yet.
        if(sim_card.data_fault == SimCardFaultBusy &&
           (sim_card.state == SimCardStateData || sim_card.state == SimCardStateReceive)) {
            sim_card_stick();
        } else if(sim_card.state == SimCardStateData || sim_card.state == SimCardStateReceive) {
            /* The host waits out the programming after a multiple write as
             * part of this command's response. */
            sim_card.state = SimCardStateTransfer;
        } else {
            return SimCardResultIllegalCommand;
        }
        sim_card.data_fault = SimCardFaultNone;
        response[0] = sim_card_status();
        return SimCardResultOk;
    default: /* not a command of this card */
        return SimCardResultNoResponse;
    }
}

// Tells how long the open data phase takes; false means it never finishes, and the duration is
// left unset. Ask after the command and before the data call, which may change the state and clear
// the fault. Example: reading 8 blocks takes 8 * 20480 + 100000 = 263840 ns, writing them 163840
// ns.
bool sim_card_data_duration(uint32_t blocks, uint64_t* duration_ns) {
    switch(sim_card.data_fault) {
    case SimCardFaultStall:
        return false;
    case SimCardFaultDataTimeout:
        *duration_ns = SIM_CARD_DATA_TIMEOUT_NS;
        return true;
    default:
        *duration_ns = uint64_t{blocks} * SIM_CARD_BLOCK_NS;
        if(sim_card.state == SimCardStateData) {
            *duration_ns += SIM_CARD_READ_ACCESS_NS;
        }
        return true;
    }
}

/* The fault of the data phase, if it keeps the data from moving. */
static SimCardResult sim_card_data_fault_result(void) {
    // Busy ends up in the default case because the data still moves and the fault strikes
    // afterwards. A stall gives the same result as a time-out if the data is asked for anyway.
    switch(sim_card.data_fault) {
    case SimCardFaultDataCrc:
        return SimCardResultDataCrc;
    case SimCardFaultDataTimeout:
    case SimCardFaultStall:
        return SimCardResultDataTimeout;
    default:
        return SimCardResultOk;
    }
}

/* After a data phase: a single block ends it, several wait for CMD12. */
static void sim_card_data_end(bool write, SimCardResult result) {
    if(sim_card.data_multiple) {
        // After an error the fault is used up, so the stop command finds a normal card. After
        // success it is kept, since a Busy fault still has to strike at the stop.
        if(result != SimCardResultOk) {
            sim_card.data_fault = SimCardFaultNone;
        }
        return;
    }
    if(sim_card.data_fault == SimCardFaultBusy && result == SimCardResultOk) {
        sim_card_stick();
        return;
    }
    // Only a successful single write leads to programming, which holds the card for 250000 ns from
    // now. Reads and failed transfers go straight back to transfer.
    if(write && result == SimCardResultOk) {
        sim_card.state = SimCardStateProgram;
        sim_card.busy_until_ns = kernel_host_time_ns() + SIM_CARD_PROGRAM_NS;
    } else {
        sim_card.state = SimCardStateTransfer;
    }
    sim_card.data_fault = SimCardFaultNone;
}

// Repeats until all bytes are there, as pread may deliver fewer than asked or be interrupted.
// Reaching the end of the file counts as a failure, which happens if the file shrank after
// power-on.
static bool sim_card_pread(uint8_t* data, size_t size, off_t offset) {
    while(size > 0) {
        ssize_t done = pread(sim_card.fd, data, size, offset);
        if(done < 0 && errno == EINTR) {
            continue;
        }
        if(done <= 0) {
            return false;
        }
        data += done;
        size -= static_cast<size_t>(done);
        offset += done;
    }
    return true;
}

// Works like sim_card_pread in the other direction. After a failure the bytes written so far stay
// in the file.
static bool sim_card_pwrite(const uint8_t* data, size_t size, off_t offset) {
    while(size > 0) {
        ssize_t done = pwrite(sim_card.fd, data, size, offset);
        if(done < 0 && errno == EINTR) {
            continue;
        }
        if(done <= 0) {
            return false;
        }
        data += done;
        size -= static_cast<size_t>(done);
        offset += done;
    }
    return true;
}

static SimCardResult sim_card_check_data(SimCardState state, uint32_t blocks) {
    // This result means there is no phase to finish, so the callers return it without
    // sim_card_data_end. Their other results do go through it.
    if(sim_card.fd < 0 || sim_card.state != state) {
        return SimCardResultIllegalCommand;
    }
    SimCardResult fault = sim_card_data_fault_result();
    if(fault != SimCardResultOk) {
        return fault;
    }
    // The data command made sure that the start lies below the block count, so the subtraction
    // cannot wrap, while adding the two could. Of 100 blocks, a phase starting at 98 can move 2.
    if(blocks > sim_card.blocks - sim_card.data_block) {
        return SimCardResultOutOfRange;
    }
    return SimCardResultOk;
}

// The buffer must hold 512 bytes for each block asked for.
SimCardResult sim_card_data_read(uint8_t* buffer, uint32_t blocks) {
    SimCardResult result = sim_card_check_data(SimCardStateData, blocks);
    if(result == SimCardResultIllegalCommand) {
        return result;
    }
    if(result == SimCardResultOk) {
        size_t size = static_cast<size_t>(blocks) * SIM_CARD_BLOCK_SIZE;
        // Widened before the multiplication, because a byte offset on a large card does not fit
        // into 32 bits.
        off_t offset = static_cast<off_t>(sim_card.data_block) * SIM_CARD_BLOCK_SIZE;
        if(!sim_card_pread(buffer, size, offset)) {
            result = SimCardResultMediumError;
        }
    }
    sim_card_data_end(false, result);
    return result;
}

SimCardResult sim_card_data_write(const uint8_t* buffer, uint32_t blocks) {
    SimCardResult result = sim_card_check_data(SimCardStateReceive, blocks);
    if(result == SimCardResultIllegalCommand) {
        return result;
    }
    if(result == SimCardResultOk) {
        /* With a block hook, block by block; otherwise in one go. */
        uint32_t step = sim_card.block_write_hook ? 1u : blocks;
        // Without a hook the step equals the block count and the loop runs once. With one, 4
        // blocks mean four rounds, each calling the hook before its 512 bytes are written. An
        // error ends the loop, and blocks written earlier remain.
        for(uint32_t done = 0; done < blocks && result == SimCardResultOk; done += step) {
            if(sim_card.block_write_hook) {
                sim_card.block_write_hook(sim_card.block_write_context);
            }
            size_t size = static_cast<size_t>(step) * SIM_CARD_BLOCK_SIZE;
            off_t offset = static_cast<off_t>(sim_card.data_block + done) * SIM_CARD_BLOCK_SIZE;
            if(!sim_card_pwrite(buffer + static_cast<size_t>(done) * SIM_CARD_BLOCK_SIZE, size, offset)) {
                result = SimCardResultMediumError;
            }
        }
    }
    sim_card_data_end(true, result);
    return result;
}
