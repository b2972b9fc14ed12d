// sim_boot_probe: one start of the simulated device in a process of its own,
// for what must outlive a process (retained settings, the clock, the flash).
// Boots both board phases with the settings of its command line, does what
// the options ask on "Init", prints the console and then one line of state,
// and ends as a reset does (exit 0).
//
//   --retained FILE     the backup domain's file
//   --flash FILE        the flash's file
//   --debug, --no-debug set or clear the retained debug flag before the start
//   --boot-mode N       the boot mode put in before the start (0 or 1)
//   --target N, --otp-empty
//   --clock real        the kernel's real clock (default virtual)
//   --set-time Y-M-D-h-m-s-ms  set the clock after the start
//   --wait-ms N         then sleep N ms
//   --fault X           store X (hex) as the fault word
//   --program PAGE      program the page with its number in every byte
//
// State line: "state level=L boot_mode=B debug=D reset=R fault=F time=T
// version_address=A target=G" (T: YYYY-MM-DD hh:mm:ss.mmm/weekday).
#include <kernel/kernel.h>
#include <kernel/kernel_host.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <vorn_hal.h>

#include "sim_flash.h"
#include "sim_identity.h"
#include "sim_nvm.h"
#include "sim_retained.h"
#include "vorn_hal_nvm_core.h"
#include <version/version.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>
#include <vorn/core/thread.h>
#include <vorn/vorn.h>

namespace {

struct Probe {
    bool set_time = false;
    DateTimeMs time{};
    uint32_t wait_ms = 0;
    bool fault = false;
    uint32_t fault_value = 0;
    int program_page = -1;
};

Probe probe;

[[noreturn]] void usage(const char* argument) {
    fprintf(stderr, "sim_boot_probe: bad argument '%s'\n", argument);
    exit(64);
}

int32_t init_main(void*) {
    vorn_hal_init();
    if(probe.set_time) {
        vorn_hal_rtc_set_datetime(&probe.time);
    }
    vorn_delay_ms(probe.wait_ms);
    if(probe.fault) {
        vorn_hal_nvm_set_fault_data(probe.fault_value);
    }
    if(probe.program_page >= 0) {
        std::vector<uint8_t> data(8192, static_cast<uint8_t>(probe.program_page));
        vorn_hal_flash_program_page(static_cast<uint16_t>(probe.program_page), data.data(), 8192);
    }

    DateTimeMs now = vorn_hal_rtc_get_datetime();
    printf(
        "state level=%d boot_mode=%d debug=%d reset=%d fault=%" PRIx32
        " time=%04u-%02u-%02u %02u:%02u:%02u.%03u/%u version_address=%d target=%u\n",
        static_cast<int>(vorn_log_get_level()),
        static_cast<int>(vorn_hal_nvm_get_boot_mode()),
        vorn_hal_nvm_is_flag_set(VornHalNvmFlagDebug) ? 1 : 0,
        vorn_hal_nvm_was_reset() ? 1 : 0,
        sim_nvm_get_fault_data(),
        now.dt.date.year,
        now.dt.date.month,
        now.dt.date.dayofmonth,
        now.dt.time.hour,
        now.dt.time.minute,
        now.dt.time.second,
        now.millis,
        now.dt.date.dayofweek,
        reinterpret_cast<NvmData*>(sim_retained_get_domain()->sram)->version_address ==
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(version_get())),
        vorn_hal_version_get_hw_target()
    );
    fflush(stdout);
    vorn_hal_power_reset();
}

} // namespace

int main(int argc, char** argv) {
    KernelHostClock clock = KernelHostClockVirtual;
    for(int i = 1; i < argc; i++) {
        const char* option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if(strcmp(option, "--debug") == 0) {
            sim_retained_set_debug(true);
        } else if(strcmp(option, "--no-debug") == 0) {
            sim_retained_set_debug(false);
        } else if(strcmp(option, "--otp-empty") == 0) {
            sim_identity_set_otp_empty(true);
        } else if(!value) {
            usage(option);
        } else if(strcmp(option, "--retained") == 0) {
            sim_retained_set_file(value);
            i++;
        } else if(strcmp(option, "--flash") == 0) {
            sim_flash_set_file(value);
            i++;
        } else if(strcmp(option, "--boot-mode") == 0) {
            sim_retained_set_boot_mode(static_cast<VornHalNvmBootMode>(atoi(value)));
            i++;
        } else if(strcmp(option, "--target") == 0) {
            sim_identity_set_target(static_cast<uint8_t>(atoi(value)));
            i++;
        } else if(strcmp(option, "--clock") == 0 && strcmp(value, "real") == 0) {
            clock = KernelHostClockReal;
            i++;
        } else if(strcmp(option, "--set-time") == 0) {
            unsigned y, mo, d, h, mi, s, ms;
            if(sscanf(value, "%u-%u-%u-%u-%u-%u-%u", &y, &mo, &d, &h, &mi, &s, &ms) != 7) {
                usage(value);
            }
            probe.set_time = true;
            probe.time.dt.date = {static_cast<uint16_t>(y), static_cast<uint8_t>(mo), static_cast<uint8_t>(d), 0};
            probe.time.dt.time = {static_cast<uint8_t>(h), static_cast<uint8_t>(mi), static_cast<uint8_t>(s)};
            probe.time.millis = static_cast<uint16_t>(ms);
            i++;
        } else if(strcmp(option, "--wait-ms") == 0) {
            probe.wait_ms = static_cast<uint32_t>(atoi(value));
            i++;
        } else if(strcmp(option, "--fault") == 0) {
            probe.fault = true;
            probe.fault_value = static_cast<uint32_t>(strtoul(value, nullptr, 16));
            i++;
        } else if(strcmp(option, "--program") == 0) {
            probe.program_page = atoi(value);
            i++;
        } else {
            usage(option);
        }
    }

    kernel_init();
    kernel_host_set_clock(clock);
    vorn_init();
    vorn_hal_init_early();
    VornThread* thread = vorn_thread_alloc_ex("Init", 8192, init_main, nullptr);
    vorn_thread_set_priority(thread, VornThreadPriorityInit);
    vorn_thread_start(thread);
    vorn_run();
    return 1;
}
