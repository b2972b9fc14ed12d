#include <vorn_hal_cortex.h>

#include "sim_cortex.h"

static bool sim_cortex_debugger_attached;

bool vorn_hal_cortex_is_debugger_attached(void) {
    return sim_cortex_debugger_attached;
}

void sim_cortex_set_debugger_attached(bool attached) {
    sim_cortex_debugger_attached = attached;
}
