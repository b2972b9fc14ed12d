/* Controls of the simulated backup domain (sim/backup_domain.h), where the
 * retained settings (vorn_hal_nvm.cpp) and the real-time clock
 * (vorn_hal_rtc.cpp) live. With a file it outlives the process, as the
 * chip's backup domain outlives a reset; a fresh file is a new backup
 * domain. */
#pragma once

#include <stdbool.h>

#include <sim/backup_domain.h>
#include <vorn_hal_nvm.h>

#include "vorn_hal_nvm_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The file that holds the domain (NULL, the default: a new domain in memory
 * for this process). The path is copied; the domain open before is closed
 * and the file is opened at the domain's next use. A missing or empty file
 * is created as a new domain; one of another size, or one that cannot be
 * opened, ends the process with SimExitUsage after a note on standard
 * error. */
void sim_retained_set_file(const char* path);

/* What the firmware running before the reset left in the retained settings,
 * put into the block at every start-up (vorn_hal_nvm_init_early) once it is
 * valid. The debug flag is set (true) or cleared (false), or left as it is
 * when this is never called; the boot mode is Update unless set. */
void sim_retained_set_debug(bool debug);
void sim_retained_set_boot_mode(VornHalNvmBootMode mode);

/* Tests of the block's own rules: start-ups put nothing into it, until the
 * next setting above. */
void sim_retained_leave_settings(void);

/* Back to the defaults: a new domain in memory, the debug flag left alone,
 * boot mode Update. */
void sim_retained_reset(void);

/* For the board: the domain, opened at its first use, and the settings
 * above put into a valid block. */
SimBackupDomain* sim_retained_get_domain(void);
void sim_retained_settle(NvmData* data);

#ifdef __cplusplus
}
#endif
