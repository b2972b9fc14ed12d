// update_pack as its users run it: packages built, installed on cards from
// card_tool and checked; each broken package fails with the updater's own
// text; DFU files it writes pass the device's DFU code, and files of the
// real packing tools pass dfu-info.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dfu_test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs the packing tool and card_tool as child processes in a folder per test and judges them by
// exit status, captured output and the files left behind. Later commands find earlier files by
// name, so the order of the calls matters: make_inputs writes the images, build_full turns them
// into pkg/, and format_card makes card.img for an install. One table holds bad command lines,
// another damaged packages. DFU files are checked both ways: the tool's output by the dfu_test
// code, and files from dfu_test or the real tools by dfu-info.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, the same as an empty file, so a status check
// has to come before a comparison of contents.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void spill(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Each test works in a folder of its own.
class UpdatePack : public testing::Test {
  public:
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for(char& c : name) {
            // Names of parameterised tests contain slashes, which would make nested folders:
            // `Cases/UpdatePackBadInput` and `OneClearLine/Overlap` become
            // `Cases_UpdatePackBadInput_OneClearLine_Overlap`.
            if(c == '/') {
                c = '_';
            }
        }
        // The process id and the suite and test names keep tests that run in parallel processes
        // out of each other's folders.
        dir_ = fs::temp_directory_path() / ("update_pack_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
    }

    // Helpers, public for the tables' lambdas.
    fs::path path(const std::string& name) const {
        return dir_ / name;
    }

    // Runs `command` (a shell line) in the test's folder.
    Result shell(const std::string& command) const {
        // The redirections bind to the last command of the line, so a pipeline or list passed in
        // would have only its last part captured. The `cd` happens in the child shell and leaves
        // the test process where it was.
        std::string line = "cd '" + dir_.string() + "' && " + command + " >out.txt 2>err.txt";
        int status = std::system(line.c_str());
        // Each call overwrites out.txt and err.txt, so their text is copied into the Result now. A
        // shell that did not exit by itself gives -1, a status none of the tests expects.
        return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("out.txt")), slurp(path("err.txt"))};
    }
    Result pack(const std::string& args) const {
        // The arguments reach the shell unescaped, so callers do their own quoting, as build_full
        // does for the package name.
        return shell(std::string(UPDATE_PACK_PATH) + " " + args);
    }
    Result card_tool(const std::string& args) const {
        return shell(std::string(CARD_TOOL_PATH) + " " + args);
    }

    void write(const std::string& name, const std::vector<uint8_t>& data) const {
        dfu_test::write_host_file(path(name).string(), data);
    }
    void write_text(const std::string& name, const std::string& text) const {
        spill(path(name), text);
    }

    // Package files: a stage, a 30 000-byte main firmware image, the SiWx917
    // images and a resources archive.
    void make_inputs() const {
        write("stage.bin", dfu_test::pattern(3000, 1));
        // 30000 bytes fill three flash pages of 8192 and 5424 bytes of a fourth, which is where
        // the 4 pages in the expected check output come from.
        write("main.bin", dfu_test::pattern(30000, 2));
        write("radio.bin", dfu_test::pattern(5000, 3));
        write("fw917.bin", dfu_test::pattern(4000, 4));
        EXPECT_EQ(shell("mkdir -p res_src/data").status, 0);
        write("res_src/data/readme.bin", dfu_test::pattern(2048, 5));
        EXPECT_EQ(shell("tar --format=ustar -C res_src -cf res.tar data").status, 0);
    }
    Result build_full(const std::string& extra = "") const {
        // `extra` follows the closing quote of the name directly, so it has to begin with a space
        // or the shell joins it to the name. The main image is turned into pkg/firmware.dfu; the
        // other files are copied under their own names.
        return pack(
            "build pkg --target 22 --stage stage.bin --dfu-element 0x08000000:main.bin --radio radio.bin "
            "--firmware fw917.bin --resources res.tar --name 'Nightly \"7\"'" +
            extra
        );
    }
    void format_card() const {
        ASSERT_EQ(card_tool("format card.img --size 300M").status, 0);
    }

  private:
    fs::path dir_;
};

