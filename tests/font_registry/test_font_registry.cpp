// The font registry: built-in paths, shared and counted file fonts, the
// cache's eviction, the fallback for files that do not load, misuse, and two
// threads loading and unloading at once.
#include "font_registry_i.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <firmware_applications_u5/applications.h>
#include <firmware_applications_u5/svc_startup.h>
#include <gfx/lv_font_builtin.h>
#include <gfx/lv_text.h>
#include <host_file.h>
#include <log_capture.h>
#include <mem_fs.h>
#include <storage_test_support.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>
#include <vorn/core/record.h>
#include <vorn_scenario.h>
#include <vorn_stb_ds.h>

namespace {

// A real font file (made by fontconv) and its line height.
const std::string& font_bytes() {
    static const std::string bytes = read_host_file(APPS_ASSETS_DIR "/shared/fonts/nolt_bold_10.font");
    return bytes;
}
constexpr int32_t kFontLineHeight = 14;

// The registry's entries by path (read only: the map's memory is the
// system heap's).
std::map<std::string, FontRegistryLoadedFontValue> entries(FontRegistry* registry) {
    std::map<std::string, FontRegistryLoadedFontValue> result;
    for(ptrdiff_t i = 0; i < stbds_shlen(registry->loaded_fonts); i++)
        result[registry->loaded_fonts[i].key] = registry->loaded_fonts[i].value;
    return result;
}

std::string path_of(int n) {
    return "/ext/f" + std::to_string(n) + ".font";
}

// Runs `body` with the storage service on a RAM disk, the registry,
// drive 'C' holding the files put on drive_, the log at trace level and
// the registry's lines captured ("T Font ...": level letter and message).
class FontRegistryTest : public testing::Test {
  protected:
    // `start` makes the registry (default: its on-start hook, called here).
    void run(const std::function<void(FontRegistry*)>& body, const std::function<void()>& start = nullptr) {
        ASSERT_FALSE(font_bytes().empty()) << "the apps_assets tree has no fonts";
        std::vector<uint8_t> disk = storage_test::formatted_disk();
        storage_test::run_with_storage(disk, [&](Storage* storage) {
            storage_ = storage;
            for(const auto& [path, bytes] : card_files_)
                storage_test::write_file(storage, path.c_str(), bytes);
            vorn_log_set_level(VornLogLevelTrace);
            capture_.attach();
            if(start)
                start();
            else
                EXPECT_EQ(font_registry_startup(nullptr), 0);
            FontRegistry* registry = static_cast<FontRegistry*>(vorn_record_open(RECORD_FONT_REGISTRY));
            body(registry);
            vorn_record_close(RECORD_FONT_REGISTRY);
            capture_.detach();
        });
    }

    // The registry's lines since the last call.
    std::vector<std::string> lines() {
        std::vector<std::string> result = log_tag_lines(capture_.text(), "FontRegistry");
        capture_.clear();
        return result;
    }

    static std::string loaded(const std::string& path, const char* how) {
        return "T Font \"" + path + "\": references=" + how;
    }

