/*
 * Estimates the battery's charge in percent from its voltage and current with a calibration, a
 * table of voltage curves with one curve per current bucket. A crude table is built in; another
 * can be read from storage, with its header and size checked before memory is allocated for it.
 * The estimate picks the curve for the bucket nearest to the current, decodes it point by point
 * and takes the point nearest to the voltage. A loaded calibration belongs to the caller until it
 * is unloaded, while the built-in one is constant and shared. No state is kept between calls.
 */
#include <power/power_bat_cal.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <storage/storage.h>
#include <vorn/core/check.h>
#include <vorn/core/log.h>
#include <vorn/core/record.h>

#define TAG "PowerSoc"

/* A loaded curve table may take at most this much of the heap. */
#define POWER_BAT_CAL_MAX_CURVES_SIZE 65536u

/* Below this battery current (mA) the reading counts as discharging or idle;
 * from it on, the charging current lifts the terminal voltage by about
 * POWER_BAT_CAL_CHARGE_OFFSET_MV. */
#define POWER_BAT_CAL_CHARGE_CURRENT_MA 2
#define POWER_BAT_CAL_CHARGE_OFFSET_MV 10

/* The crude table: 21 buckets of 25 bytes (21 points in steps of 5 %).
 * Buckets 0 (-3000 mA), 10 (0 mA) and 20 (+3000 mA) are measured curves;
 * every bucket between is the point-wise linear blend of its two measured
 * neighbours, (a * (10 - t) + c * t) / 10 mV with t = the distance from the
 * lower one, rounded half up, then encoded in the curve layout. */
