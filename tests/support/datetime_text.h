// A calendar reading as text for test messages and tables:
// "YYYY-MM-DD hh:mm:ss/weekday".
#pragma once

#include <cstdio>
#include <string>

#include <datetime/datetime.h>

inline std::string datetime_text(const DateTime& dt) {
    char buffer[48];
    snprintf(
        buffer,
        sizeof(buffer),
        "%04u-%02u-%02u %02u:%02u:%02u/%u",
        dt.date.year,
        dt.date.month,
        dt.date.dayofmonth,
        dt.time.hour,
        dt.time.minute,
        dt.time.second,
        dt.date.dayofweek
    );
    return buffer;
}