// Holds a failure to its form: the given status and exactly one line on standard error that starts
// with the tool's name and contains `text`. Standard output is left out, because dfu-info prints
// its findings there before it fails.
void expect_one_line_failure(const Result& r, int status, const std::string& text) {
    EXPECT_EQ(r.status, status) << r.out << r.err;
    EXPECT_EQ(r.err.rfind("update_pack: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
}

// ---- Command line -----------------------------------------------------------

class UpdatePackHelp : public UpdatePack, public testing::WithParamInterface<const char*> {};

TEST_P(UpdatePackHelp, EveryCommandExplainsItself) {
    Result r = pack(std::string(GetParam()) + " --help");
    EXPECT_EQ(r.status, 0) << r.err;
    // The space after the command keeps the help of `dfu-info` from passing for that of `dfu`.
    EXPECT_EQ(r.out.rfind("update_pack " + std::string(GetParam()) + " ", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Commands, UpdatePackHelp, testing::Values("dfu", "dfu-info", "build", "install", "check"));

TEST_F(UpdatePack, OverviewHelp) {
    Result r = pack("--help");
    EXPECT_EQ(r.status, 0);
    for(const char* command : {"dfu ", "dfu-info ", "build ", "install ", "check "}) {
        EXPECT_NE(r.out.find(std::string("  ") + command), std::string::npos) << command;
    }
}

struct BadInput {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    std::string args;
    // 64 where the command line itself does not hold together (unknown, missing or conflicting
    // options), 1 where a value or file in it is refused.
    int status;
    const char* text;
};

class UpdatePackBadInput : public UpdatePack, public testing::WithParamInterface<BadInput> {};

TEST_P(UpdatePackBadInput, OneClearLine) {
    // Each case starts from good files, a built package and a formatted card, so the mistake in
    // its arguments is the only thing left to fail.
    make_inputs();
    ASSERT_EQ(build_full().status, 0);
    write_text("notes.txt", "not a card");
    format_card();
    const BadInput& c = GetParam();
    expect_one_line_failure(pack(c.args), c.status, c.text);
}

// Addresses and lengths are set to reach one particular check. In Overlap main.bin covers
// 0x08000000 to 0x0800752F, and stage.bin at 0x08002000 is page-aligned but lies inside that
// range. In PastAddressSpace only 8192 bytes remain from 0xFFFFE000 on for a 30000-byte image. In
// PointerTooLong the folder alone is 255 bytes long, and the added `/update.json` makes the
// pointer 267.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    UpdatePackBadInput,
    testing::Values(
        BadInput{"UnknownCommand", "pack", 64, "unknown command 'pack'"},
        BadInput{"UnknownOption", "dfu x.dfu --element 0x08000000:main.bin --fast", 64, "unknown option --fast"},
        BadInput{"MissingValue", "build pkg --target", 64, "--target needs a value"},
        BadInput{"DfuTwice", "build pkg --target 1 --stage stage.bin --dfu a --dfu-element 0:main.bin", 64, "exclude"},
        BadInput{"NoStage", "build pkg --target 1", 64, "--stage FILE are needed"},
        BadInput{"NoElements", "dfu x.dfu", 64, "--element"},
        BadInput{"Unaligned", "dfu x.dfu --element 0x08000004:main.bin", 1, "not a multiple of the flash page size"},
        BadInput{"BadAddress", "dfu x.dfu --element zz:main.bin", 1, "bad address 'zz'"},
        BadInput{"NoAddress", "dfu x.dfu --element main.bin", 1, "expected ADDRESS:FILE"},
        BadInput{"MissingImage", "dfu x.dfu --element 0x08000000:nope.bin", 1, "nope.bin: cannot read"},
        BadInput{"Overlap", "dfu x.dfu --element 0x08000000:main.bin 0x08002000:stage.bin", 1, "overlaps"},
        BadInput{"PastAddressSpace", "dfu x.dfu --element 0xFFFFE000:main.bin", 1, "32-bit address space"},
        BadInput{"Target300", "build out --target 300 --stage stage.bin", 1, "expected a number from 0 to 255"},
        BadInput{"StageMissing", "build out --target 22 --stage nope.bin", 1, "nope.bin: no such file"},
        BadInput{"SameNames", "build out --target 22 --stage stage.bin --radio stage.bin", 1, "two package files"},
        BadInput{
            "CompressArchive",
            "build out --target 22 --stage stage.bin --resources res.tar --compress gzip",
            64,
            "--compress applies to a --resources folder"},
        BadInput{"NotACard", "install notes.txt pkg", 1, "not a card image"},
        BadInput{"NoCard", "install none.img pkg", 1, "none.img: No such file or directory"},
        BadInput{"NoPackage", "install card.img nothing", 1, "nothing: not a package folder"},
        BadInput{"NoManifest", "install card.img .", 1, "no update.json"},
        BadInput{"BadGroup", "install card.img pkg --only dfu,bogus", 1, "'bogus' is not one of"},
        BadInput{"OutsideExt", "install card.img pkg --into /bkp/pkg", 1, "must be /ext or a folder under /ext"},
        BadInput{
            "PointerTooLong",
            "install card.img pkg --into /ext/" + std::string(250, 'p'),
            1,
            "longer than the 255 bytes"},
        BadInput{"FlashSize", "check pkg --flash-size 5K", 1, "expected a multiple of 16K"},
        BadInput{"DeviceTarget", "check pkg --device-target 256", 1, "expected a number from 0 to 255"},
        BadInput{"NotDfu", "dfu-info notes.txt", 1, "device refuses notes.txt: Failed to open DFU file #[2-0]"}
    ),
    [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); }
);

// ---- Build, install, check ----------------------------------------------------

TEST_F(UpdatePack, BuildWritesTheManifest) {
    make_inputs();
    Result r = build_full();
    ASSERT_EQ(r.status, 0) << r.err;
    std::string stage = slurp(path("stage.bin"));
    // The reference CRC of the stage file, from Python's zlib.
    Result crc = shell("python3 -c 'import zlib; print(zlib.crc32(open(\"stage.bin\", \"rb\").read()))'");
    ASSERT_EQ(crc.status, 0);
    // The whole text is compared, so key order, tabs and the escaping of the quotes in the name
    // are fixed too. The substr drops the newline that Python's print adds to the CRC.
    std::string expected = "{\n\t\"version\": 1,\n\t\"target\": 22,\n\t\"updater_stage\": \"stage.bin\",\n"
                           "\t\"updater_stage_crc32\": " +
                           crc.out.substr(0, crc.out.size() - 1) +
                           ",\n\t\"updater_dfu\": \"firmware.dfu\",\n\t\"updater_sil_radio_fw\": \"radio.bin\",\n"
                           "\t\"updater_sil_fw\": \"fw917.bin\",\n\t\"updater_resources\": \"res.tar\",\n"
                           "\t\"update_name\": \"Nightly \\\"7\\\"\"\n}\n";
    EXPECT_EQ(slurp(path("pkg/update.json")), expected);
    for(const char* name : {"stage.bin", "radio.bin", "fw917.bin", "res.tar"}) {
        EXPECT_EQ(slurp(path(std::string("pkg/") + name)), slurp(path(name))) << name;
    }
}

TEST_F(UpdatePack, RoundTripOnACard) {
    make_inputs();
    format_card();
    ASSERT_EQ(build_full().status, 0);
    // A session file of an earlier package goes away with a plain install.
    write_text("old_session.json", "{\"do_update_resources\": false}");
    ASSERT_EQ(card_tool("put card.img old_session.json /ext/.update_session.json").status, 0);
    Result install = pack("install card.img pkg");
    ASSERT_EQ(install.status, 0) << install.err;
    ASSERT_EQ(card_tool("get card.img /ext/.sys_update.txt pointer.txt").status, 0);
    // The pointer is the bare path with no line break at its end; the PointerLineBreak case below
    // shows what extra ones lead to.
    EXPECT_EQ(slurp(path("pointer.txt")), "/ext/update/pkg/update.json");
    EXPECT_EQ(card_tool("ls card.img /ext/.update_session.json").status, 1);

    Result check = pack("check card.img");
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(
        check.out,
        "pointer file names /ext/update/pkg/update.json\n"
        "main firmware (DFU): /ext/update/pkg/firmware.dfu\n"
        "917 firmware: /ext/update/pkg/fw917.bin\n"
        "917 radio stack: /ext/update/pkg/radio.bin\n"
        "resources: /ext/update/pkg/res.tar\n"
        "DFU file: 1 target(s), 4 page(s) written and verified\n"
        "resources: the archive unpacks into /ext\n"
        "check: ok\n"
    );
    // The check loads the session file as the updater does, which writes
    // the defaults back: the card itself must stay as it was.
    EXPECT_EQ(card_tool("ls card.img /ext/.update_session.json").status, 1);

    // The folder is reported with the same /ext/update/pkg paths as the card, so the check treats
    // it as if it were installed in the default place.
    Result folder = pack("check pkg");
    EXPECT_EQ(folder.status, 0) << folder.err;
    EXPECT_EQ(folder.out, check.out);
}

TEST_F(UpdatePack, InstallOnlySomeGroups) {
    make_inputs();
    format_card();
    ASSERT_EQ(build_full().status, 0);
    // The slash at the end of the folder must not show up doubled in the pointer, and the groups
    // are given in another order than the session file lists them.
    Result install = pack("install card.img pkg --into /ext/updates/next/ --only resources,dfu");
    ASSERT_EQ(install.status, 0) << install.err;
    ASSERT_EQ(card_tool("get card.img /ext/.sys_update.txt pointer.txt").status, 0);
    EXPECT_EQ(slurp(path("pointer.txt")), "/ext/updates/next/update.json");
    ASSERT_EQ(card_tool("get card.img /ext/.update_session.json session.json").status, 0);
    EXPECT_EQ(
        slurp(path("session.json")),
        "{\n\t\"do_update_u5_firmware\": true,\n\t\"do_update_917_firmware\": false,\n"
        "\t\"do_update_917_radio_stack\": false,\n\t\"do_update_resources\": true\n}\n"
    );
    // Files the session switches off need not be there.
    ASSERT_EQ(card_tool("rm card.img /ext/updates/next/radio.bin").status, 0);
    Result check = pack("check card.img");
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("917 radio stack: switched off by the session file\n"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("917 firmware: switched off by the session file\n"), std::string::npos) << check.out;
}

TEST_F(UpdatePack, PackageWithoutOptionalFiles) {
    write("stage.bin", dfu_test::pattern(100, 1));
    format_card();
    ASSERT_EQ(pack("build pkg --target 22 --stage stage.bin").status, 0);
    // An optional file left out must have no key at all. That separates `not in the package`,
    // which passes, from the NoDfu case below, where the manifest names a file that is missing and
    // the check fails.
    EXPECT_EQ(slurp(path("pkg/update.json")).find("updater_dfu"), std::string::npos);
    ASSERT_EQ(pack("install card.img pkg").status, 0);
    Result check = pack("check card.img");
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("main firmware (DFU): not in the package\n"), std::string::npos) << check.out;
}

// A broken package: how to break it (after a good build, before or after
// the install), the check's extra options, and the failure line.
struct Broken {
    const char* name;
    // Runs before the install, so the damage reaches both the folder and the card. An entry of
    // nullptr gives an empty function, which the test skips.
    std::function<void(const UpdatePack&)> break_package; // in pkg/
    // Runs after the install, which would otherwise write a good pointer file over the damage. A
    // bare folder has no pointer, so these cases are checked on the card alone.
    std::function<void(const UpdatePack&)> break_card;    // on card.img, or nullptr
    const char* options;
    // Only a part of the line has to match, so a text that goes on with computed values, such as a
    // CRC, can stop before them.
    const char* failure;
};

class UpdatePackBroken : public UpdatePack, public testing::WithParamInterface<Broken> {};

TEST_P(UpdatePackBroken, FailsWithTheUpdatersText) {
    const Broken& c = GetParam();
    make_inputs();
    format_card();
    ASSERT_EQ(build_full().status, 0);
    if(c.break_package) {
        c.break_package(*this);
    }
    ASSERT_EQ(pack("install card.img pkg").status, 0);
    if(c.break_card) {
        c.break_card(*this);
    } else {
        // The folder, checked without a card, fails the same way.
        expect_one_line_failure(pack(std::string("check pkg ") + c.options), 1, c.failure);
    }
    expect_one_line_failure(pack(std::string("check card.img ") + c.options), 1, c.failure);
}

// Changes the first match only and fails the test when there is none, because an edit that hits
// nothing would leave a good package behind.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if(at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Applied to the manifest written by build_full.
std::function<void(const UpdatePack&)> manifest_edit(const std::string& from, const std::string& to) {
    // The strings are captured by value because the case runs long after the table is built, when
    // the arguments are gone. For CrcAsString the edit gives the CRC member the string "1" and
    // moves the old number to a member "x", so the text stays valid JSON and only the type is
    // wrong.
    return [from, to](const UpdatePack& t) {
        spill(t.path("pkg/update.json"), replace(slurp(t.path("pkg/update.json")), from, to));
    };
}

std::function<void(const UpdatePack&)> remove_file(const std::string& name) {
    return [name](const UpdatePack& t) { fs::remove(t.path("pkg/" + name)); };
}

std::function<void(const UpdatePack&)> replace_dfu(std::function<std::vector<uint8_t>()> make) {
    // `make` is called when the case runs, so the table holds no file bytes. The manifest carries
    // a CRC for the stage alone, so a replaced DFU file gets past it and is judged by the DFU
    // checks.
    return [make](const UpdatePack& t) { dfu_test::write_host_file(t.path("pkg/firmware.dfu").string(), make()); };
}

std::function<void(const UpdatePack&)> put_pointer(const std::string& content) {
    return [content](const UpdatePack& t) {
        // Replaces the pointer that the install wrote. With two line breaks at the end the
        // expected error still shows one, so a single break is dropped and the other counts as
        // part of the path.
        spill(t.path("pointer.txt"), content);
        ASSERT_EQ(t.card_tool("put card.img pointer.txt /ext/.sys_update.txt").status, 0);
    };
}

std::vector<uint8_t> flipped_dfu(size_t size) {
    std::vector<uint8_t> file =
        dfu_test::build({dfu_test::Target{{dfu_test::Element{0x08000000, dfu_test::pattern(size, 9)}}}});
    // One flipped bit changes the CRC but not the length. With 30000 bytes of data the file is
    // 30309 long and byte 15154 lies in the image; with 100 bytes it is 409 long and byte 204 lies
    // in the headers, which take the first 293.
    file[file.size() / 2] ^= 0x40;
    return file;
}

// The object and the 63 arrays inside it make 64 levels, well over the 16 named in the expected
// error. The needed members are absent too, so the depth has to be reported before they are looked
// for.
const std::string kNested64 = "{\"version\": 1, \"deep\": " + std::string(63, '[') + std::string(63, ']') + "}";

// Several faults share a code such as #[1-25], so the text in brackets is what tells them apart.
// Over10240 pads the manifest with 10240 spaces after its first brace, which keeps it valid JSON
// and makes only its length wrong. DfuTooBigForTheFlash leaves the package whole and offers 16384
// bytes of flash to a 30000-byte element.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    UpdatePackBroken,
    testing::Values(
        Broken{
            "DeviceTarget",
            nullptr,
            nullptr,
            "--device-target 21",
            "HW version mismatch #[1-5] (the device's hardware target is 21, this updater serves 22)"},
        Broken{
            "NoPointer",
            nullptr,
            [](const UpdatePack& t) { ASSERT_EQ(t.card_tool("rm card.img /ext/.sys_update.txt").status, 0); },
            "",
            "Manifest pointer error #[1-15] (Ptr open failed: /ext/.sys_update.txt, Err: file/dir not exist)"},
        Broken{
            "EmptyPointer",
            nullptr,
            put_pointer(""),
            "",
            "Manifest pointer error #[1-15] (Ptr read failed: OK, Bytes: 0)"},
        Broken{
            "PointerLineBreak",
            nullptr,
            put_pointer("/ext/update/pkg/update.json\n\n"),
            "",
            "Manifest load error #[1-25] (Failed to open manifest '/ext/update/pkg/update.json\\n')"},
        Broken{
            "Version2",
            manifest_edit("\"version\": 1", "\"version\": 2"),
            nullptr,
            "",
            "Manifest load error #[1-25] (Manifest version mismatch: expected 1, got 2)"},
        Broken{
            "Target300",
            manifest_edit("\"target\": 22", "\"target\": 300"),
            nullptr,
            "",
            "Manifest load error #[1-25] (Manifest member 'target' is not an integer in 0..255)"},
        Broken{
            "CrcAsString",
            manifest_edit("\"updater_stage_crc32\": ", "\"updater_stage_crc32\": \"1\", \"x\": "),
            nullptr,
            "",
            "Manifest load error #[1-25] (Manifest member 'updater_stage_crc32' is not an integer in 0..4294967295)"},
        Broken{
            "StageChanged",
            [](const UpdatePack& t) { t.write("pkg/stage.bin", dfu_test::pattern(3000, 7)); },
            nullptr,
            "",
            "Manifest load error #[1-25] (Stage /ext/update/pkg/stage.bin CRC mismatch"},
        Broken{
            "StageMissing",
            remove_file("stage.bin"),
            nullptr,
            "",
            "Manifest load error #[1-25] (Failed to open stage file /ext/update/pkg/stage.bin)"},
        Broken{
            "NotJson",
            manifest_edit("\"version\": 1,", "\"version\": 1,,"),
            nullptr,
            "",
            "Manifest load error #[1-25] (Manifest is not valid JSON)"},
        Broken{
            "Nested64",
            [](const UpdatePack& t) { t.write_text("pkg/update.json", kNested64); },
            nullptr,
            "",
            "Manifest load error #[1-25] (JSON nested deeper than 16 levels)"},
        Broken{
            "Over10240",
            manifest_edit("{", "{" + std::string(10240, ' ')),
            nullptr,
            "",
            "Manifest load error #[1-25] (Failed to read manifest"},
        Broken{
            "NoDfu",
            remove_file("firmware.dfu"),
            nullptr,
            "",
            "No DFU file #[1-55] (/ext/update/pkg/firmware.dfu does not exist)"},
        Broken{"No917", remove_file("fw917.bin"), nullptr, "", "No 917 FW file #[1-65] (/ext/update/pkg/fw917.bin"},
        Broken{"NoRadio", remove_file("radio.bin"), nullptr, "", "No NWP FW file #[1-75] (/ext/update/pkg/radio.bin"},
        Broken{
            "NoResources", remove_file("res.tar"), nullptr, "", "No Resources file #[1-90] (/ext/update/pkg/res.tar"},
        Broken{
            "DfuCrc",
            replace_dfu([] { return flipped_dfu(30000); }),
            nullptr,
            "",
            "DFU file CRC mismatch #[2-99] (the CRC-32 over the whole file is not 0xFFFFFFFF"},
        Broken{
            "SmallDfuCrc", replace_dfu([] { return flipped_dfu(100); }), nullptr, "", "Failed to open DFU file #[2-0]"},
        Broken{
            "DfuIdentity",
            replace_dfu([] {
                dfu_test::Fields fields;
                // Only the product id is off, and the error has to name the identity although it
                // shares its code with a CRC failure.
                fields.product = 0xDF12;
                return dfu_test::build(
                    {dfu_test::Target{{dfu_test::Element{0x08000000, dfu_test::pattern(30000, 9)}}}}, fields
                );
            }),
            nullptr,
            "",
            "DFU file CRC mismatch #[2-99] (Identity 0483:DF12:FFFF does not match 0483:DF11:FFFF)"},
        Broken{
            "DfuTooBigForTheFlash",
            nullptr,
            nullptr,
            "--flash-size 16K",
            "DFU file CRC mismatch #[2-99] (Element at 0x08000000, size 30000 lies outside the flash"}
    ),
    [](const testing::TestParamInfo<Broken>& info) { return std::string(info.param.name); }
);

