/* The retained settings at the start of the simulated backup SRAM
 * (sim_retained.h). */
#include "sim_nvm.h"
#include "sim_retained.h"
#include "vorn_hal_nvm_core.h"

static_assert(sizeof(NvmData) <= SIM_BACKUP_SRAM_SIZE, "the block fits the backup SRAM");

void vorn_hal_nvm_port_open(void) {
    // Called for its effect alone; the returned domain is not needed here.
    sim_retained_get_domain();
}

NvmData* vorn_hal_nvm_port_get_data(void) {
    // A view of the SRAM itself, not a copy: a write through this pointer changes the retained
    // block directly.
    return reinterpret_cast<NvmData*>(sim_retained_get_domain()->sram);
}

void vorn_hal_nvm_port_settle(NvmData* data) {
    sim_retained_settle(data);
}

void sim_nvm_set_flag(VornHalNvmFlag flag, bool set) {
    NvmData* data = vorn_hal_nvm_port_get_data();
    if(set) {
        // Only the bits of `flag` change; the others in the word keep their values.
        data->flags |= static_cast<uint32_t>(flag);
    } else {
        data->flags &= ~static_cast<uint32_t>(flag);
    }
}

uint32_t sim_nvm_get_fault_data(void) {
    return vorn_hal_nvm_port_get_data()->fault_data;
}
