// Loading calibration files through the storage service on a RAM disk: the
// refusals with their error lines, good files and the stop on too few points.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bat_cal_test_support.h"
#include "storage_test_support.h"
#include "vorn_scenario.h"

using bat_cal_test::cal_file;
using bat_cal_test::crude_file;
using bat_cal_test::Header;
using bat_cal_test::soc_lines;

namespace {

// Writes calibration files to a RAM disk, loads them with power_load_bat_calibration and checks
// the result together with the logged lines. The load helper takes a case through the whole path:
// disk and service, file, captured load, the caller's check, then unload. A calibration handed to
// check is therefore valid only inside it. Contents come from the built-in table or from a Header
// with changed fields, and accepted files are also run through power_get_battery_charge.
const char kPath[] = "/ext/factory.bat_cal";

// Runs `body` with the storage service on a formatted disk.
void with_storage(const std::function<void(Storage*)>& body) {
    // Every call formats a new disk, so no file is left over from an earlier case. The buffer
    // stays in scope until the run returns.
    std::vector<uint8_t> disk = storage_test::formatted_disk();
    storage_test::run_with_storage(disk, body);
}

// Writes `content` (if any) to kPath, loads it and hands over the result and
// the "PowerSoc" lines.
void load(
    const std::optional<std::string>& content,
    const std::function<void(PowerBatCalibration*, const std::vector<std::string>&)>& check
) {
    with_storage([&](Storage* storage) {
        // nullopt and "" differ: without a file the open fails, whereas a file of 0 bytes opens
        // and fails at the header.
        if(content) {
            storage_test::write_file(storage, kPath, *content);
        }
        // Only the load runs under the capture, so estimates made later in check add no trace
        // lines to the compared ones.
        LogCapture capture;
        capture.attach();
        PowerBatCalibration* cal = power_load_bat_calibration(kPath);
        capture.detach();
        check(cal, soc_lines(capture));
        // Also reached after a failed ASSERT in check, which returns from that lambda alone. A
        // refused file passes nullptr here, which unloading accepts.
        power_unload_bat_calibration(cal);
    });
}

Header with(const std::function<void(Header&)>& change) {
    Header h;
    change(h);
    return h;
}

// Built during static initialisation, outside any scenario. 16 header bytes and 525 curve bytes
// make 541.
const std::string kCrude = crude_file();

struct RefusalCase {
    const char* name;
    std::optional<std::string> content; // nullopt: no file
    std::string line;                   // the one error line, after "E "
};

class PowerBatCalRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(PowerBatCalRefusal, OneErrorLineAndNull) {
    const RefusalCase& c = GetParam();
    load(c.content, [&](PowerBatCalibration* cal, const std::vector<std::string>& lines) {
        EXPECT_EQ(cal, nullptr);
        EXPECT_EQ(lines, std::vector<std::string>{"E " + c.line});
    });
}

const std::vector<uint8_t> kNoCurves;

// The cuts sit on the boundaries: 15 bytes are one short of a header, 16 leave no curves and 540
// lack the last curve byte. Header faults written without curves must be reported before the
// curves are read, or the line would say "Incomplete curves".
INSTANTIATE_TEST_SUITE_P(
    Files,
    PowerBatCalRefusal,
    testing::Values(
        RefusalCase{"Missing", std::nullopt, "Failed to open file: /ext/factory.bat_cal"},
        RefusalCase{"Empty", "", "Incomplete header: /ext/factory.bat_cal"},
        RefusalCase{"ShortHeader", kCrude.substr(0, 15), "Incomplete header: /ext/factory.bat_cal"},
        RefusalCase{"BadSignature", "qmrvcaX" + kCrude.substr(7), "Signature mismatch: /ext/factory.bat_cal"},
        // The signature's zero byte is the version byte.
        RefusalCase{
            "Version1",
            cal_file(with([](Header& h) { h.version = 1; }), kNoCurves) + kCrude.substr(16),
            "Signature mismatch: /ext/factory.bat_cal"},
        RefusalCase{"ShortCurves", kCrude.substr(0, kCrude.size() - 1), "Incomplete curves: /ext/factory.bat_cal"},
        RefusalCase{"HeaderOnly", kCrude.substr(0, 16), "Incomplete curves: /ext/factory.bat_cal"},
        RefusalCase{
            "NoPercentPoints",
            cal_file(with([](Header& h) { h.percent_points = 0; }), kNoCurves),
            "Unsupported percent points: /ext/factory.bat_cal declares 0, we need at least 4"},
        RefusalCase{
            "ThreePercentPoints",
            cal_file(with([](Header& h) { h.percent_points = 3; }), kNoCurves) + kCrude.substr(16),
            "Unsupported percent points: /ext/factory.bat_cal declares 3, we need at least 4"},
        RefusalCase{
            "NoCurrentPoints",
            cal_file(with([](Header& h) { h.current_points = 0; }), kNoCurves),
            "Unsupported current points: /ext/factory.bat_cal declares 0, we need at least 1"},
        RefusalCase{
            "NoCurrentRange",
            cal_file(with([](Header& h) { h.current_range = 0; }), kNoCurves) + kCrude.substr(16),
            "Unsupported current range: /ext/factory.bat_cal declares 0, we need at least 1"},
        RefusalCase{
            "CurvesTooLarge",
            cal_file(
                with([](Header& h) {
                    h.percent_points = 65535;
                    h.current_points = 2;
                }),
                kNoCurves
            ),
            "Unsupported curves size: /ext/factory.bat_cal declares 131078 bytes, we only support 65536"},
        // 65539 x 65535 bytes: more than 32 bits hold.
        RefusalCase{
            "CurvesSizeBeyond32Bits",
            cal_file(
                with([](Header& h) {
                    // The product needs more than 32 bits: truncated, 4295098365 would become
                    // 131069 and the message would give the wrong size.
                    h.percent_points = 65535;
                    h.current_points = 65535;
                }),
                kNoCurves
            ),
            "Unsupported curves size: /ext/factory.bat_cal declares 4295098365 bytes, we only support 65536"}
    ),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); }
);

