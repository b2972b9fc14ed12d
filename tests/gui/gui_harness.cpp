#include "gui_harness.h"

#include <vector>

#include <vorn_hal_clock.h>
#include <vorn_hal_i2c_config.h>
#include <vorn_hal_power.h>
#include <vorn_hal_spi_config.h>

#include "board_run.h"
#include "gui_i.h"
#include "sim_back_display.h"
#include "sim_power.h"
#include "storage_test_support.h"
#include <back_display/back_display_srv.h>
#include <font_registry/font_registry.h>
#include <front_display/front_display.h>
#include <gfx/lv_init.h>
#include <gui/gui_srv.h>
#include <power/power.h>
#include <storage/storage_srv.h>
#include <storage/storages/storage_mem.h>
#include <vorn/core/log.h>
#include <vorn/core/record.h>
#include <vorn/core/thread.h>
#include <vorn/vorn.h>

namespace gui_test {

namespace {

int32_t reap(void*) {
    vorn_background();
}

} // namespace

void run(const std::function<void(Gui*)>& body) {
    std::vector<uint8_t> disk = storage_test::formatted_disk();
    board_run(
        [&] {
            vorn_thread_set_current_priority(VornThreadPriorityLow);
            // The second phase's clock tree and bus devices (the console
            // stays off).
            vorn_hal_clock_init();
            vorn_hal_spi_config_init();
            vorn_hal_i2c_init();
            // The reaper, as on the device, so that the GUI thread can be
            // joined.
            VornThread* reaper = vorn_thread_alloc_service("Init", 1024, reap, nullptr);
            vorn_thread_set_priority(reaper, VornThreadPriorityHighest);
            vorn_thread_start(reaper);
            storage_mem_disk_attach(disk.data(), static_cast<uint32_t>(disk.size() / 512));
            board_start_service(
                "StorageSrv", "storage", 8192, storage_srv, const_cast<StorageBackend*>(&storage_mem_backend)
            );
            board_start_service("PowerSrv", "power_srv", 2048, power_srv_app, nullptr);
            board_start_service("BackDisplaySrv", "back_display", 4096, back_display_srv, nullptr);
            board_start_service("FrontDisplaySrv", "front_display", 4096, front_display_srv, nullptr);
            font_registry_startup(nullptr);
            // Not a service thread: it is joined, so that the library can
            // be shut down while the system still runs.
            VornThread* thread = vorn_thread_alloc_ex("Gui", 8192, gui_srv, nullptr);
            vorn_thread_set_appid(thread, "gui");
            vorn_thread_start(thread);
            Gui* gui = static_cast<Gui*>(vorn_record_open(RECORD_GUI));
            body(gui);
            vorn_record_close(RECORD_GUI);
            vorn_event_loop_stop(gui->event_loop);
            vorn_thread_join(thread);
            vorn_thread_free(thread);
            // The library is one per process: the next run starts it afresh.
            lv_deinit();
        },
        [] {
            sim_power_set_options({});
            sim_back_display_set_options({});
            vorn_hal_init_early();
        }
    );
    sim_back_display_detach();
    storage_mem_disk_detach();
}

void locked(Gui* gui, const std::function<void()>& body) {
    gui_lock(gui);
    body();
    gui_unlock(gui);
}

} // namespace gui_test
