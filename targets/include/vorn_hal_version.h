/* Hardware version and target identity: the factory records in the OTP
 * blocks of the internal flash, read and validated once at start-up. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The hardware target this updater serves. */
#define VORN_HAL_VERSION_TARGET 22u

/* Body colour in OTP block 2. */
typedef enum {
    VornHalVersionColorUnknown = 0,
    VornHalVersionColorWhite = 1,
} VornHalVersionColor;

/* Curve of the signing key in OTP block 3. */
typedef enum {
    VornHalVersionKeyCurveNone = 0,
    VornHalVersionKeyCurveSecp224r1 = 1,
} VornHalVersionKeyCurve;

/* Reads and validates the four OTP records, derives the identity and logs
 * which records are present. Called once by the board's first init phase. */
void vorn_hal_version_init(void);

/* The hardware target of OTP block 1 when that record is valid, otherwise
 * the target of the firmware's own version record. */
uint8_t vorn_hal_version_get_hw_target(void);

/* The hardware target is VORN_HAL_VERSION_TARGET. */
bool vorn_hal_version_check_target_match(void);

#ifdef __cplusplus
}
#endif
