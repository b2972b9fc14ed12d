// update_pack: prepares update packages for the updater, puts them onto card
// images and checks them with the updater's own code.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device_session.h"
#include "dfu_image.h"
#include "package.h"
#include "resources_pack.h"
#include <toolbox/crc32_calc.h>
#include <toolbox/strint.h>
#include <toolbox/update_lib/update_config.h>
#include <vorn_hal_version.h>

namespace fs = std::filesystem;

namespace {

// Both values end up as the process exit status: main returns the status carried by a Failure. 64
// follows the EX_USAGE convention of sysexits.h, so a script can tell a mistyped command line from
// a bad input.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 64;

// A bad input (exit 1) or a bad command line (exit 64), with its one line.
struct Failure {
    std::string message;
    // One of the kExit constants. main also looks at it to decide whether the error line ends with
    // a pointer to the command's --help.
    int status;
};

// Throws instead of calling exit, so the stack unwinds and local objects such as a MappedCard are
// destroyed on the way to main. Being noreturn, it lets callers go on as if the tested condition
// holds, for example dereferencing a pointer just checked for null.
[[noreturn]] void fail(const std::string& message) {
    throw Failure{message, kExitFailure};
}

// The same path as fail, but with status 64. It is meant for what is wrong with the arguments
// themselves; a well-formed option with an unusable number goes through fail and exits with 1.
[[noreturn]] void usage_error(const std::string& message) {
    throw Failure{message, kExitUsage};
}

const char kUsage[] = "usage: update_pack COMMAND ARGS...   (update_pack COMMAND --help for details)\n"
                      "  dfu OUT.dfu --element ADDRESS:FILE...      write a DFU file for the updater\n"
                      "  dfu-info FILE.dfu                          show a DFU file and check it as the device does\n"
                      "  build OUTDIR --target N --stage FILE ...   make a package folder with its manifest\n"
                      "  install CARD OUTDIR                        put a package onto a card image\n"
                      "  check CARD|OUTDIR                          run the updater's checks on a package\n"
                      "Exit status: 0 success, 1 bad input (one line on standard error), 64 bad command line.\n";

struct CommandHelp {
    const char* name;
    const char* text;
};

// main finds an entry by comparing its name with the command name, so a name here must match the
// one in kCommands exactly. A command without an entry would print nothing for --help and still
// exit with 0.
const CommandHelp kHelp[] = {
    {"dfu",
     "update_pack dfu OUT.dfu --element ADDRESS:FILE [ADDRESS:FILE...] [--element ...]\n"
     "  Writes a DfuSe file with one target holding one image element per FILE, at flash\n"
     "  ADDRESS (decimal, 0x hex, 0b binary or leading-0 octal), in the order given. The\n"
     "  suffix carries the identity the updater expects (vendor 0x0483, product 0xDF11,\n"
     "  device 0xFFFF, DFU version 0x011A) and the CRC. Every ADDRESS must be a multiple\n"
     "  of the 8 KiB flash page, and no two elements may share a page.\n"},
    {"dfu-info",
     "update_pack dfu-info FILE.dfu [--flash-size SIZE] [--trace] [--log]\n"
     "  Prints the prefix, the targets with their elements and the suffix of FILE, then\n"
     "  checks it with the device's own code as the updater's DFU stage does: CRC, headers,\n"
     "  programming a simulated flash of SIZE (default 4M; K and M suffixes, a multiple of\n"
     "  16K up to 4M) and verifying it. Elements outside the flash are skipped, as on the\n"
     "  device. --trace lists every flash page hook call (pass, page index, length);\n"
     "  --log copies the device's log to standard error. Exit 1 when the device refuses\n"
     "  the file; the line gives the updater's own error text.\n"},
    {"build",
     "update_pack build OUTDIR --target N --stage FILE [--dfu FILE.dfu | --dfu-element ADDRESS:FILE...]\n"
     "                  [--radio FILE] [--firmware FILE] [--resources ARCHIVE|DIR [--compress gzip|heatshrink|none]]\n"
     "                  [--name TEXT]\n"
     "  Makes OUTDIR (with missing parents), copies the files into it under their own\n"
     "  names and writes the manifest update.json: version 1, target N (0 to 255), the\n"
     "  stage file's CRC-32 as a decimal number, and the paths relative to OUTDIR.\n"
     "  --dfu-element builds firmware.dfu from elements as 'update_pack dfu' does.\n"
     "  --radio is the SiWx917 radio stack (NWP), --firmware the SiWx917 firmware,\n"
     "  --resources the resources archive (tar, optionally compressed), copied as it is; or a\n"
     "  folder, packed into a ustar archive with the resources manifest \"Manifest\" at its\n"
     "  root (resources.tar, or .tar.gz / .tar.hs with --compress; default none).\n"},
    {"install",
     "update_pack install CARD OUTDIR [--into /ext/PATH] [--only dfu,radio,firmware,resources] [--log]\n"
     "  Copies the package folder OUTDIR (with its update.json) onto the card image CARD\n"
     "  (made by 'card_tool format') as the folder PATH (default /ext/update/<name of\n"
     "  OUTDIR>), and writes the pointer file /ext/.sys_update.txt with the manifest's\n"
     "  absolute path, without a line break. With --only, writes the session file\n"
     "  /ext/.update_session.json switching on just the listed groups; without it, removes\n"
     "  a session file left on the card, so that the run applies every group. --log copies\n"
     "  the device's log to standard error.\n"},
    {"check",
     "update_pack check CARD|OUTDIR [--flash-size SIZE] [--device-target N] [--log]\n"
     "  Runs the updater's manifest stage and DFU stage with the device's own code on a\n"
     "  card image, or on a package folder (installed onto a scratch card first): device\n"
     "  target (default 22, the one this updater serves), pointer file, session file,\n"
     "  manifest version, target and stage CRC, the presence of every selected package\n"
     "  file, then the DFU file's CRC and headers, and programming and verifying a\n"
     "  simulated flash of SIZE (default 4M). The SiWx917 uploads and the resources\n"
     "  unpack are not run. The card image is not changed. Prints what was checked; a\n"
     "  failure is one line with the updater's own error text and code (as on its\n"
     "  failure screen) and the cause. --log copies the device's log to standard error.\n"},
};

// Positional arguments, and options with their values (flags have none).
struct Args {
    std::vector<std::string> positional;
    // Keyed by the option name with its leading dashes. The values keep the order of the command
    // line, and a flag is a key with an empty vector.
    std::map<std::string, std::vector<std::string>> options;

