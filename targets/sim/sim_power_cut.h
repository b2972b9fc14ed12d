/* Power cuts for updater_sim: the device stops as a power failure would, at
 * the N-th flash erase or program operation, at the N-th card block write or
 * at a simulated time. Everything written before the cut stays in the flash,
 * card and retained files (all three are written through). */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    SimPowerCutNone = 0,
    SimPowerCutFlash, /* before the N-th flash erase or program operation */
    SimPowerCutCard,  /* before the N-th card block write */
    SimPowerCutTime,  /* at a simulated time */
} SimPowerCutKind;

typedef struct {
    SimPowerCutKind kind;
    uint64_t count;   /* flash, card: N, from 1 */
    uint64_t time_ns; /* time */
} SimPowerCut;

/* Reads "flash:N", "card:N" (N from 1) or "time:SECONDS" (fractions
 * allowed); false for anything else. */
bool sim_power_cut_parse(const char* when, SimPowerCut* cut);

/* Starts counting flash operations and card block writes and arms `cut`
 * (SimPowerCutNone: counting only). A time cut is scheduled on the kernel's
 * clock, so this runs after kernel_init. */
void sim_power_cut_start(SimPowerCut cut);

/* The flash controller is about to erase a page or program a unit (a
 * quad-word or a burst): counts it, and cuts the power if it is the N-th,
 * before anything of it is done. */
void sim_power_cut_on_flash_op(void);

/* Operations seen so far in this run. */
uint64_t sim_power_cut_get_flash_ops(void);
uint64_t sim_power_cut_get_card_block_writes(void);

#ifdef __cplusplus
}
#endif