// ---- DFU files ------------------------------------------------------------

TEST_F(UpdatePack, DfuFilePassesTheDevicesCode) {
    write("a.bin", dfu_test::pattern(20000, 1));
    write("b.bin", dfu_test::pattern(100, 2));
    Result r = pack("dfu fw.dfu --element 0x08000000:a.bin --element 0x08010000:b.bin");
    ASSERT_EQ(r.status, 0) << r.err;
    // The size is the 20100 bytes of data plus 317 of framing: 11 for the prefix, 274 for the
    // target, 8 for each of the two elements and 16 for the suffix.
    EXPECT_EQ(r.out, "fw.dfu: 1 target, 2 element(s), 20417 bytes\n");

    dfu_test::Trace trace = dfu_test::run_host_file(path("fw.dfu").string());
    EXPECT_EQ(trace.outcome, dfu_test::Outcome::Ok) << trace.log;
    EXPECT_EQ(trace.targets, 1);
    // Pairs of page and length. a.bin gives 8192, 8192 and 20000 - 16384 = 3616; b.bin starts
    // 0x10000 bytes into the flash, and 65536 / 8192 is page 8.
    std::vector<dfu_test::HookCall> calls = {{0, 8192}, {1, 8192}, {2, 3616}, {8, 100}};
    EXPECT_EQ(trace.calls, calls) << dfu_test::calls_text(trace.calls);

    Result info = pack("dfu-info fw.dfu --trace");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(
        info.out.find("write page 0 length 8192\nwrite page 1 length 8192\nwrite page 2 length 3616\n"
                      "write page 8 length 100\ncompare page 0 length 8192\ncompare page 1 length 8192\n"
                      "compare page 2 length 3616\ncompare page 8 length 100\n"),
        std::string::npos
    ) << info.out;
    EXPECT_NE(
        info.out.find("device check: ok, 1 target(s), 4 page(s) written and verified (flash 4096K)\n"),
        std::string::npos
    ) << info.out;
    EXPECT_EQ(info.out.find("problem:"), std::string::npos) << info.out;
}

