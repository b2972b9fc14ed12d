// The resources packer of update_pack: its archives unpack through the
// device's tar archive onto a card image to the source tree plus the
// resources manifest (whose entries the device's reader walks), GNU tar,
// Python's tarfile and gzip read them too, and unpackable trees are refused
// with a clear message.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "log_capture.h"
#include "resources_pack.h"
#include <toolbox/tar/tar_archive.h>
#include <toolbox/update_lib/resources/manifest.h>

using namespace archive_test;
namespace fs = std::filesystem;

namespace {

// 90 + 1 + 40 = 131 bytes, more than the 100 of the name field in a ustar header. Paths below it
// fit only when split at a slash between the prefix and name fields.
const std::string kLongFolder = std::string(90, 'f') + "/" + std::string(40, 'g');

// Builds the source tree shared by several tests. It holds the cases that are easy to lose in an
// archive: an empty file, an empty folder, a name with spaces, a path of 170 bytes and a file that
// spans many 512-byte tar blocks.
void make_tree(const std::string& root) {
    write_host_file(root + "/apps_assets/shared/fonts/font.bin", pattern(30000, 1));
    write_host_file(root + "/apps_assets/shared/empty.txt", "");
    write_host_file(root + "/apps_assets/name with spaces.json", "{}");
    write_host_file(root + "/" + kLongFolder + "/a_file_past_one_hundred_characters.bin", pattern(2000, 2));
    write_host_file(root + "/top.txt", "top");
    fs::create_directories(root + "/empty_folder");
}

// Works out the manifest without the packer's own code, so that the two can be compared. The order
// is fixed: version, timestamp, all folders, then all files, with folders and files each in the
// order host_tree gives.
std::vector<std::string> expected_manifest(const std::string& root) {
    std::vector<std::string> lines = {"V:1", "T:1700000000"};
    std::vector<std::string> folders, files;
    for(const std::string& entry : host_tree(root)) {
        if(entry.back() == '/') {
            // A trailing slash marks a folder in the listing; the manifest line goes without it.
            folders.push_back("D:" + entry.substr(0, entry.size() - 1));
        } else {
            std::string data = read_host_file(root + "/" + entry);
            // The quotes keep a path with spaces as one argument. md5sum prints the digest first,
            // so the first 32 characters are the hash; top.txt, for instance, becomes "F:", its
            // hash and ":3:top.txt".
            ToolRun sum = run_tool("md5sum '" + root + "/" + entry + "'");
            files.push_back("F:" + sum.output.substr(0, 32) + ":" + std::to_string(data.size()) + ":" + entry);
        }
    }
    lines.insert(lines.end(), folders.begin(), folders.end());
    lines.insert(lines.end(), files.begin(), files.end());
    return lines;
}

std::string hex(const uint8_t* bytes, size_t size) {
    std::string text;
    // Two hex digits and the terminating zero that snprintf writes.
    char digits[3];
    for(size_t i = 0; i < size; i++) {
        std::snprintf(digits, sizeof(digits), "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

// Turns an entry parsed by the device's reader back into a manifest line, in the form
// expected_manifest builds. A wrongly parsed type, hash, size or name then shows up as a
// difference in the text.
std::string entry_line(const ResourceManifestEntry* entry) {
    std::string name = vorn_string_get_cstr(entry->name);
    switch(entry->type) {
    case ResourceManifestEntryTypeVersion:
        return "V:" + name;
    case ResourceManifestEntryTypeTimestamp:
        return "T:" + name;
    case ResourceManifestEntryTypeDirectory:
        return "D:" + name;
    case ResourceManifestEntryTypeFile:
        return "F:" + hex(entry->hash, sizeof(entry->hash)) + ":" + std::to_string(entry->size) + ":" + name;
    default:
        return "?";
    }
}

ResourcesPackOptions options(ResourcesCompression compression) {
    ResourcesPackOptions o;
    o.compression = compression;
    // A fixed time makes the T line predictable; expected_manifest has the same number written
    // out, so the two must change together.
    o.timestamp = 1700000000;
    return o;
}

using PackParam = std::tuple<ResourcesCompression, bool>;

std::string pack_name(const testing::TestParamInfo<PackParam>& info) {
    // Indexed by the numeric value of the enum, so the order here has to follow its declaration.
    // Gzip with automatic detection gives "GzipAuto".
    static const char* const names[] = {"Plain", "Gzip", "Heatshrink"};
    return std::string(names[static_cast<int>(std::get<0>(info.param))]) +
           (std::get<1>(info.param) ? "Auto" : "Explicit");
}

class ResourcesPackOnCard : public testing::TestWithParam<PackParam> {};

TEST_P(ResourcesPackOnCard, UnpacksToTheTreeAndItsManifest) {
    const auto [compression, automatic] = GetParam();
    // The folder name carries both parameters, so the variants do not share files when they run in
    // parallel.
    TempDir work("pack_" + std::to_string(static_cast<int>(compression)) + (automatic ? "a" : "e"));
    const std::string src = work.path + "/src";
    make_tree(src);
    const std::string archive = work.path + "/resources.bin";
    ASSERT_EQ(resources_pack(src, archive, options(compression)), "");

    const std::string card = work.path + "/card.img";
    make_card(card, "300M");
    // The folder has to be on the card before the archive can be put into it.
    ASSERT_EQ(run_tool(std::string(CARD_TOOL_PATH) + " mkdir " + card + " /ext/update").status, 0);
    ASSERT_EQ(
        run_tool(std::string(CARD_TOOL_PATH) + " put " + card + " " + archive + " /ext/update/res.tar").status, 0
    );
    // The same archive is opened in two ways: with the mode that matches its compression, or with
    // ReadAuto, where the device has to detect the format itself.
    const TarOpenMode explicit_mode = compression == ResourcesCompression::None   ? TarOpenModeRead
                                      : compression == ResourcesCompression::Gzip ? TarOpenModeReadGzip
                                                                                  : TarOpenModeReadHeatshrink;
    bool unpacked = false;
    std::vector<std::string> forward, backward;
    // The lambda runs against the storage of the booted card. Its results go out through the
    // captured variables and are checked after the boot, when the log is there to explain a
    // failure.
    std::string log = boot_card(card, [&](Storage* storage) {
        TarArchive* tar = tar_archive_alloc(storage);
        if(tar_archive_open(tar, "/ext/update/res.tar", automatic ? TarOpenModeReadAuto : explicit_mode)) {
            unpacked = tar_archive_unpack_to(tar, "/ext", nullptr);
        }
        tar_archive_free(tar);
        ResourceManifestReader* reader = resource_manifest_reader_alloc(storage);
        ASSERT_TRUE(resource_manifest_reader_open(reader, "/ext/Manifest"));
        while(ResourceManifestEntry* entry = resource_manifest_reader_next(reader)) {
            forward.push_back(entry_line(entry));
        }
        // Carries on from the end the first loop reached, so the last entry comes back first.
        // Inserting at the front restores file order, and both lists can be compared with the same
        // expected one.
        while(ResourceManifestEntry* entry = resource_manifest_reader_previous(reader)) {
            backward.insert(backward.begin(), entry_line(entry));
        }
        resource_manifest_reader_free(reader);
    });
    EXPECT_TRUE(unpacked) << log_visible(log);
    const std::vector<std::string> expected = expected_manifest(src);
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);

    const std::string exported = work.path + "/export";
    fs::create_directories(exported);
    ASSERT_EQ(run_tool(std::string(CARD_TOOL_PATH) + " get " + card + " /ext " + exported).status, 0);
    // This folder holds only the archive that was put on the card for the test; left in place, it
    // would be one more difference in the diff below.
    fs::remove_all(exported + "/ext/update");
    ToolRun diff = run_tool("diff -r " + src + " " + exported + "/ext");
    // An exact match on the whole output: the manifest is the one permitted addition, and any
    // changed, lost or extra file or folder would add a line.
    EXPECT_EQ(diff.output, "Only in " + exported + "/ext: Manifest\n");
}

// Three compressions times two ways of opening give six tests.
INSTANTIATE_TEST_SUITE_P(
    Compressions,
    ResourcesPackOnCard,
    testing::Combine(
        testing::Values(ResourcesCompression::None, ResourcesCompression::Gzip, ResourcesCompression::Heatshrink),
        testing::Bool()
    ),
    pack_name
);

TEST(ResourcesPack, OtherToolsReadTheArchives) {
    TempDir work("pack_tools");
    const std::string src = work.path + "/src";
    make_tree(src);
    ASSERT_EQ(resources_pack(src, work.path + "/plain.tar", options(ResourcesCompression::None)), "");
    ASSERT_EQ(resources_pack(src, work.path + "/packed.tgz", options(ResourcesCompression::Gzip)), "");
    struct Reader {
        const char* name;
        std::string command;
    };
    // In the gzip case, the status of a pipeline is that of its last command, here tar. The
    // separate gzip -t in front makes a damaged gzip stream fail the command by itself.
    const Reader readers[] = {
        {"gnu", "tar -xf " + work.path + "/plain.tar -C {out}"},
        {"python",
         "python3 -c \"import sys, tarfile; tarfile.open(sys.argv[1]).extractall(sys.argv[2])\" " + work.path +
             "/plain.tar {out}"},
        {"gzip", "gzip -t " + work.path + "/packed.tgz && gzip -dc " + work.path + "/packed.tgz | tar -x -C {out}"},
    };
    for(const Reader& reader : readers) {
        const std::string out = work.path + "/" + reader.name;
        fs::create_directories(out);
        std::string command = reader.command;
        // Replaces the first {out} only, five characters long; each command above has exactly one.
        command.replace(command.find("{out}"), 5, out);
        ToolRun run = run_tool(command);
        ASSERT_EQ(run.status, 0) << reader.name << ": " << run.output;
        EXPECT_EQ(run_tool("diff -r " + src + " " + out).output, "Only in " + out + ": Manifest\n") << reader.name;
        // "V:1", a line break and "T:1700000000" make 3 + 1 + 12 = 16 characters.
        EXPECT_EQ(read_host_file(out + "/Manifest").substr(0, 16), "V:1\nT:1700000000");
    }
    // The listing must show the long path in one piece, which proves that its split halves are
    // joined again by a standard reader.
    ToolRun list = run_tool("tar -tvf " + work.path + "/plain.tar");
    EXPECT_NE(list.output.find(kLongFolder + "/a_file_past_one_hundred_characters.bin"), std::string::npos)
        << list.output;
}

// One tree the packer has to refuse: make fills the folder at root, and message is a part of the
// text expected back, not the whole of it.
struct RefusedCase {
    const char* name;
    std::function<void(const std::string& root)> make;
    std::string message;
};

// Found by gtest through the argument's type. Without it a failing case would be printed as the
// raw bytes of the struct instead of its name.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class ResourcesPackRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(ResourcesPackRefuses, WithAClearMessage) {
    const RefusedCase& c = GetParam();
    TempDir work(std::string("refuse_") + c.name);
    const std::string src = work.path + "/src";
    // The folder exists before make runs, so a case only adds what is wrong with it; NotAFolder
    // removes it again.
    fs::create_directories(src);
    c.make(src);
    // The packer reports through its return value: an empty string means success, so an accepted
    // tree fails the search below.
    const std::string message = resources_pack(src, work.path + "/out.tar", options(ResourcesCompression::None));
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
}

// The length cases follow from the ustar header, which has 100 bytes for the name and 155 for the
// prefix, split at a slash. A last part of 101 bytes has no slash to split at, and in the other
// case the only slash before the file name leaves 160 bytes for the prefix.
INSTANTIATE_TEST_SUITE_P(
    Trees,
    ResourcesPackRefuses,
    testing::Values(
        RefusedCase{
            "LastPartOver100",
            [](const std::string& r) { write_host_file(r + "/d/" + std::string(101, 'n'), ""); },
            "is too long for a ustar archive"},
        RefusedCase{
            "FolderPartOver155",
            [](const std::string& r) { write_host_file(r + "/" + std::string(160, 'a') + "/c", ""); },
            "is too long for a ustar archive"},
        RefusedCase{"Colon", [](const std::string& r) { write_host_file(r + "/a:b", ""); }, "'a:b' holds a character"},
        RefusedCase{
            "Backslash",
            [](const std::string& r) { write_host_file(r + "/x/a\\b", ""); },
            "'x/a\\b' holds a character"},
        RefusedCase{
            "TrailingDot",
            [](const std::string& r) { write_host_file(r + "/name.", ""); },
            "ends with a dot or a space"},
        RefusedCase{
            "SymbolicLink",
            [](const std::string& r) { fs::create_symlink("/etc", r + "/link"); },
            "'link' is neither a folder nor a regular file"},
        RefusedCase{
            "OwnManifest",
            [](const std::string& r) { write_host_file(r + "/Manifest", "V:0"); },
            "must not hold a file named Manifest"},
        RefusedCase{"NotAFolder", [](const std::string& r) { fs::remove_all(r); }, "not a folder"}
    ),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); }
);

