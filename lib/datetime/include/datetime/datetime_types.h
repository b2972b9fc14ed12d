/* The calendar value's names: plain types, no code (the board contract's
 * clock uses them too). */
#pragma once

#include <utz/utz_types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef utz_date_t DateTimeDate;
typedef utz_time_t DateTimeTime;
/* date {year, month 1-12, dayofmonth 1-31, dayofweek 1 = Monday ...
 * 7 = Sunday}, then time {hour, minute, second}. */
typedef utz_datetime_t DateTime;

#ifdef __cplusplus
}
#endif
