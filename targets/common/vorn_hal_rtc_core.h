/* The board-independent half of the real-time clock (vorn_hal_rtc.h): the
 * set-up marker in backup register 0, the start date of a new backup domain,
 * the calling rules, and calendar arithmetic for the back-ends. Each
 * back-end supplies the vorn_hal_rtc_port_* operations on its clock. */
#pragma once

#include <stdint.h>

#include <vorn_hal_rtc.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_HAL_RTC_LOG_TAG "VornHalRtc"
/* Backup register 0 holds this once the clock has been set up. */
#define VORN_HAL_RTC_MARKER 0x10F1u
#define VORN_HAL_RTC_MARKER_REGISTER 0u

/* Seconds since 1970-01-01 00:00:00 of a date and time (weekday ignored). */
int64_t vorn_hal_rtc_datetime_to_timestamp(const DateTime* datetime);
/* The date and time, with its weekday, of a timestamp. */
DateTime vorn_hal_rtc_timestamp_to_datetime(int64_t timestamp);

/* ---- Supplied by each back-end ---- */

/* The clock runs on its crystal and its registers are reachable; a backup
 * domain whose clock was not running is reset on the way. */
void vorn_hal_rtc_port_init_early(void);
/* Calendar format and prescalers; access to the clock and the backup
 * registers for all software. */
void vorn_hal_rtc_port_init(void);

uint32_t vorn_hal_rtc_port_read_backup_register(uint32_t index);
void vorn_hal_rtc_port_write_backup_register(uint32_t index, uint32_t value);

/* Thread context, checked by the caller. */
DateTimeMs vorn_hal_rtc_port_get_datetime(void);
void vorn_hal_rtc_port_set_datetime(const DateTimeMs* datetime);

#ifdef __cplusplus
}
#endif
