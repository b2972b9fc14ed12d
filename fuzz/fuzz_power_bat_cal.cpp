// Writes arbitrary bytes as a battery calibration file on the storage service
// over a RAM disk, loads it, and estimates a few readings with what loaded.
// A loaded calibration must describe exactly the curves it holds, and every
// estimate must stay within 0..100 % without reading past them. Any crash,
// hang or out-of-bounds access is a bug.
//
// The device's runtime runs for the whole fuzzing session on a thread of its
// own: its worker takes each input from libFuzzer's thread and hands the
// result back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_ram_storage.h"
#include "fuzz_worker.h"
#include <power/power_bat_cal.h>

namespace {

const char kPath[] = "/ext/factory.bat_cal";

void check(const PowerBatCalibration* cal, const FuzzInput& input) {
    const size_t curves = (cal->percent_points + 4u) * static_cast<size_t>(cal->current_points);
    if(cal->is_in_flash || cal->curves_size != curves || input.size < POWER_BAT_CAL_HEADER_SIZE + curves ||
       memcmp(cal->curves, input.data + POWER_BAT_CAL_HEADER_SIZE, curves) != 0) {
        __builtin_trap();
    }
    const int32_t readings[][2] = {
        {INT32_MIN, INT32_MIN},
        {0, 0},
        {3700, -3000},
        {3755, 1},
        {4200, 3000},
        {4200, 2},
        {INT32_MAX, INT32_MAX},
        {-1, INT32_MAX},
        {3600, cal->current_range},
        {3600, -static_cast<int32_t>(cal->current_range)},
    };
    for(const auto& reading : readings) {
        if(power_get_battery_charge(cal, reading[0], reading[1]) > 100) {
            __builtin_trap();
        }
    }
}

int32_t worker_entry(void*) {
    Storage* storage = fuzz_ram_storage_start();
    while(true) {
        FuzzInput input = fuzz_worker_next_input();
        fuzz_ram_storage_write(storage, kPath, input.data, input.size);
        PowerBatCalibration* cal = power_load_bat_calibration(kPath);
        if(cal) {
            check(cal, input);
        }
        power_unload_bat_calibration(cal);
        fuzz_worker_done();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_worker_boot("PowerSrv", 4096, fuzz_ram_storage_format_entry, VornLogLevelNone);
    // Every line is formatted (no handler takes them): the trace line too.
    fuzz_worker_start("PowerSrv", 4096, worker_entry, VornLogLevelTrace);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_worker_run(data, size);
    return 0;
}
