/* The board-independent half of the hardware identity (vorn_hal_version.h):
 * the OTP record layouts and their validation, and the identity derived from
 * them. Each back-end supplies vorn_hal_version_port_read, which reads the
 * device's system memory (OTP area and unique id). */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <vorn_hal_version.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_HAL_VERSION_LOG_TAG "VornHalVersion"
#define VORN_HAL_VERSION_OTP_MAGIC 0x3713u
/* The 96-bit unique id: three 32-bit words. */
#define VORN_HAL_VERSION_UID_ADDRESS 0x0BFA0700u
#define VORN_HAL_VERSION_UID_SIZE 12u
/* The maker's organisation prefix of a MAC address made from the unique id
 * (a setting of the build). */
#ifndef VORN_HAL_VERSION_MAC_PREFIX
#define VORN_HAL_VERSION_MAC_PREFIX 0x02564Eu
#endif

/* The records, little-endian, each at the start of its OTP block. */
typedef struct __attribute__((packed)) {
    uint16_t magic; /* VORN_HAL_VERSION_OTP_MAGIC when provisioned */
    uint8_t index;  /* the block number the record belongs to */
    uint8_t version;
} OtpHeader;

typedef struct __attribute__((packed)) {
    OtpHeader header;
    uint32_t hw_timestamp;
    uint8_t u5_usb_mac[6];
    char hw_model[8]; /* not zero-terminated */
    uint8_t hw_version;
    uint8_t hw_target;
    uint8_t hw_body;
    uint8_t hw_connect;
} Otp1Data;

typedef struct __attribute__((packed)) {
    OtpHeader header;
    uint32_t hw_timestamp_qc;
    uint8_t hw_color; /* VornHalVersionColor */
    uint8_t hw_region;
} Otp2Data;

typedef struct __attribute__((packed)) {
    OtpHeader header;
    uint8_t hw_otp3_curve; /* VornHalVersionKeyCurve */
    uint8_t hw_otp3_pkey[56];
} Otp3Data;

typedef struct __attribute__((packed)) {
    OtpHeader header;
    uint8_t hw_otp4_mcu_uid[12];
    uint8_t hw_otp1_signature[56];
    uint8_t hw_otp2_signature[56];
} Otp4Data;

static_assert(sizeof(Otp1Data) == 26 && sizeof(Otp2Data) == 10, "OTP record sizes");
static_assert(sizeof(Otp3Data) == 61 && sizeof(Otp4Data) == 128, "OTP record sizes");

/* The identity kept in memory. */
typedef struct {
    bool otp1_valid;
    bool otp2_valid;
    bool otp3_valid;
    bool otp4_valid;
    char model_code[9];       /* zero-terminated */
    char hw_version_code[20]; /* zero-terminated */
    uint8_t usb_mac[6];
    uint8_t hw_uid[12]; /* the unique id's bytes, last address first */
} VornHalVersionState;

/* A record of `size` bytes for OTP block `block` is valid when its bytes are
 * not all 0xFF, its magic is right and its index is `block`. */
bool vorn_hal_version_otp_is_valid(const void* record, size_t size, uint8_t block);

/* The identity; all records invalid before vorn_hal_version_init. */
const VornHalVersionState* vorn_hal_version_get_state(void);

/* ---- Supplied by each back-end ---- */

/* Copies `size` bytes of the device's system memory from `address`. */
void vorn_hal_version_port_read(uint32_t address, void* buffer, size_t size);

#ifdef __cplusplus
}
#endif
