#include <utz/utz.h>

#include <vorn/core/check.h>

/* Per month, the weekday shift of its first day within a year. */
static const uint8_t utz_month_table[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};

utz_dayofweek_t utz_dayofweek(uint16_t y, uint8_t m, uint8_t d) {
    vorn_check(m >= 1 && m <= 12);
    /* January and February count with the year before. 400 years later
     * every weekday repeats, so the shift keeps the year above zero. */
    const uint32_t year = static_cast<uint32_t>(y) + 400u - (m < 3 ? 1u : 0u);
    const uint32_t w = (d + year + year / 4u - year / 100u + year / 400u + utz_month_table[m - 1]) % 7u;
    return static_cast<utz_dayofweek_t>(w == 0 ? 7 : w);
}

utz_date_t utz_date_init(uint16_t year, uint8_t month, uint8_t day) {
    utz_date_t date;
    date.year = year;
    date.month = month;
    date.dayofmonth = day;
    date.dayofweek = utz_dayofweek(year, month, day);
    return date;
}