// The counterpart of the two length refusals: paths that fill the fields to the last byte must
// pack, and must come out of GNU tar unchanged.
TEST(ResourcesPack, LongestPathsThatFit) {
    TempDir work("fit");
    const std::string src = work.path + "/src";
    // A folder part of 155 bytes and a last part of 100.
    const std::string folder = std::string(90, 'p') + "/" + std::string(64, 'q');
    // 155 + 1 + 100 = 256 bytes in all; the slash at the split is not stored in either field.
    write_host_file(src + "/" + folder + "/" + std::string(100, 'n'), "x");
    // Exactly 100 bytes without a folder, so the name field is full and no split is possible.
    write_host_file(src + "/" + std::string(100, 'o'), "y");
    ASSERT_EQ(resources_pack(src, work.path + "/out.tar", options(ResourcesCompression::None)), "");
    fs::create_directories(work.path + "/out");
    ASSERT_EQ(run_tool("tar -xf " + work.path + "/out.tar -C " + work.path + "/out").status, 0);
    EXPECT_EQ(
        run_tool("diff -r " + src + " " + work.path + "/out").output, "Only in " + work.path + "/out: Manifest\n"
    );
}

TEST(ResourcesPack, HeatshrinkParametersAreChecked) {
    TempDir work("hs_params");
    make_tree(work.path + "/src");
    ResourcesPackOptions o = options(ResourcesCompression::Heatshrink);
    // A window of 16 is over the limit and must give an error message rather than an archive.
    o.heatshrink_window_sz2 = 16;
    EXPECT_NE(resources_pack(work.path + "/src", work.path + "/out", o).find("is not allowed"), std::string::npos);
    // The same options object is used again, now with values in range, so only these two settings
    // separate refusal from success.
    o.heatshrink_window_sz2 = 8;
    o.heatshrink_lookahead_sz2 = 4;
    ASSERT_EQ(resources_pack(work.path + "/src", work.path + "/out", o), "");
    // The window and lookahead sizes are stored in the header as its sixth and seventh bytes, 8
    // and 4 here, where the unpacking side can find them.
    EXPECT_EQ(read_host_file(work.path + "/out").substr(0, 7), std::string("HSDS\x01\x08\x04", 7));
}

