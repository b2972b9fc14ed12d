// DFU files for tests: a generator of DfuSe files with every field under
// control, files made by the real packing tools, and a runner that puts a
// file on the storage service and runs the device's three steps over it
// (CRC, headers, element walk), recording every page-hook call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dfu_test {

// The identity the updater expects, and its DFU version.
constexpr uint16_t kVendor = 0x0483;
constexpr uint16_t kProduct = 0xDF11;
constexpr uint16_t kDevice = 0xFFFF;
constexpr uint16_t kBcdDfu = 0x011A;

constexpr uint32_t kFlashBase = 0x08000000;
constexpr uint32_t kPage = 8192;
// The host board's flash: 4 MiB, 512 pages.
constexpr uint32_t kFlashEnd = 0x08400000;

struct Element {
    uint32_t address;
    std::vector<uint8_t> data;
    std::optional<uint32_t> size_field = std::nullopt; // dwElementSize, if not the data's size
};

struct Target {
    std::vector<Element> elements;
    uint8_t alternate = 0;
};

// Fields a variant may spoil; unset ones are computed as a good file has them.
struct Fields {
    std::string signature = "DfuSe";
    uint8_t version = 1;
    int64_t image_size_delta = 0; // added to the correct DFUImageSize
    std::optional<uint8_t> targets;
    uint16_t device = kDevice;
    uint16_t product = kProduct;
    uint16_t vendor = kVendor;
    uint16_t bcd_dfu = kBcdDfu;
    std::string ufd = "UFD";
    uint8_t length = 16;
    uint32_t crc_xor = 0; // spoils the suffix CRC
};

std::vector<uint8_t> build(const std::vector<Target>& targets, const Fields& fields = {});

// `file` after an edit of its bytes: DFUImageSize set to its size minus 16
// and the suffix CRC made right again.
std::vector<uint8_t> resealed(std::vector<uint8_t> file);

// `size` bytes that differ from page to page and from seed to seed.
std::vector<uint8_t> pattern(size_t size, uint8_t seed);

// A file made by dfuse-pack from binaries at addresses ("0x08000000@1" puts
// it in alternate setting 1), with the image size as dfuse-pack writes it
// (the whole file, suffix included) and the suffix rewritten by dfu-suffix
// with the expected identity. Empty when the tools are missing or fail (`error` says why).
std::vector<uint8_t>
pack_with_tools(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& images, std::string* error);
bool have_tools();

std::vector<uint8_t> read_host_file(const std::string& path);
void write_host_file(const std::string& path, const std::vector<uint8_t>& data);

struct HookCall {
    uint16_t page;
    uint16_t length;
    bool operator==(const HookCall&) const = default;
};

enum class Outcome { Ok, CrcFails, HeadersFail, WalkFails };
const char* outcome_name(Outcome outcome);

struct Trace {
    Outcome outcome = Outcome::Ok;
    uint8_t targets = 0;
    std::vector<HookCall> calls;
    std::vector<std::vector<uint8_t>> blocks; // the data of each call
    std::vector<uint8_t> crc_progress;
    std::vector<uint8_t> element_progress;
    std::string log;
};

struct RunOptions {
    // Walk even when the CRC or the headers fail, with the file's own
    // bTargets (a truncated file then shows what its elements do).
    bool walk_always = false;
    // In the walk, the storage read that covers this file offset returns
    // only the bytes before it (none when the read starts there); once.
    std::optional<uint64_t> short_read_at;
};

// Runs the updater's order of steps, each only after the one before
// passed: CRC, headers against the expected identity, then one walk with
// the updater's address check (flash base <= address < free end).
Trace run(const std::vector<uint8_t>& file, const RunOptions& options = {});
Trace run_host_file(const std::string& path, const RunOptions& options = {});

// "(page,length) (page,length) ..." for failure messages.
std::string calls_text(const std::vector<HookCall>& calls);

} // namespace dfu_test
