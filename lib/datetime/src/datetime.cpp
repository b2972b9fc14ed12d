#include <datetime/datetime.h>

#include <vorn/core/check.h>

#define DATETIME_SECONDS_PER_DAY 86400
#define DATETIME_DAYS_PER_400_YEARS 146097

const uint8_t datetime_days_per_month[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

const uint16_t datetime_days_per_year[2] = {365, 366};

bool datetime_is_leap_year(uint16_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint16_t datetime_get_days_per_year(uint16_t year) {
    return datetime_days_per_year[datetime_is_leap_year(year) ? 1 : 0];
}

uint8_t datetime_get_days_per_month(bool leap_year, uint8_t month) {
    vorn_check(month >= 1 && month <= 12);
    return datetime_days_per_month[leap_year ? 1 : 0][month - 1];
}

int64_t datetime_datetime_to_timestamp(const DateTime* datetime) {
    vorn_check(datetime);
    const uint16_t year = datetime->date.year;
    int64_t days = 0;
    for(uint16_t y = 1970; y < year; y++) {
        days += datetime_get_days_per_year(y);
    }
    for(uint16_t y = year; y < 1970; y++) {
        days -= datetime_get_days_per_year(y);
    }
    const bool leap = datetime_is_leap_year(year);
    for(uint8_t month = 1; month < datetime->date.month && month <= 12; month++) {
        days += datetime_get_days_per_month(leap, month);
    }
    days += static_cast<int64_t>(datetime->date.dayofmonth) - 1;
    return days * DATETIME_SECONDS_PER_DAY + datetime->time.hour * 3600 + datetime->time.minute * 60 +
           datetime->time.second;
}

DateTime datetime_timestamp_to_datetime(int64_t timestamp) {
    /* Floor division, so times before 1970 count back from it. */
    int64_t days = timestamp / DATETIME_SECONDS_PER_DAY;
    int64_t seconds = timestamp % DATETIME_SECONDS_PER_DAY;
    if(seconds < 0) {
        seconds += DATETIME_SECONDS_PER_DAY;
        days--;
    }

    /* Whole 400-year cycles first (each the same number of days), so the
     * year loops stay short for any timestamp. */
    int64_t year = 1970 + days / DATETIME_DAYS_PER_400_YEARS * 400;
    days %= DATETIME_DAYS_PER_400_YEARS;
    while(days < 0) {
        year--;
        days += datetime_get_days_per_year(static_cast<uint16_t>(year));
    }
    while(days >= datetime_get_days_per_year(static_cast<uint16_t>(year))) {
        days -= datetime_get_days_per_year(static_cast<uint16_t>(year));
        year++;
    }
    const bool leap = datetime_is_leap_year(static_cast<uint16_t>(year));
    uint8_t month = 1;
    while(days >= datetime_get_days_per_month(leap, month)) {
        days -= datetime_get_days_per_month(leap, month);
        month++;
    }

    DateTime datetime;
    datetime.date = utz_date_init(static_cast<uint16_t>(year), month, static_cast<uint8_t>(days + 1));
    datetime.time.hour = static_cast<uint8_t>(seconds / 3600);
    datetime.time.minute = static_cast<uint8_t>(seconds % 3600 / 60);
    datetime.time.second = static_cast<uint8_t>(seconds % 60);
    return datetime;
}