TEST_F(UpdatePack, DfuInfoOnTheRealToolsFile) {
    if(!dfu_test::have_tools()) {
        GTEST_SKIP() << "dfuse-pack and dfu-suffix not installed (make deps)";
    }
    std::string error;
    std::vector<uint8_t> file = dfu_test::pack_with_tools(
        {{"0x08000000", dfu_test::pattern(10000, 1)}, {"0x08004000", dfu_test::pattern(20000, 2)}}, &error
    );
    ASSERT_FALSE(file.empty()) << error;
    write("tools.dfu", file);
    Result info = pack("dfu-info tools.dfu --trace");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(
        info.out.find("  element 0: address 0x08000000, size 10000\n  element 1: address 0x08004000, size 20000\n"),
        std::string::npos
    ) << info.out;
    // The first element ends 1808 bytes into page 1, and the second starts at 0x4000 / 8192 = page
    // 2, so they share no page. Its 20000 bytes split into 8192, 8192 and 3616.
    EXPECT_NE(
        info.out.find("write page 0 length 8192\nwrite page 1 length 1808\nwrite page 2 length 8192\n"
                      "write page 3 length 8192\nwrite page 4 length 3616\ncompare page 0 length 8192\n"),
        std::string::npos
    ) << info.out;
    EXPECT_EQ(info.out.find("problem:"), std::string::npos) << info.out;
}

TEST_F(UpdatePack, DfuInfoNamesWhatTheDeviceRefuses) {
    dfu_test::Fields fields;
    // The true size without the suffix is 409 - 16 = 393, so the prefix says 394.
    fields.image_size_delta = 1;
    fields.vendor = 0x1234;
    write(
        "bad.dfu",
        dfu_test::build({dfu_test::Target{{dfu_test::Element{0x08000000, dfu_test::pattern(100, 1)}}}}, fields)
    );
    Result info = pack("dfu-info bad.dfu");
    // The device's error names the size alone, while dfu-info goes on to list the vendor as well.
    // That list is on standard output and does not disturb the one-line rule for standard error.
    expect_one_line_failure(
        info, 1, "device refuses bad.dfu: Failed to open DFU file #[2-0] (Image size 394 does not match file size 409)"
    );
    EXPECT_NE(info.out.find("problem: prefix image size 394, expected the file size less 16: 393\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("problem: suffix identity is not vendor 0x0483"), std::string::npos) << info.out;
}

} // namespace
