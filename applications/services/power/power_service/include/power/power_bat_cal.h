/* Battery charge estimation: a table of voltage curves, one per
 * battery-current bucket, turns a voltage and current reading into a charge
 * in percent. A crude table is built in; a calibration file measured for the
 * individual device replaces it when present and valid.
 *
 * Curve table: `current_points` curves one after another, bucket 0 first;
 * each curve is `percent_points` + 4 bytes: point 0 and point 1 as uint16 mV
 * (little-endian), points 2 .. `percent_points` - 3 as int8 differences in mV
 * from the previous point, then points `percent_points` - 2 and
 * `percent_points` - 1 as uint16 mV. Point i stands for
 * i * 100 / (`percent_points` - 1) percent; bucket b for
 * (b - h) * `current_range` / h mA with h = `current_points` / 2; positive
 * current charges the battery.
 *
 * Calibration file (little-endian): "qmrvcal", a zero byte, version (uint8,
 * 0), tolerance, current_range, percent_points, current_points (uint16
 * each), then the curve table. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The calibration file's fixed header. */
#define POWER_BAT_CAL_SIGNATURE "qmrvcal"
#define POWER_BAT_CAL_SIGNATURE_SIZE 7u
#define POWER_BAT_CAL_VERSION 0u
#define POWER_BAT_CAL_HEADER_SIZE 16u

/* The fewest points a curve may have (the two leading and two trailing
 * uint16 points). */
#define POWER_BAT_CAL_MIN_PERCENT_POINTS 4u

/* Bytes of one curve with `percent_points` points. */
#define POWER_BAT_CAL_CURVE_SIZE(percent_points) ((size_t)(percent_points) + 4u)

typedef struct {
    const uint8_t* curves;   /* the curve table */
    uint32_t curves_size;    /* bytes at `curves`: (percent_points + 4) * current_points */
    uint16_t percent_points; /* points per curve, at least 4 */
    uint16_t current_points; /* number of current buckets, at least 1 */
    uint16_t current_range;  /* mA: the buckets span -current_range .. +current_range; not 0 */
    uint16_t tolerance;      /* percent, only for logging */
    bool is_in_flash;        /* true for the built-in table, false for a loaded one */
} PowerBatCalibration;

/* The built-in crude calibration: 21 points in steps of 5 %, 21 buckets over
 * -3000 .. +3000 mA, tolerance 10 %. */
const PowerBatCalibration* power_get_crude_calibration(void);

/* Loads a calibration file through the storage record; NULL (after one
 * error line under "PowerSoc") when it cannot be opened or is incomplete or
 * invalid (fewer than 4 percent points included). The caller owns the result (power_unload_bat_calibration). path: not
 * NULL. */
PowerBatCalibration* power_load_bat_calibration(const char* path);

/* The charge in percent, 0..100, for a battery voltage and current
 * (positive while charging). cal: not NULL, and its fields consistent with
 * its curve table (checked). */
uint8_t power_get_battery_charge(const PowerBatCalibration* cal, int32_t voltage_mv, int32_t current_ma);

/* Frees a calibration from power_load_bat_calibration. NULL and the built-in
 * calibration are left alone. */
void power_unload_bat_calibration(PowerBatCalibration* cal);

#ifdef __cplusplus
}
#endif
