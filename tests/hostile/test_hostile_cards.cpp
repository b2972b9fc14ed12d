// Damaged cards on the whole device: a fresh card from card_tool with the
// device's layout and an installed package, damaged by HostileCard, then
// card_tool's read-only commands, a boot of updater_sim and an update run
// (update_run_probe). None may write a volume that failed its checks, report
// success with a wrong result, or leave a volume that mounted unmountable.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "hostile_card.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSector = 512;
// Wall-clock bound of one program run; a run that reaches it hangs.
constexpr int kRunSeconds = 120;
constexpr int kHung = 124;

std::string quoted(const std::string& text) {
    std::string out = "'";
    for(char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

ToolRun bounded(const std::string& program, const std::string& arguments) {
    return run_tool("timeout " + std::to_string(kRunSeconds) + " " + program + " " + arguments);
}

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for(uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Calls `use` on each MiB of a byte range of the file, in order.
void for_each_mib(
    const fs::path& path, uint64_t offset, uint64_t length, const std::function<void(std::string_view)>& use
) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string chunk(1 << 20, '\0');
    while(length > 0 && in) {
        in.read(chunk.data(), static_cast<std::streamsize>(std::min<uint64_t>(chunk.size(), length)));
        const size_t got = static_cast<size_t>(in.gcount());
        use(std::string_view(chunk.data(), got));
        length -= got;
    }
}

std::vector<uint8_t> read_bytes(const fs::path& path, uint64_t offset = 0, uint64_t length = ~0ull) {
    std::vector<uint8_t> bytes;
    for_each_mib(path, offset, length, [&](std::string_view mib) {
        bytes.insert(bytes.end(), mib.begin(), mib.end());
    });
    return bytes;
}

// A fingerprint of a byte range: a hash of every MiB.
std::vector<size_t> fingerprint(const fs::path& path, uint64_t offset = 0, uint64_t length = ~0ull) {
    std::vector<size_t> hashes;
    for_each_mib(path, offset, length, [&](std::string_view mib) {
        hashes.push_back(std::hash<std::string_view>()(mib));
    });
    return hashes;
}

std::vector<uint8_t> head_of(const fs::path& path) {
    return read_bytes(path, 0, 64);
}

// A fresh card's file names, relative to the test's folder.
const char kCard[] = "card.img";
const char kFlash[] = "card.img.flash";
const int kOldFiles = 64;

// The new resources, relative to /ext.
const std::map<std::string, std::vector<uint8_t>> kResources = {
    {"assets/font.bin", random_bytes(9000, 21)},
    {"assets/readme.txt", {'n', 'e', 'w', '\n'}},
    {"data/settings.bin", random_bytes(1500, 22)},
};

struct Row {
    std::string name;
    VolumeType type; // of /ext (/bkp stays exFAT)
    // Damages the card; false when its target was not found.
    std::function<bool(HostileCard&, const fs::path& dir)> damage;
    int damaged;      // volume whose bytes change (0 /bkp, 1 /ext), -1 the partition table
    int frozen;       // volume (fresh range) that must keep every byte, -1 none
    bool must_finish; // the update completes (the damage is only a stale hint)
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class HostileCards : public testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        std::string name = GetParam().name;
        dir_ = fs::path(testing::TempDir()) / ("hostile_" + name + "_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if(!HasFailure()) {
            fs::remove_all(dir_);
        }
    }
    std::string card() const {
        return (dir_ / kCard).string();
    }
    void sh(const std::string& command) {
        ToolRun run = run_tool(command);
        ASSERT_EQ(run.status, 0) << command << "\n" << run.output;
    }
    bool mounts(const char* volume) const {
        return run_tool(std::string(CARD_TOOL_PATH) + " ls " + quoted(card()) + " " + volume).status == 0;
    }

    // card_tool's layout, /ext reformatted as `type`, an old resource set
    // with its Manifest and an installed package.
    void make_fresh_card(VolumeType type) {
        sh(std::string(CARD_TOOL_PATH) + " format " + quoted(card()) + " --size 300M");
        if(type != VolumeType::Exfat) {
            HostileCard fresh(card());
            ByteRange ext = fresh.partition(1);
            // FAT12 holds at most 4084 clusters: a small volume at the
            // partition's start.
            const char* options = type == VolumeType::Fat32   ? "-F 32 -s 1"
                                  : type == VolumeType::Fat16 ? "-F 16"
                                                              : "-F 12 -s 8";
            uint64_t kib = type == VolumeType::Fat12 ? 8192 : ext.length / 1024;
            sh(std::string("mkfs.fat ") + options + " --offset " + std::to_string(ext.offset / kSector) + " " +
               quoted(card()) + " " + std::to_string(kib));
        }
        // Enough old files that their folder spans several clusters.
        std::string manifest = "V:1\nT:1700000000\nD:old\n";
        for(int i = 0; i < kOldFiles; i++) {
            std::string name = "old/legacy_file_" + std::to_string(i) + ".bin";
            std::vector<uint8_t> bytes = random_bytes(i == 0 ? 6000 : 100, 100 + i);
            write_bytes(dir_ / name, bytes);
            manifest += "F:0123456789abcdef0123456789abcdef:" + std::to_string(bytes.size()) + ":" + name + "\n";
        }
        write_bytes(dir_ / "Manifest", std::vector<uint8_t>(manifest.begin(), manifest.end()));
        sh(std::string(CARD_TOOL_PATH) + " put " + quoted(card()) + " " + quoted((dir_ / "old").string()) + " " +
           quoted((dir_ / "Manifest").string()) + " /ext");

        write_bytes(dir_ / "src/stage.bin", random_bytes(3000, 10));
        write_bytes(dir_ / "src/element.bin", random_bytes(20000, 11));
        write_bytes(dir_ / "src/nwp.rps", random_bytes(20000, 12));
        write_bytes(dir_ / "src/m4.rps", random_bytes(12000, 13));
        for(const auto& [name, bytes] : kResources) {
            write_bytes(dir_ / "res" / name, bytes);
        }
        auto src = [&](const char* name) { return quoted((dir_ / "src" / name).string()); };
        sh(std::string(UPDATE_PACK_PATH) + " build " + quoted((dir_ / "pkg").string()) + " --target 22 --stage " +
           src("stage.bin") + " --dfu-element 0x08000000:" + src("element.bin") + " --radio " + src("nwp.rps") +
           " --firmware " + src("m4.rps") + " --resources " + quoted((dir_ / "res").string()));
        sh(std::string(UPDATE_PACK_PATH) + " install " + quoted(card()) + " " + quoted((dir_ / "pkg").string()));
    }

    // The update's results: the element in the flash, both co-processor
    // images as the last session of their kind took them, every resource on
    // /ext.
    void expect_results_correct() {
        std::map<std::string, std::map<std::string, std::string>> last; // image type -> its last session
        for(int n = 1;; n++) {
            const fs::path stem = dir_ / "record" / ("session-" + std::to_string(n));
            std::ifstream summary(stem.string() + ".txt");
            if(!summary) {
                break;
            }
            std::map<std::string, std::string> keys = {{"image", stem.string() + ".image"}};
            for(std::string line; std::getline(summary, line);) {
                keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
            }
            last[keys["image_type"]] = keys;
        }
        for(const auto& [type, source] : {std::pair<std::string, const char*>{"B", "nwp.rps"}, {"4", "m4.rps"}}) {
            ASSERT_TRUE(last.count(type)) << "no upload of " << source;
            EXPECT_EQ(last[type]["verdict"], "success") << source;
            EXPECT_TRUE(read_bytes(last[type]["image"]) == read_bytes(dir_ / "src" / source))
                << source << " was uploaded wrong";
        }
        std::vector<uint8_t> element = read_bytes(dir_ / "src/element.bin");
        EXPECT_TRUE(read_bytes(dir_ / kFlash, 0, element.size()) == element) << "the flash does not hold the element";
        for(const auto& [name, bytes] : kResources) {
            fs::path local = dir_ / "back" / name;
            fs::create_directories(local.parent_path());
            ToolRun get = run_tool(
                std::string(CARD_TOOL_PATH) + " get " + quoted(card()) + " /ext/" + name + " " + quoted(local.string())
            );
            EXPECT_EQ(get.status, 0) << get.output;
            EXPECT_TRUE(read_bytes(local) == bytes) << name << " differs";
        }
    }

    // fsck of a volume at its fresh place, copied out of the image.
    void expect_clean(const ByteRange& range, VolumeType type, const char* what) {
        fs::path part = dir_ / "volume.img";
        sh("dd if=" + quoted(card()) + " of=" + quoted(part.string()) +
           " bs=512 skip=" + std::to_string(range.offset / kSector) +
           " count=" + std::to_string(range.length / kSector) + " conv=sparse status=none");
        ToolRun check = run_tool(
            std::string(type == VolumeType::Exfat ? "fsck.exfat -n " : "fsck.fat -n ") + quoted(part.string())
        );
        EXPECT_EQ(check.status, 0) << what << " no longer clean:\n" << check.output;
        fs::remove(part);
    }

    fs::path dir_;
};

TEST_P(HostileCards, NeverWriteFailedVolumesNorReportFalseSuccess) {
    const Row& row = GetParam();
    for(const char* tool : {"mkfs.fat", "fsck.fat", "fsck.exfat", "dd", "timeout"}) {
        if(!have_tool(tool)) {
            GTEST_SKIP() << tool << " is missing";
        }
    }
    ASSERT_NO_FATAL_FAILURE(make_fresh_card(row.type));
    ByteRange fresh[2];
    {
        HostileCard image(card());
        ASSERT_TRUE(image.ok());
        ASSERT_EQ(image.volume_type(1), row.type);
        fresh[0] = image.partition(0);
        fresh[1] = image.partition(1);
        ASSERT_TRUE(row.damage(image, dir_)) << "the damage found nothing to damage";
    }
    const bool mounted[2] = {mounts("/bkp"), mounts("/ext")};
    const std::vector<size_t> frozen = row.frozen < 0
                                           ? std::vector<size_t>()
                                           : fingerprint(card(), fresh[row.frozen].offset, fresh[row.frozen].length);
    auto expect_frozen = [&](const char* after) {
        if(row.frozen >= 0) {
            EXPECT_TRUE(fingerprint(card(), fresh[row.frozen].offset, fresh[row.frozen].length) == frozen)
                << after << " wrote a volume that failed its checks";
        }
    };

    // card_tool's read-only commands leave every byte as it was.
    const std::vector<size_t> image = fingerprint(card());
    fs::create_directories(dir_ / "get");
    for(const std::string& command :
        {std::string("ls CARD /ext"),
         std::string("ls CARD /bkp"),
         std::string("ls CARD /ext/update/pkg"),
         std::string("df CARD"),
         std::string("label CARD /ext"),
         std::string("label CARD /bkp"),
         std::string("get CARD /ext/update GET/update"),
         std::string("get CARD /ext/Manifest GET/Manifest"),
         std::string("get CARD /ext/old GET/old")}) {
        std::string arguments = command;
        arguments.replace(arguments.find("CARD"), 4, quoted(card()));
        if(size_t at = arguments.find("GET"); at != std::string::npos) {
            arguments.replace(at, 3, quoted((dir_ / "get").string()));
        }
        ToolRun run = bounded(CARD_TOOL_PATH, arguments);
        EXPECT_NE(run.status, kHung) << "card_tool " << command << " hangs";
        EXPECT_TRUE(run.status == 0 || run.status == 1) << "card_tool " << command << ": " << run.output;
        EXPECT_TRUE(fingerprint(card()) == image) << "card_tool " << command << " wrote the card";
    }

    // A boot of the device: the storage service mounts both volumes and the
    // update executor runs the card's update; the device resets itself when
    // it completes (exit 0), else the boot ends at its time limit.
    ToolRun boot = bounded(
        UPDATER_SIM_PATH,
        "--card " + quoted(card()) + " --flash " + quoted((dir_ / kFlash).string()) + " --time-limit 30 >/dev/null 2>&1"
    );
    // The boot runs the update executor as well: on a card whose update can
    // complete it ends with the reset, otherwise at its time limit.
    EXPECT_EQ(boot.status, row.must_finish ? 0 : 1)
        << "the boot ended with " << boot.status << ", not "
        << (row.must_finish ? "after a completed update" : "at its time limit");
    expect_frozen("a boot");

    // An update run.
    fs::create_directories(dir_ / "record");
    ToolRun update = bounded(
        UPDATE_RUN_PROBE_PATH,
        "--card " + quoted(card()) + " --flash " + quoted((dir_ / kFlash).string()) + " --report " +
            quoted((dir_ / "report.txt").string()) + " --coproc record=" + quoted((dir_ / "record").string()) + " > " +
            quoted((dir_ / "console.txt").string())
    );
    EXPECT_NE(update.status, kHung) << "the update run hangs";
    EXPECT_TRUE(update.status == 0 || update.status == 1) << update.output;
    if(row.must_finish) {
        EXPECT_EQ(update.status, 0) << "the update did not complete";
    }
    if(update.status == 0) {
        expect_results_correct();
    }
    expect_frozen("the update run");

    const char* volumes[2] = {"/bkp", "/ext"};
    for(int v = 0; v < 2; v++) {
        if(mounted[v]) {
            EXPECT_TRUE(mounts(volumes[v])) << volumes[v] << " mounted before the runs, not after";
        }
        if(v != row.damaged) {
            expect_clean(fresh[v], v == 0 ? VolumeType::Exfat : row.type, volumes[v]);
        }
    }
}

using Damage = std::function<bool(HostileCard&, const fs::path& dir)>;

// A damage that always finds its target.
template <typename Apply> Damage always(Apply apply) {
    return [apply](HostileCard& card, const fs::path&) { return apply(card), true; };
}
// A damage to the file of the package or of the old set at `path`, found by
// its first bytes.
Damage to_file(bool (HostileCard::*damage)(int, const std::vector<uint8_t>&), const char* path) {
    return [damage, path](HostileCard& card, const fs::path& dir) { return (card.*damage)(1, head_of(dir / path)); };
}

// A class of damage and the volume types it applies to.
struct DamageClass {
    const char* what;
    std::vector<VolumeType> types;
    Damage damage;
    int damaged;
    int frozen;
    bool must_finish;
};

const std::vector<VolumeType> kExfat = {VolumeType::Exfat};
const std::vector<VolumeType> kAll = {VolumeType::Exfat, VolumeType::Fat32, VolumeType::Fat16, VolumeType::Fat12};

std::vector<Row> rows() {
    const DamageClass classes[] = {
        {"bitmap_zero", kExfat, always([](HostileCard& c) { c.zero_bitmap(1); }), 1, 1, false},
        {"bitmap_random", kExfat, always([](HostileCard& c) { c.random_bitmap(1, 7); }), 1, 1, false},
        {"bitmap_at_root", kExfat, always([](HostileCard& c) { c.bitmap_at_root(1); }), 1, 1, false},
        {"volume_length_wraps", kExfat, always([](HostileCard& c) { c.wrapping_volume_length(1); }), 1, 1, false},
        {"two_fats", kExfat, always([](HostileCard& c) { c.two_exfat_fats(1); }), 1, 1, false},
        {"first_fat_zero",
         {VolumeType::Fat16, VolumeType::Fat12},
         always([](HostileCard& c) { c.zero_first_fat(1); }),
         1,
         1,
         false},
        {"radio_chain_loops", kAll, to_file(&HostileCard::loop_file, "pkg/nwp.rps"), 1, -1, false},
        {"ext_entry_extended", kAll, always([](HostileCard& c) { c.set_partition_type(1, 0x05); }), -1, 1, false},
        {"ext_past_card_end", kAll, always([](HostileCard& c) { c.partition_past_end(1); }), -1, 1, false},
        {"old_manifest_chain_loops", kAll, to_file(&HostileCard::loop_file, "Manifest"), 1, -1, false},
        {"old_file_chain_loops", kAll, to_file(&HostileCard::loop_file, "old/legacy_file_0.bin"), 1, -1, false},
        {"old_folder_loops",
         kAll,
         [](HostileCard& c, const fs::path&) { return c.loop_folder(1, "old"); },
         1,
         -1,
         false},
        {"dfu_chain_loops", kAll, to_file(&HostileCard::loop_file, "pkg/firmware.dfu"), 1, -1, false},
        {"dfu_larger_than_volume", kAll, to_file(&HostileCard::oversize_file, "pkg/firmware.dfu"), 1, -1, false},
        {"radio_larger_than_volume", kAll, to_file(&HostileCard::oversize_file, "pkg/nwp.rps"), 1, -1, false},
        {"fsinfo_free_zero", {VolumeType::Fat32}, always([](HostileCard& c) { c.fsinfo_free_zero(1); }), 1, -1, true},
        {"ext_at_bkp_start", kAll, always([](HostileCard& c) { c.partition_at_first_start(1); }), -1, 0, false},
    };
    const char* names[] = {"exfat", "fat32", "fat16", "fat12"};
    std::vector<Row> out;
    for(const DamageClass& c : classes) {
        for(VolumeType type : c.types) {
            out.push_back(Row{
                std::string(names[static_cast<int>(type)]) + "_" + c.what,
                type,
                c.damage,
                c.damaged,
                c.frozen,
                c.must_finish});
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Classes, HostileCards, testing::ValuesIn(rows()), [](const auto& info) {
    return info.param.name;
});

} // namespace