    MemFs drive_{'C'};
    std::vector<std::pair<std::string, std::string>> card_files_;
    Storage* storage_ = nullptr;
    LogCapture capture_;
};

bool is_builtin(const lv_font_t* font) {
    return font == &lv_font_nolt_regular_5 || font == &lv_font_nolt_regular_7 || font == &lv_font_nolt_regular_9;
}

// Built-in paths answer without any file; unloading them is ignored. A
// path differing from one only in case is a file path like any other.
TEST_F(FontRegistryTest, BuiltInPathsNeedNoFile) {
    const std::string mixed_case = "/ext/apps_assets/shared/fonts/NOLT_regular_9.font";
    const std::string upper_ext = "/ext/apps_assets/shared/fonts/nolt_regular_7.FONT";
    drive_.put(upper_ext, font_bytes());
    run([&](FontRegistry* registry) {
        struct Baked {
            const char* path;
            const lv_font_t* font;
        };
        for(const Baked& b : {
                Baked{"/ext/apps_assets/shared/fonts/nolt_regular_5.font", &lv_font_nolt_regular_5},
                Baked{"/ext/apps_assets/shared/fonts/nolt_regular_7.font", &lv_font_nolt_regular_7},
                Baked{"/ext/apps_assets/shared/fonts/nolt_regular_9.font", &lv_font_nolt_regular_9},
            }) {
            SCOPED_TRACE(b.path);
            EXPECT_EQ(font_registry_load_font(registry, b.path), b.font);
            font_registry_unload_font(registry, b.font);
            EXPECT_EQ(lines(), std::vector<std::string>{"T Font \"" + std::string(b.path) + "\": baked"});
        }
        EXPECT_TRUE(entries(registry).empty());

        // No file at the mixed-case path: the fallback, not the 9-pixel font.
        EXPECT_EQ(font_registry_load_font(registry, mixed_case.c_str()), &lv_font_nolt_regular_5);
        EXPECT_EQ(lines(), std::vector<std::string>{"W Font \"" + mixed_case + "\" failed to load, using default"});
        // A file there: loaded from it.
        const lv_font_t* file_font = font_registry_load_font(registry, upper_ext.c_str());
        EXPECT_FALSE(is_builtin(file_font));
        EXPECT_EQ(lv_font_get_line_height(file_font), kFontLineHeight);
        EXPECT_EQ(lines(), std::vector<std::string>{loaded(upper_ext, "1 (newly loaded)")});
    });
}

// The device's table runs the registry's hook, which publishes it.
TEST_F(FontRegistryTest, TheDeviceTableHookPublishesTheRegistry) {
    run(
        [&](FontRegistry* registry) {
            EXPECT_EQ(
                font_registry_load_font(registry, "/ext/apps_assets/shared/fonts/nolt_regular_7.font"),
                &lv_font_nolt_regular_7
            );
        },
        [] {
            svc_startup_set_table(&vantrel_service_table);
            run_all_startup_hooks();
        }
    );
}

// One object per path, counted per load; unused fonts stay cached and are
// handed out again. The entry records the file's size from storage (0 when
// storage does not have it).
TEST_F(FontRegistryTest, SamePathSharesOneCountedFont) {
    drive_.put(path_of(1), font_bytes());
    drive_.put(path_of(2), font_bytes());
    card_files_.push_back({path_of(1), font_bytes()});
    run([&](FontRegistry* registry) {
        const std::string p = path_of(1);
        const lv_font_t* first = font_registry_load_font(registry, p.c_str());
        const lv_font_t* second = font_registry_load_font(registry, p.c_str());
        EXPECT_EQ(first, second);
        EXPECT_FALSE(is_builtin(first));
        font_registry_unload_font(registry, first);
        font_registry_unload_font(registry, second);
        EXPECT_EQ(font_registry_load_font(registry, p.c_str()), first);
        EXPECT_EQ(
            lines(),
            (std::vector<std::string>{
                loaded(p, "1 (newly loaded)"),
                loaded(p, "2 (+1)"),
                loaded(p, "1 (-1)"),
                loaded(p, "0 (-1)"),
                loaded(p, "1 (+1)"),
            })
        );

        const lv_font_t* other = font_registry_load_font(registry, path_of(2).c_str());
        EXPECT_NE(other, first);
        const auto held = entries(registry);
        ASSERT_EQ(held.size(), 2u);
        EXPECT_EQ(held.at(p).estimated_memory_size, font_bytes().size());
        EXPECT_EQ(held.at(path_of(2)).estimated_memory_size, 0u);
        EXPECT_EQ(held.at(p).references, 1u);
    });
}

// Each step loads (+n) or unloads (-n) path_of(n) and expects the fonts it
// evicts, in order.
struct Step {
    int font; // positive: load, negative: unload
    std::vector<int> evicted;
};

struct EvictionCase {
    const char* name;
    std::vector<Step> steps;
};

class FontRegistryEvictionTest : public FontRegistryTest, public testing::WithParamInterface<EvictionCase> {};

TEST_P(FontRegistryEvictionTest, EvictsTheLeastRecentlyLoadedUnusedFont) {
    for(int n = 1; n <= 12; n++)
        drive_.put(path_of(n), font_bytes());
    run([&](FontRegistry* registry) {
        std::map<int, const lv_font_t*> held;
        for(const Step& step : GetParam().steps) {
            SCOPED_TRACE(testing::Message() << "step " << step.font);
            const int n = step.font > 0 ? step.font : -step.font;
            if(step.font > 0) {
                held[n] = font_registry_load_font(registry, path_of(n).c_str());
                ASSERT_FALSE(is_builtin(held[n]));
            } else {
                font_registry_unload_font(registry, held.at(n));
            }
            std::vector<int> evicted;
            for(const std::string& line : lines()) {
                for(int e = 1; e <= 12; e++) {
                    if(line == "T Font \"" + path_of(e) + "\": evicting from cache")
                        evicted.push_back(e);
                }
            }
            EXPECT_EQ(evicted, step.evicted);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cache,
    FontRegistryEvictionTest,
    testing::Values(
        // Seven unused fonts stay; font 1 is loaded again, so the eighth
        // entry evicts font 2, the ninth load font 3: one per call.
        EvictionCase{"SevenStayTheEighthEvictsTheOldest", {{1, {}},  {-1, {}}, {2, {}},  {-2, {}}, {3, {}},
                                                           {-3, {}}, {4, {}},  {-4, {}}, {5, {}},  {-5, {}},
                                                           {6, {}},  {-6, {}}, {7, {}},  {-7, {}}, {1, {}},
                                                           {-1, {}}, {8, {2}}, {9, {3}}, {-8, {}}, {10, {4}}}},
        // Nine fonts in use: nothing to evict until an unload makes one
        // unused, and that one goes while the map holds eight or more.
        EvictionCase{
            "FontsInUseAreNeverEvicted",
            {{1, {}},
             {2, {}},
             {3, {}},
             {4, {}},
             {5, {}},
             {6, {}},
             {7, {}},
             {8, {}},
             {9, {}},
             {-5, {5}},
             {-2, {2}},
             {-1, {}},
             {10, {1}}}},
        // A font loaded twice is in use until both users let go.
        EvictionCase{
            "ASharedFontNeedsEveryUnload",
            {{1, {}}, {1, {}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}, {6, {}}, {7, {}}, {8, {}}, {-1, {}}, {-1, {1}}}},
        // The least recent load decides, not the least recent unload.
        EvictionCase{
            "LastLoadNotLastUnloadDecides",
            {{1, {}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}, {6, {}}, {7, {}}, {-2, {}}, {-1, {}}, {8, {1}}}}
    ),
    [](const testing::TestParamInfo<EvictionCase>& info) { return std::string(info.param.name); }
);

// A file that is missing or does not parse gives the fallback font and one
// warning each time, and no entry.
TEST_F(FontRegistryTest, UnloadableFilesGiveTheFallbackAndOneWarning) {
    struct Bad {
        const char* name;
        std::string bytes; // empty name: no file
        bool exists;
    };
    std::string corrupt = font_bytes();
    corrupt[0] ^= 0x5A;
    const std::vector<Bad> cases = {
        {"missing", "", false},
        {"empty", "", true},
        {"truncated", font_bytes().substr(0, font_bytes().size() / 2), true},
        {"header only", font_bytes().substr(0, 40), true},
        {"corrupt header", corrupt, true},
        {"not a font", std::string(600, '\xFF'), true},
    };
    for(const Bad& bad : cases) {
        if(bad.exists)
            drive_.put(std::string("/ext/") + bad.name, bad.bytes);
    }
    run([&](FontRegistry* registry) {
        for(const Bad& bad : cases) {
            SCOPED_TRACE(bad.name);
            const std::string path = std::string("/ext/") + bad.name;
            for(int attempt = 0; attempt < 2; attempt++) {
                const lv_font_t* font = font_registry_load_font(registry, path.c_str());
                EXPECT_EQ(font, &lv_font_nolt_regular_5);
                font_registry_unload_font(registry, font);
                EXPECT_EQ(lines(), std::vector<std::string>{"W Font \"" + path + "\" failed to load, using default"});
            }
        }
        EXPECT_TRUE(entries(registry).empty());
        EXPECT_EQ(drive_.open_count(), 0);
    });
}

// Two threads, each like a screen of labels keeping three fonts, load, use
// and unload fonts of twelve paths at once, so that misses on the same path,
// cache hits and evictions interleave (run under the sanitizers: the map and
// the fonts are on the system heap, which marks freed blocks). Each entry
// keeps its own file's size (the card's files differ in size, only to tell
// the entries apart).
TEST_F(FontRegistryTest, TwoThreadsLoadAndUnloadAtOnce) {
    auto card_size = [](int n) { return size_t(100 * n); };
    for(int n = 1; n <= 12; n++) {
        drive_.put(path_of(n), font_bytes());
        card_files_.push_back({path_of(n), std::string(card_size(n), 'x')});
    }
    run([&](FontRegistry* registry) {
        vorn_log_set_level(VornLogLevelInfo);
        auto labels = [registry](int stride, int period) {
            return [registry, stride, period]() -> int32_t {
                const lv_font_t* held[3] = {};
                for(int round = 0; round < 120; round++) {
                    const lv_font_t*& slot = held[round % 3];
                    if(slot)
                        font_registry_unload_font(registry, slot);
                    const std::string path = path_of(1 + (round * stride / 2) % 12);
                    slot = font_registry_load_font(registry, path.c_str());
                    EXPECT_FALSE(is_builtin(slot)) << path;
                    vorn_delay_tick(round % period == 0 ? 1 : 0);
                    for(const lv_font_t* font : held) {
                        if(font) {
                            EXPECT_EQ(lv_font_get_line_height(font), kFontLineHeight);
                            EXPECT_GT(lv_text_get_width("Installing", 10, font, 0), 0);
                        }
                    }
                }
                for(const lv_font_t* font : held)
                    font_registry_unload_font(registry, font);
                return 0;
            };
        };
        {
            ScenarioThread a("LabelsA", labels(5, 3));
            ScenarioThread b("LabelsB", labels(7, 2));
            a.start();
            b.start();
        }
        const auto cached = entries(registry);
        EXPECT_LT(cached.size(), size_t(FONT_REGISTRY_CACHE_ENTRIES));
        for(int n = 1; n <= 12; n++) {
            if(cached.count(path_of(n))) {
                EXPECT_EQ(cached.at(path_of(n)).references, 0u) << path_of(n);
                EXPECT_EQ(cached.at(path_of(n)).estimated_memory_size, card_size(n)) << path_of(n);
            }
        }
        EXPECT_EQ(drive_.open_count(), 0);
    });
}

struct Misuse {
    const char* name;
    void (*call)(FontRegistry* registry);
    const char* message;
};

class FontRegistryDeathTest : public FontRegistryTest, public testing::WithParamInterface<Misuse> {};

TEST_P(FontRegistryDeathTest, Crashes) {
    drive_.put(path_of(1), font_bytes());
    EXPECT_EXIT(run(GetParam().call), testing::ExitedWithCode(2), log_exact_pattern(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Misuse,
    FontRegistryDeathTest,
    testing::Values(
        Misuse{
            "UnloadAFontNeverHandedOut",
            [](FontRegistry* registry) {
                // Loaded from the same file, but not through the registry.
                font_registry_load_font(registry, path_of(1).c_str());
                font_registry_unload_font(registry, lv_binfont_create(path_of(1).c_str()));
            },
            "Font provided to `unload` is not loaded in this FontRegistry"},
        Misuse{
            "UnloadMoreThanLoaded",
            [](FontRegistry* registry) {
                const lv_font_t* font = font_registry_load_font(registry, path_of(1).c_str());
                font_registry_unload_font(registry, font);
                font_registry_unload_font(registry, font);
            },
            "vorn_check failed"},
        Misuse{
            "LoadWithoutRegistry",
            [](FontRegistry*) { font_registry_load_font(nullptr, "/ext/f.font"); },
            "vorn_check failed"},
        Misuse{
            "LoadWithoutPath",
            [](FontRegistry* registry) { font_registry_load_font(registry, nullptr); },
            "vorn_check failed"},
        Misuse{
            "UnloadWithoutRegistry",
            [](FontRegistry*) { font_registry_unload_font(nullptr, &lv_font_nolt_regular_5); },
            "vorn_check failed"},
        Misuse{
            "UnloadWithoutFont",
            [](FontRegistry* registry) { font_registry_unload_font(registry, nullptr); },
            "vorn_check failed"}
    ),
    [](const testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); }
);

} // namespace
