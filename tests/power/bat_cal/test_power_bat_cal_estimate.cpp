// The built-in table and the estimate over it: decoded curves, bucket choice
// and rounding, voltage compensation, nearest point and the trace line.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "bat_cal_test_support.h"
#include "vorn_scenario.h"
#include <vorn/core/log.h>

using bat_cal_test::decode_bucket;
using bat_cal_test::soc_lines;

namespace {

// Compares the built-in calibration and power_get_battery_charge with curves written out here.
// decode_bucket turns the packed bytes back into millivolts, which are checked against the
// measured curves and their blends. The estimate cases then compare the returned percent and the
// captured "PowerSoc" line, which exposes bucket, compensated voltage and distance. The log level
// has to be set before the estimate, and the capture is detached before its lines are read. Misuse
// runs in a child process that must exit.
const std::vector<int32_t> kDischarge = {2643, 2738, 2849, 2956, 3034, 3094, 3141, 3190, 3239, 3288, 3336,
                                         3384, 3419, 3472, 3512, 3560, 3609, 3649, 3678, 3705, 3893};
// Bucket 10, the middle of 21, where 0 mA lands. Index i stands for i x 5 %, so 3755 at index 10
// is the 50 % point.
const std::vector<int32_t> kIdle = {3026, 3251, 3338, 3412, 3475, 3530, 3573, 3619, 3663, 3709, 3755,
                                    3801, 3845, 3884, 3924, 3974, 4020, 4056, 4076, 4094, 4173};
const std::vector<int32_t> kCharge = {3433, 3737, 3787, 3807, 3833, 3859, 3885, 3904, 3925, 3950, 3980,
                                      4008, 4032, 4053, 4077, 4104, 4133, 4151, 4160, 4182, 4213};

TEST(PowerBatCalCrude, Parameters) {
    const PowerBatCalibration* crude = power_get_crude_calibration();
    EXPECT_EQ(crude->percent_points, 21);
    EXPECT_EQ(crude->current_points, 21);
    EXPECT_EQ(crude->current_range, 3000);
    EXPECT_EQ(crude->tolerance, 10);
    // Four uint16 points take 8 bytes and the 17 differences one byte each: 25 bytes x 21 buckets
    // = 525.
    EXPECT_EQ(crude->curves_size, 525u);
    EXPECT_TRUE(crude->is_in_flash);
}

TEST(PowerBatCalCrude, MeasuredCurves) {
    const PowerBatCalibration* crude = power_get_crude_calibration();
    EXPECT_EQ(decode_bucket(crude, 0), kDischarge);
    EXPECT_EQ(decode_bucket(crude, 10), kIdle);
    EXPECT_EQ(decode_bucket(crude, 20), kCharge);
}

// Every bucket rises with the charge, and the buckets between the measured
// ones are their point-wise blend, rounded half up.
TEST(PowerBatCalCrude, BucketsBetweenBlendTheNeighbours) {
    const PowerBatCalibration* crude = power_get_crude_calibration();
    for(uint16_t bucket = 0; bucket < 21; bucket++) {
        std::vector<int32_t> points = decode_bucket(crude, bucket);
        for(size_t i = 1; i < points.size(); i++) {
            EXPECT_LT(points[i - 1], points[i]) << "bucket " << bucket << " point " << i;
        }
        // Bucket 10 counts as the lower half with t = 10, which is kIdle alone; bucket 11 starts
        // the upper half at t = 1.
        const std::vector<int32_t>& low = bucket <= 10 ? kDischarge : kIdle;
        const std::vector<int32_t>& high = bucket <= 10 ? kIdle : kCharge;
        const int32_t t = bucket <= 10 ? bucket : bucket - 10;
        for(size_t i = 0; i < points.size(); i++) {
            // Adding 5 before the integer division rounds half up: bucket 5, point 0 is (2643 x 5
            // + 3026 x 5 + 5) / 10 = 2835 for an exact 2834.5.
            EXPECT_EQ(points[i], (low[i] * (10 - t) + high[i] * t + 5) / 10) << "bucket " << bucket << " point " << i;
        }
    }
}

// One raw reading and its expected result. The trace shows the voltage after compensation, so 3783
// mV at 2 mA appears as 3773mV. The bracketed range is the percent plus and minus a tenth of
// itself, truncated: 55 gives 49%..60%.
struct EstimateCase {
    const char* name;
    int32_t voltage_mv;
    int32_t current_ma;
    uint8_t percent;
    const char* trace; // the trace line's text
};

class PowerBatCalEstimate : public testing::TestWithParam<EstimateCase> {};

TEST_P(PowerBatCalEstimate, PercentAndTraceLine) {
    const EstimateCase& c = GetParam();
    vorn_scenario_run([&] {
        vorn_log_set_level(VornLogLevelTrace);
        LogCapture capture;
        capture.attach();
        EXPECT_EQ(power_get_battery_charge(power_get_crude_calibration(), c.voltage_mv, c.current_ma), c.percent);
        capture.detach();
        // The one-element vector also demands exactly one line per estimate.
        EXPECT_EQ(soc_lines(capture), std::vector<std::string>{std::string("T ") + c.trace});
    });
}

// A bucket out of range is clamped to 0 or 20 and marked in the trace, and the estimate still
// returns a percent. ΔmV is capped at INT32_MAX: ExtremeReadings lies 2147483648 + 3433 mV from
// the lowest point, more than int32 holds, while ExtremeHigh fits with 2147483647 - 3893 =
// 2147479754. For -151 mA, 10 - 0.503 = 9.497 gives bucket 9, whose 50 % point is 3713, 4 mV from
// 3709.
INSTANTIATE_TEST_SUITE_P(
    Crude,
    PowerBatCalEstimate,
    testing::Values(
        EstimateCase{"HalfAtIdle", 3755, 0, 50, "3755mV, 0mA => 50% (45%..55%), Ibkt=10, ΔmV=0"},
        EstimateCase{"FullAtIdle", 4173, 0, 100, "4173mV, 0mA => 100% (90%..110%), Ibkt=10, ΔmV=0"},
        EstimateCase{"EmptyAtIdle", 3026, 0, 0, "3026mV, 0mA => 0% (0%..0%), Ibkt=10, ΔmV=0"},
        // 3783 mV is nearer 3801 (55 %); 10 mV less is nearer 3755 (50 %).
        EstimateCase{"OneMilliampNotCompensated", 3783, 1, 55, "3783mV, 1mA => 55% (49%..60%), Ibkt=10, ΔmV=18"},
        EstimateCase{"TwoMilliampsCompensated", 3783, 2, 50, "3773mV, 2mA => 50% (45%..55%), Ibkt=10, ΔmV=18"},
        EstimateCase{"DischargeNotCompensated", 3783, -2, 55, "3783mV, -2mA => 55% (49%..60%), Ibkt=10, ΔmV=18"},
        // 3778 mV lies 23 mV from both 3755 and 3801.
        EstimateCase{"TieLowerPointWins", 3778, 0, 50, "3778mV, 0mA => 50% (45%..55%), Ibkt=10, ΔmV=23"},
        EstimateCase{"AboveEveryPoint", 5000, 0, 100, "5000mV, 0mA => 100% (90%..110%), Ibkt=10, ΔmV=827"},
        EstimateCase{"BelowEveryPoint", 2000, 0, 0, "2000mV, 0mA => 0% (0%..0%), Ibkt=10, ΔmV=1026"},
        EstimateCase{"NegativeVoltage", -5, 0, 0, "-5mV, 0mA => 0% (0%..0%), Ibkt=10, ΔmV=3031"},
        EstimateCase{"FullDischargeBucket", 2643, -3000, 0, "2643mV, -3000mA => 0% (0%..0%), Ibkt=0, ΔmV=0"},
        EstimateCase{"FullChargeBucket", 4223, 3000, 100, "4213mV, 3000mA => 100% (90%..110%), Ibkt=20, ΔmV=0"},
        // Bucket 10 + 10 x I / 3000, rounded half away from zero.
        EstimateCase{"RoundsHalfUp", 3778, 150, 50, "3768mV, 150mA => 50% (45%..55%), Ibkt=11, ΔmV=10"},
        EstimateCase{"BelowHalfRoundsDown", 3778, 149, 50, "3768mV, 149mA => 50% (45%..55%), Ibkt=10, ΔmV=13"},
        EstimateCase{"NegativeHalfRoundsAway", 3755, -150, 50, "3755mV, -150mA => 50% (45%..55%), Ibkt=10, ΔmV=0"},
        EstimateCase{"NegativeBeyondHalf", 3709, -151, 50, "3709mV, -151mA => 50% (45%..55%), Ibkt=9, ΔmV=4"},
        EstimateCase{"LastHalfStaysInRange", 4213, 2850, 100, "4203mV, 2850mA => 100% (90%..110%), Ibkt=20, ΔmV=10"},
        EstimateCase{"JustBeyondRangeBelow", 3893, -3001, 100, "3893mV, -3001mA => 100% (90%..110%), Ibkt=0, ΔmV=0"},
        // -0.5 rounds to -1 and +20.5 to 21: outside the buckets.
        EstimateCase{
            "HalfBelowFirstBucket",
            3893,
            -3150,
            100,
            "3893mV, -3150mA => 100% (90%..110%), Ibkt=0 (out of range), ΔmV=0"},
        EstimateCase{
            "HalfAboveLastBucket",
            4223,
            3150,
            100,
            "4213mV, 3150mA => 100% (90%..110%), Ibkt=20 (out of range), ΔmV=0"},
        EstimateCase{"FarDischarge", 2643, -10000, 0, "2643mV, -10000mA => 0% (0%..0%), Ibkt=0 (out of range), ΔmV=0"},
        EstimateCase{
            "FarCharge", 4223, 10000, 100, "4213mV, 10000mA => 100% (90%..110%), Ibkt=20 (out of range), ΔmV=0"},
        EstimateCase{
            "ExtremeReadings",
            INT32_MIN,
            INT32_MAX,
            0,
            "-2147483648mV, 2147483647mA => 0% (0%..0%), Ibkt=20 (out of range), ΔmV=2147483647"},
        EstimateCase{
            "ExtremeHigh",
            INT32_MAX,
            INT32_MIN,
            100,
            "2147483647mV, -2147483648mA => 100% (90%..110%), Ibkt=0 (out of range), ΔmV=2147479754"}
    ),
    [](const testing::TestParamInfo<EstimateCase>& info) { return std::string(info.param.name); }
);

// Bucket 11 lies between the idle and the charge curves.
TEST(PowerBatCalEstimate, BucketBetweenMeasuredCurves) {
    vorn_scenario_run([] {
        const PowerBatCalibration* crude = power_get_crude_calibration();
        std::vector<int32_t> points = decode_bucket(crude, 11);
        for(size_t i = 0; i < points.size(); i++) {
            // 300 mA is 10 x 300 / 3000 = 1 bucket above idle. The added 10 mV cancel the charging
            // compensation, so the search lands exactly on points[i]; point 7 yields 7 x 100 / 20
            // = 35 %.
            EXPECT_EQ(power_get_battery_charge(crude, points[i] + 10, 300), i * 100 / 20) << i;
        }
    });
}

TEST(PowerBatCalEstimate, QuietBelowTraceLevel) {
    vorn_scenario_run([] {
        vorn_log_set_level(VornLogLevelDebug);
        LogCapture capture;
        capture.attach();
        EXPECT_EQ(power_get_battery_charge(power_get_crude_calibration(), 3755, 0), 50);
        capture.detach();
        EXPECT_TRUE(soc_lines(capture).empty());
    });
}

// A table of four points has no differences: only the uint16 points, in
// thirds (33 %, 66 %).
TEST(PowerBatCalEstimate, FourPointCurveInThirds) {
    vorn_scenario_run([] {
        // Must outlive cal, which only points at these bytes. Four uint16 points encode to 8
        // bytes, the 4 + 4 that the layout asks for.
        std::vector<uint8_t> curve = bat_cal_test::encode_curve({3000, 3500, 3900, 4100});
        PowerBatCalibration cal{};
        cal.curves = curve.data();
        cal.curves_size = static_cast<uint32_t>(curve.size());
        cal.percent_points = 4;
        cal.current_points = 1;
        cal.current_range = 1000;
        cal.tolerance = 0;
        // With a single bucket, currents five times beyond the range in either direction must
        // still use the same curve.
        for(int32_t current : {-5000, 0, 5000}) {
            EXPECT_EQ(power_get_battery_charge(&cal, 3000, current), 0);
            EXPECT_EQ(power_get_battery_charge(&cal, 3500 + (current >= 2 ? 10 : 0), current), 33);
            // 3890 lies 10 mV below the point 3900 and is taken to it: 2 x 100 / 3 = 66. The
            // charging pass reaches the same 3890 after compensation.
            EXPECT_EQ(power_get_battery_charge(&cal, 3890 + (current >= 2 ? 10 : 0), current), 66);
            EXPECT_EQ(power_get_battery_charge(&cal, 4300, current), 100);
        }
    });
}

struct MisuseCase {
    const char* name;
    void (*misuse)();
};

class PowerBatCalDeathTest : public testing::TestWithParam<MisuseCase> {};

TEST_P(PowerBatCalDeathTest, StopsTheSystem) {
    const MisuseCase& c = GetParam();
    // EXPECT_EXIT runs the statement in a child process, so the stop does not end the test
    // program. Both the exit code and the text on the child's stderr have to match.
    EXPECT_EXIT(
        vorn_scenario_run([&] {
            log_to_stderr_visible();
            c.misuse();
        }),
        testing::ExitedWithCode(2),
        "vorn_check failed"
    );
}

// A calibration whose fields do not match its table.
void estimate_with(uint16_t percent_points, uint16_t current_points, uint16_t current_range, uint32_t curves_size) {
    // The full 525 bytes exist whatever curves_size says, so a smaller value is only a false
    // declaration.
    static const uint8_t curves[525] = {};
    PowerBatCalibration cal{};
    cal.curves = curves;
    cal.curves_size = curves_size;
    cal.percent_points = percent_points;
    cal.current_points = current_points;
    cal.current_range = current_range;
    power_get_battery_charge(&cal, 3700, 0);
}

// The estimate_with cases each spoil one field. 21 buckets x 25 bytes need one byte more than 524,
// while three points need only 7 bytes and so fail on the point count alone. A range of 0 would be
// the divisor in the bucket formula.
INSTANTIATE_TEST_SUITE_P(
    Calls,
    PowerBatCalDeathTest,
    testing::Values(
        MisuseCase{"EstimateWithoutCalibration", [] { power_get_battery_charge(nullptr, 3700, 0); }},
        MisuseCase{"LoadWithoutPath", [] { power_load_bat_calibration(nullptr); }},
        MisuseCase{"TableSmallerThanDeclared", [] { estimate_with(21, 21, 3000, 524); }},
        MisuseCase{"ThreePoints", [] { estimate_with(3, 1, 3000, 525); }},
        MisuseCase{"NoBuckets", [] { estimate_with(21, 0, 3000, 525); }},
        MisuseCase{"NoRange", [] { estimate_with(21, 21, 0, 525); }}
    ),
    [](const testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.name); }
);

TEST(PowerBatCalUnload, LeavesNullAndBuiltInAlone) {
    vorn_scenario_run([] {
        power_unload_bat_calibration(nullptr);
        // The cast only satisfies the parameter type. Decoding the idle bucket afterwards shows
        // that the shared table survived, which other tests in this process rely on.
        power_unload_bat_calibration(const_cast<PowerBatCalibration*>(power_get_crude_calibration()));
        EXPECT_EQ(decode_bucket(power_get_crude_calibration(), 10), kIdle);
    });
}

} // namespace