    // Tests only for the key, which is why a flag without values counts as given.
    bool has(const std::string& name) const {
        return options.count(name) != 0;
    }
    // Returns null when the option is absent, so callers can test and fetch in one step. The
    // pointer leads into the options map and stays good only while this Args lives and the entry
    // is unchanged. It suits valued options: a flag's empty vector would fail the size test too.
    const std::string* one(const std::string& name) const {
        auto it = options.find(name);
        if(it == options.end()) {
            return nullptr;
        }
        if(it->second.size() != 1) {
            usage_error(name + " given more than once");
        }
        return &it->second[0];
    }
};

// `valued` options take one value; `lists` take one or more values (up to
// the next option) and may repeat; `flags` take none.
Args parse_args(
    const std::vector<std::string>& argv,
    const std::set<std::string>& valued,
    const std::set<std::string>& lists,
    const std::set<std::string>& flags
) {
    Args args;
    // The index also moves inside the loop body: an option that consumes values advances i past
    // them, so they are not seen again as positional arguments.
    for(size_t i = 0; i < argv.size(); i++) {
        const std::string& a = argv[i];
        // Only a leading "--" makes an option. An argument such as "-x" is taken as positional and
        // then trips the command's own count of positional arguments.
        if(a.rfind("--", 0) != 0) {
            args.positional.push_back(a);
        } else if(flags.count(a)) {
            // operator[] creates the empty entry that has() looks for. Giving a flag twice changes
            // nothing.
            args.options[a];
        } else if(valued.count(a)) {
            if(i + 1 >= argv.size()) {
                usage_error(a + " needs a value");
            }
            // The next argument is taken whatever it looks like, even if it starts with "--".
            // Repeats are stored here and refused later by one().
            args.options[a].push_back(argv[++i]);
        } else if(lists.count(a)) {
            // The count before this occurrence is kept because a list option may repeat. With
            // "--element A B --element", the second occurrence starts at 2 and ends at 2, so it is
            // refused although the list is not empty.
            size_t before = args.options[a].size();
            // The list runs to the next "--" argument or the end, so a positional argument placed
            // after a list option is swallowed as one of its values. Positional arguments
            // therefore have to come before it.
            while(i + 1 < argv.size() && argv[i + 1].rfind("--", 0) != 0) {
                args.options[a].push_back(argv[++i]);
            }
            if(args.options[a].size() == before) {
                usage_error(a + " needs a value");
            }
        } else {
            usage_error("unknown option " + a);
        }
    }
    return args;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::error_code ec;
    // On Linux a directory can be opened for reading and only the read itself fails, so without
    // this test a folder could pass for an empty file.
    if(fs::is_directory(path, ec)) {
        fail(path + ": is a directory");
    }
    std::ifstream in(path, std::ios::binary);
    if(!in) {
        fail(path + ": cannot read (" + std::strerror(errno) + ")");
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces an existing file. The stream is closed before its state is tested because buffered
// bytes may reach the disk only at close, and a full disk would otherwise go unnoticed.
void write_file(const fs::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if(!out) {
        fail(path.string() + ": cannot write");
    }
}

// Accepts the text only if the whole of it is one number no greater than max. For "22x" the
// conversion stops at the x, *end is not the terminator, and the text is refused. Base 0 leaves
// the choice of base to the number's prefix.
uint32_t parse_number(const std::string& text, const std::string& what, uint32_t max) {
    uint32_t value = 0;
    char* end = nullptr;
    if(strint_to_uint32(text.c_str(), &end, &value, 0) != StrintParseNoError || *end != '\0' || value > max) {
        fail(what + " '" + text + "': expected a number from 0 to " + std::to_string(max));
    }
    return value;
}

// SIZE with an optional K or M suffix (powers of 1024), in KiB: a multiple of
// 16 KiB from 16K to 4M, as the chip's flash-size word allows.
uint32_t parse_flash_kib(const std::string& text) {
    uint32_t value = 0;
    char* end = nullptr;
    std::string bad = "--flash-size '" + text + "': expected a multiple of 16K from 16K to 4M";
    // Base 10 is fixed here, unlike in parse_number, and whatever follows the digits is left in
    // end as the suffix.
    if(strint_to_uint32(text.c_str(), &end, &value, 10) != StrintParseNoError) {
        fail(bad);
    }
    std::string suffix = end;
    // Widened to 64 bits before the multiplication, so a huge value with an M suffix cannot wrap
    // round into the accepted range. Example: "4M" gives 4 * 1048576 = 4194304 bytes and returns
    // 4096.
    uint64_t bytes = value;
    if(suffix == "K" || suffix == "k") {
        bytes *= 1024u;
    } else if(suffix == "M" || suffix == "m") {
        bytes *= 1024u * 1024u;
    } else if(!suffix.empty()) {
        fail(bad);
    }
    // Without a suffix the number counts bytes: "1048576" returns 1024, while "16" is refused
    // because 16 bytes is not a multiple of 16384.
    if(bytes == 0 || bytes % (16 * 1024) != 0 || bytes > 4u * 1024u * 1024u) {
        fail(bad);
    }
    return static_cast<uint32_t>(bytes / 1024u);
}

// Turns each ADDRESS:FILE into an element with the file's bytes loaded, in command-line order. The
// dfu and build commands share it, so both apply the same element checks.
std::vector<DfuElement> read_elements(const std::vector<std::string>& specs) {
    std::vector<DfuElement> elements;
    for(const std::string& spec : specs) {
        DfuElement element;
        std::string path;
        std::string error = dfu_image_parse_element_spec(spec, &element.address, &path);
        if(!error.empty()) {
            fail(error);
        }
        element.data = read_file(path);
        elements.push_back(std::move(element));
    }
    // Runs once all files are loaded, because whether two elements share a flash page depends on
    // the addresses and sizes of both.
    std::string error = dfu_image_check_elements(elements);
    if(!error.empty()) {
        fail(error);
    }
    return elements;
}

// digits is a minimum width filled with zeros: hex(0x483, 4) gives "0x0483". The longest result,
// "0x" with eight digits and the terminator, takes 11 of the 16 bytes.
std::string hex(uint32_t value, int digits = 8) {
    char text[16];
    snprintf(text, sizeof(text), "0x%0*X", digits, value);
    return text;
}

// A card image mapped into memory: shared (changes reach the file) or
// private (changes stay in this process).
class MappedCard {
  public:
    MappedCard(const std::string& path, bool writable) {
        int fd = open(path.c_str(), writable ? O_RDWR : O_RDONLY);
        if(fd < 0) {
            fail(path + ": " + std::strerror(errno));
        }
        struct stat st {};
        fstat(fd, &st);
        if(!S_ISREG(st.st_mode) || st.st_size < 512 || st.st_size % 512 != 0 ||
           static_cast<uint64_t>(st.st_size) / 512 > 0xFFFFFFFFull) {
            close(fd);
            fail(path + ": not a card image (make one with card_tool format)");
        }
        size_ = static_cast<size_t>(st.st_size);
        void* map =
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, writable ? MAP_SHARED : MAP_PRIVATE | MAP_NORESERVE, fd, 0);
        close(fd);
        if(map == MAP_FAILED) {
            fail(path + ": " + std::strerror(errno));
        }
        data_ = static_cast<uint8_t*>(map);
        writable_ = writable;
    }
    ~MappedCard() {
        if(writable_) {
            msync(data_, size_, MS_SYNC);
        }
        munmap(data_, size_);
    }
    MappedCard(const MappedCard&) = delete;
    MappedCard& operator=(const MappedCard&) = delete;

    uint8_t* data() const {
        return data_;
    }
    uint32_t sectors() const {
        return static_cast<uint32_t>(size_ / 512);
    }

  private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool writable_ = false;
};

// A zeroed scratch disk large enough for `payload` bytes on /ext (which
// gets half of it once partitioned).
std::vector<uint8_t> scratch_disk(uint64_t payload) {
    uint64_t ext = payload + payload / 8 + 4u * 1024u * 1024u;
    uint64_t bytes = std::max<uint64_t>(2 * ext, 12u * 1024u * 1024u);
    // Rounds up to a whole MiB, which also keeps the size a multiple of the 512-byte sector that
    // callers divide by.
    bytes = (bytes + (1u << 20) - 1) / (1u << 20) * (1u << 20);
    return std::vector<uint8_t>(bytes, 0);
}

struct SessionOptions {
    // In KiB, as parse_flash_kib returns it; 4096 is the 4M default named in the help texts.
    uint32_t flash_kib = 4096;
    uint8_t device_target = VORN_HAL_VERSION_TARGET;
    bool echo_log = false;
};

// Runs `body` on the device over the disk; a disk the device cannot serve
// is a bad input.
std::string run_on_device(
    uint8_t* sectors,
    uint32_t count,
    bool make_partitions,
    const SessionOptions& options,
    const std::function<void(Storage*)>& body
) {
    DeviceSessionConfig config;
    config.sectors = sectors;
    config.sector_count = count;
    config.make_partitions = make_partitions;
    config.flash_kib = options.flash_kib;
    config.device_target = options.device_target;
    // The single --log switch sets both fields. The log text is returned either way, so a failure
    // line can quote from it without --log.
    config.debug_log = options.echo_log;
    config.echo_log = options.echo_log;
    std::string log;
    std::string error;
    if(!device_session_run(config, body, &log, &error)) {
        fail(error);
    }
    return log;
}

// Reads options that not every command offers. parse_args has already refused the ones a command
// does not list, so for install the flash size and device target keep their defaults.
SessionOptions session_options(const Args& args) {
    SessionOptions options;
    if(const std::string* size = args.one("--flash-size")) {
        options.flash_kib = parse_flash_kib(*size);
    }
    if(const std::string* target = args.one("--device-target")) {
        options.device_target = static_cast<uint8_t>(parse_number(*target, "--device-target", 255));
    }
    options.echo_log = args.has("--log");
    return options;
}

// ---- Commands ---------------------------------------------------------------

int cmd_dfu(const std::vector<std::string>& argv) {
    Args args = parse_args(argv, {}, {"--element"}, {});
    if(args.positional.size() != 1) {
        usage_error("expected OUT.dfu --element ADDRESS:FILE...");
    }
    if(!args.has("--element")) {
        usage_error("at least one --element ADDRESS:FILE is needed");
    }
    std::vector<DfuElement> elements = read_elements(args.options["--element"]);
    std::vector<uint8_t> file = dfu_image_build(elements);
    write_file(args.positional[0], file.data(), file.size());
    printf("%s: 1 target, %zu element(s), %zu bytes\n", args.positional[0].c_str(), elements.size(), file.size());
    return 0;
}

void print_dfu_info(const DfuInfo& info) {
    printf(
        "prefix: signature '%s', version %u, image size %u, %u target(s)\n",
        info.signature.c_str(),
        info.version,
        info.image_size,
        info.target_count
    );
    for(size_t t = 0; t < info.targets.size(); t++) {
        const DfuTargetInfo& target = info.targets[t];
        printf(
            "target %zu: alternate %u, %s'%s', size %u, %u element(s)\n",
            t,
            target.alternate,
            target.named ? "named " : "unnamed ",
            target.name.c_str(),
            target.declared_size,
            target.declared_elements
        );
        for(size_t e = 0; e < target.elements.size(); e++) {
            const DfuElementInfo& element = target.elements[e];
            printf("  element %zu: address %s, size %u\n", e, hex(element.address).c_str(), element.size);
        }
    }
    // The computed value is shown as the complement of file_crc, beside the CRC stored in the
    // suffix. A file_crc of 0x12345678 would be printed as 0xEDCBA987.
    printf(
        "suffix: device %s, product %s, vendor %s, DFU %s, length %u, CRC %s (computed %s)\n",
        hex(info.device, 4).c_str(),
        hex(info.product, 4).c_str(),
        hex(info.vendor, 4).c_str(),
        hex(info.dfu_version, 4).c_str(),
        info.suffix_length,
        hex(info.suffix_crc).c_str(),
        hex(~info.file_crc).c_str()
    );
    // Problems are only printed and do not change the exit status. In dfu-info, the verdict comes
    // from the device's check that follows.
    for(const std::string& problem : info.problems) {
        printf("problem: %s\n", problem.c_str());
    }
}

int cmd_dfu_info(const std::vector<std::string>& argv) {
    Args args = parse_args(argv, {"--flash-size"}, {}, {"--trace", "--log"});
    if(args.positional.size() != 1) {
        usage_error("expected FILE.dfu");
    }
    const std::string& path = args.positional[0];
    std::vector<uint8_t> file = read_file(path);
    print_dfu_info(dfu_image_read(file));

    SessionOptions options = session_options(args);
    std::vector<uint8_t> disk = scratch_disk(file.size());
    DfuCheckResult result;
    std::string put_error;
    const std::string card_path = "/ext/file.dfu";
    std::string log =
        run_on_device(disk.data(), static_cast<uint32_t>(disk.size() / 512), true, options, [&](Storage* s) {
            put_error = package_put_file(s, card_path, path);
            if(put_error.empty()) {
                result = package_check_dfu(s, card_path);
            }
        });
    if(!put_error.empty()) {
        fail(put_error);
    }
    if(args.has("--trace")) {
        for(const PageCall& call : result.written) {
            printf("write page %u length %u\n", call.page, call.length);
        }
        for(const PageCall& call : result.compared) {
            printf("compare page %u length %u\n", call.page, call.length);
        }
    }
    if(!result.failure.empty()) {
        std::string detail = result.detail.empty() ? device_log_cause(log) : result.detail;
        fail("device refuses " + path + ": " + result.failure + (detail.empty() ? "" : " (" + detail + ")"));
    }
    printf(
        "device check: ok, %u target(s), %zu page(s) written and verified (flash %uK)\n",
        result.targets,
        result.written.size(),
        options.flash_kib
    );
    return 0;
}

// A file of the package: copied into OUTDIR under its own name.
std::string add_package_file(const fs::path& outdir, const std::string& source, std::set<std::string>* names) {
    std::string name = fs::path(source).filename().string();
    // A path ending in "/" has no file name. The manifest's name is reserved because build writes
    // update.json into the same folder afterwards and would overwrite the copied file.
    if(name.empty() || name == kManifestName) {
        fail(source + ": a package file cannot be named '" + name + "'");
    }
    // The set is shared by all files of one build. They land in a single folder, so a/fw.bin and
    // b/fw.bin would otherwise overwrite each other; insert reports the clash through its second
    // member.
    if(!names->insert(name).second) {
        fail(source + ": two package files are named '" + name + "'");
    }
    std::error_code ec;
    if(!fs::is_regular_file(source, ec)) {
        fail(source + ": no such file");
    }
    fs::path destination = outdir / name;
    // The source may already lie in OUTDIR, as in "build pkg --stage pkg/stage.bin". Copying a
    // file onto itself is an error, so it is skipped when both paths lead to the same file. The
    // existence test comes first because equivalent needs a destination to compare with.
    if(!fs::exists(destination, ec) || !fs::equivalent(source, destination, ec)) {
        fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
        if(ec) {
            fail(destination.string() + ": " + ec.message());
        }
    }
    return name;
}

// The package's resources: an archive is copied as it is, a folder packed.
std::string add_resources(const fs::path& outdir, const Args& args, std::set<std::string>* names) {
    const std::string& source = *args.one("--resources");
    const std::string* compress = args.one("--compress");
    std::error_code ec;
    // A path that does not exist takes this branch too, and add_package_file then reports it as
    // missing.
    if(!fs::is_directory(source, ec)) {
        if(compress) {
            usage_error("--compress applies to a --resources folder");
        }
        return add_package_file(outdir, source, names);
    }
    ResourcesPackOptions options;
    // The name is converted only if --compress was given; otherwise the options keep their default
    // of no compression.
    if(compress && !resources_compression_from_name(*compress, &options.compression)) {
        usage_error("--compress '" + *compress + "': expected gzip, heatshrink or none");
    }
    // The time of packing goes into the archive's manifest, so packing an unchanged folder at
    // another time gives a different archive.
    options.timestamp = static_cast<int64_t>(time(nullptr));
    // Indexed by the numeric value of ResourcesCompression, so the order must stay None, Gzip,
    // Heatshrink. A new enumerator needs a name here, or the index runs past the array.
    const char* const names_by_compression[] = {"resources.tar", "resources.tar.gz", "resources.tar.hs"};
    const std::string name = names_by_compression[static_cast<int>(options.compression)];
    // The generated name is reserved like a copied file's. A stage file called resources.tar would
    // otherwise be overwritten by the packed folder.
    if(!names->insert(name).second) {
        fail("two package files are named '" + name + "'");
    }
    std::string problem = resources_pack(source, (outdir / name).string(), options);
    if(!problem.empty()) {
        fail("--resources " + source + ": " + problem);
    }
    return name;
}

uint32_t file_crc32(const std::string& path) {
    std::vector<uint8_t> data = read_file(path);
    return crc32_calc_buffer(0, data.data(), data.size());
}

int cmd_build(const std::vector<std::string>& argv) {
    Args args = parse_args(
        argv,
        {"--target", "--stage", "--dfu", "--radio", "--firmware", "--resources", "--compress", "--name"},
        {"--dfu-element"},
        {}
    );
    if(args.positional.size() != 1) {
        usage_error("expected OUTDIR");
    }
    const std::string* target = args.one("--target");
    const std::string* stage = args.one("--stage");
    if(!target || !stage) {
        usage_error("--target N and --stage FILE are needed");
    }
    // Both options fill the manifest's single dfu entry, so only one of them can be accepted.
    if(args.has("--dfu") && args.has("--dfu-element")) {
        usage_error("--dfu and --dfu-element exclude each other");
    }
    PackageManifest manifest;
    manifest.target = static_cast<uint8_t>(parse_number(*target, "--target", 255));
    // Loaded before OUTDIR is made, so a bad element specification or unreadable element file does
    // not leave a new folder behind.
    std::vector<DfuElement> elements;
    if(args.has("--dfu-element")) {
        elements = read_elements(args.options["--dfu-element"]);
    }

    fs::path outdir = args.positional[0];
    std::error_code ec;
    fs::create_directories(outdir, ec);
    if(ec || !fs::is_directory(outdir)) {
        fail(outdir.string() + ": cannot make the folder");
    }
    std::set<std::string> names;
    manifest.stage = add_package_file(outdir, *stage, &names);
    // Taken from the copy in OUTDIR rather than from the source, so the checksum describes the
    // bytes the package really holds.
    manifest.stage_crc32 = file_crc32((outdir / manifest.stage).string());
    if(const std::string* dfu = args.one("--dfu")) {
        manifest.dfu = add_package_file(outdir, *dfu, &names);
    } else if(!elements.empty()) {
        // Elements are present exactly when --dfu-element was given, since parse_args refuses a
        // list without values. The fixed name still has to pass the duplicate test, because a
        // stage file may itself be called firmware.dfu.
        manifest.dfu = "firmware.dfu";
        if(!names.insert(manifest.dfu).second) {
            fail("two package files are named 'firmware.dfu'");
        }
        std::vector<uint8_t> file = dfu_image_build(elements);
        write_file(outdir / manifest.dfu, file.data(), file.size());
    }
    if(const std::string* radio = args.one("--radio")) {
        manifest.radio = add_package_file(outdir, *radio, &names);
    }
    if(const std::string* firmware = args.one("--firmware")) {
        manifest.firmware = add_package_file(outdir, *firmware, &names);
    }
    if(args.has("--resources")) {
        manifest.resources = add_resources(outdir, args, &names);
    } else if(args.has("--compress")) {
        usage_error("--compress applies to a --resources folder");
    }
    if(const std::string* name = args.one("--name")) {
        manifest.name = *name;
    }
    std::string json = package_manifest_json(manifest);
    // UPDATE_MANIFEST_MAX_SIZE is the updater's own limit. The lengths of the file names and of
    // the free --name text decide whether it is reached.
    if(json.size() > UPDATE_MANIFEST_MAX_SIZE) {
        fail("the manifest would be " + std::to_string(json.size()) + " bytes, more than the updater reads");
    }
    // The manifest is written last, once the files it names are in place in OUTDIR.
    write_file(outdir / kManifestName, json.data(), json.size());
    printf(
        "%s: target %u, stage %s (CRC-32 %s)%s%s%s%s%s%s%s%s\n",
        (outdir / kManifestName).string().c_str(),
        manifest.target,
        manifest.stage.c_str(),
        hex(manifest.stage_crc32).c_str(),
        manifest.dfu.empty() ? "" : ", dfu ",
        manifest.dfu.c_str(),
        manifest.radio.empty() ? "" : ", radio ",
        manifest.radio.c_str(),
        manifest.firmware.empty() ? "" : ", firmware ",
        manifest.firmware.c_str(),
        manifest.resources.empty() ? "" : ", resources ",
        manifest.resources.c_str()
    );
    return 0;
}

PackageGroups parse_groups(const std::string& list) {
    // Starts with every group off and turns on those named. At least one is on when this returns,
    // because an empty list is refused and an unknown name fails. Naming a group twice does no
    // harm.
    PackageGroups groups{false, false, false, false};
    size_t pos = 0;
    // The <= matters for a trailing comma. With "dfu," the second round starts at pos 4, equal to
    // the size, finds an empty name and refuses it; with < the comma would be ignored.
    while(pos <= list.size()) {
        size_t comma = list.find(',', pos);
        std::string name = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        if(name == "dfu") {
            groups.dfu = true;
        } else if(name == "radio") {
            groups.radio = true;
        } else if(name == "firmware") {
            groups.firmware = true;
        } else if(name == "resources") {
            groups.resources = true;
        } else {
            fail("--only '" + list + "': '" + name + "' is not one of dfu, radio, firmware, resources");
        }
        if(comma == std::string::npos) {
            break;
        }
        pos = comma + 1;
    }
    return groups;
}

// "/ext/a/b/" -> "/ext/a/b"; anything outside /ext is refused.
std::string card_folder(const std::string& into) {
    std::string folder = into;
    // Stops at one character, so "/" is left whole and then refused below instead of becoming an
    // empty string.
    while(folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    // The fifth character has to be a slash when there is one: "/ext" and "/ext/a" pass, while
    // "/external" starts with the same four characters and is refused.
    if(folder.compare(0, 4, "/ext") != 0 || (folder.size() > 4 && folder[4] != '/')) {
        fail("--into '" + into + "': must be /ext or a folder under /ext");
    }
    return folder;
}

// Adds up file contents only; folders count as nothing, and scratch_disk adds its own margin. The
// iterator and file_size throw filesystem_error on failure, which main turns into exit status 1.
uint64_t tree_size(const fs::path& dir) {
    uint64_t total = 0;
    for(const auto& entry : fs::recursive_directory_iterator(dir)) {
        if(entry.is_regular_file()) {
            total += entry.file_size();
        }
    }
    return total;
}

// Requires update.json to be there, so install and check turn down an unfinished or unrelated
// folder before a card or scratch disk is set up.
fs::path package_dir(const std::string& path) {
    std::error_code ec;
    if(!fs::is_directory(path, ec)) {
        fail(path + ": not a package folder");
    }
    if(!fs::is_regular_file(fs::path(path) / kManifestName, ec)) {
        fail(path + ": no " + std::string(kManifestName) + " (make the package with update_pack build)");
    }
    return fs::path(path);
}

std::string default_folder(const fs::path& dir) {
    std::error_code ec;
    // Resolving the path first gives "." or "pkg/.." a real folder name: run inside /work/pkg, "."
    // becomes /ext/update/pkg. If resolving fails, the path is used as typed, and a path without a
    // final name, such as "/", falls back to "package".
    fs::path absolute = fs::weakly_canonical(dir, ec);
    std::string name = (ec ? dir : absolute).filename().string();
    return "/ext/update/" + (name.empty() ? std::string("package") : name);
}

int cmd_install(const std::vector<std::string>& argv) {
    Args args = parse_args(argv, {"--into", "--only"}, {}, {"--log"});
    if(args.positional.size() != 2) {
        usage_error("expected CARD OUTDIR");
    }
    fs::path dir = package_dir(args.positional[1]);
    std::string folder = card_folder(args.has("--into") ? *args.one("--into") : default_folder(dir));
    std::string pointer = folder + "/" + kManifestName;
    if(pointer.size() > UPDATE_CONFIG_POINTER_MAX_SIZE) {
        fail(
            "the manifest path " + pointer + " is longer than the " + std::to_string(UPDATE_CONFIG_POINTER_MAX_SIZE) +
            " bytes the updater reads"
        );
    }
    std::string session;
    if(const std::string* only = args.one("--only")) {
        session = package_session_json(parse_groups(*only));
    }
    MappedCard card(args.positional[0], true);
    SessionOptions options = session_options(args);
    std::string error;
    run_on_device(card.data(), card.sectors(), false, options, [&](Storage* storage) {
        error = package_install(storage, dir, folder, session);
    });
    if(!error.empty()) {
        fail(error);
    }
    printf(
        "%s: package in %s, pointer file names %s%s\n",
        args.positional[0].c_str(),
        folder.c_str(),
        pointer.c_str(),
        session.empty() ? "" : ", session file written"
    );
    return 0;
}

int cmd_check(const std::vector<std::string>& argv) {
    Args args = parse_args(argv, {"--flash-size", "--device-target"}, {}, {"--log"});
    if(args.positional.size() != 1) {
        usage_error("expected CARD or OUTDIR");
    }
    SessionOptions options = session_options(args);
    const std::string& what = args.positional[0];
    CheckResult result;
    std::string log;
    std::error_code ec;
    if(fs::is_directory(what, ec)) {
        fs::path dir = package_dir(what);
        std::string folder = default_folder(dir);
        std::vector<uint8_t> disk = scratch_disk(tree_size(dir));
        std::string error;
        log =
            run_on_device(disk.data(), static_cast<uint32_t>(disk.size() / 512), true, options, [&](Storage* storage) {
                error = package_install(storage, dir, folder, "");
                if(error.empty()) {
                    result = package_check(storage);
                }
            });
        if(!error.empty()) {
            fail(error);
        }
    } else {
        MappedCard card(what, false);
        log = run_on_device(card.data(), card.sectors(), false, options, [&](Storage* storage) {
            result = package_check(storage);
        });
    }
    for(const std::string& note : result.notes) {
        printf("%s\n", note.c_str());
    }
    if(!result.failure.empty()) {
        std::string detail = result.detail.empty() ? device_log_cause(log) : result.detail;
        fail(result.failure + (detail.empty() ? "" : " (" + detail + ")"));
    }
    printf("check: ok\n");
    return 0;
}

// Ties a command name to its function. The function receives the arguments after the command name
// and returns the exit status, or throws Failure.
struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>&);
};

const Command kCommands[] = {
    {"dfu", cmd_dfu},
    {"dfu-info", cmd_dfu_info},
    {"build", cmd_build},
    {"install", cmd_install},
    {"check", cmd_check},
};

} // namespace