/* clang-format off */
static const uint8_t power_bat_cal_crude_curves[21 * 25] = {
    /* -3000 mA */ 0x53, 0x0A, 0xB2, 0x0A, 0x6F, 0x6B, 0x4E, 0x3C, 0x2F, 0x31, 0x31, 0x31, 0x30, 0x30, 0x23, 0x35, 0x28, 0x30, 0x31, 0x28, 0x1D, 0x79, 0x0E, 0x35, 0x0F,
    /* -2700 mA */ 0x79, 0x0A, 0xE5, 0x0A, 0x6D, 0x68, 0x4C, 0x3C, 0x2E, 0x31, 0x30, 0x31, 0x30, 0x30, 0x24, 0x33, 0x28, 0x30, 0x31, 0x28, 0x1C, 0xA0, 0x0E, 0x51, 0x0F,
    /* -2400 mA */ 0xA0, 0x0A, 0x19, 0x0B, 0x6A, 0x64, 0x4B, 0x3B, 0x2E, 0x31, 0x30, 0x30, 0x30, 0x2F, 0x25, 0x32, 0x28, 0x31, 0x30, 0x27, 0x1C, 0xC7, 0x0E, 0x6D, 0x0F,
    /* -2100 mA */ 0xC6, 0x0A, 0x4C, 0x0B, 0x68, 0x61, 0x49, 0x3B, 0x2E, 0x30, 0x2F, 0x30, 0x30, 0x2F, 0x26, 0x31, 0x28, 0x30, 0x30, 0x27, 0x1A, 0xEE, 0x0E, 0x89, 0x0F,
    /* -1800 mA */ 0xEC, 0x0A, 0x7F, 0x0B, 0x66, 0x5D, 0x48, 0x3A, 0x2E, 0x30, 0x2F, 0x2F, 0x30, 0x2F, 0x26, 0x30, 0x28, 0x31, 0x2F, 0x27, 0x19, 0x15, 0x0F, 0xA5, 0x0F,
    /* -1500 mA */ 0x13, 0x0B, 0xB3, 0x0B, 0x63, 0x5A, 0x47, 0x39, 0x2D, 0x30, 0x2E, 0x30, 0x2F, 0x2F, 0x27, 0x2E, 0x28, 0x31, 0x30, 0x26, 0x18, 0x3C, 0x0F, 0xC1, 0x0F,
    /* -1200 mA */ 0x39, 0x0B, 0xE6, 0x0B, 0x60, 0x58, 0x45, 0x39, 0x2C, 0x2F, 0x2E, 0x30, 0x2E, 0x2F, 0x29, 0x2C, 0x28, 0x31, 0x30, 0x25, 0x18, 0x62, 0x0F, 0xDD, 0x0F,
    /*  -900 mA */ 0x5F, 0x0B, 0x19, 0x0C, 0x5E, 0x54, 0x44, 0x38, 0x2C, 0x2F, 0x2E, 0x2F, 0x2E, 0x2F, 0x29, 0x2B, 0x28, 0x32, 0x2F, 0x25, 0x17, 0x89, 0x0F, 0xF9, 0x0F,
    /*  -600 mA */ 0x85, 0x0B, 0x4C, 0x0C, 0x5C, 0x51, 0x42, 0x38, 0x2C, 0x2E, 0x2D, 0x2F, 0x2E, 0x2F, 0x2A, 0x2A, 0x28, 0x31, 0x2F, 0x25, 0x15, 0xB0, 0x0F, 0x15, 0x10,
    /*  -300 mA */ 0xAC, 0x0B, 0x80, 0x0C, 0x59, 0x4D, 0x41, 0x37, 0x2C, 0x2E, 0x2D, 0x2E, 0x2E, 0x2E, 0x2B, 0x29, 0x28, 0x32, 0x2E, 0x24, 0x15, 0xD7, 0x0F, 0x31, 0x10,
    /*    +0 mA */ 0xD2, 0x0B, 0xB3, 0x0C, 0x57, 0x4A, 0x3F, 0x37, 0x2B, 0x2E, 0x2C, 0x2E, 0x2E, 0x2E, 0x2C, 0x27, 0x28, 0x32, 0x2E, 0x24, 0x14, 0xFE, 0x0F, 0x4D, 0x10,
    /*  +300 mA */ 0xFB, 0x0B, 0xE4, 0x0C, 0x53, 0x45, 0x3B, 0x34, 0x29, 0x2C, 0x29, 0x2C, 0x2D, 0x2C, 0x2A, 0x25, 0x26, 0x30, 0x2C, 0x23, 0x12, 0x07, 0x10, 0x51, 0x10,
    /*  +600 mA */ 0x23, 0x0C, 0x14, 0x0D, 0x50, 0x3F, 0x38, 0x31, 0x27, 0x29, 0x27, 0x2A, 0x2B, 0x2A, 0x28, 0x24, 0x25, 0x2D, 0x2B, 0x20, 0x12, 0x10, 0x10, 0x55, 0x10,
    /*  +900 mA */ 0x4C, 0x0C, 0x45, 0x0D, 0x4C, 0x3A, 0x33, 0x2F, 0x26, 0x26, 0x25, 0x27, 0x2A, 0x28, 0x26, 0x22, 0x23, 0x2B, 0x29, 0x1F, 0x10, 0x18, 0x10, 0x59, 0x10,
    /* +1200 mA */ 0x75, 0x0C, 0x75, 0x0D, 0x49, 0x34, 0x30, 0x2C, 0x24, 0x23, 0x23, 0x25, 0x28, 0x27, 0x24, 0x20, 0x21, 0x29, 0x27, 0x1D, 0x10, 0x21, 0x10, 0x5D, 0x10,
    /* +1500 mA */ 0x9E, 0x0C, 0xA6, 0x0D, 0x45, 0x2F, 0x2C, 0x29, 0x22, 0x21, 0x20, 0x24, 0x26, 0x25, 0x22, 0x1E, 0x20, 0x26, 0x26, 0x1B, 0x0E, 0x2A, 0x10, 0x61, 0x10,
    /* +1800 mA */ 0xC6, 0x0C, 0xD7, 0x0D, 0x40, 0x2A, 0x29, 0x25, 0x21, 0x1E, 0x1E, 0x22, 0x24, 0x23, 0x20, 0x1C, 0x1F, 0x24, 0x24, 0x19, 0x0D, 0x33, 0x10, 0x65, 0x10,
    /* +2100 mA */ 0xEF, 0x0C, 0x07, 0x0E, 0x3D, 0x25, 0x25, 0x22, 0x1F, 0x1C, 0x1B, 0x20, 0x23, 0x21, 0x1E, 0x1A, 0x1D, 0x22, 0x22, 0x18, 0x0C, 0x3C, 0x10, 0x69, 0x10,
    /* +2400 mA */ 0x18, 0x0D, 0x38, 0x0E, 0x39, 0x1F, 0x21, 0x20, 0x1E, 0x18, 0x1A, 0x1D, 0x21, 0x20, 0x1C, 0x18, 0x1B, 0x20, 0x20, 0x16, 0x0B, 0x44, 0x10, 0x6D, 0x10,
    /* +2700 mA */ 0x40, 0x0D, 0x68, 0x0E, 0x36, 0x1A, 0x1D, 0x1D, 0x1C, 0x16, 0x17, 0x1B, 0x20, 0x1D, 0x1A, 0x17, 0x1A, 0x1D, 0x1F, 0x14, 0x0A, 0x4D, 0x10, 0x71, 0x10,
    /* +3000 mA */ 0x69, 0x0D, 0x99, 0x0E, 0x32, 0x14, 0x1A, 0x1A, 0x1A, 0x13, 0x15, 0x19, 0x1E, 0x1C, 0x18, 0x15, 0x18, 0x1B, 0x1D, 0x12, 0x09, 0x56, 0x10, 0x75, 0x10,
};
/* clang-format on */

