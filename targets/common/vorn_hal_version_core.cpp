#include "vorn_hal_version_core.h"

#include <stdio.h>
#include <string.h>

#include <vorn_hal_flash.h>

#include <version/version.h>
#include <vorn/core/log.h>

#define TAG VORN_HAL_VERSION_LOG_TAG

static VornHalVersionState version_state;
/* Block 1 as read; used only while it is valid. */
static Otp1Data version_otp1;

bool vorn_hal_version_otp_is_valid(const void* record, size_t size, uint8_t block) {
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    bool erased = true;
    // Stops at the first byte that is not 0xFF.
    for(size_t i = 0; i < size && erased; i++) {
        erased = bytes[i] == 0xFFu;
    }
    OtpHeader header;
    // Copied out because `record` may have any alignment; it must hold at least the 4 header
    // bytes, whatever `size` says.
    memcpy(&header, record, sizeof(header));
    return !erased && header.magic == VORN_HAL_VERSION_OTP_MAGIC && header.index == block;
}

/* Reads the record of `block` into `record` and tells whether it is valid. */
static bool version_read_record(VornHalFlashOtpBlock block, void* record, size_t size) {
    vorn_hal_version_port_read(vorn_hal_flash_otp_get_block_address(block), record, size);
    return vorn_hal_version_otp_is_valid(record, size, static_cast<uint8_t>(block));
}

void vorn_hal_version_init(void) {
    VornHalVersionState* state = &version_state;
    memset(state, 0, sizeof(*state));

    uint8_t uid[VORN_HAL_VERSION_UID_SIZE];
    vorn_hal_version_port_read(VORN_HAL_VERSION_UID_ADDRESS, uid, sizeof(uid));
    for(size_t i = 0; i < sizeof(uid); i++) {
        // Reversed: uid[11] lands in hw_uid[0]. `uid` itself keeps address order for the MAC
        // below.
        state->hw_uid[i] = uid[sizeof(uid) - 1u - i];
    }

    Otp2Data otp2;
    Otp3Data otp3;
    Otp4Data otp4;
    state->otp1_valid = version_read_record(VornHalOtpBlockOtp1, &version_otp1, sizeof(version_otp1));
    state->otp2_valid = version_read_record(VornHalOtpBlockOtp2, &otp2, sizeof(otp2));
    state->otp3_valid = version_read_record(VornHalOtpBlockOtp3, &otp3, sizeof(otp3));
    state->otp4_valid = version_read_record(VornHalOtpBlockOtp4, &otp4, sizeof(otp4));

    if(state->otp1_valid) {
        const Otp1Data* otp1 = &version_otp1;
        memcpy(state->model_code, otp1->hw_model, sizeof(otp1->hw_model));
        state->model_code[sizeof(otp1->hw_model)] = '\0';
        // The longest result, "255.F255.B255.C255", is 18 characters and fits the 20-byte buffer
        // with its terminator.
        snprintf(
            state->hw_version_code,
            sizeof(state->hw_version_code),
            "%hhu.F%hhu.B%hhu.C%hhu",
            otp1->hw_version,
            otp1->hw_target,
            otp1->hw_body,
            otp1->hw_connect
        );
        memcpy(state->usb_mac, otp1->u5_usb_mac, sizeof(state->usb_mac));
    } else {
        strcpy(state->model_code, "Unknown");
        strcpy(state->hw_version_code, "Unknown");
        uint32_t word0;
        uint32_t word1;
        memcpy(&word0, &uid[0], sizeof(word0));
        memcpy(&word1, &uid[4], sizeof(word1));
        // Prefix 0x02564E gives 02:56:4E. The last three bytes are uid[2], uid[0] and uid[6] on
        // this little-endian core: word0 0x00420017 yields 42:17. The same chip thus gets the same
        // address at every start.
        state->usb_mac[0] = static_cast<uint8_t>(VORN_HAL_VERSION_MAC_PREFIX >> 16);
        state->usb_mac[1] = static_cast<uint8_t>(VORN_HAL_VERSION_MAC_PREFIX >> 8);
        state->usb_mac[2] = static_cast<uint8_t>(VORN_HAL_VERSION_MAC_PREFIX);
        state->usb_mac[3] = static_cast<uint8_t>(word0 >> 16);
        state->usb_mac[4] = static_cast<uint8_t>(word0);
        state->usb_mac[5] = static_cast<uint8_t>(word1 >> 16);
    }

    // "empty" also covers a written record whose magic or index is wrong.
    VORN_LOG_I(
        TAG,
        "OTP1: %s, OTP2: %s, OTP3: %s, OTP4: %s",
        state->otp1_valid ? "valid" : "empty",
        state->otp2_valid ? "valid" : "empty",
        state->otp3_valid ? "valid" : "empty",
        state->otp4_valid ? "valid" : "empty"
    );
}

const VornHalVersionState* vorn_hal_version_get_state(void) {
    return &version_state;
}

uint8_t vorn_hal_version_get_hw_target(void) {
    // The flag guards version_otp1, which holds whatever was read even when the check failed.
    return version_state.otp1_valid ? version_otp1.hw_target : version_get_target(version_get());
}

bool vorn_hal_version_check_target_match(void) {
    return vorn_hal_version_get_hw_target() == VORN_HAL_VERSION_TARGET;
}
