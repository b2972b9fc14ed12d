/*
 * Keeps, in one static record, what each start-up is to put into the retained settings and which
 * file holds the backup domain. The setters only write the record. sim_retained_get_domain opens
 * the domain at first use and ends the process if that fails; sim_retained_settle then applies the
 * record to a block its caller has found valid.
 */
#include "sim_retained.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sim_exit.h"

typedef enum {
    SimRetainedDebugKeep,
    SimRetainedDebugSet,
    SimRetainedDebugClear,
} SimRetainedDebug;

typedef struct {
    char* path;
    SimRetainedDebug debug;
    bool put_boot_mode;
    VornHalNvmBootMode boot_mode;
} SimRetained;

static SimRetained sim_retained = {NULL, SimRetainedDebugKeep, true, VornHalNvmBootModeUpdate};

void sim_retained_set_file(const char* path) {
    // Closed first, so that the next sim_retained_get_domain opens the new path instead of handing
    // out the old domain.
    sim_backup_domain_close();
    free(sim_retained.path);
    sim_retained.path = path ? strdup(path) : NULL;
}

void sim_retained_set_debug(bool debug) {
    sim_retained.debug = debug ? SimRetainedDebugSet : SimRetainedDebugClear;
}

void sim_retained_set_boot_mode(VornHalNvmBootMode mode) {
    sim_retained.put_boot_mode = true;
    sim_retained.boot_mode = mode;
}

void sim_retained_leave_settings(void) {
    sim_retained.debug = SimRetainedDebugKeep;
    sim_retained.put_boot_mode = false;
}

void sim_retained_reset(void) {
    sim_retained_set_file(NULL);
    sim_retained.debug = SimRetainedDebugKeep;
    sim_retained_set_boot_mode(VornHalNvmBootModeUpdate);
}

SimBackupDomain* sim_retained_get_domain(void) {
    SimBackupDomain* domain = sim_backup_domain_get();
    if(domain) {
        return domain;
    }
    char error[512];
    if(!sim_backup_domain_open(sim_retained.path, error, sizeof(error))) {
        fprintf(stderr, "updater_sim: %s\n", error);
        sim_exit(SimExitUsage);
    }
    return sim_backup_domain_get();
}

void sim_retained_settle(NvmData* data) {
    if(sim_retained.debug == SimRetainedDebugSet) {
        data->flags |= VornHalNvmFlagDebug;
    } else if(sim_retained.debug == SimRetainedDebugClear) {
        // Clears the debug bit alone; the other flags of the block keep their values.
        data->flags &= ~static_cast<uint32_t>(VornHalNvmFlagDebug);
    }
    if(sim_retained.put_boot_mode) {
        data->boot_mode = static_cast<uint8_t>(sim_retained.boot_mode);
    }
}