static const PowerBatCalibration power_bat_cal_crude = {
    .curves = power_bat_cal_crude_curves,
    .curves_size = sizeof(power_bat_cal_crude_curves),
    .percent_points = 21,
    .current_points = 21,
    .current_range = 3000,
    .tolerance = 10,
    .is_in_flash = true,
};

// The result is shared and constant; its is_in_flash mark keeps power_unload_bat_calibration from
// freeing it.
const PowerBatCalibration* power_get_crude_calibration(void) {
    return &power_bat_cal_crude;
}

// Assembles a little-endian value byte by byte, so neither a curve nor a file header needs
// aligning: 0x10, 0x0E gives 0x0E10 = 3600.
static uint16_t power_bat_cal_u16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

/* In 64 bits: 65539 x 65535 does not fit 32. */
static uint64_t power_bat_cal_curves_size(uint16_t percent_points, uint16_t current_points) {
    // A curve of 21 points takes 25 bytes, 4 more than its points, so 21 buckets take 525 bytes.
    return static_cast<uint64_t>(POWER_BAT_CAL_CURVE_SIZE(percent_points)) * current_points;
}

/* Reads the file behind `file` into a new calibration, or logs why not. */
static PowerBatCalibration* power_bat_cal_read(File* file, const char* path) {
    if(!storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        VORN_LOG_E(TAG, "Failed to open file: %s", path);
        return NULL;
    }

    uint8_t header[POWER_BAT_CAL_HEADER_SIZE];
    // A short read is refused here, so the fields below are taken from bytes that came from the
    // file.
    if(storage_file_read(file, header, sizeof(header)) != sizeof(header)) {
        VORN_LOG_E(TAG, "Incomplete header: %s", path);
        return NULL;
    }
    /* The signature's terminating zero is the version byte. */
    if(memcmp(header, POWER_BAT_CAL_SIGNATURE, POWER_BAT_CAL_SIGNATURE_SIZE + 1) != 0) {
        VORN_LOG_E(TAG, "Signature mismatch: %s", path);
        return NULL;
    }
    const uint8_t version = header[7];
    if(version != POWER_BAT_CAL_VERSION) {
        VORN_LOG_E(
            TAG,
            "Unsupported version: %s declares %hhu, we only support %d",
            path,
            version,
            static_cast<int>(POWER_BAT_CAL_VERSION)
        );
        return NULL;
    }
    // Four little-endian 16-bit fields at offsets 8 to 15, so the header must be at least 16 bytes
    // long.
    const uint16_t tolerance = power_bat_cal_u16(&header[8]);
    const uint16_t current_range = power_bat_cal_u16(&header[10]);
    const uint16_t percent_points = power_bat_cal_u16(&header[12]);
    const uint16_t current_points = power_bat_cal_u16(&header[14]);
    /* A curve needs its two first and two last points; a file with fewer is
     * refused rather than stopping the system at every start. */
    if(percent_points < POWER_BAT_CAL_MIN_PERCENT_POINTS) {
        VORN_LOG_E(
            TAG,
            "Unsupported percent points: %s declares %hu, we need at least %u",
            path,
            percent_points,
            POWER_BAT_CAL_MIN_PERCENT_POINTS
        );
        return NULL;
    }
    /* Without buckets there is no curve to read, and without a range the
     * bucket of a current cannot be computed. */
    if(current_points == 0) {
        VORN_LOG_E(TAG, "Unsupported current points: %s declares %hu, we need at least 1", path, current_points);
        return NULL;
    }
    if(current_range == 0) {
        VORN_LOG_E(TAG, "Unsupported current range: %s declares %hu, we need at least 1", path, current_range);
        return NULL;
    }
    // Checked in 64 bits before the narrowing cast and the allocation, so a header cannot claim
    // more than 65536 bytes. 101 points by 700 buckets, for instance, make 105 x 700 = 73500 bytes
    // and are refused.
    const uint64_t declared_size = power_bat_cal_curves_size(percent_points, current_points);
    if(declared_size > POWER_BAT_CAL_MAX_CURVES_SIZE) {
        VORN_LOG_E(
            TAG,
            "Unsupported curves size: %s declares %llu bytes, we only support %u",
            path,
            static_cast<unsigned long long>(declared_size),
            POWER_BAT_CAL_MAX_CURVES_SIZE
        );
        return NULL;
    }
    const size_t curves_size = static_cast<size_t>(declared_size);

    /* The curves follow the calibration in the same block. */
    PowerBatCalibration* cal = static_cast<PowerBatCalibration*>(malloc(sizeof(PowerBatCalibration) + curves_size));
    uint8_t* curves = reinterpret_cast<uint8_t*>(cal + 1);
    // The file must hold at least the declared bytes; anything after them is not read. On a short
    // read the block is freed here, as no one else has its pointer yet.
    if(storage_file_read(file, curves, curves_size) != curves_size) {
        VORN_LOG_E(TAG, "Incomplete curves: %s", path);
        free(cal);
        return NULL;
    }
    cal->curves = curves;
    cal->curves_size = static_cast<uint32_t>(curves_size);
    cal->percent_points = percent_points;
    cal->current_points = current_points;
    cal->current_range = current_range;
    cal->tolerance = tolerance;
    // Marks the block as heap memory, which power_unload_bat_calibration frees in one go together
    // with the curves behind it.
    cal->is_in_flash = false;
    VORN_LOG_I(
        TAG,
        "Loaded cal: -%hdmA<=I<=%hdmA, Istep=%hdmA, %%step=%hd%%, tol=+/-%hd%%",
        static_cast<int16_t>(current_range),
        static_cast<int16_t>(current_range),
        static_cast<int16_t>(2 * current_range / current_points),
        static_cast<int16_t>(100 / percent_points),
        static_cast<int16_t>(tolerance)
    );
    return cal;
}

