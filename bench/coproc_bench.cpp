// One co-processor upload on virtual time: a 1 MiB random image, read from
// /ext on the RAM-disk storage, sent by the SiWx917 bootloader session at
// 921 600 baud to the simulated SiWx917. Prints the simulated upload time
// (the model's Send-Init to its last acknowledgement) against the raw line
// time of the file's bytes (bytes x 10 / baud), and the wall time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <vorn_hal_serial_control.h>

#include "sim_board.h"
#include "sim_coproc.h"
#include "sim_serial.h"
#include "storage_test_support.h"
#include "vorn_scenario.h"
#include <updater/sl_updater/sl_updater.h>
#include <vorn/core/record.h>

namespace {

constexpr size_t kImageBytes = 1024 * 1024;
// This rate feeds only the raw line time and the printout. It is not passed to sl_updater_run, so
// changing it here leaves the upload's speed as it was.
constexpr uint32_t kBaud = 921600;
constexpr const char* kPath = "/ext/coproc_bench.rps";

} // namespace

int main() {
    // The fixed seed yields the same image on every run, so results from two builds can be
    // compared.
    std::mt19937 generator(20260101);
    std::string image(kImageBytes, '\0');
    for(char& byte : image) {
        byte = static_cast<char>(generator());
    }
    std::vector<uint8_t> disk = storage_test::formatted_disk();

    SlUpdaterStatus status = SlUpdaterStatusFailure;
    Siwx917Record record;
    double wall_s = 0;
    vorn_scenario_run(
        [&] {
            storage_mem_disk_attach(disk.data(), static_cast<uint32_t>(disk.size() / 512));
            Storage* storage = storage_test::start_storage_service(&storage_mem_backend);
            storage_test::write_file(storage, kPath, image);
            vorn_hal_serial_control_init();

            Siwx917Options options;
            options.install_ms = 100;
            Siwx917Model* model = sim_coproc_attach_model(options);
            auto start = std::chrono::steady_clock::now();
            SlUpdater* updater = sl_updater_alloc();
            status = sl_updater_run(updater, kPath, true, 5, 0);
            sl_updater_free(updater);
            wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The record is copied into a variable outside the scenario before the model is
            // detached, because all the checks and figures below run after the scenario has ended.
            record = siwx917_model_get_record(model);
            sim_coproc_detach();

            vorn_record_close(RECORD_STORAGE);
            storage_mem_disk_detach();
        },
        [] {
            sim_board_power_on();
            sim_serial_power_on();
        }
    );

    // Exactly one session is accepted. With none, the first test already holds, so sessions[0] is
    // not touched.
    if(record.sessions.size() != 1 || !record.sessions[0].transfer_complete) {
        fprintf(stderr, "coproc_bench: the upload did not complete (status %d)\n", status);
        return 1;
    }
    const Siwx917Session& session = record.sessions[0];
    // Sizes are compared first because std::equal walks the received image's length and would run
    // past the end of a shorter source. The cast matters where char is signed: a source byte 0xFF
    // would read as -1 and never equal the received 255.
    bool intact = session.image.size() == image.size() &&
                  std::equal(session.image.begin(), session.image.end(), image.begin(), [](uint8_t a, char b) {
                      return a == static_cast<uint8_t>(b);
                  });
    double upload_s = static_cast<double>(session.transfer_end_ns - session.transfer_start_ns) / 1e9;
    // Ten bits per byte cover the start bit, eight data bits and the stop bit: 1,048,576 x 10 /
    // 921,600 is about 11.38 s. A ratio above 1 is time spent beyond those bytes.
    double line_s = static_cast<double>(kImageBytes) * 10.0 / kBaud;
    printf("coproc_bench: 1 MiB random image at %u baud through the simulated SiWx917\n", kBaud);
    printf(
        "  session status        %d (%s), image %s\n",
        status,
        status == SlUpdaterStatusOk ? "ok" : "failed",
        intact ? "intact" : "DIFFERS"
    );
    printf("  simulated upload time %.3f s\n", upload_s);
    printf("  raw line time         %.3f s (bytes x 10 / baud)\n", line_s);
    printf("  ratio                 %.3f\n", upload_s / line_s);
    printf("  wall time             %.3f s\n", wall_s);
    // Only a failed session or a damaged image gives a non-zero exit; a slow upload still returns
    // 0.
    return status == SlUpdaterStatusOk && intact ? 0 : 1;
}
