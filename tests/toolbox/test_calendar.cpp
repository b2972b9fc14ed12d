// Calendar arithmetic and weekdays.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "datetime_text.h"
#include <datetime/datetime.h>
#include <utz/utz.h>

namespace {

// Converts timestamps to calendar fields and back, then checks the leap year helpers and the
// weekday function. Every timestamp case feeds the fields from the first conversion into the
// second, so it must return to the number it began with. Weekdays run from 1 for Monday to 7 for
// Sunday in both the timestamp and the weekday tables.
struct TimestampCase {
    int64_t timestamp;
    const char* datetime; // with its weekday after the slash
};

void PrintTo(const TimestampCase& c, std::ostream* os) {
    *os << c.timestamp;
}

class Timestamps : public testing::TestWithParam<TimestampCase> {};

TEST_P(Timestamps, ConvertBothWays) {
    const TimestampCase& c = GetParam();
    const DateTime dt = datetime_timestamp_to_datetime(c.timestamp);
    // The text pins the fields themselves; the round trip alone would miss two errors that cancel
    // out.
    EXPECT_EQ(datetime_text(dt), c.datetime);
    EXPECT_EQ(datetime_datetime_to_timestamp(&dt), c.timestamp);
}

// Negative times count back from 1970: -1 belongs to the previous day at 23:59:59, where plain
// truncating division would give day 0. The year 2100 has no 29 February, so 4107542399 and the
// next second fall on 28 February and 1 March.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    Timestamps,
    testing::Values(
        TimestampCase{0, "1970-01-01 00:00:00/4"},
        TimestampCase{951782400, "2000-02-29 00:00:00/2"},
        TimestampCase{946684800, "2000-01-01 00:00:00/6"},
        TimestampCase{951868800, "2000-03-01 00:00:00/3"},
        TimestampCase{1709210096, "2024-02-29 12:34:56/4"},
        TimestampCase{1767225600, "2026-01-01 00:00:00/4"},
        TimestampCase{4107542399, "2100-02-28 23:59:59/7"},
        TimestampCase{4107542400, "2100-03-01 00:00:00/1"},
        TimestampCase{-1, "1969-12-31 23:59:59/3"},
        TimestampCase{-86400 * 365, "1969-01-01 00:00:00/3"}
    )
);

TEST(Datetime, FieldsAreNotRangeChecked) {
    // Second 60 and hour 24 simply add up.
    const DateTime dt = {{2000, 1, 1, 0}, {24, 0, 60}};
    // Hour 24 adds 86400 seconds and second 60 adds 60 to the start of 2000.
    EXPECT_EQ(datetime_datetime_to_timestamp(&dt), 946684800 + 86400 + 60);
}

TEST(Datetime, ExtremeTimestampsReturn) {
    // Whole 400-year cycles are skipped, so far-off times take no long loop.
    const DateTime late = datetime_timestamp_to_datetime(INT64_MAX);
    // INT64_MIN has no positive counterpart in int64_t, so negating it would overflow.
    const DateTime early = datetime_timestamp_to_datetime(INT64_MIN);
    EXPECT_GE(late.date.month, 1);
    EXPECT_LE(late.date.month, 12);
    EXPECT_GE(early.date.dayofmonth, 1);
    EXPECT_LE(early.date.dayofmonth, 31);
}

// Century years are leap only when divisible by 400: 2000 is, 1900 and 2100 are not. Months count
// from 1, so 2 is February.
TEST(Datetime, LeapYearsAndTables) {
    EXPECT_TRUE(datetime_is_leap_year(2000));
    EXPECT_TRUE(datetime_is_leap_year(2024));
    EXPECT_FALSE(datetime_is_leap_year(1900));
    EXPECT_FALSE(datetime_is_leap_year(2023));
    EXPECT_EQ(datetime_get_days_per_year(2024), 366);
    EXPECT_EQ(datetime_get_days_per_year(2100), 365);
    EXPECT_EQ(datetime_get_days_per_month(false, 2), 28);
    EXPECT_EQ(datetime_get_days_per_month(true, 2), 29);
    EXPECT_EQ(datetime_get_days_per_month(true, 12), 31);
    EXPECT_EQ(datetime_get_days_per_month(false, 4), 30);
}

struct WeekdayCase {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    utz_dayofweek_t weekday;
};

// The casts matter: a stream prints uint8_t as a character, not a number.
void PrintTo(const WeekdayCase& c, std::ostream* os) {
    *os << c.year << "-" << static_cast<int>(c.month) << "-" << static_cast<int>(c.day);
}

class Weekday : public testing::TestWithParam<WeekdayCase> {};

TEST_P(Weekday, MondayIsOneSundayIsSeven) {
    const WeekdayCase& c = GetParam();
    EXPECT_EQ(utz_dayofweek(c.year, c.month, c.day), c.weekday);
    // The date is built without a weekday, so dayofweek has to be derived from the other three
    // values.
    const utz_date_t date = utz_date_init(c.year, c.month, c.day);
    EXPECT_EQ(date.year, c.year);
    EXPECT_EQ(date.month, c.month);
    EXPECT_EQ(date.dayofmonth, c.day);
    EXPECT_EQ(date.dayofweek, c.weekday);
}

// 400 years hold 146097 days, exactly 20871 weeks, so 1 January falls on day 6 in both 2000 and
// 2400.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    Weekday,
    testing::Values(
        WeekdayCase{1970, 1, 1, 4},
        WeekdayCase{2000, 1, 1, 6},
        WeekdayCase{2000, 2, 29, 2},
        WeekdayCase{2000, 3, 1, 3},
        WeekdayCase{2024, 12, 29, 7},
        WeekdayCase{2024, 12, 30, 1},
        WeekdayCase{2026, 1, 1, 4},
        WeekdayCase{2399, 12, 31, 5},
        WeekdayCase{2400, 1, 1, 6},
        WeekdayCase{1900, 3, 1, 4},
        WeekdayCase{1, 1, 1, 1}
    )
);

} // namespace