// Opens the storage record just for this load and closes it on success and failure alike. Returns
// NULL if power_bat_cal_read refused the file; otherwise the caller owns the result.
PowerBatCalibration* power_load_bat_calibration(const char* path) {
    vorn_check(path);
    Storage* storage = static_cast<Storage*>(vorn_record_open(RECORD_STORAGE));
    File* file = storage_file_alloc(storage);
    PowerBatCalibration* cal = power_bat_cal_read(file, path);
    storage_file_free(file);
    vorn_record_close(RECORD_STORAGE);
    return cal;
}

// Does nothing with NULL or the built-in calibration, so a caller can pass whichever it has been
// using. The curves of a loaded calibration go with it, so no pointer to them may be kept.
void power_unload_bat_calibration(PowerBatCalibration* cal) {
    if(cal && !cal->is_in_flash) {
        free(cal);
    }
}

/* Decodes the points of one curve in order. */
typedef struct {
    // First byte of one bucket's curve, not of the whole table.
    const uint8_t* curve;
    uint16_t percent_points;
    // The point decoded next, counted from 0.
    uint16_t index;
    // The last decoded point in mV, to which the next difference is added.
    int32_t voltage;
} PowerBatCalCurveReader;

// A curve of n points holds two 16-bit points, n - 4 one-byte differences and two more 16-bit
// points. With n = 21, points 0 and 1 sit at bytes 0 and 2, points 2 to 18 at bytes 4 to 20, and
// points 19 and 20 at bytes 21 and 23. It may be called at most n times per curve, as there is no
// check for the end.
static int32_t power_bat_cal_next_point(PowerBatCalCurveReader* reader) {
    const size_t i = reader->index++;
    const size_t tail = reader->percent_points - 2u;
    if(i < 2) {
        reader->voltage = power_bat_cal_u16(&reader->curve[2 * i]);
    } else if(i >= tail) {
        /* The two last points follow the percent_points - 4 differences. */
        reader->voltage = power_bat_cal_u16(&reader->curve[reader->percent_points + 2 * (i - tail)]);
    } else {
        // The byte is signed: 0x14 adds 20 mV and 0xF6 takes 10 mV away, so one step spans -128 to
        // +127 mV.
        reader->voltage += static_cast<int8_t>(reader->curve[2 + i]);
    }
    return reader->voltage;
}