TEST(PowerBatCalLoad, BuiltInTableAsFile) {
    load(kCrude, [](PowerBatCalibration* cal, const std::vector<std::string>& lines) {
        ASSERT_NE(cal, nullptr);
        // Both steps divide by the number of points, not intervals, and truncate: 6000 / 21 = 285
        // mA and 100 / 21 = 4 %. The estimate itself works in steps of 5 %.
        EXPECT_EQ(
            lines, std::vector<std::string>{"I Loaded cal: -3000mA<=I<=3000mA, Istep=285mA, %step=4%, tol=+/-10%"}
        );
        EXPECT_FALSE(cal->is_in_flash);
        EXPECT_EQ(cal->percent_points, 21);
        EXPECT_EQ(cal->current_points, 21);
        EXPECT_EQ(cal->current_range, 3000);
        EXPECT_EQ(cal->tolerance, 10);
        // An ASSERT, because the comparison below reads 525 bytes from curves.
        ASSERT_EQ(cal->curves_size, 525u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cal->curves), 525), kCrude.substr(16));
        const PowerBatCalibration* crude = power_get_crude_calibration();
        // 450 mA is 1.5 buckets, so the sweep meets whole and half positions, and 3600 mA either
        // way falls outside the buckets. The voltages start below the lowest point, 2643, and end
        // above the highest, 4213.
        for(int32_t current = -3600; current <= 3600; current += 450) {
            for(int32_t voltage = 2500; voltage <= 4300; voltage += 7) {
                ASSERT_EQ(
                    power_get_battery_charge(cal, voltage, current), power_get_battery_charge(crude, voltage, current)
                ) << voltage
                  << " mV " << current << " mA";
            }
        }
    });
}

// The smallest table, with bytes after it that are not read.
TEST(PowerBatCalLoad, OneFourPointCurveAndTrailingBytes) {
    Header h;
    h.tolerance = 5;
    h.current_range = 1000;
    h.percent_points = 4;
    h.current_points = 1;
    std::string file = cal_file(h, bat_cal_test::encode_curve({3000, 3500, 3900, 4100})) + "trailing";
    load(file, [](PowerBatCalibration* cal, const std::vector<std::string>& lines) {
        ASSERT_NE(cal, nullptr);
        EXPECT_EQ(
            lines, std::vector<std::string>{"I Loaded cal: -1000mA<=I<=1000mA, Istep=2000mA, %step=25%, tol=+/-5%"}
        );
        // One bucket of 4 + 4 bytes; the extra text in the file does not count.
        EXPECT_EQ(cal->curves_size, 8u);
        EXPECT_EQ(power_get_battery_charge(cal, 3000, 0), 0);
        EXPECT_EQ(power_get_battery_charge(cal, 3510, 5000), 33);
        // 3700 is 200 mV from both 3500 and 3900, and the tie goes to the lower point. One
        // millivolt more tips it to 66; discharge gets no compensation.
        EXPECT_EQ(power_get_battery_charge(cal, 3700, -5000), 33);
        EXPECT_EQ(power_get_battery_charge(cal, 3701, -5000), 66);
        EXPECT_EQ(power_get_battery_charge(cal, 4200, 0), 100);
    });
}

// Where the factory places it: on the backup volume.
TEST(PowerBatCalLoad, FromTheBackupVolume) {
    const char path[] = "/bkp/recovery/resources/power/factory.bat_cal";
    with_storage([&](Storage* storage) {
        storage_test::set_backup_read_only(storage, false);
        ASSERT_TRUE(storage_simply_mkpath(storage, "/bkp/recovery/resources/power"));
        storage_test::write_file(storage, path, kCrude);
        // Writable only while the directory and file are made, so the load has to manage on a
        // read-only volume.
        storage_test::set_backup_read_only(storage, true);
        PowerBatCalibration* cal = power_load_bat_calibration(path);
        ASSERT_NE(cal, nullptr);
        EXPECT_EQ(power_get_battery_charge(cal, 3755, 0), 50);
        // This test bypasses the load helper and has to unload the calibration itself.
        power_unload_bat_calibration(cal);
    });
}

} // namespace
