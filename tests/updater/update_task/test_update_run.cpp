// Whole update runs of the real update task on the simulated device
// (update_run_probe, a process per run): a card made by card_tool with a
// package from update_pack build and install, a previous /ext/Manifest with
// files and folders to remove, a flash file, and the simulated SiWx917.
// Results are read back with card_tool get and diff -r, cmp and the
// SiWx917 model's record.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "dfu_test_support.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFlashBase = 0x08000000u;
constexpr uint32_t kPageSize = 8192u;

std::string quoted(const std::string& text) {
    std::string out = "'";
    for(char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs a shell command; true when it exits 0.
bool sh(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#define EXPECT_SH(command)                                                                                             \
    do {                                                                                                               \
        const std::string command_ = (command);                                                                        \
        EXPECT_TRUE(sh(command_)) << command_;                                                                         \
    } while(0)

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for(uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(generator() % 255u); // never 0xFF: every byte differs from erased flash
    }
    return bytes;
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void write_text(const fs::path& path, const std::string& text) {
    write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::string text = read_host_file(path.string());
    return std::vector<uint8_t>(text.begin(), text.end());
}

uint32_t crc32_of(const std::vector<uint8_t>& bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for(size_t i = 0; i < size; i++) {
        crc ^= bytes[i];
        for(int bit = 0; bit < 8; bit++) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

struct Report {
    int tick = 0;
    int stage = 0;
    int stage_progress = 0;
    int overall = 0;
    std::string status;
};

struct Session {
    char image_type = 0;
    char slot = 0;
    std::vector<uint32_t> bauds;
    bool transfer_complete = false;
    int verdict = 0; // 1 success, 2 failure
    size_t image_size = 0;
};

struct RunResult {
    int exit_code = -1;
    double wall_s = 0;
    std::string console;
    std::vector<std::string> lines; // the report file
    std::vector<Report> reports;
    // From the last coproc line and the session lines after it.
    std::map<std::string, std::string> coproc;
    std::vector<Session> sessions;
    // Index in `lines` of the first report of an error stage, or -1.
    int error_line = -1;
};

std::map<std::string, std::string> fields(const std::string& line) {
    std::map<std::string, std::string> out;
    std::istringstream in(line);
    std::string word;
    while(in >> word) {
        size_t eq = word.find('=');
        if(eq != std::string::npos) {
            out[word.substr(0, eq)] = word.substr(eq + 1);
        }
    }
    return out;
}

RunResult parse_run(const std::string& report_text) {
    RunResult run;
    std::istringstream in(report_text);
    std::string line;
    while(std::getline(in, line)) {
        run.lines.push_back(line);
        if(line.rfind("report ", 0) == 0) {
            auto f = fields(line);
            Report report;
            report.tick = std::stoi(f["tick"]);
            report.stage = std::stoi(f["stage"]);
            report.stage_progress = std::stoi(f["stage_progress"]);
            report.overall = std::stoi(f["overall"]);
            std::string status = line.substr(line.find(" status=") + 8);
            for(size_t pos; (pos = status.find("\\n")) != std::string::npos;) {
                status.replace(pos, 2, "\n");
            }
            report.status = status;
            if(report.stage >= 13 && run.error_line < 0) {
                run.error_line = static_cast<int>(run.lines.size() - 1);
            }
            run.reports.push_back(report);
        } else if(line.rfind("coproc ", 0) == 0) {
            run.coproc = fields(line);
            run.sessions.clear();
        } else if(line.rfind("session ", 0) == 0) {
            auto f = fields(line);
            Session session;
            session.image_type = f["image_type"] == "-" ? 0 : f["image_type"][0];
            session.slot = f["slot"] == "-" ? 0 : f["slot"][0];
            std::istringstream bauds(f["bauds"]);
            for(std::string baud; std::getline(bauds, baud, ',');) {
                session.bauds.push_back(static_cast<uint32_t>(std::stoul(baud)));
            }
            session.transfer_complete = f["transfer_complete"] == "1";
            session.verdict = std::stoi(f["verdict"]);
            session.image_size = std::stoul(f["image_size"]);
            run.sessions.push_back(session);
        }
    }
    return run;
}

struct Element {
    uint32_t address;
    std::vector<uint8_t> data;
};

// What a run starts from; the defaults are a small package with every kind
// of file and a previous resource set to clean up.
struct RunSetup {
    std::vector<Element> elements = {
        {0x08000000u, random_bytes(20000, 1)},
        {0x08010000u, random_bytes(16384, 2)},
    };
    size_t nwp_size = 20000;
    size_t m4_size = 12000;
    // New resources, relative to /ext: files (content) and folders (no content).
    std::map<std::string, std::string> resource_files = {
        {"apps_assets/shared/font.bin", std::string(3000, 'f')},
        {"apps_assets/shared/readme.txt", "new resources\n"},
        {"apps_assets/icons/ok.png", std::string(700, 'i')},
        {"data/settings.bin", std::string(1200, 's')},
    };
    bool old_manifest = true;
    // Lines added at the end of the previous manifest.
    std::vector<std::string> old_manifest_extra;
    std::string card_size = "300M";
    uint32_t flash_kib = 4096;
    std::string only = "dfu,radio,firmware,resources";
    // Empty: a plain archive made by GNU tar; else the folder is packed by
    // update_pack with this compression (it writes the manifest itself).
    std::string compress;
};

// The previous resource set on the card: files (with sizes) and folders in
// manifest order; one listed file does not exist.
const std::vector<std::pair<std::string, size_t>> kOldFiles = {
    {"old/a.bin", 1500},
    {"old/sub/b.bin", 900},
    {"old/sub/deep/c.txt", 10},
    {"legacy.txt", 20},
    {"apps_assets/shared/readme.txt", 30},
};
const std::vector<std::string> kOldFolders = {"old", "old/sub", "old/sub/deep", "apps_assets", "apps_assets/shared"};
const char kOldMissingFile[] = "old/missing.bin";

class UpdateRun : public testing::Test {
  protected:
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for(char& c : name) {
            c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        dir_ = fs::path(testing::TempDir()) / ("update_run_" + name + "_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if(!HasFailure()) {
            fs::remove_all(dir_);
        }
    }

    fs::path path(const std::string& name) const {
        return dir_ / name;
    }
    std::string card() const {
        return path("card.img").string();
    }
    std::string flash() const {
        return path("card.img.flash").string();
    }
    std::string card_tool(const std::string& arguments) const {
        return std::string(CARD_TOOL_PATH) + " " + arguments + " >/dev/null 2>&1";
    }
    bool on_card(const std::string& card_path) const {
        return sh(card_tool("ls " + quoted(card()) + " " + quoted(card_path)));
    }

    // Builds the package, the card and the flash file.
    void prepare(const RunSetup& setup) {
        setup_ = setup;
        write_bytes(path("src/stage.bin"), random_bytes(3000, 10));
        write_bytes(path("src/nwp.rps"), random_bytes(setup.nwp_size, 11));
        write_bytes(path("src/m4.rps"), random_bytes(setup.m4_size, 12));
        std::string elements;
        for(size_t i = 0; i < setup.elements.size(); i++) {
            std::string name = "src/element" + std::to_string(i) + ".bin";
            write_bytes(path(name), setup.elements[i].data);
            char address[16];
            snprintf(address, sizeof(address), "0x%08X", setup.elements[i].address);
            elements += std::string(" --dfu-element ") + address + ":" + quoted(path(name).string());
        }

        // The new resources with their own manifest.
        std::string manifest = "V:2\nT:1767225600\n";
        std::vector<std::string> folders;
        for(const auto& [name, content] : setup.resource_files) {
            write_text(path("res") / name, content);
            for(fs::path folder = fs::path(name).parent_path(); !folder.empty(); folder = folder.parent_path()) {
                if(std::find(folders.begin(), folders.end(), folder.string()) == folders.end()) {
                    folders.push_back(folder.string());
                }
            }
        }
        std::sort(folders.begin(), folders.end());
        for(const std::string& folder : folders) {
            manifest += "D:" + folder + "\n";
        }
        for(const auto& [name, content] : setup.resource_files) {
            manifest += "F:" + std::string(32, '0') + ":" + std::to_string(content.size()) + ":" + name + "\n";
        }
        std::string resources = quoted(path("src/resources.tar").string());
        if(setup.compress.empty()) {
            write_text(path("res/Manifest"), manifest);
            // The top-level names in byte order, so that the archive's layout
            // (and the unpack progress it gives) does not depend on the
            // directory's listing order.
            std::vector<std::string> names;
            for(const auto& entry : fs::directory_iterator(path("res"))) {
                names.push_back(entry.path().filename().string());
            }
            std::sort(names.begin(), names.end());
            std::string top;
            for(const std::string& name : names) {
                top += " " + quoted(name);
            }
            EXPECT_SH(
                "tar --format=ustar --sort=name --owner=0 --group=0 --mtime=@0 -C " + quoted(path("res").string()) +
                " -cf " + resources + top
            );
        } else {
            resources = quoted(path("res").string()) + " --compress " + setup.compress;
        }

        EXPECT_SH(
            std::string(UPDATE_PACK_PATH) + " build " + quoted(path("pkg").string()) + " --target 22 --stage " +
            quoted(path("src/stage.bin").string()) + elements + " --radio " + quoted(path("src/nwp.rps").string()) +
            " --firmware " + quoted(path("src/m4.rps").string()) + " --resources " + resources + " >/dev/null"
        );
        EXPECT_SH(card_tool("format " + quoted(card()) + " --size " + setup.card_size));

        if(setup.old_manifest) {
            std::string old = "V:1\nT:1700000000\n";
            for(const std::string& folder : kOldFolders) {
                old += "D:" + folder + "\n";
            }
            for(const auto& [name, size] : kOldFiles) {
                write_text(path("old") / name, std::string(size, 'o'));
                old += "F:0123456789abcdef0123456789abcdef:" + std::to_string(size) + ":" + name + "\n";
            }
            old += "F:0123456789abcdef0123456789abcdef:5:" + std::string(kOldMissingFile) + "\n";
            for(const std::string& line : setup.old_manifest_extra) {
                old += line + "\n";
            }
            write_text(path("old/Manifest"), old);
            for(const auto& entry : fs::directory_iterator(path("old"))) {
                EXPECT_SH(card_tool("put " + quoted(card()) + " " + quoted(entry.path().string()) + " /ext"));
            }
        }
        EXPECT_SH(
            std::string(UPDATE_PACK_PATH) + " install " + quoted(card()) + " " + quoted(path("pkg").string()) +
            " --only " + setup.only + " >/dev/null"
        );

        // A flash that holds an older firmware everywhere.
        flash_before_.resize(static_cast<size_t>(setup.flash_kib) * 1024u);
        for(size_t i = 0; i < flash_before_.size(); i++) {
            flash_before_[i] = static_cast<uint8_t>((i * 7u + i / kPageSize) & 0x7F);
        }
        write_bytes(flash(), flash_before_);
    }

    // Replaces a file of the installed package.
    void replace_on_card(const std::string& name, const std::vector<uint8_t>& bytes) {
        write_bytes(path("replace") / name, bytes);
        EXPECT_SH(card_tool("rm " + quoted(card()) + " /ext/update/pkg/" + name));
        EXPECT_SH(
            card_tool("put " + quoted(card()) + " " + quoted((path("replace") / name).string()) + " /ext/update/pkg")
        );
    }
    void remove_on_card(const std::string& card_path) {
        EXPECT_SH(card_tool("rm " + quoted(card()) + " " + quoted(card_path)));
    }

    RunResult run(const std::vector<std::string>& arguments = {}) {
        fs::create_directories(path("record"));
        std::vector<std::string> all = {
            "--card", card(), "--report", path("report.txt").string(), "--coproc", "record=" + path("record").string()};
        if(setup_.flash_kib != 4096) {
            all.insert(all.end(), {"--flash-size", std::to_string(setup_.flash_kib)});
        }
        all.insert(all.end(), arguments.begin(), arguments.end());
        auto start = std::chrono::steady_clock::now();
        ProgramRun program = run_program(UPDATE_RUN_PROBE_PATH, all);
        auto end = std::chrono::steady_clock::now();
        RunResult result = parse_run(read_host_file(path("report.txt").string()));
        result.exit_code = program.exit_code;
        result.console = program.out;
        result.wall_s = std::chrono::duration<double>(end - start).count();
        if(!program.err.empty()) {
            std::cerr << program.err;
        }
        write_text(path("console.txt"), program.out);
        return result;
    }

    // The checks every failed run must pass: it ends in the error stage with
    // `status`, reports nothing after it, leaves the session file, runs
    // nothing after the failed stage and leaves the co-processor in its
    // firmware.
    void expect_failed_run(const RunResult& run, int failed_stage, const std::string& status) {
        EXPECT_EQ(run.exit_code, 1);
        ASSERT_GE(run.error_line, 0) << "no error report";
        ASSERT_GE(run.reports.size(), 2u);
        const Report& error = run.reports.back();
        EXPECT_EQ(error.stage, 13);
        EXPECT_EQ(error.status, status);
        EXPECT_EQ(run.reports[run.reports.size() - 2].stage, failed_stage);
        for(const Report& report : run.reports) {
            if(&report != &error) {
                EXPECT_LE(report.stage, failed_stage) << "a later stage ran";
            }
        }
        // Nothing but the probe's own lines after the error.
        bool idle = false;
        for(size_t i = static_cast<size_t>(run.error_line) + 1; i < run.lines.size(); i++) {
            EXPECT_NE(run.lines[i].rfind("report ", 0), 0u) << run.lines[i];
            idle = idle || run.lines[i] == "idle";
        }
        EXPECT_TRUE(idle);
        EXPECT_TRUE(on_card("/ext/.update_session.json"));
        EXPECT_EQ(run.coproc.at("last_boot"), "firmware");
        if(failed_stage < 3) {
            EXPECT_TRUE(read_bytes(flash()) == flash_before_) << "the flash was written";
        }
        if(failed_stage < 9 && setup_.old_manifest) {
            EXPECT_TRUE(on_card("/ext/old/sub/deep/c.txt")) << "the old resources were removed";
        }
    }

    // The reports within stage `stage` of a run, in order.
    static std::vector<int> progress_in(const RunResult& run, int stage) {
        std::vector<int> out;
        for(const Report& report : run.reports) {
            if(report.stage == stage) {
                out.push_back(report.stage_progress);
            }
        }
        return out;
    }

    // The reports of the DFU stages: the CRC pass every 512 bytes, then each
    // element's blocks, once written and once compared.
    std::vector<std::pair<int, int>> expected_dfu_reports() const {
        std::vector<std::pair<int, int>> out = {{2, 0}};
        const uint64_t size = fs::file_size(path("pkg/firmware.dfu"));
        for(uint64_t position = 512; position <= size; position += 512) {
            out.push_back({2, static_cast<int>(position * 100 / size)});
        }
        for(int stage : {3, 4}) {
            out.push_back({stage, 0});
            for(const Element& element : setup_.elements) {
                out.push_back({stage, 0});
                for(uint64_t offset = 0; offset < element.data.size();) {
                    offset += std::min<uint64_t>(kPageSize, element.data.size() - offset);
                    out.push_back({stage, static_cast<int>(offset * 100 / element.data.size())});
                }
            }
        }
        return out;
    }

    // The header offsets and names of the entries of a tar file.
    static std::vector<std::pair<uint64_t, std::string>> tar_headers(const fs::path& tar) {
        std::vector<uint8_t> bytes = read_bytes(tar);
        std::vector<std::pair<uint64_t, std::string>> headers;
        for(uint64_t offset = 0; offset + 512 <= bytes.size() && bytes[offset] != 0;) {
            headers.push_back({offset, std::string(reinterpret_cast<const char*>(&bytes[offset]))});
            uint64_t size =
                std::stoull(std::string(reinterpret_cast<const char*>(&bytes[offset + 124]), 11), nullptr, 8);
            offset += 512 + (size + 511) / 512 * 512;
        }
        return headers;
    }

    // The unpack reports: one per entry, from the read position just after
    // its header; with `until`, up to the entry of that name.
    std::vector<int> expected_unpack_progress(const std::string& until = "") const {
        const fs::path tar = path("pkg/resources.tar");
        const uint64_t size = fs::file_size(tar);
        std::vector<int> out = {0};
        for(const auto& [header, name] : tar_headers(tar)) {
            out.push_back(static_cast<int>((header + 512) * 100 / (size + 1)));
            if(name == until) {
                break;
            }
        }
        return out;
    }

    fs::path dir_;
    RunSetup setup_;
    std::vector<uint8_t> flash_before_;
};

// Overall percentages worked out by hand for a fixture: a stage's first and
// last one in a run, and the one at a given progress within a stage.
struct StageSpan {
    int stage;
    int first;
    int last;
    bool operator==(const StageSpan&) const = default;
};

void PrintTo(const StageSpan& span, std::ostream* out) {
    *out << "{stage " << span.stage << ": " << span.first << " to " << span.last << "}";
}

struct Overall {
    int stage;
    int progress;
    int overall;
};

// The run's stages up to the unpack, in order, each with its first and last
// overall percentage, are `spans`; every report at a point of `points` (at
// least one each) has its percentage; Completed and Error keep the
// percentage reported before them.
void expect_overall(const RunResult& run, const std::vector<StageSpan>& spans, const std::vector<Overall>& points) {
    std::vector<StageSpan> seen;
    for(size_t i = 0; i < run.reports.size(); i++) {
        const Report& report = run.reports[i];
        if(report.stage >= 12) {
            ASSERT_GT(i, 0u);
            EXPECT_EQ(report.overall, run.reports[i - 1].overall) << "report " << i << ": stage " << report.stage;
        } else if(seen.empty() || seen.back().stage != report.stage) {
            seen.push_back({report.stage, report.overall, report.overall});
        } else {
            seen.back().last = report.overall;
        }
    }
    EXPECT_EQ(seen, spans);
    for(const Overall& point : points) {
        int found = 0;
        for(const Report& report : run.reports) {
            if(report.stage == point.stage && report.stage_progress == point.progress) {
                found++;
                EXPECT_EQ(report.overall, point.overall) << "stage " << point.stage << " progress " << point.progress;
            }
        }
        EXPECT_GT(found, 0) << "no report at stage " << point.stage << " progress " << point.progress;
    }
}

// Hand-worked overall percentages. With every group the total is 410 points
// (Firmware 28, 917Radio 201, 917 73, Resources 108); a report at progress P
// of a stage of weight W after D done points reads (D + P * W / 100) * 100 /
// 410, each division truncated. Entering "Writing 917 Radio FW" (5, 0): 28 *
// 100 / 410 = 6; at (5, 50): (28 + 74) * 100 / 410 = 24. The manifest check
// reads 1 until the groups are chosen at its checkpoint 45, then 0.
//
// The default fixture's DFU file (36701 bytes) ends its CRC pass at 99
// (36352 * 100 / 36701): (0 + 12) * 100 / 410 = 2. Its flash stages end at
// 21 * 100 / 410 = 5 and 28 * 100 / 410 = 6; the radio upload ends at 99,
// (28 + 147) * 100 / 410 = 42, its install enters at 177 * 100 / 410 = 43 and
// ends at 229 * 100 / 410 = 55; the firmware upload ends at (229 + 53) * 100 /
// 410 = 68, its install runs from 283 * 100 / 410 = 69 to 302 * 100 / 410 =
// 73.
const std::vector<StageSpan> kAllThroughFlashCheck = {{1, 1, 0}, {2, 0, 2}, {3, 3, 5}, {4, 5, 6}};
const std::vector<StageSpan> kAllThrough917Install = {
    {1, 1, 0}, {2, 0, 2}, {3, 3, 5}, {4, 5, 6}, {5, 6, 42}, {6, 43, 55}, {7, 55, 68}, {8, 69, 73}};

std::vector<StageSpan> spans_then(std::vector<StageSpan> spans, const std::vector<StageSpan>& more) {
    spans.insert(spans.end(), more.begin(), more.end());
    return spans;
}

const std::vector<std::pair<int, int>> kManifestReports = {
    {1, 0},
    {1, 0},
    {1, 5},
    {1, 15},
    {1, 25},
    {1, 35},
    {1, 45},
    {1, 55},
    {1, 65},
    {1, 75},
    {1, 90},
    {1, 100},
};

std::vector<std::pair<int, int>> stage_pairs(const RunResult& run, int first_stage, int last_stage) {
    std::vector<std::pair<int, int>> out;
    for(const Report& report : run.reports) {
        if(report.stage >= first_stage && report.stage <= last_stage) {
            out.push_back({report.stage, report.stage_progress});
        }
    }
    return out;
}

// An upload segment: the write stage's uploads, then (once the install wait
// began) everything under the install stage, which ends at 100.
void expect_upload_reports(const RunResult& run, int write_stage) {
    const int install_stage = write_stage + 1;
    std::vector<std::pair<int, int>> pairs = stage_pairs(run, write_stage, install_stage);
    ASSERT_GE(pairs.size(), 4u);
    EXPECT_EQ(pairs.front(), std::make_pair(write_stage, 0));
    EXPECT_EQ(pairs.back(), std::make_pair(install_stage, 100));
    bool installing = false;
    int last = 0;
    for(size_t i = 1; i + 1 < pairs.size(); i++) {
        if(pairs[i].first == install_stage && !installing) {
            installing = true;
            EXPECT_EQ(pairs[i].second, 0) << "the install stage is entered at 0";
            last = 0;
        } else if(installing) {
            EXPECT_EQ(pairs[i].first, install_stage) << "back to the write stage after the install wait began";
        } else {
            EXPECT_GE(pairs[i].second, last) << "upload progress went back";
            EXPECT_LE(pairs[i].second, 99);
            last = pairs[i].second;
        }
    }
    EXPECT_TRUE(installing);
}

std::string session_key(const fs::path& record, int session, const std::string& key) {
    std::ifstream in(record / ("session-" + std::to_string(session) + ".txt"));
    for(std::string line; std::getline(in, line);) {
        if(line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return "";
}

TEST_F(UpdateRun, FullRunWithEveryGroup) {
    RunSetup setup;
    setup.elements = {
        {0x08000000u, random_bytes(20000, 1)}, // pages 0 to 2, the last one partly
        {0x08010000u, random_bytes(16384, 2)}, // pages 8 and 9
        {0x08300000u, random_bytes(5000, 3)},  // page 384: beyond an 8-bit page index
    };
    setup.nwp_size = 512u << 10;
    setup.m4_size = 256u << 10;
    prepare(setup);
    ASSERT_FALSE(HasFailure());

    // The first install fails, so the radio stack goes twice; every install
    // takes 20 s with the bootloader printing a dot every second.
    RunResult run =
        this->run({"--coproc", "failing-installs=1", "--coproc", "install-ms=20000", "--coproc", "progress-ms=1000"});
    ASSERT_EQ(run.exit_code, 0) << "the device did not reset";
    ASSERT_FALSE(run.reports.empty());
    const double simulated_s = run.reports.back().tick / 1000.0;
    std::cout << "full run: " << simulated_s << " s simulated, " << run.wall_s << " s wall time\n";
    RecordProperty("simulated_s", std::to_string(simulated_s));
    RecordProperty("wall_s", std::to_string(run.wall_s));
    EXPECT_GT(simulated_s, 60.0);

    // The reports: hand-worked percentages, and the exact sequences of every
    // stage whose steps follow from the files. The DFU file has 49909 bytes
    // and its CRC pass ends at 99 like the default one's; the cleanups end
    // at (302 + 14) * 100 / 410 = 77 and (323 + 9) * 100 / 410 = 80; the
    // archive's last entry is at 47 %: (337 + 34) * 100 / 410 = 90.
    expect_overall(
        run,
        spans_then(kAllThrough917Install, {{9, 73, 77}, {10, 78, 80}, {11, 82, 90}}),
        {{1, 45, 1},
         {1, 55, 0},
         {2, 38, 0},
         {2, 40, 1},
         {3, 81, 4},
         {5, 50, 24},
         {6, 50, 49},
         {7, 49, 62},
         {11, 22, 86}}
    );
    EXPECT_EQ(stage_pairs(run, 1, 1), kManifestReports);
    EXPECT_EQ(stage_pairs(run, 2, 4), expected_dfu_reports());
    expect_upload_reports(run, 5);
    expect_upload_reports(run, 7);
    // Six files listed (one of them missing) and five folders: divisors of 7
    // and 6.
    EXPECT_EQ(progress_in(run, 9), (std::vector<int>{0, 0, 14, 28, 42, 57, 71}));
    EXPECT_EQ(progress_in(run, 10), (std::vector<int>{0, 0, 16, 33, 50, 66}));
    EXPECT_EQ(progress_in(run, 11), expected_unpack_progress());
    const Report& last = run.reports.back();
    EXPECT_EQ(last.stage, 12);
    EXPECT_EQ(last.status, "Restarting...");
    EXPECT_EQ(last.overall, run.reports[run.reports.size() - 2].overall);
    for(const Report& report : run.reports) {
        EXPECT_LT(report.stage, 13);
    }

    // The attempts: the first radio-stack attempt failed at its install,
    // and the second one's upload counted under the install stage.
    for(const char* line : {
            "Attempt 1/3 for 917 NWP update (baud_throttle_ratio: 0)",
            "917 NWP update attempt 1 failed",
            "Attempt 2/3 for 917 NWP update (baud_throttle_ratio: 1)",
            "917 NWP flashed",
            "Attempt 1/3 for 917 FW update (baud_throttle_ratio: 0)",
            "917 FW flashed",
        }) {
        EXPECT_NE(run.console.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(run.console.find("Attempt 2/3 for 917 FW"), std::string::npos);

    // The flash: each element at its address, the rest of each written page
    // erased, every other page as it was (page 128, where page 384 would
    // land with 8-bit indices, included).
    std::vector<uint8_t> expected = flash_before_;
    for(size_t i = 0; i < setup.elements.size(); i++) {
        const Element& element = setup.elements[i];
        const size_t offset = element.address - kFlashBase;
        const size_t pages_end = (offset + element.data.size() + kPageSize - 1) / kPageSize * kPageSize;
        std::fill(expected.begin() + offset, expected.begin() + pages_end, 0xFF);
        std::copy(element.data.begin(), element.data.end(), expected.begin() + offset);
        EXPECT_SH(
            "cmp --ignore-initial=" + std::to_string(offset) + ":0 --bytes=" + std::to_string(element.data.size()) +
            " " + quoted(flash()) + " " + quoted(path("src/element" + std::to_string(i) + ".bin").string())
        );
    }
    write_bytes(path("expected.flash"), expected);
    EXPECT_SH("cmp " + quoted(flash()) + " " + quoted(path("expected.flash").string()));

    // The SiWx917: the radio stack twice into slot 0, then the firmware
    // into slot 1, byte for byte, at the speed of each attempt.
    const fs::path record = path("record");
    const std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>> sessions = {
        {"B", "0", "115200,921600", "failure", "nwp.rps"},
        {"B", "0", "115200,460800", "success", "nwp.rps"},
        {"4", "1", "115200,921600", "success", "m4.rps"},
    };
    for(size_t i = 0; i < sessions.size(); i++) {
        const auto& [type, slot, bauds, verdict, image] = sessions[i];
        const int n = static_cast<int>(i + 1);
        EXPECT_EQ(session_key(record, n, "image_type"), type) << "session " << n;
        EXPECT_EQ(session_key(record, n, "slot"), slot) << "session " << n;
        EXPECT_EQ(session_key(record, n, "bauds"), bauds) << "session " << n;
        EXPECT_EQ(session_key(record, n, "verdict"), verdict) << "session " << n;
        EXPECT_SH(
            "cmp " + quoted((record / ("session-" + std::to_string(n) + ".image")).string()) + " " +
            quoted(path("src/" + image).string())
        );
    }
    EXPECT_FALSE(fs::exists(record / "session-4.txt"));
    EXPECT_EQ(run.coproc.at("last_boot"), "firmware");

    // /ext: the new resources tree and nothing of the old set; the session
    // file is gone.
    EXPECT_SH(card_tool("get " + quoted(card()) + " /ext " + quoted(path("ext").string())));
    EXPECT_TRUE(fs::exists(path("ext/.sys_update.txt")));
    fs::remove(path("ext/.sys_update.txt"));
    fs::remove_all(path("ext/update"));
    EXPECT_SH("diff -r " + quoted(path("ext").string()) + " " + quoted(path("res").string()));
    EXPECT_FALSE(on_card("/ext/.update_session.json"));
}

// An error fixture: what to change before the run, the probe's options, the
// failed stage and the exact status text (`status_for` when it depends on
// the run).
struct ErrorRow {
    const char* name;
    std::function<void(RunSetup&)> setup;
    std::function<void(UpdateRun&)> after_install;
    std::vector<std::string> arguments;
    int failed_stage;
    std::string status;
    std::vector<StageSpan> spans;
    std::vector<Overall> points;
    std::function<void(const RunResult&)> extra;
};

class UpdateRunErrors : public UpdateRun, public testing::WithParamInterface<ErrorRow> {
  public:
    // Access for the rows' lambdas.
    using UpdateRun::card;
    using UpdateRun::path;
    using UpdateRun::remove_on_card;
    using UpdateRun::replace_on_card;
    std::vector<uint8_t> package_file(const std::string& name) {
        return read_bytes(path("pkg/" + name));
    }
    static std::string last_status_for(const RunResult& run, const std::string& text, int stage) {
        // The code carries the progress the failed stage had reached.
        int progress = 0;
        for(const Report& report : run.reports) {
            if(report.stage == stage) {
                progress = report.stage_progress;
            }
        }
        return text + "\n#[" + std::to_string(stage) + "-" + std::to_string(progress) + "]";
    }
};

void PrintTo(const ErrorRow& row, std::ostream* out) {
    *out << row.name;
}

void no_setup(RunSetup&) {}
void no_change(UpdateRun&) {}
void no_extra(const RunResult&) {}

const char kPkg[] = "/ext/update/pkg/";

const ErrorRow kErrorRows[] = {
    {"HwVersionMismatch",
     no_setup,
     no_change,
     {"--target", "21"},
     1,
     "HW version mismatch\n#[1-5]",
     {{1, 1, 1}},
     {},
     no_extra},
    {"ManifestPointerError",
     no_setup,
     [](UpdateRun& t) { static_cast<UpdateRunErrors&>(t).remove_on_card("/ext/.sys_update.txt"); },
     {},
     1,
     "Manifest pointer error\n#[1-15]",
     {{1, 1, 1}},
     {},
     no_extra},
    {"ManifestLoadError",
     no_setup,
     [](UpdateRun& t) { static_cast<UpdateRunErrors&>(t).remove_on_card(std::string(kPkg) + "stage.bin"); },
     {},
     1,
     "Manifest load error\n#[1-25]",
     {{1, 1, 1}},
     {},
     no_extra},
    {"NoDfuFile",
     no_setup,
     [](UpdateRun& t) { static_cast<UpdateRunErrors&>(t).remove_on_card(std::string(kPkg) + "firmware.dfu"); },
     {},
     1,
     "No DFU file\n#[1-55]",
     {{1, 1, 0}},
     {{1, 45, 1}, {1, 55, 0}},
     no_extra},
    {"No917FwFile",
     no_setup,
     [](UpdateRun& t) { static_cast<UpdateRunErrors&>(t).remove_on_card(std::string(kPkg) + "m4.rps"); },
     {},
     1,
     "No 917 FW file\n#[1-65]",
     {{1, 1, 0}},
     {},
     no_extra},
    {"NoNwpFwFile",
     no_setup,
     [](UpdateRun& t) { static_cast<UpdateRunErrors&>(t).remove_on_card(std::string(kPkg) + "nwp.rps"); },
     {},
     1,
     "No NWP FW file\n#[1-75]",
     {{1, 1, 0}},
     {},
     no_extra},
    {"NoResourcesFile",
     no_setup,
     [](UpdateRun& t) { static_cast<UpdateRunErrors&>(t).remove_on_card(std::string(kPkg) + "resources.tar"); },
     {},
     1,
     "No Resources file\n#[1-90]",
     {{1, 1, 0}},
     {},
     no_extra},
    // Under 512 bytes the CRC pass reports nothing.
    {"FailedToOpenDfuFile",
     no_setup,
     [](UpdateRun& t) { static_cast<UpdateRunErrors&>(t).replace_on_card("firmware.dfu", random_bytes(300, 20)); },
     {},
     2,
     "Failed to open DFU file\n#[2-0]",
     {{1, 1, 0}, {2, 0, 0}},
     {},
     no_extra},
    // The card fails a read in the middle of the CRC pass, about half-way
    // through the file: between 39 (5 points, 500 / 410 = 1) and 69 the
    // percentage reads 1; at 37 it is 4 points and reads 0.
    {"DfuFileReadError",
     no_setup,
     no_change,
     {"--read-fault-at-stage", "2:40"},
     2,
     "",
     {{1, 1, 0}, {2, 0, 1}},
     {{2, 37, 0}, {2, 39, 1}},
     no_extra},
    // A flipped byte: the CRC fails at the end, at 36352 of 36701 bytes. At
    // 69 the pass has 8 points (800 / 410 = 1), at 71 it has 9 (2).
    {"DfuFileCrcMismatch",
     no_setup,
     [](UpdateRun& t) {
         auto& row = static_cast<UpdateRunErrors&>(t);
         std::vector<uint8_t> dfu = row.package_file("firmware.dfu");
         dfu[5000] ^= 0x01;
         row.replace_on_card("firmware.dfu", dfu);
     },
     {},
     2,
     "DFU file CRC mismatch\n#[2-99]",
     {{1, 1, 0}, {2, 0, 2}},
     {{2, 69, 1}, {2, 71, 2}},
     no_extra},
    // Another vendor in the suffix, with a CRC that matches it.
    {"DfuHeadersAfterGoodCrc",
     no_setup,
     [](UpdateRun& t) {
         auto& row = static_cast<UpdateRunErrors&>(t);
         std::vector<uint8_t> dfu = row.package_file("firmware.dfu");
         const size_t suffix = dfu.size() - 16;
         dfu[suffix + 4] = 0x84;
         const uint32_t crc = ~crc32_of(dfu, dfu.size() - 4);
         for(int i = 0; i < 4; i++) {
             dfu[dfu.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
         }
         row.replace_on_card("firmware.dfu", dfu);
     },
     {},
     2,
     "DFU file CRC mismatch\n#[2-99]",
     {{1, 1, 0}, {2, 0, 2}},
     {},
     no_extra},
    // On a 2 MiB flash the second element runs past the end: the step fails
    // instead of writing a page that is not there. The first element's first
    // page is 91 % of it: (13 + 7) * 100 / 410 = 4.
    // The second element does not fit a 2 MiB flash: the header check
    // refuses the file before the first page is erased. Its CRC pass ends at
    // 25600 * 100 / 25701 = 99.
    {"ElementPastTheFlashEndRefusedBeforeTheWrite",
     [](RunSetup& s) {
         s.flash_kib = 2048;
         s.elements = {{0x08000000u, random_bytes(9000, 1)}, {0x081FE000u, random_bytes(16384, 2)}};
     },
     no_change,
     {},
     2,
     "DFU file CRC mismatch\n#[2-99]",
     {{1, 1, 0}, {2, 0, 2}},
     {},
     [](const RunResult& run) {
         EXPECT_NE(run.console.find("Element at 0x081FE000, size 16384 lies outside the flash"), std::string::npos);
     }},
    // A cell in the second page keeps 0xFF: the compare fails on it, after
    // the first page passed: (21 + 2) * 100 / 410 = 5.
    {"FlashCompareError",
     no_setup,
     no_change,
     {"--stuck-cell", "8002010"},
     4,
     "Flash compare error\n#[4-40]",
     {{1, 1, 0}, {2, 0, 2}, {3, 3, 5}, {4, 5, 5}},
     {{4, 40, 5}},
     no_extra},
    // The bootloader never confirms the new speed: three attempts at 921600,
    // 460800 and 230400 baud.
    // A radio-stack image larger than the co-processor holds: one attempt,
    // no session.
    {"NwpTooLarge",
     [](RunSetup& s) { s.nwp_size = (4u << 20) + 1u; },
     no_change,
     {},
     5,
     "NWP write error\n#[5-0]",
     spans_then(kAllThroughFlashCheck, {{5, 6, 6}}),
     {},
     [](const RunResult& run) {
         EXPECT_NE(
             run.console.find("Firmware image of 4194305 bytes is larger than the co-processor's 4194304"),
             std::string::npos
         );
         EXPECT_EQ(run.console.find("Attempt 2/3 for 917 NWP update"), std::string::npos);
         EXPECT_EQ(run.coproc.at("sessions"), "0");
     }},
    {"NwpWriteError",
     no_setup,
     no_change,
     {"--coproc", "silent=baud-confirm"},
     5,
     "NWP write error\n#[5-0]",
     spans_then(kAllThroughFlashCheck, {{5, 6, 6}}),
     {},
     [](const RunResult& run) {
         for(const char* line : {
                 "Attempt 1/3 for 917 NWP update (baud_throttle_ratio: 0)",
                 "Attempt 2/3 for 917 NWP update (baud_throttle_ratio: 1)",
                 "Attempt 3/3 for 917 NWP update (baud_throttle_ratio: 2)",
                 "917 NWP update failed after all retries",
             }) {
             EXPECT_NE(run.console.find(line), std::string::npos) << line;
         }
         ASSERT_EQ(run.sessions.size(), 3u);
         const uint32_t speeds[] = {921600, 460800, 230400};
         for(size_t i = 0; i < 3; i++) {
             EXPECT_EQ(run.sessions[i].bauds, (std::vector<uint32_t>{115200, speeds[i]})) << "session " << i + 1;
         }
     }},
    // Every install fails: the third attempt's wait began at 0. At 45 % of
    // the install: (177 + 23) * 100 / 410 = 48.
    {"NwpInstallError",
     no_setup,
     no_change,
     {"--coproc", "verdict=fail"},
     6,
     "NWP install error\n#[6-0]",
     spans_then(kAllThroughFlashCheck, {{5, 6, 42}, {6, 43, 43}}),
     {{6, 45, 48}},
     [](const RunResult& run) {
         ASSERT_EQ(run.sessions.size(), 3u);
         for(const Session& session : run.sessions) {
             EXPECT_EQ(session.image_type, 'B');
             EXPECT_EQ(session.verdict, 2);
         }
     }},
    // Only the firmware (73 points); the bootloader never answers the
    // transfer.
    {"Fw917WriteError",
     [](RunSetup& s) { s.only = "firmware"; },
     no_change,
     {"--coproc", "silent=transfer"},
     7,
     "917 FW write error\n#[7-0]",
     {{1, 1, 0}, {7, 0, 0}},
     {},
     [](const RunResult& run) { EXPECT_EQ(run.sessions.size(), 3u); }},
    // Its upload ends at 99: 53 * 100 / 73 = 72; at 75 % of the install:
    // (54 + 14) * 100 / 73 = 93.
    {"Fw917InstallError",
     [](RunSetup& s) { s.only = "firmware"; },
     no_change,
     {"--coproc", "verdict=fail"},
     8,
     "917 FW install error\n#[8-0]",
     {{1, 1, 0}, {7, 0, 72}, {8, 73, 73}},
     {{8, 75, 93}},
     no_extra},
    // The archive is gone once the firmware is installed: no resources
    // stage was entered, so the text is the install stage's.
    {"ArchiveGoneAfter917Install",
     no_setup,
     no_change,
     {"--remove-at-stage", std::string("8:") + kPkg + "resources.tar"},
     8,
     "917 FW install error\n#[8-100]",
     kAllThrough917Install,
     {},
     no_extra},
    // A card whose /ext cannot hold the archive and its unpacked content:
    // the check before the cleanup finds it, so nothing is removed and the
    // unpack stage fails at 0 (337 * 100 / 410 = 82).
    {"SdUnpackError",
     [](RunSetup& s) {
         s.card_size = "264M";
         s.resource_files["apps_assets/shared/big.bin"] = std::string(4u << 20, 'b');
     },
     no_change,
     {},
     11,
     "SD unpack error\n#[11-0]",
     spans_then(kAllThrough917Install, {{11, 82, 82}}),
     {},
     [](const RunResult& run) { EXPECT_NE(run.console.find("KiB free"), std::string::npos); }},
};

TEST_P(UpdateRunErrors, Row) {
    const ErrorRow& row = GetParam();
    RunSetup setup;
    row.setup(setup);
    prepare(setup);
    row.after_install(*this);
    ASSERT_FALSE(HasFailure());
    RunResult run = this->run(row.arguments);
    std::string status = row.status;
    if(row.failed_stage == 2 && status.empty()) {
        // Wherever the card failed, the code is the CRC pass's last report.
        status = last_status_for(run, "DFU file read error", 2);
        const std::vector<int> crc = progress_in(run, 2);
        ASSERT_FALSE(crc.empty());
        EXPECT_GE(crc.back(), 1);
        EXPECT_LE(crc.back(), 97);
    }
    expect_failed_run(run, row.failed_stage, status);
    expect_overall(run, row.spans, row.points);
    row.extra(run);
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateRunErrors, testing::ValuesIn(kErrorRows), [](const auto& info) {
    return std::string(info.param.name);
});

} // namespace

namespace {

// Every switch of the session file off: only the manifest check runs, and
// every percentage reads 1.
TEST_F(UpdateRun, OnlyPrepareGoesStraightToCompleted) {
    prepare(RunSetup{});
    write_text(
        path("session/.update_session.json"),
        "{\"do_update_u5_firmware\": false, \"do_update_917_firmware\": false, "
        "\"do_update_917_radio_stack\": false, \"do_update_resources\": false}"
    );
    remove_on_card("/ext/.update_session.json");
    EXPECT_SH(card_tool("put " + quoted(card()) + " " + quoted(path("session/.update_session.json").string()) + " /ext")
    );
    ASSERT_FALSE(HasFailure());

    RunResult run = this->run();
    EXPECT_EQ(run.exit_code, 0);
    std::vector<std::pair<int, int>> expected = kManifestReports;
    expected.push_back({12, 100});
    EXPECT_EQ(stage_pairs(run, 0, 13), expected);
    for(const Report& report : run.reports) {
        EXPECT_EQ(report.overall, 1);
    }
    EXPECT_EQ(run.coproc.at("sessions"), "0");
    EXPECT_TRUE(read_bytes(flash()) == flash_before_);
    EXPECT_TRUE(on_card("/ext/old/a.bin"));
    EXPECT_FALSE(on_card("/ext/.update_session.json"));
}

// A previous manifest that lists the update's own files (the pointer file,
// the session file, the package's folder and files, in another case too):
// the cleanup keeps them, removes the rest, and the run completes.
TEST_F(UpdateRun, CleanupKeepsTheUpdatesOwnFiles) {
    RunSetup setup;
    setup.only = "resources";
    const std::string hash = "F:0123456789abcdef0123456789abcdef:1:";
    setup.old_manifest_extra = {hash + ".sys_update.txt", hash + ".UPDATE_SESSION.json", "D:update/pkg"};
    prepare(setup);
    // Listed after prepare: the package's files are known once it is built.
    std::vector<std::string> package_files;
    for(const auto& entry : fs::directory_iterator(path("pkg"))) {
        package_files.push_back("/ext/update/pkg/" + entry.path().filename().string());
    }
    ASSERT_FALSE(package_files.empty());
    std::stringstream old_text;
    old_text << std::ifstream(path("old/Manifest")).rdbuf();
    std::string old = old_text.str();
    for(const std::string& file : package_files) {
        old += hash + file.substr(strlen("/ext/")) + "\n";
    }
    old += hash + "Update/PKG/" + fs::path(package_files.front()).filename().string() + "\n";
    write_text(path("old/Manifest"), old);
    remove_on_card("/ext/Manifest");
    EXPECT_SH(card_tool("put " + quoted(card()) + " " + quoted(path("old/Manifest").string()) + " /ext"));
    ASSERT_FALSE(HasFailure());

    RunResult run = this->run();
    EXPECT_EQ(run.exit_code, 0);
    for(const char* kept : {"/ext/.sys_update.txt", "/ext/.UPDATE_SESSION.json", "/ext/update/pkg"}) {
        EXPECT_NE(run.console.find(std::string("Keeping ") + kept), std::string::npos) << kept;
    }
    EXPECT_TRUE(on_card("/ext/.sys_update.txt"));
    for(const std::string& file : package_files) {
        EXPECT_TRUE(on_card(file)) << file;
    }
    EXPECT_FALSE(on_card("/ext/old/a.bin"));
    EXPECT_TRUE(on_card("/ext/apps_assets/shared/font.bin"));
}

// Without a previous manifest nothing is removed and the cleanup stages are
// never entered, yet their weights count as done when the unpack starts.
TEST_F(UpdateRun, WithoutOldManifestTheCleanupIsSkipped) {
    RunSetup setup;
    setup.old_manifest = false;
    setup.only = "resources";
    prepare(setup);
    ASSERT_FALSE(HasFailure());

    RunResult run = this->run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(progress_in(run, 9).empty());
    EXPECT_TRUE(progress_in(run, 10).empty());
    EXPECT_EQ(progress_in(run, 11), expected_unpack_progress());
    // Resources only: 108 points, 35 of them done when the unpack starts. At
    // 22 %: (35 + 16) * 100 / 108 = 47; the last entry at 47 %: (35 + 34) *
    // 100 / 108 = 63.
    expect_overall(run, {{1, 1, 0}, {11, 32, 63}}, {{11, 22, 47}});
    const auto first_unpack =
        std::find_if(run.reports.begin(), run.reports.end(), [](const Report& r) { return r.stage == 11; });
    ASSERT_NE(first_unpack, run.reports.end());
    EXPECT_EQ(first_unpack->overall, (21 + 14) * 100 / 108);
    EXPECT_NE(run.console.find("No existing manifest"), std::string::npos);
    EXPECT_SH(card_tool("get " + quoted(card()) + " /ext " + quoted(path("ext").string())));
    fs::remove(path("ext/.sys_update.txt"));
    fs::remove_all(path("ext/update"));
    EXPECT_SH("diff -r " + quoted(path("ext").string()) + " " + quoted(path("res").string()));
}

// Compressed resources archives unpack like plain ones: the stage detects
// the kind of archive, and update_pack check passes them.
class UpdateRunCompressed : public UpdateRun, public testing::WithParamInterface<const char*> {};

TEST_P(UpdateRunCompressed, UnpacksTheResources) {
    RunSetup setup;
    setup.old_manifest = false;
    setup.only = "resources";
    setup.compress = GetParam();
    prepare(setup);
    ASSERT_FALSE(HasFailure());

    ProgramRun check = run_program(UPDATE_PACK_PATH, {"check", card()});
    EXPECT_EQ(check.exit_code, 0) << check.err;
    RunResult run = this->run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.reports.back().stage, 12);
    EXPECT_SH(card_tool("get " + quoted(card()) + " /ext " + quoted(path("ext").string())));
    fs::remove(path("ext/.sys_update.txt"));
    fs::remove_all(path("ext/update"));
    EXPECT_TRUE(fs::exists(path("ext/Manifest")));
    EXPECT_SH("diff -r -x Manifest " + quoted(path("ext").string()) + " " + quoted(path("res").string()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, UpdateRunCompressed, testing::Values("gzip", "heatshrink", "none"));

// ---- Broken resources archives ----

// One ustar header block for `name` (at most 100 bytes) of `size` bytes; the
// size field may be given as text.
std::vector<uint8_t> ustar_header(const std::string& name, size_t size, char type, const char* size_field = nullptr) {
    std::vector<uint8_t> block(512, 0);
    std::copy(name.begin(), name.end(), block.begin());
    char octal[16];
    snprintf(octal, sizeof(octal), "%011o", static_cast<unsigned>(size));
    const std::string size_text = size_field ? size_field : octal;
    std::copy(size_text.begin(), size_text.end(), block.begin() + 124);
    memcpy(&block[100], "0000644", 7);
    memcpy(&block[108], "0000000", 7);
    memcpy(&block[116], "0000000", 7);
    memcpy(&block[136], "00000000000", 11);
    memset(&block[148], ' ', 8);
    block[156] = static_cast<uint8_t>(type);
    memcpy(
        &block[257],
        "ustar\0"
        "00",
        8
    );
    unsigned sum = 0;
    for(uint8_t byte : block) {
        sum += byte;
    }
    snprintf(reinterpret_cast<char*>(&block[148]), 8, "%06o", sum);
    return block;
}

struct TarEntry {
    std::string name;
    std::string content;
    char type = '0';
};

// A ustar archive of `entries`, with its two end blocks unless `end` is
// false.
std::vector<uint8_t> ustar(const std::vector<TarEntry>& entries, bool end = true) {
    std::vector<uint8_t> out;
    for(const TarEntry& entry : entries) {
        std::vector<uint8_t> header = ustar_header(entry.name, entry.content.size(), entry.type);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), entry.content.begin(), entry.content.end());
        out.resize((out.size() + 511) / 512 * 512, 0);
    }
    if(end) {
        out.resize(out.size() + 1024, 0);
    }
    return out;
}

const std::vector<TarEntry> kGoodEntries = {
    {"apps_assets/", "", '5'},
    {"apps_assets/font.bin", std::string(3000, 'f')},
    {"data/settings.bin", std::string(700, 's')},
};

std::vector<uint8_t> good_with(const TarEntry& entry) {
    std::vector<TarEntry> entries = kGoodEntries;
    entries.push_back(entry);
    return ustar(entries);
}

std::vector<uint8_t> gzip_of(const std::vector<uint8_t>& bytes, const fs::path& scratch) {
    write_bytes(scratch, bytes);
    EXPECT_TRUE(sh("gzip -n -f " + quoted(scratch.string())));
    return read_bytes(scratch.string() + ".gz");
}

// A broken archive: how to make it, and a piece of the log line that names
// the fault.
struct BrokenArchive {
    const char* name;
    std::function<std::vector<uint8_t>(const fs::path& scratch)> make;
    std::string log;
};

const BrokenArchive kBrokenArchives[] = {
    {"Colon",
     [](const fs::path&) {
         return good_with({"data/a:b.txt", "x"});
     },
     "cannot store this name"},
    {"QuestionMark",
     [](const fs::path&) {
         return good_with({"q?", "x"});
     },
     "cannot store this name"},
    {"ControlCharacter",
     [](const fs::path&) {
         return good_with({"data/a\x01z", "x"});
     },
     "cannot store this name"},
    {"InvalidUtf8",
     [](const fs::path&) {
         return good_with({"data/\xC3(.txt", "x"});
     },
     "cannot store this name"},
    {"FolderNamedLikeAFile",
     [](const fs::path&) {
         return good_with({"data/settings.bin/inner.txt", "x"});
     },
     "a file and a folder of the same name"},
    {"FileNamedLikeAFolder",
     [](const fs::path&) {
         return good_with({"apps_assets", "x"});
     },
     "a file and a folder of the same name"},
    {"SameFileTwice",
     [](const fs::path&) {
         return good_with({"data/settings.bin", "y"});
     },
     "names a file the archive already holds"},
    {"SameFileInOtherCase",
     [](const fs::path&) {
         return good_with({"DATA/Settings.BIN", "y"});
     },
     "names a file the archive already holds"},
    {"SameFileWithTrailingDot",
     [](const fs::path&) {
         return good_with({"data/settings.bin.", "y"});
     },
     "names a file the archive already holds"},
    {"CyrillicInOtherCase",
     [](const fs::path&) {
         return ustar({{"data/\xD0\xAF.txt", "a"}, {"data/\xD1\x8F.txt", "b"}});
     },
     "names a file the archive already holds"},
    {"BadSizeField",
     [](const fs::path&) {
         std::vector<uint8_t> bytes = ustar(kGoodEntries);
         std::vector<uint8_t> bad = ustar_header("data/z.bin", 0, '0', "0000000zz00");
         bytes.insert(bytes.end() - 1024, bad.begin(), bad.end());
         return bytes;
     },
     "Failed to read the archive"},
    {"BadChecksumInTheMiddle",
     [](const fs::path&) {
         std::vector<uint8_t> bytes = ustar(kGoodEntries);
         bytes[512 + 512 + 3072] ^= 0x20; // the name of the third header, after the font's data
         return bytes;
     },
     "Failed to read the archive"},
    {"NoEndBlocks", [](const fs::path&) { return ustar(kGoodEntries, false); }, "Failed to read the archive"},
    {"TruncatedData",
     [](const fs::path&) {
         std::vector<uint8_t> bytes = ustar(kGoodEntries, false);
         bytes.resize(bytes.size() - 600);
         return bytes;
     },
     "Failed to read the archive"},
    {"TruncatedGzip",
     [](const fs::path& scratch) {
         std::vector<uint8_t> bytes = gzip_of(ustar(kGoodEntries), scratch);
         bytes.resize(bytes.size() / 2);
         return bytes;
     },
     "Failed to read the archive"},
    // The tar data is whole; only the gzip trailer's CRC-32 or length is off.
    {"GzipCrcMismatch",
     [](const fs::path& scratch) {
         std::vector<uint8_t> bytes = gzip_of(ustar(kGoodEntries), scratch);
         bytes[bytes.size() - 8] ^= 0xFF;
         return bytes;
     },
     "bad compressed stream end"},
    {"GzipLengthMismatch",
     [](const fs::path& scratch) {
         std::vector<uint8_t> bytes = gzip_of(ustar(kGoodEntries), scratch);
         bytes[bytes.size() - 1] ^= 0x01;
         return bytes;
     },
     "bad compressed stream end"},
    // Only the first gzip member is read: a second one is not passed over.
    {"TwoMemberGzip",
     [](const fs::path& scratch) {
         std::vector<uint8_t> bytes = gzip_of(ustar(kGoodEntries), scratch);
         std::vector<uint8_t> second = bytes;
         bytes.insert(bytes.end(), second.begin(), second.end());
         return bytes;
     },
     "bad compressed stream end"},
    // Once read as the end of the archive, dropping the later entries.
    {"NulAt148MidArchive",
     [](const fs::path&) {
         std::vector<uint8_t> bytes = ustar(kGoodEntries);
         bytes[512 + 512 + 3072 + 148] = 0;
         return bytes;
     },
     "Failed to read the archive"},
    {"ZeroBlockMidArchive",
     [](const fs::path&) {
         std::vector<uint8_t> bytes = ustar(kGoodEntries);
         bytes.insert(bytes.begin() + 512 + 512 + 3072, 512, 0);
         return bytes;
     },
     "Failed to read the archive"},
    {"PointerFile",
     [](const fs::path&) {
         return good_with({".sys_update.txt", "/ext/x.json"});
     },
     "would replace the update's own files"},
    {"SessionFile",
     [](const fs::path&) {
         return good_with({".update_session.json", "{}"});
     },
     "would replace the update's own files"},
    {"PackageFile",
     [](const fs::path&) {
         return good_with({"update/pkg/update.json", "{}"});
     },
     "would replace the update's own files"},
    {"PackageFolderInOtherCase",
     [](const fs::path&) {
         return good_with({"Update/PKG/", "", '5'});
     },
     "would replace the update's own files"},
    {"FileOverThePackagesParent",
     [](const fs::path&) {
         return good_with({"update", "x"});
     },
     "would replace the update's own files"},
    {"LargerThanTheFreeSpace",
     [](const fs::path&) {
         return good_with({"data/big.bin", std::string(6u << 20, 'b')});
     },
     "KiB free"},
};

class UpdateRunBrokenArchive : public UpdateRun, public testing::WithParamInterface<BrokenArchive> {};

void PrintTo(const BrokenArchive& row, std::ostream* out) {
    *out << row.name;
}

// Every broken archive fails before the cleanup: the old resources stay as
// they were, byte for byte, and update_pack check refuses the package with
// the same text.
TEST_P(UpdateRunBrokenArchive, FailsBeforeTheCleanup) {
    RunSetup setup;
    setup.only = "resources";
    setup.card_size = "264M";
    prepare(setup);
    replace_on_card("resources.tar", GetParam().make(path("scratch/archive.tar")));
    ASSERT_FALSE(HasFailure());

    ProgramRun check = run_program(UPDATE_PACK_PATH, {"check", card()});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_NE(check.err.find("update_pack: check: SD unpack error #[11-0]"), std::string::npos) << check.err;

    RunResult run = this->run();
    expect_failed_run(run, 11, "SD unpack error\n#[11-0]");
    EXPECT_NE(run.console.find(GetParam().log), std::string::npos) << "no log line naming the fault";
    EXPECT_NE(run.console.find("Resources unpack failed"), std::string::npos);
    EXPECT_TRUE(progress_in(run, 9).empty()) << "the cleanup ran";

    EXPECT_SH(card_tool("get " + quoted(card()) + " /ext " + quoted(path("ext").string())));
    for(const char* own : {".sys_update.txt", ".update_session.json", "update"}) {
        fs::remove_all(path("ext") / own);
    }
    EXPECT_SH("diff -r " + quoted(path("old").string()) + " " + quoted(path("ext").string()));
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateRunBrokenArchive, testing::ValuesIn(kBrokenArchives), [](const auto& info) {
    return std::string(info.param.name);
});

// An archive above 21 MB: the read positions of the entries after its big
// file, times 100, pass 31 bits, and still give the right percentages.
TEST_F(UpdateRun, UnpackProgressOfALargeArchive) {
    RunSetup setup;
    setup.old_manifest = false;
    setup.only = "resources";
    setup.card_size = "320M";
    setup.resource_files["apps_assets/a_big.bin"] = std::string(23u << 20, 'b');
    prepare(setup);
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(fs::file_size(path("pkg/resources.tar")), (INT32_MAX / 100) + 1u);

    RunResult run = this->run();
    EXPECT_EQ(run.exit_code, 0);
    const std::vector<int> expected = expected_unpack_progress();
    EXPECT_EQ(progress_in(run, 11), expected);
    EXPECT_GT(expected.back(), 90);
    // The entries after the big file are at 99 %: (35 + 72) * 100 / 108 = 99.
    expect_overall(run, {{1, 1, 0}, {11, 32, 99}}, {{11, 99, 99}});
}

// ---- The package suite: broken manifests and DFU files ---------------------

// A manifest or DFU file of the installed package replaced by a broken one:
// the run fails at once with the stage's error text and a log line naming
// the cause, and the flash stays byte-identical.
struct PackageCase {
    const char* name;
    // A member put first in the package's manifest (the lookup takes the
    // first of two equal names), or empty.
    std::string member;
    // The DFU file's replacement, or empty.
    std::function<std::vector<uint8_t>()> dfu;
    uint32_t flash_kib;
    const char* log;
};

void PrintTo(const PackageCase& c, std::ostream* out) {
    *out << c.name;
}

class UpdateRunPackage : public UpdateRun, public testing::WithParamInterface<PackageCase> {};

TEST_P(UpdateRunPackage, FailsWithItsTextAndTheFlashUntouched) {
    const PackageCase& c = GetParam();
    RunSetup setup;
    setup.flash_kib = c.flash_kib;
    prepare(setup);
    if(!c.member.empty()) {
        std::vector<uint8_t> manifest = read_bytes(path("pkg/update.json"));
        const std::string insert = c.member + ",";
        manifest.insert(manifest.begin() + 1, insert.begin(), insert.end());
        replace_on_card("update.json", manifest);
    }
    if(c.dfu) {
        replace_on_card("firmware.dfu", c.dfu());
    }
    ASSERT_FALSE(HasFailure());

    // update_pack check refuses the package with the device's text and cause.
    ProgramRun check =
        run_program(UPDATE_PACK_PATH, {"check", card(), "--flash-size", std::to_string(c.flash_kib) + "K"});
    EXPECT_EQ(check.exit_code, 1) << check.err;
    const char* text =
        c.dfu ? "update_pack: check: DFU file CRC mismatch #[2-" : "update_pack: check: Manifest load error #[1-25]";
    EXPECT_NE(check.err.find(text), std::string::npos) << check.err;
    EXPECT_NE(check.err.find(c.log), std::string::npos) << check.err;

    RunResult run = this->run();
    if(c.dfu) {
        // The CRC is right, so its pass ends at 98 % or more.
        const std::vector<int> crc = progress_in(run, 2);
        ASSERT_FALSE(crc.empty());
        EXPECT_GE(crc.back(), 98);
        expect_failed_run(run, 2, "DFU file CRC mismatch\n#[2-" + std::to_string(crc.back()) + "]");
        EXPECT_TRUE(progress_in(run, 3).empty()) << "the flash write started";
    } else {
        expect_failed_run(run, 1, "Manifest load error\n#[1-25]");
    }
    EXPECT_TRUE(read_bytes(flash()) == flash_before_) << "the flash was written";
    EXPECT_NE(run.console.find(c.log), std::string::npos) << run.console;
}

std::vector<uint8_t> dfu_of(const std::vector<dfu_test::Target>& targets, const dfu_test::Fields& fields = {}) {
    return dfu_test::build(targets, fields);
}

const std::vector<uint8_t> kImage = random_bytes(3 * kPageSize, 20);

const PackageCase kPackageCases[] = {
    {"DfuNumber", "\"updater_dfu\": 5", nullptr, 4096, "Manifest member 'updater_dfu' is not a string"},
    {"ResourcesNull", "\"updater_resources\": null", nullptr, 4096, "'updater_resources' is not a string"},
    {"Target278", "\"target\": 278", nullptr, 4096, "'target' is not an integer in 0..255"},
    {"TargetMinus234", "\"target\": -234", nullptr, 4096, "'target' is not an integer in 0..255"},
    {"Version1_5", "\"version\": 1.5", nullptr, 4096, "'version' is not an integer"},
    {"StageCrcPlusAFraction",
     "\"updater_stage_crc32\": " + std::to_string(crc32_of(random_bytes(3000, 10), 3000)) + ".9",
     nullptr,
     4096,
     "'updater_stage_crc32' is not an integer"},
    {"ElementHalfBelowTheFlash",
     "",
     [] {
         return dfu_of({dfu_test::Target{{dfu_test::Element{0x07FFE000u, random_bytes(2 * kPageSize, 21)}}}});
     },
     4096,
     "Element at 0x07FFE000, size 16384 lies outside the flash"},
    {"ElementPastASmallerFlash",
     "",
     [] {
         return dfu_of({dfu_test::Target{
             {dfu_test::Element{kFlashBase, kImage}, dfu_test::Element{0x08100000u, random_bytes(100, 22)}}}});
     },
     1024,
     "Element at 0x08100000, size 100 lies outside the flash"},
    {"Overlapping",
     "",
     [] {
         return dfu_of({dfu_test::Target{
             {dfu_test::Element{kFlashBase, kImage}, dfu_test::Element{0x08004000u, random_bytes(100, 22)}}}});
     },
     4096,
     "overlaps an earlier one"},
    {"UnalignedAfterAGoodElement",
     "",
     [] {
         return dfu_of({dfu_test::Target{
             {dfu_test::Element{kFlashBase, kImage}, dfu_test::Element{0x08010004u, random_bytes(100, 22)}}}});
     },
     4096,
     "Element at 0x08010004 is not aligned to a flash page"},
    {"Targets255WithOnePresent",
     "",
     [] {
         dfu_test::Fields fields;
         fields.targets = 255;
         return dfu_of({dfu_test::Target{{dfu_test::Element{kFlashBase, kImage}}}}, fields);
     },
     4096,
     "Target 1 of 255 missing before the suffix"},
    {"ElementListRunsIntoTheSuffix",
     "",
     [] {
         std::vector<uint8_t> file = dfu_of({dfu_test::Target{{dfu_test::Element{kFlashBase, kImage}}}});
         file[11 + 270] = 2;
         return dfu_test::resealed(file);
     },
     4096,
     "Target 0 element 1 header runs into the suffix"},
};

INSTANTIATE_TEST_SUITE_P(Cases, UpdateRunPackage, testing::ValuesIn(kPackageCases), [](const auto& info) {
    return std::string(info.param.name);
});

// The pointer file as `echo path > /ext/.sys_update.txt` writes it, and a
// DFU file straight from dfuse-pack and dfu-suffix (its image size counts the
// suffix): the run completes and the flash holds the image.
TEST_F(UpdateRun, PointerWithLineBreakAndToolMadeDfuComplete) {
    if(!dfu_test::have_tools()) {
        GTEST_SKIP() << "dfuse-pack and dfu-suffix not installed (make deps)";
    }
    RunSetup setup;
    setup.only = "dfu";
    prepare(setup);
    std::string error;
    const std::vector<uint8_t> dfu = dfu_test::pack_with_tools({{"0x08002000", kImage}}, &error);
    ASSERT_FALSE(dfu.empty()) << error;
    replace_on_card("firmware.dfu", dfu);
    write_text(path("pointer/.sys_update.txt"), "/ext/update/pkg/update.json\r\n");
    remove_on_card("/ext/.sys_update.txt");
    EXPECT_SH(card_tool("put " + quoted(card()) + " " + quoted(path("pointer/.sys_update.txt").string()) + " /ext"));
    ASSERT_FALSE(HasFailure());

    RunResult run = this->run();
    EXPECT_EQ(run.exit_code, 0) << run.console;
    std::vector<uint8_t> expected = flash_before_;
    std::copy(kImage.begin(), kImage.end(), expected.begin() + kPageSize);
    EXPECT_TRUE(read_bytes(flash()) == expected) << "the flash does not hold the image";
}

} // namespace