// Looks up rather than interpolates: the result is the percentage of one curve point, so it moves
// in steps of 5 % with 21 points, and power_update_charge smooths them. A voltage beyond the curve
// yields its closest point, not an error.
uint8_t power_get_battery_charge(const PowerBatCalibration* cal, int32_t voltage_mv, int32_t current_ma) {
    vorn_check(cal);
    // These conditions keep the reads inside the table and the divisors current_range and
    // percent_points - 1 away from zero. A calibration that breaks them stops the system, which is
    // why power_bat_cal_read refuses such a file beforehand.
    vorn_check(
        cal->curves && cal->percent_points >= POWER_BAT_CAL_MIN_PERCENT_POINTS && cal->current_points >= 1 &&
        cal->current_range >= 1 &&
        power_bat_cal_curves_size(cal->percent_points, cal->current_points) <= cal->curves_size
    );

    // Takes the lift off again before the lookup: 3700 mV at 500 mA is looked up as 3690 mV. A
    // voltage within 10 mV of INT32_MIN is clamped, as the subtraction would overflow.
    if(current_ma >= POWER_BAT_CAL_CHARGE_CURRENT_MA) {
        voltage_mv = voltage_mv < INT32_MIN + POWER_BAT_CAL_CHARGE_OFFSET_MV
                         ? INT32_MIN
                         : voltage_mv - POWER_BAT_CAL_CHARGE_OFFSET_MV;
    }

    // Bucket number half stands for 0 mA. With 21 buckets and a range of 3000 mA, half is 10:
    // -1500 mA gives 10 - 5 = bucket 5, and 1234 mA gives 14.11, rounded to 14. Computing in float
    // keeps half x current from overflowing.
    const int32_t half = cal->current_points / 2;
    const float position = roundf(
        static_cast<float>(half) +
        static_cast<float>(half) * static_cast<float>(current_ma) / static_cast<float>(cal->current_range)
    );
    int32_t bucket;
    bool out_of_range = true;
    // A current beyond the range uses the outermost curve: -4000 mA gives position -3 and bucket
    // 0, 4000 mA gives position 23 and bucket 20. The limits are tested in float because
    // converting a value that does not fit int32_t is undefined.
    if(position < 0.0f) {
        bucket = 0;
    } else if(position >= static_cast<float>(cal->current_points)) {
        bucket = cal->current_points - 1;
    } else {
        bucket = static_cast<int32_t>(position);
        out_of_range = false;
    }

    PowerBatCalCurveReader reader = {
        .curve = &cal->curves[static_cast<size_t>(bucket) * POWER_BAT_CAL_CURVE_SIZE(cal->percent_points)],
        .percent_points = cal->percent_points,
        .index = 0,
        .voltage = 0,
    };
    uint16_t nearest = 0;
    // Larger than any distance that can occur, so point 0 is taken first. 64 bits are needed
    // because two int32_t values can differ by more than int32_t holds.
    int64_t nearest_distance = INT64_MAX;
    // Goes through all points instead of stopping once the distance grows, so a curve with a dip
    // in it still gives its nearest point.
    for(uint16_t i = 0; i < cal->percent_points; i++) {
        int64_t distance = static_cast<int64_t>(power_bat_cal_next_point(&reader)) - voltage_mv;
        if(distance < 0) {
            distance = -distance;
        }
        /* Strictly nearer only: on a tie the lower point stays. */
        if(distance < nearest_distance) {
            nearest = i;
            nearest_distance = distance;
        }
    }

    // Point 0 is 0 % and the last point 100 %, hence the divisor percent_points - 1: point 10 of
    // 21 gives 10 x 100 / 20 = 50. Fractions are cut off, so point 1 of 31 gives 3.
    const uint8_t charge =
        static_cast<uint8_t>(static_cast<float>(nearest) * 100.0f / static_cast<float>(cal->percent_points - 1));
    /* The tolerance band, charge x (1 -/+ tolerance / 100), truncated. */
    const long tolerance = cal->tolerance;
    // At 50 % with a tolerance of 10 the band reads 45 % to 55 %; it is logged and does not affect
    // the result. The voltage shown is the one after the charging offset, and the distance is
    // capped so that it fits a 32-bit long.
    VORN_LOG_T(
        TAG,
        "%ldmV, %ldmA => %ld%% (%ld%%..%ld%%), Ibkt=%ld%s, ΔmV=%ld",
        static_cast<long>(voltage_mv),
        static_cast<long>(current_ma),
        static_cast<long>(charge),
        charge * (100 - tolerance) / 100,
        charge * (100 + tolerance) / 100,
        static_cast<long>(bucket),
        out_of_range ? " (out of range)" : "",
        static_cast<long>(nearest_distance > INT32_MAX ? INT32_MAX : nearest_distance)
    );
    return charge;
}
