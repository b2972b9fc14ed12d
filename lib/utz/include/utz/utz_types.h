/* The calendar types: plain values, no code (the board contract's clock
 * uses them too). */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 = Monday ... 7 = Sunday. */
typedef uint8_t utz_dayofweek_t;

typedef struct {
    uint16_t year;
    uint8_t month;      /* 1 to 12 */
    uint8_t dayofmonth; /* 1 to 31 */
    utz_dayofweek_t dayofweek;
} utz_date_t;

typedef struct {
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
} utz_time_t;

typedef struct {
    utz_date_t date;
    utz_time_t time;
} utz_datetime_t;

#ifdef __cplusplus
}
#endif
