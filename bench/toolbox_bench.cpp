// CRC-32 and the DFU check.
//
// Crc32/*: 64 MiB through our nibble-table CRC-32 and through zlib's
// crc32 in the same run; the ratio of the two is printed at the end (the
// 16-entry table saves flash at this cost).
//
// DfuCheck: the whole check the updater makes of a 2 MiB DFU file (CRC,
// headers, element walk with hooks that do nothing) through the storage
// service on a card image made by card_tool. sim_ms is the simulated time
// the card's transfers take per check.
#include <benchmark/benchmark.h>
#include <kernel/kernel_host.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "dfu_test_support.h"
#include "storage_test_support.h"
#include "vorn_scenario.h"
#include <fatfs/fatfs.h>
#include <fatfs/fatfs_diskio.h>
#include <sim/sd_card.h>
#include <storage/storage.h>
#include <toolbox/crc32_calc.h>
#include <toolbox/update_lib/dfu_file.h>
#include <vorn/core/record.h>
#include <vorn_hal_sdmmc.h>

namespace {

constexpr size_t kCrcBytes = size_t{64} << 20;
// Size of the image inside the DFU file. The throughput figure counts these bytes, not the headers
// around them.
constexpr size_t kDfuImage = size_t{2} << 20;

// Built on the first call and then shared, so both CRC benchmarks read identical bytes and neither
// times the filling.
const std::vector<uint8_t>& crc_data() {
    static std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(kCrcBytes);
        uint32_t x = 12345;
        for(uint8_t& byte : d) {
            // The multiplication wraps modulo 2^32. The top byte is taken because the low bits of
            // such a generator repeat after short periods; the first step gives 3554416254, so the
            // first byte is 0xD3.
            x = x * 1103515245u + 12345u;
            byte = static_cast<uint8_t>(x >> 24);
        }
        return d;
    }();
    return data;
}

void Crc32NibbleTable(benchmark::State& state) {
    const std::vector<uint8_t>& data = crc_data();
    for(auto _ : state) {
        // Without DoNotOptimize the unused checksum could let the compiler drop the call being
        // timed.
        benchmark::DoNotOptimize(crc32_calc_buffer(0, data.data(), data.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(Crc32NibbleTable)->Unit(benchmark::kMillisecond);

void Crc32Zlib(benchmark::State& state) {
    const std::vector<uint8_t>& data = crc_data();
    for(auto _ : state) {
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(Crc32Zlib)->Unit(benchmark::kMillisecond);

// ---- DFU check on a card image ---------------------------------------------

bool no_op_page(uint16_t, const uint8_t*, uint16_t) {
    return true;
}

void no_op_progress(uint8_t, void*) {}

// The upper bound is exclusive: 0x083FFFFF is accepted and 0x08400000 refused, a window of 4 MiB.
bool in_flash(size_t address) {
    return address >= 0x08000000 && address < 0x08400000;
}

// The card image with /ext/update.dfu, made once and removed at the end.
std::string g_card_path;

// An empty path means the card has not been made yet. The benchmark library may call DfuCheck
// several times while it settles the iteration count, and later calls reuse the same image. The
// process id in the name keeps parallel runs apart.
std::string card_image() {
    std::string& path = g_card_path;
    if(path.empty()) {
        path = "/tmp/toolbox_bench_" + std::to_string(getpid()) + ".img";
        const std::string local = path + ".dfu";
        FILE* out = std::fopen(local.c_str(), "wb");
        const std::vector<uint8_t> file =
            dfu_test::build({{{{dfu_test::kFlashBase, dfu_test::pattern(kDfuImage, 1)}}}});
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
        const std::string tool = CARD_TOOL_PATH;
        // The && stops before the copy if formatting fails, so a non-zero status covers either
        // command.
        const std::string commands = tool + " format " + path + " --size 600M >/dev/null && " + tool + " put " + path +
                                     " " + local + " /ext/update.dfu >/dev/null";
        if(std::system(commands.c_str()) != 0) {
            std::fprintf(stderr, "toolbox_bench: card_tool failed\n");
            std::exit(1);
        }
        unlink(local.c_str());
    }
    return path;
}

void DfuCheck(benchmark::State& state) {
    const std::string image = card_image();
    bool ok = true;
    uint64_t sim_ns = 0;
    vorn_scenario_run([&] {
        fatfs_unlink_all_drivers();
        sim_card_set_file(image.c_str());
        vorn_hal_sdmmc_init(true);
        Storage* storage = storage_test::start_storage_service(nullptr);
        File* file = storage_file_alloc(storage);
        const DfuValidationParams identity = {0x0483, 0xDF11, 0xFFFF};
        const DfuUpdateTask task = {no_op_page, no_op_progress, in_flash, nullptr};
        // The clock is read after the storage service has started and the handle exists, which
        // keeps that set-up out of sim_ms.
        const uint64_t start_ns = kernel_host_time_ns();
        for(auto _ : state) {
            // The flag is sticky: after one failed step no later iteration can turn it true again,
            // and the whole run is reported as an error below.
            ok = ok && storage_file_open(file, "/ext/update.dfu", FSAM_READ, FSOM_OPEN_EXISTING);
            ok = ok && dfu_file_validate_crc(file, no_op_progress, nullptr);
            const uint8_t targets = dfu_file_validate_headers(file, &identity);
            // Exactly one valid target is expected, so a count of 0 or 2 fails the check before
            // the element walk.
            ok = ok && targets == 1 && dfu_file_process_targets(&task, file, targets);
            storage_file_close(file);
        }
        sim_ns = kernel_host_time_ns() - start_ns;
        storage_file_free(file);
        vorn_record_close(RECORD_STORAGE);
        f_unmount("0:/");
        f_unmount("1:/");
    });
    sim_card_reset();
    if(!ok) {
        state.SkipWithError("the DFU check failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDfuImage));
    // Total simulated nanoseconds become milliseconds per check: 300,000,000 ns over 10 iterations
    // gives 30.
    state.counters["sim_ms"] =
        benchmark::Counter(static_cast<double>(sim_ns) / 1e6 / static_cast<double>(state.iterations()));
}
// Wall time, not the thread's CPU time, decides the iteration count. It also adds a suffix to the
// reported name.
BENCHMARK(DfuCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's time per iteration, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Stores the times first, then hands the runs to the base class, which still prints the usual
    // table. A repeated name overwrites its earlier time.
    void ReportRuns(const std::vector<Run>& runs) override {
        for(const Run& run : runs) {
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These keys must match the registered function names. If one is renamed or filtered out on
    // the command line, the lookup misses and no ratio is printed.
    const auto nibble = reporter.times_.find("Crc32NibbleTable");
    const auto zlib = reporter.times_.find("Crc32Zlib");
    if(nibble != reporter.times_.end() && zlib != reporter.times_.end() && zlib->second > 0) {
        std::printf(
            "CRC-32 over 64 MiB: the nibble table takes %.2f times as long as zlib's crc32\n",
            nibble->second / zlib->second
        );
    }
    // The path stays empty when DfuCheck was filtered out, and then there is nothing to remove.
    if(!g_card_path.empty()) {
        unlink(g_card_path.c_str());
        unlink((g_card_path + ".flash").c_str());
        unlink((g_card_path + ".retained").c_str());
    }
    return 0;
}