int main(int argc, char** argv) {
    if(argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
        // Help that was asked for goes to standard output with status 0. The same text for a
        // missing command goes to standard error with 64, so it does not mix with output a script
        // may capture.
        fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? kExitUsage : 0;
    }
    std::string name = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    for(const Command& command : kCommands) {
        if(name != command.name) {
            continue;
        }
        // Help is looked for before the command parses anything, so --help wins wherever it
        // stands, even among otherwise invalid arguments, and nothing is read or written.
        for(const std::string& a : args) {
            if(a == "--help" || a == "-h") {
                for(const CommandHelp& help : kHelp) {
                    if(name == help.name) {
                        fputs(help.text, stdout);
                    }
                }
                return 0;
            }
        }
        try {
            return command.run(args);
        } catch(const Failure& failure) {
            fprintf(
                stderr,
                "update_pack: %s: %s%s\n",
                name.c_str(),
                failure.message.c_str(),
                failure.status == kExitUsage ? (" (update_pack " + name + " --help)").c_str() : ""
            );
            return failure.status;
        } catch(const fs::filesystem_error& error) {
            fprintf(stderr, "update_pack: %s: %s\n", name.c_str(), error.what());
            return kExitFailure;
        }
    }
    fprintf(stderr, "update_pack: unknown command '%s' (update_pack --help)\n", name.c_str());
    return kExitUsage;
}
