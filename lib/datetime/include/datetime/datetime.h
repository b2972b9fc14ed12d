/* Calendar values and their conversion to and from timestamps: signed
 * seconds since 1970-01-01 00:00:00, no time zone. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <datetime/datetime_types.h>
#include <utz/utz.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Normal year, then leap year. */
extern const uint8_t datetime_days_per_month[2][12];
extern const uint16_t datetime_days_per_year[2];

bool datetime_is_leap_year(uint16_t year);
uint16_t datetime_get_days_per_year(uint16_t year);
/* `month` 1 to 12 (checked). */
uint8_t datetime_get_days_per_month(bool leap_year, uint8_t month);

/* Fields are not range-checked (a month above 12 counts as 12 whole
 * months); the weekday is ignored. `datetime` must be given (checked). */
int64_t datetime_datetime_to_timestamp(const DateTime* datetime);

/* The date, time and weekday of a timestamp. */
DateTime datetime_timestamp_to_datetime(int64_t timestamp);

#ifdef __cplusplus
}
#endif
