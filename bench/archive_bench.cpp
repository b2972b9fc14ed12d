// Archive throughput against the reference tools, printed as ratios (our
// time divided by theirs; best of several rounds each):
//   - the gzip stream inflating a 32 MiB tar.gz from memory vs `gzip -dc`;
//   - the heatshrink stream vs a plain sink/poll loop over the library's
//     decoder on the same data;
//   - unpacking a 32 MiB archive of 2000 files through the storage service
//     onto a simulated card image vs GNU tar extracting into tmpfs;
//   - the walk the updater runs before its cleanup (every header and name,
//     nothing written) over the same archive vs that unpack.
// Fixtures live in a tmpfs folder (/dev/shm when present). With --unpack only
// the last two figures are measured.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "heatshrink_decoder.h"
#include "vorn_scenario.h"
#include <toolbox/compress.h>
#include <toolbox/tar/tar_archive.h>

using namespace archive_test;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 3;
constexpr size_t kFiles = 2000;
constexpr size_t kFolders = 50;
constexpr size_t kArchiveBytes = 32u << 20;
constexpr uint8_t kWindow = 13;
constexpr uint8_t kLookahead = 6;

double seconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double best(const std::function<void()>& work) {
    double result = 1e9;
    for(int i = 0; i < kRounds; i++) {
        result = std::min(result, seconds(work));
    }
    return result;
}

void report(const char* what, double ours, double theirs, const char* reference) {
    std::printf("%-44s ours %7.3f s  %-16s %7.3f s  ratio %5.2f\n", what, ours, reference, theirs, ours / theirs);
}

struct Input {
    const std::string* data;
    size_t position;
};

ssize_t input_read(void* context, uint8_t* buffer, size_t size) {
    Input* input = static_cast<Input*>(context);
    size_t count = std::min(size, input->data->size() - input->position);
    std::memcpy(buffer, input->data->data() + input->position, count);
    input->position += count;
    return static_cast<ssize_t>(count);
}

// Decodes all of `compressed` through the stream in 16 KiB reads, as the tar
// archive does; returns the decompressed size.
size_t stream_decode(CompressType type, const std::string& compressed, size_t expected) {
    Input input{&compressed, type == CompressTypeHeatshrink ? 7u : 0u};
    CompressConfigHeatshrink config = {kWindow, kLookahead, 16384};
    CompressStreamDecoder* decoder = compress_stream_decoder_alloc(type, &config, input_read, &input);
    std::vector<uint8_t> buffer(16384);
    size_t total = 0;
    while(total < expected) {
        size_t want = std::min(buffer.size(), expected - total);
        ssize_t count = compress_stream_decoder_read(decoder, buffer.data(), want);
        if(count <= 0) {
            break;
        }
        total += static_cast<size_t>(count);
    }
    compress_stream_decoder_free(decoder);
    return total;
}

// The library's own loop: sink what fits, poll until empty, finish.
size_t heatshrink_loop(const std::string& compressed) {
    heatshrink_decoder* decoder = heatshrink_decoder_alloc(16384, kWindow, kLookahead);
    std::vector<uint8_t> out(16384);
    size_t total = 0;
    size_t offset = 7;
    auto drain = [&] {
        HSD_poll_res poll;
        do {
            size_t produced = 0;
            poll = heatshrink_decoder_poll(decoder, out.data(), out.size(), &produced);
            total += produced;
        } while(poll == HSDR_POLL_MORE);
    };
    while(offset < compressed.size()) {
        size_t sunk = 0;
        heatshrink_decoder_sink(
            decoder,
            reinterpret_cast<uint8_t*>(const_cast<char*>(compressed.data())) + offset,
            compressed.size() - offset,
            &sunk
        );
        offset += sunk;
        drain();
    }
    while(heatshrink_decoder_finish(decoder) == HSDR_FINISH_MORE) {
        drain();
    }
    heatshrink_decoder_free(decoder);
    return total;
}

// 2000 files in 50 folders adding up to about 32 MiB of tar data; contents
// compress to roughly a third.
void make_tree(const std::string& root) {
    const size_t average = kArchiveBytes / kFiles - 1024;
    for(size_t i = 0; i < kFiles; i++) {
        size_t size = average / 2 + (i * 7919u) % average;
        write_host_file(
            root + "/res/folder" + std::to_string(i % kFolders) + "/file" + std::to_string(i) + ".bin",
            pattern(size, static_cast<uint32_t>(i))
        );
    }
}

