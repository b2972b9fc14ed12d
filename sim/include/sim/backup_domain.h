/* The simulated device's backup domain: the backup SRAM, the tamper block's
 * backup registers and the real-time clock, all of which survive a reset.
 *
 * The domain lives in a file (or, without one, in memory) so that it also
 * survives the process, as the chip's survives a reset while its battery
 * lasts. A missing or empty file is a new backup domain: everything zero and
 * the clock stopped.
 *
 * The clock counts milliseconds of the calendar. With the kernel's real
 * clock it follows the host's wall clock, so time also passes between runs.
 * With the virtual clock it follows simulated time: time passes only while
 * the device runs, and a run's clock starts where the last reading or
 * setting of the run before left it. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIM_BACKUP_SRAM_SIZE 2048u
#define SIM_BACKUP_REGISTER_COUNT 32u

/* The file's layout, native byte order. */
typedef struct {
    alignas(8) uint8_t sram[SIM_BACKUP_SRAM_SIZE];
    uint32_t registers[SIM_BACKUP_REGISTER_COUNT];
    uint32_t rtc_running; /* the clock has its crystal and counts */
    uint32_t reserved;
    int64_t rtc_calendar_ms; /* calendar time at the reference point (ms since 1970) */
    int64_t rtc_host_ms;     /* host wall-clock time at that point (ms since 1970) */
} SimBackupDomain;

/* Opens the domain kept in `path` (NULL: a new domain in memory). A file of
 * another size or one that cannot be opened gives false and the reason in
 * `error`. Closes the domain open before. */
bool sim_backup_domain_open(const char* path, char* error, size_t error_size);
void sim_backup_domain_close(void);

/* The open domain; NULL while none is. */
SimBackupDomain* sim_backup_domain_get(void);

/* Reset of the backup domain: registers cleared and the clock stopped at
 * zero. The backup SRAM keeps its contents. */
void sim_backup_domain_reset(void);

/* The clock gets its crystal and counts from its current value. */
void sim_backup_domain_rtc_start(void);

/* The calendar, in milliseconds since 1970-01-01; a stopped clock keeps its
 * value. */
int64_t sim_backup_domain_rtc_read_ms(void);
void sim_backup_domain_rtc_write_ms(int64_t ms);

#ifdef __cplusplus
}
#endif
