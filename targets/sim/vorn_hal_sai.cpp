/*
 * Keeps the state of a simulated audio block, which can be made to stick so that it ignores being
 * disabled.
 */
#include "sim_sai.h"
#include "vorn_hal_sai_i.h"

static SimSaiState sim_sai;
static bool sim_sai_stuck;

SimSaiState sim_sai_get_state(void) {
    return sim_sai;
}

void sim_sai_set_stuck(bool stuck) {
    sim_sai_stuck = stuck;
    // Sticking also switches the block on. Letting go leaves it on until the next disable call.
    if(stuck) {
        sim_sai.block_enabled = true;
    }
}

void sim_sai_power_on(void) {
    sim_sai = SimSaiState{};
    sim_sai_stuck = false;
}

void vorn_hal_sai_port_disable_block(void) {
    if(!sim_sai_stuck) {
        sim_sai.block_enabled = false;
    }
}

bool vorn_hal_sai_port_block_enabled(void) {
    return sim_sai.block_enabled;
}

void vorn_hal_sai_port_configure(uint32_t mckdiv) {
    sim_sai.configured = true;
    sim_sai.mckdiv = mckdiv;
}

void vorn_hal_sai_port_enable_dma_requests(void) {
    sim_sai.dma_requests = true;
}
