// Shared pieces of the charge-estimate tests: an independent decoder of the
// curve layout, a builder of calibration files and the "PowerSoc" log lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log_capture.h"
#include <power/power_bat_cal.h>

namespace bat_cal_test {

// The voltages of one bucket, decoded from the layout: two uint16 points,
// percent_points - 4 int8 differences, two uint16 points.
inline std::vector<int32_t> decode_bucket(const PowerBatCalibration* cal, uint16_t bucket) {
    const size_t size = cal->percent_points + 4u;
    const uint8_t* c = cal->curves + bucket * size;
    auto u16 = [&](size_t at) { return static_cast<int32_t>(c[at] | (c[at + 1] << 8)); };
    std::vector<int32_t> points{u16(0), u16(2)};
    for(size_t i = 4; i < cal->percent_points; i++) {
        points.push_back(points.back() + static_cast<int8_t>(c[i]));
    }
    points.push_back(u16(cal->percent_points));
    points.push_back(u16(cal->percent_points + 2u));
    return points;
}

// One curve encoded in the layout; the middle differences must fit int8.
inline std::vector<uint8_t> encode_curve(const std::vector<int32_t>& points) {
    std::vector<uint8_t> out;
    auto u16 = [&](int32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    u16(points[0]);
    u16(points[1]);
    for(size_t i = 2; i + 2 < points.size(); i++) {
        out.push_back(static_cast<uint8_t>(static_cast<int8_t>(points[i] - points[i - 1])));
    }
    u16(points[points.size() - 2]);
    u16(points[points.size() - 1]);
    return out;
}

struct Header {
    std::string signature = "qmrvcal";
    uint8_t version = 0;
    uint16_t tolerance = 10;
    uint16_t current_range = 3000;
    uint16_t percent_points = 21;
    uint16_t current_points = 21;
};

// A calibration file: the header's 16 bytes, then `curves`.
inline std::string cal_file(const Header& h, const std::vector<uint8_t>& curves) {
    std::string out = h.signature;
    out.resize(7, '\0');
    out.push_back(static_cast<char>(h.version));
    for(uint16_t v : {h.tolerance, h.current_range, h.percent_points, h.current_points}) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    }
    out.append(curves.begin(), curves.end());
    return out;
}

// The built-in table as a file.
inline std::string crude_file() {
    const PowerBatCalibration* crude = power_get_crude_calibration();
    return cal_file(Header{}, std::vector<uint8_t>(crude->curves, crude->curves + crude->curves_size));
}

// The "PowerSoc" lines of a capture, without tick and colour: "E Text".
inline std::vector<std::string> soc_lines(const LogCapture& capture) {
    return log_tag_lines(capture.text(), "PowerSoc");
}

} // namespace bat_cal_test
