/* The real-time clock: a calendar with milliseconds that keeps running
 * across resets while the backup domain is powered. */
#pragma once

#include <stdint.h>

#include <datetime/datetime_types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A calendar value (DateTime, datetime_types.h) with its milliseconds. */
typedef struct {
    DateTime dt;
    uint16_t millis; /* 0 to 999 */
} DateTimeMs;

/* First phase: the clock runs on its crystal and its registers are
 * reachable. A backup domain whose clock was not running yet is reset. */
void vorn_hal_rtc_init_early(void);
/* Before handing the processor to other code: nothing to undo. */
void vorn_hal_rtc_deinit_early(void);

/* Second phase: configures the calendar; a clock that was never set up
 * (a new backup domain) starts at 2026-01-01 00:00:00.000. Logs "Init OK". */
void vorn_hal_rtc_init(void);

/* Threads only (checked). Setting takes the weekday as given; `datetime`
 * must not be NULL (checked). */
DateTimeMs vorn_hal_rtc_get_datetime(void);
void vorn_hal_rtc_set_datetime(const DateTimeMs* datetime);

/* The current time in seconds since 1970-01-01 00:00:00 (no time zone). */
int64_t vorn_hal_rtc_get_timestamp(void);

#ifdef __cplusplus
}
#endif
