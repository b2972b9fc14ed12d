/* The identity of the simulated device: OTP records written, as the factory
 * would, from the simulator's settings into its system memory, which the
 * board reads at the device's addresses. */
#include <string.h>

#include "sim_identity.h"
#include "vorn_hal_flash_core.h"
#include "vorn_hal_version_core.h"
#include <sim/system_memory.h>
#include <vorn/core/check.h>

// The area is written lazily: setting a value only clears provisioned, and the next read or raw
// write brings the area into line.
typedef struct {
    uint8_t target;
    bool empty;
    bool provisioned; /* the OTP area holds the settings */
} SimIdentity;

static SimIdentity sim_identity = {VORN_HAL_VERSION_TARGET, false, false};

/* Block 1 of the simulated device, but for its target. */
static const Otp1Data sim_identity_otp1 = {
    .header = {VORN_HAL_VERSION_OTP_MAGIC, 1, 1},
    .hw_timestamp = 1767225600u, /* 2026-01-01 */
    .u5_usb_mac = {0x02, 0x56, 0x4E, 0x00, 0x00, 0x01},
    .hw_model = {'S', 'I', 'M', 'D', 'E', 'V', 'U', '5'},
    .hw_version = 1,
    .hw_target = VORN_HAL_VERSION_TARGET,
    .hw_body = 1,
    .hw_connect = 1,
};

static const Otp2Data sim_identity_otp2 = {
    .header = {VORN_HAL_VERSION_OTP_MAGIC, 2, 1},
    .hw_timestamp_qc = 1767229200u,
    .hw_color = VornHalVersionColorWhite,
    .hw_region = 0,
};

static void sim_identity_provision(void) {
    if(sim_identity.provisioned) {
        return;
    }
    uint8_t erased[SIM_SYSTEM_MEMORY_OTP_SIZE];
    // Erased flash reads as ones. Filling the whole area first also wipes blocks left from earlier
    // settings, so an empty device is left with 0xFF alone.
    memset(erased, 0xFF, sizeof(erased));
    sim_system_memory_write(VORN_HAL_FLASH_OTP_BASE, erased, sizeof(erased));
    if(!sim_identity.empty) {
        Otp1Data otp1 = sim_identity_otp1;
        // The target is patched into a copy, as the template is const and serves again at the next
        // provisioning.
        otp1.hw_target = sim_identity.target;
        sim_system_memory_write(vorn_hal_flash_otp_get_block_address(VornHalOtpBlockOtp1), &otp1, sizeof(otp1));
        sim_system_memory_write(
            vorn_hal_flash_otp_get_block_address(VornHalOtpBlockOtp2), &sim_identity_otp2, sizeof(sim_identity_otp2)
        );
    }
    sim_identity.provisioned = true;
}

void sim_identity_set_target(uint8_t target) {
    sim_identity.target = target;
    sim_identity.provisioned = false;
}

void sim_identity_set_otp_empty(bool empty) {
    sim_identity.empty = empty;
    sim_identity.provisioned = false;
}

void sim_identity_write_otp(uint32_t address, const void* data, size_t size) {
    // The size is bounded first, so that the subtraction on the next line cannot wrap; a 4-byte
    // write may then start no later than 4 bytes before the area's end.
    vorn_check(address >= VORN_HAL_FLASH_OTP_BASE && size <= SIM_SYSTEM_MEMORY_OTP_SIZE);
    vorn_check(address - VORN_HAL_FLASH_OTP_BASE <= SIM_SYSTEM_MEMORY_OTP_SIZE - size);
    // Provisioning comes first: a later one would overwrite the bytes written here.
    sim_identity_provision();
    sim_system_memory_write(address, data, size);
}

void sim_identity_reset(void) {
    // Raw writes are dropped too, since the next access provisions the area again from the
    // defaults.
    sim_identity = SimIdentity{VORN_HAL_VERSION_TARGET, false, false};
}

void vorn_hal_version_port_read(uint32_t address, void* buffer, size_t size) {
    sim_identity_provision();
    sim_system_memory_read(address, buffer, size);
}
