/* The weekday of a date, over the calendar types (utz_types.h). */
#pragma once

#include <stdint.h>

#include <utz/utz_types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The weekday of a date of the Gregorian calendar; `m` 1 to 12 (checked). */
utz_dayofweek_t utz_dayofweek(uint16_t y, uint8_t m, uint8_t d);

/* The date with its weekday. */
utz_date_t utz_date_init(uint16_t year, uint8_t month, uint8_t day);

#ifdef __cplusplus
}
#endif