// Goes through the command line program instead of calling resources_pack, so it also covers the
// option parsing, the archive's file name, the entry in update.json and the exit codes.
TEST(ResourcesPack, UpdatePackBuildPacksAResourcesFolder) {
    TempDir work("update_pack");
    make_tree(work.path + "/src");
    write_host_file(work.path + "/stage.bin", "stage");
    const std::string build = std::string(UPDATE_PACK_PATH) + " build " + work.path + "/pkg --target 22 --stage " +
                              work.path + "/stage.bin --resources " + work.path + "/src";
    for(const char* compression : {"none", "gzip", "heatshrink"}) {
        ToolRun run = run_tool(build + " --compress " + compression);
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string name = std::string(compression) == "none"   ? "resources.tar"
                                 : std::string(compression) == "gzip" ? "resources.tar.gz"
                                                                      : "resources.tar.hs";
        // The name in update.json has to agree with the file actually written, which is opened
        // under that same name just below.
        EXPECT_NE(
            read_host_file(work.path + "/pkg/update.json").find("\"updater_resources\": \"" + name + "\""),
            std::string::npos
        );
        const std::string archive = read_host_file(work.path + "/pkg/" + name);
        // Each format is recognised by its own bytes and not by the file extension: tar has its
        // magic at offset 257 of the first header, the other two at the very start.
        const std::string magic = std::string(compression) == "none"   ? archive.substr(257, 6)
                                  : std::string(compression) == "gzip" ? archive.substr(0, 3)
                                                                       : archive.substr(0, 4);
        // The length 6 is needed for the tar magic, because the string constructor would otherwise
        // stop at the zero byte and leave only five characters.
        EXPECT_EQ(
            magic,
            std::string(compression) == "none"   ? std::string("ustar\0", 6)
            : std::string(compression) == "gzip" ? std::string("\x1f\x8b\x08")
                                                 : std::string("HSDS")
        );
        // The next round starts without a package, so its checks cannot be met by files from the
        // round before.
        fs::remove_all(work.path + "/pkg");
    }
    // Added only after the successful builds, since it makes the shared source tree unpackable
    // from here on.
    write_host_file(work.path + "/src/bad:name", "");
    ToolRun refused = run_tool(build);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("'bad:name' holds a character the card cannot store"), std::string::npos)
        << refused.output;
    // The tree still holds the bad name, yet the unknown compression is what gets reported. Status
    // 64, the usual code for a usage error, sets it apart from the 1 of a refused tree.
    ToolRun bad = run_tool(build + " --compress zip");
    EXPECT_EQ(bad.status, 64);
    EXPECT_NE(bad.output.find("expected gzip, heatshrink or none"), std::string::npos) << bad.output;
}

// Compares with published MD5 test values, independent of the md5sum program used above. The
// 80-digit input is longer than one 64-byte block, so it also covers carrying the state from one
// block to the next.
TEST(ResourcesPack, Md5MatchesKnownDigests) {
    EXPECT_EQ(resources_md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(resources_md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(
        resources_md5_hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
        "57edf4a22be3c955ac49da2e2107b67a"
    );
}

TEST(ResourcesPack, CompressionNames) {
    ResourcesCompression c;
    EXPECT_TRUE(resources_compression_from_name("none", &c));
    EXPECT_EQ(c, ResourcesCompression::None);
    EXPECT_TRUE(resources_compression_from_name("gzip", &c));
    EXPECT_EQ(c, ResourcesCompression::Gzip);
    EXPECT_TRUE(resources_compression_from_name("heatshrink", &c));
    EXPECT_EQ(c, ResourcesCompression::Heatshrink);
    // An unknown name is reported by the return value alone; c is not looked at afterwards.
    EXPECT_FALSE(resources_compression_from_name("zip", &c));
}

} // namespace
