/*
 * Turns a textual cut request into a process exit at a chosen operation or simulated time. Parsing
 * only fills a SimPowerCut; starting it zeroes the counters, hooks card block writes and, for a
 * time cut, schedules an event. Flash and card operations are counted whatever the kind, and each
 * trigger ends in the same function, which does not return.
 */
#include "sim_power_cut.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kernel/kernel_host.h>
#include <sim/sd_card.h>

#include "sim_coproc.h"
#include "sim_exit.h"
#include "sim_irq.h"

/* Keeps the time in nanoseconds well inside 64 bits. */
#define SIM_POWER_CUT_MAX_TIME_S 1.0e9

typedef struct {
    SimPowerCut cut;
    uint64_t flash_ops;
    uint64_t card_block_writes;
} SimPowerCutState;

// Zeroed at load, so the kind is SimPowerCutNone and operations before sim_power_cut_start cut
// nothing.
static SimPowerCutState sim_power_cut;

bool sim_power_cut_parse(const char* when, SimPowerCut* cut) {
    const char* colon = strchr(when, ':');
    // strtoull would accept "-1" and wrap it to a huge count, so a sign right after the colon is
    // refused.
    if(!colon || colon[1] == '\0' || colon[1] == '-' || colon[1] == '+') {
        return false;
    }
    const char* value = colon + 1;
    char* end = NULL;
    errno = 0;
    SimPowerCut parsed = {};
    size_t kind_length = static_cast<size_t>(colon - when);
    if(kind_length == 4 && strncmp(when, "time", 4) == 0) {
        double seconds = strtod(value, &end);
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if(*end != '\0' || !(seconds >= 0.0 && seconds <= SIM_POWER_CUT_MAX_TIME_S)) {
            return false;
        }
        parsed.kind = SimPowerCutTime;
        // "time:1.5" becomes 1500000000 ns.
        parsed.time_ns = static_cast<uint64_t>(llround(seconds * 1e9));
    } else {
        if(kind_length == 5 && strncmp(when, "flash", 5) == 0) {
            parsed.kind = SimPowerCutFlash;
        } else if(kind_length == 4 && strncmp(when, "card", 4) == 0) {
            parsed.kind = SimPowerCutCard;
        } else {
            return false;
        }
        parsed.count = strtoull(value, &end, 10);
        // errno catches a count too large for 64 bits, which strtoull would otherwise return as
        // its maximum.
        if(*end != '\0' || errno != 0 || parsed.count == 0) {
            return false;
        }
    }
    *cut = parsed;
    return true;
}

/* The power fails: a running co-processor upload is recorded as it stands,
 * the report is written and the process ends. */
[[noreturn]] static void sim_power_cut_now(void) {
    fprintf(
        stderr,
        "updater_sim: power cut after %llu flash operations and %llu card block writes\n",
        (unsigned long long)sim_power_cut.flash_ops,
        (unsigned long long)sim_power_cut.card_block_writes
    );
    // Must precede sim_exit, which ends the process without running exit handlers.
    sim_coproc_cut_power();
    sim_exit(SimExitPowerCut);
}

static void sim_power_cut_on_time(void* context) {
    (void)context;
    sim_power_cut_now();
}

static void sim_power_cut_on_card_block_write(void* context) {
    (void)context;
    sim_power_cut.card_block_writes++;
    if(sim_power_cut.cut.kind == SimPowerCutCard && sim_power_cut.card_block_writes == sim_power_cut.cut.count) {
        sim_power_cut.card_block_writes--; /* that block was not written */
        sim_power_cut_now();
    }
}

void sim_power_cut_on_flash_op(void) {
    sim_power_cut.flash_ops++;
    if(sim_power_cut.cut.kind == SimPowerCutFlash && sim_power_cut.flash_ops == sim_power_cut.cut.count) {
        // With "flash:3" the third call raises the count to 3, matches, and takes it back to 2,
        // the number reported.
        sim_power_cut.flash_ops--; /* that operation was not done */
        sim_power_cut_now();
    }
}

void sim_power_cut_start(SimPowerCut cut) {
    sim_power_cut = SimPowerCutState{cut, 0, 0};
    sim_card_set_block_write_hook(sim_power_cut_on_card_block_write, NULL);
    if(cut.kind == SimPowerCutTime) {
        kernel_host_event_schedule(cut.time_ns, SimIrqPowerCut, sim_power_cut_on_time, NULL);
    }
}

uint64_t sim_power_cut_get_flash_ops(void) {
    return sim_power_cut.flash_ops;
}

uint64_t sim_power_cut_get_card_block_writes(void) {
    return sim_power_cut.card_block_writes;
}
