#include "vorn_hal_rtc_core.h"

#include <vorn/core/check.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>

#define TAG VORN_HAL_RTC_LOG_TAG

#define RTC_SECONDS_PER_DAY 86400

/* The time a new backup domain starts with: Thursday 2026-01-01. */
static const DateTimeMs rtc_start = {{{2026, 1, 1, 4}, {0, 0, 0}}, 0};

/* Days from 1970-01-01 to a date of the proleptic Gregorian calendar, with
 * years counted from March so that the leap day ends a year. */
static int64_t rtc_days_from_date(int64_t year, uint32_t month, uint32_t day) {
    // January and February belong to the previous counting year. For 2026-01-01 the year becomes
    // 2025, era 5, year of era 25, day of year 306 and day of era 9437, which gives 20454 days.
    year -= month <= 2 ? 1 : 0;
    // Division truncates towards zero, so negative years are shifted first to round down: year -1
    // falls in era -1, not 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    // From March on, (153 * m + 2) / 5 yields the days before month m: 0, 31, 61, 92 and so on, up
    // to 306 for January.
    const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

int64_t vorn_hal_rtc_datetime_to_timestamp(const DateTime* datetime) {
    const int64_t days = rtc_days_from_date(datetime->date.year, datetime->date.month, datetime->date.dayofmonth);
    return days * RTC_SECONDS_PER_DAY + datetime->time.hour * 3600 + datetime->time.minute * 60 + datetime->time.second;
}

DateTime vorn_hal_rtc_timestamp_to_datetime(int64_t timestamp) {
    int64_t days = timestamp / RTC_SECONDS_PER_DAY;
    int64_t seconds = timestamp % RTC_SECONDS_PER_DAY;
    // Moves times before 1970 into the preceding day: -1 becomes day -1 with 86399 seconds, which
    // is Wednesday 1969-12-31 23:59:59.
    if(seconds < 0) {
        seconds += RTC_SECONDS_PER_DAY;
        days -= 1;
    }
    /* 1970-01-01 was a Thursday (4). */
    const int64_t weekday = ((days % 7 + 7) % 7 + 3) % 7 + 1;

    const int64_t shifted = days + 719468;
    const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const int64_t day_of_era = shifted - era * 146097;
    // Takes out the leap days so that every year counts 365 days. The last term matters on the
    // era's final day: 146096 - 100 + 4 - 1 = 145999 still gives year 399, where 146000 would give
    // 400.
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Inverts the month formula of rtc_days_from_date: day of year 306 gives 10, which is January,
    // with day 1.
    const int64_t month_from_march = (5 * day_of_year + 2) / 153;
    const int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    const int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

    DateTime datetime;
    datetime.date.year = static_cast<uint16_t>(year);
    datetime.date.month = static_cast<uint8_t>(month);
    datetime.date.dayofmonth = static_cast<uint8_t>(day);
    datetime.date.dayofweek = static_cast<uint8_t>(weekday);
    datetime.time.hour = static_cast<uint8_t>(seconds / 3600);
    datetime.time.minute = static_cast<uint8_t>(seconds / 60 % 60);
    datetime.time.second = static_cast<uint8_t>(seconds % 60);
    return datetime;
}

void vorn_hal_rtc_init_early(void) {
    vorn_hal_rtc_port_init_early();
}

void vorn_hal_rtc_deinit_early(void) {}

void vorn_hal_rtc_init(void) {
    vorn_hal_rtc_port_init();
    // Comes after the port's init, which opens access to the backup registers. A matching marker
    // leaves the running time untouched.
    if(vorn_hal_rtc_port_read_backup_register(VORN_HAL_RTC_MARKER_REGISTER) != VORN_HAL_RTC_MARKER) {
        vorn_hal_rtc_port_write_backup_register(VORN_HAL_RTC_MARKER_REGISTER, VORN_HAL_RTC_MARKER);
        vorn_hal_rtc_port_set_datetime(&rtc_start);
    }
    VORN_LOG_I(TAG, "Init OK");
}

DateTimeMs vorn_hal_rtc_get_datetime(void) {
    vorn_check(!vorn_kernel_is_irq_or_masked());
    return vorn_hal_rtc_port_get_datetime();
}

void vorn_hal_rtc_set_datetime(const DateTimeMs* datetime) {
    vorn_check(!vorn_kernel_is_irq_or_masked());
    vorn_check(datetime);
    vorn_hal_rtc_port_set_datetime(datetime);
}

// Drops the milliseconds, and inherits the ban on interrupt context and masked interrupts from the
// getter.
int64_t vorn_hal_rtc_get_timestamp(void) {
    DateTimeMs now = vorn_hal_rtc_get_datetime();
    return vorn_hal_rtc_datetime_to_timestamp(&now.dt);
}
