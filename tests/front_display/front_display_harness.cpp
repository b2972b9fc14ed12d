/*
 * Boots the simulated board, starts the display service after the services it works beside, and
 * hands the test body a pointer to it. The disk buffer belongs to run() rather than to a board
 * callback, so it stays valid for as long as the board runs and is detached only once board_run
 * has returned. The body must be done with the display pointer when it returns, because the record
 * is closed right after.
 */
#include "front_display_harness.h"

#include <gtest/gtest.h>

#include <vorn_hal_clock.h>
#include <vorn_hal_dma.h>
#include <vorn_hal_i2c_config.h>
#include <vorn_hal_resources.h>

#include "board_run.h"
#include "sim_power.h"
#include "storage_test_support.h"
#include "test_bytes.h"
#include <power/power.h>
#include <storage/storage_srv.h>
#include <storage/storages/storage_mem.h>
#include <vorn/core/kernel.h>
#include <vorn/core/record.h>
#include <vorn/core/thread.h>

namespace front_display_test {

void run(const Options& options, const std::function<void(FrontDisplaySrv*)>& body) {
    std::vector<uint8_t> disk = storage_test::formatted_disk();
    board_run(
        [&] {
            vorn_thread_set_current_priority(VornThreadPriorityLow);
            // The second init phase's clock tree: the panel's clocks follow
            // the system clock.
            vorn_hal_clock_init();
            // The size is passed as a count of 512-byte blocks, not in bytes.
            storage_mem_disk_attach(disk.data(), static_cast<uint32_t>(disk.size() / 512));
            board_start_service("PowerSrv", "power_srv", 2048, power_srv_app, nullptr);
            board_start_service(
                "StorageSrv", "storage", 8192, storage_srv, const_cast<StorageBackend*>(&storage_mem_backend)
            );
            board_start_service("FrontDisplaySrv", "front_display", 4096, front_display_srv, nullptr);
            FrontDisplaySrv* display = static_cast<FrontDisplaySrv*>(vorn_record_open(RECORD_FRONT_DISPLAY));
            body(display);
            vorn_record_close(RECORD_FRONT_DISPLAY);
        },
        [&] {
            // Set ahead of power-on, so that a battery marked absent is already missing when the
            // board starts.
            sim_power_set_options(options.charger);
            sim_power_power_on();
            vorn_hal_clock_init_early();
            vorn_hal_resources_init_early();
            vorn_hal_dma_init_early();
            vorn_hal_i2c_init_early();
        }
    );
    storage_mem_disk_detach();
}

std::vector<uint8_t> random_frame(uint32_t seed) {
    return random_bytes(FRONT_DISPLAY_FRAME_SIZE, seed);
}

bool wait_until(const std::function<bool()>& done, uint32_t limit_ms) {
    // The check comes before each delay, so a condition that already holds costs no simulated
    // time. A limit of 3 checks at 0, 1, 2 and, through the last return, 3 ms; a limit of 0 still
    // checks once.
    for(uint32_t ms = 0; ms < limit_ms; ms++) {
        if(done()) {
            return true;
        }
        vorn_delay_ms(1);
    }
    return done();
}

void set_battery_present(bool present) {
    bq25798_model_set_battery_present(sim_power_get_model(), present);
}

} // namespace front_display_test
