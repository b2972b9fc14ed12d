/* The simulated SD/MMC host controller, for tests: the card on its command
 * line. */
#pragma once

#include <stdint.h>

#include <sim/sd_card.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Answers one command as a card would (see sim_card_command). */
typedef SimCardResult (*SimSdmmcCard)(uint32_t index, uint32_t argument, uint32_t response[4], void* context);

/* Commands go to `card` instead of the card model (NULL: the model again);
 * data phases and the card's size stay the model's. */
void sim_sdmmc_set_card(SimSdmmcCard card, void* context);

#ifdef __cplusplus
}
#endif