void require(bool condition, const char* what) {
    if(!condition) {
        std::fprintf(stderr, "archive_bench: %s\n", what);
        std::exit(1);
    }
}

// The first two figures.
void stream_figures(const std::string& tar, const std::string& plain) {
    require(run_tool("gzip -9n -c " + tar + " > " + tar + ".gz").status == 0, "gzip failed");
    const std::string gzipped = read_host_file(tar + ".gz");
    const std::string heatshrunk = heatshrink_container(plain, kWindow, kLookahead);
    std::printf(
        "%.1f MiB gzip -9n, %.1f MiB heatshrink %u/%u\n",
        gzipped.size() / 1048576.0,
        heatshrunk.size() / 1048576.0,
        kWindow,
        kLookahead
    );
    double gzip_ours = 0, hs_ours = 0, hs_loop = 0;
    vorn_scenario_run([&] {
        gzip_ours = best([&] {
            require(stream_decode(CompressTypeGzip, gzipped, plain.size()) == plain.size(), "gzip stream");
        });
        hs_ours = best([&] {
            require(
                stream_decode(CompressTypeHeatshrink, heatshrunk, plain.size()) == plain.size(), "heatshrink stream"
            );
        });
        hs_loop = best([&] { require(heatshrink_loop(heatshrunk) == plain.size(), "heatshrink loop"); });
    });
    const double gzip_tool =
        best([&] { require(run_tool("gzip -dc " + tar + ".gz > /dev/null").status == 0, "gzip -dc"); });
    report("gzip stream inflate (32 MiB tar.gz)", gzip_ours, gzip_tool, "gzip -dc");
    report("heatshrink stream decode", hs_ours, hs_loop, "library loop");
}

} // namespace

int main(int argc, char** argv) {
    const bool unpack_only = argc > 1 && std::strcmp(argv[1], "--unpack") == 0;
    const std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    const std::string work = base + "/archive_bench_" + std::to_string(getpid());
    fs::remove_all(work);
    fs::create_directories(work);
    make_tree(work + "/src");
    const std::string tar = work + "/res.tar";
    require(run_tool("tar --format=ustar -cf " + tar + " -C " + work + "/src res").status == 0, "tar failed");
    const std::string plain = read_host_file(tar);
    std::printf("archive: %zu files, %.1f MiB tar\n", kFiles, plain.size() / 1048576.0);
    if(!unpack_only) {
        stream_figures(tar, plain);
    }

    // The card image and GNU tar's target both live in tmpfs.
    const std::string card = work + "/card.img";
    double unpack_ours = 1e9;
    double walk_ours = 1e9;
    for(int round = 0; round < kRounds; round++) {
        fs::remove(card);
        make_card(card, "1G");
        require(
            run_tool(std::string(CARD_TOOL_PATH) + " put " + card + " " + tar + " /ext/res.tar").status == 0,
            "card_tool put"
        );
        bool unpacked = false;
        bool walked = false;
        double elapsed = 0;
        double walk_elapsed = 0;
        boot_card(card, [&](Storage* storage) {
            walk_elapsed = seconds([&] {
                const TarArchiveWalkRules rules = {nullptr, 32768u};
                TarArchive* archive = tar_archive_alloc(storage);
                walked = tar_archive_open(archive, "/ext/res.tar", TarOpenModeRead) &&
                         tar_archive_walk(archive, "/ext", nullptr, &rules, nullptr);
                tar_archive_free(archive);
            });
            elapsed = seconds([&] {
                TarArchive* archive = tar_archive_alloc(storage);
                unpacked = tar_archive_open(archive, "/ext/res.tar", TarOpenModeRead) &&
                           tar_archive_unpack_to(archive, "/ext", nullptr);
                tar_archive_free(archive);
            });
        });
        require(walked, "walk failed");
        require(unpacked, "unpack failed");
        unpack_ours = std::min(unpack_ours, elapsed);
        walk_ours = std::min(walk_ours, walk_elapsed);
    }
    const std::string out = work + "/out";
    double unpack_tar = 1e9;
    for(int round = 0; round < kRounds; round++) {
        fs::remove_all(out);
        fs::create_directories(out);
        unpack_tar = std::min(unpack_tar, seconds([&] {
                                  require(run_tool("tar -xf " + tar + " -C " + out).status == 0, "tar -x");
                              }));
    }
    report("unpack 2000 files onto the card image", unpack_ours, unpack_tar, "tar -x to tmpfs");
    report("walk of the same archive before the unpack", walk_ours, unpack_ours, "the unpack");
    fs::remove_all(work);
    return 0;
}
