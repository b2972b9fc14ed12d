// Archives made by the real tools (GNU tar in ustar, gnu, posix and its
// default format, Python's tarfile in ustar, gnu and pax format, bsdtar in
// ustar, gnutar, pax and its default format), plain, gzip-compressed
// (gzip -9n, Python's zlib) and heatshrink-compressed (the library's own
// encoder), opened in automatic and explicit mode, unpacked into /ext of a
// card image and exported again with card_tool get: the export must equal
// the source tree (diff -r). Trees with paths over 100 bytes, Cyrillic and
// accented names among them, unpack to their full paths (ustar prefixes,
// GNU long-name entries and pax path records).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "log_capture.h"
#include <toolbox/tar/tar_archive.h>

using namespace archive_test;

namespace {

struct Format {
    const char* name;
    const char* command; // {out} and {src} are replaced
};

// arcname makes the stored names start at payload/, as they do for GNU tar after -C {src}. Without
// it they would carry the path of the work folder.
const char* const kPythonTar =
    "python3 -c \"import sys, tarfile; t = tarfile.open(sys.argv[1], 'w', format=tarfile.%s); "
    "t.add(sys.argv[2] + '/payload', arcname='payload'); t.close()\" {out} {src}";

// Only %s is filled here; {out} and {src} stay in the text for make_archive. The template is under
// 200 characters, so it fits the buffer with either format constant.
std::string python_tar(const char* format) {
    char command[512];
    std::snprintf(command, sizeof(command), kPythonTar, format);
    return command;
}

const Format kFormats[] = {
    {"GnuUstar", "tar --format=ustar -cf {out} -C {src} payload"},
    {"GnuGnu", "tar --format=gnu -cf {out} -C {src} payload"},
    {"GnuPosix", "tar --format=posix -cf {out} -C {src} payload"},
    {"GnuDefault", "tar -cf {out} -C {src} payload"},
    {"PythonUstar", "USTAR_FORMAT"},
    {"PythonGnu", "GNU_FORMAT"},
    {"PythonPax", "PAX_FORMAT"},
    {"BsdUstar", "bsdtar --format=ustar -cf {out} -C {src} payload"},
    {"BsdGnutar", "bsdtar --format=gnutar -cf {out} -C {src} payload"},
    {"BsdPax", "bsdtar --format=pax -cf {out} -C {src} payload"},
    {"BsdDefault", "bsdtar -cf {out} -C {src} payload"},
};

enum class Compression { None, Gzip, PythonZlib, Heatshrink };

const char* compression_name(Compression c) {
    switch(c) {
    case Compression::None:
        return "Plain";
    case Compression::Gzip:
        return "Gzip9n";
    case Compression::PythonZlib:
        return "PythonZlib";
    case Compression::Heatshrink:
        return "Heatshrink";
    }
    return "";
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty string matches at every position and the loop
// would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for(size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The source tree: folders with and without entries of their own, an empty
// folder, empty and block-sized files, a name with spaces, one larger file;
// with `long_names`, paths over 100 characters.
void make_tree(const std::string& root, bool long_names) {
    const std::string p = root + "/payload/";
    write_host_file(p + "readme.txt", "resources\n");
    write_host_file(p + "empty.dat", "");
    write_host_file(p + "name with spaces.txt", pattern(3000, 9));
    write_host_file(p + "deep/a/b/c/d/e/leaf.txt", "leaf");
    write_host_file(p + "big.bin", pattern(600000, 10));
    const size_t sizes[] = {1, 511, 512, 513, 1024, 16383, 16384, 16385, 40000};
    for(size_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); i++) {
        write_host_file(p + "assets/img" + std::to_string(i) + ".bin", pattern(sizes[i], static_cast<uint32_t>(i)));
    }
    std::filesystem::create_directories(p + "empty_dir");
    if(long_names) {
        const std::string folder = std::string(60, 'l') + "/" + std::string(50, 'm');
        write_host_file(p + folder + "/file_with_quite_a_long_name.txt", pattern(5000, 11));
        write_host_file(p + "zz_after_the_long_one.txt", "after");
        const std::string cyrillic = "\xd0\xb4\xd0\xbb\xd0\xb8\xd0\xbd\xd0\xbd\xd0\xbe\xd0\xb5_";
        std::string named;
        for(int i = 0; i < 4; i++) {
            named += cyrillic;
        }
        write_host_file(
            p + named +
                "/caf\xc3\xa9_cr\xc3\xa8me_br\xc3\xbbl\xc3\xa9"
                "e_" +
                named + ".txt",
            "utf-8"
        );
    }
}

void make_archive(const Format& format, const std::string& src, const std::string& out) {
    std::string command =
        std::string(format.name).rfind("Python", 0) == 0 ? python_tar(format.command) : format.command;
    command = replace_all(replace_all(command, "{out}", out), "{src}", src);
    ToolRun run = run_tool(command);
    ASSERT_EQ(run.status, 0) << command << "\n" << run.output;
}

void compress(Compression compression, const std::string& tar, const std::string& out) {
    // Starts as a success because the Heatshrink branch runs no tool; the check at the end then
    // passes for it.
    ToolRun run{0, ""};
    switch(compression) {
    case Compression::None:
        run = run_tool("cp " + tar + " " + out);
        break;
    case Compression::Gzip:
        run = run_tool("gzip -9n -c " + tar + " > " + out);
        break;
    case Compression::PythonZlib:
        run = run_tool(
            "python3 -c \"import sys, zlib; d = open(sys.argv[1], 'rb').read(); "
            "c = zlib.compressobj(9, zlib.DEFLATED, 31); open(sys.argv[2], 'wb').write(c.compress(d) + c.flush())\" " +
            tar + " " + out
        );
        break;
    case Compression::Heatshrink:
        write_host_file(out, heatshrink_container(read_host_file(tar), 13, 6));
        break;
    }
    ASSERT_EQ(run.status, 0) << run.output;
}

TarOpenMode explicit_mode(Compression compression) {
    switch(compression) {
    case Compression::None:
        return TarOpenModeRead;
    case Compression::Heatshrink:
        return TarOpenModeReadHeatshrink;
    // Both gzip variants differ only in the encoder that made them, so they share one mode.
    default:
        return TarOpenModeReadGzip;
    }
}

struct Outcome {
    bool opened = false;
    bool unpacked = false;
    std::vector<std::string> ext;
    std::vector<std::string> bkp;
    std::string log;
};

// Puts `archive` on a fresh card as /ext/res.tar, unpacks it into /ext and
// exports /ext/payload into `export_dir`.
Outcome
unpack_on_card(const std::string& archive, TarOpenMode mode, const std::string& work, const std::string& export_dir) {
    Outcome outcome;
    const std::string card = work + "/card.img";
    make_card(card, "300M");
    ToolRun put = run_tool(std::string(CARD_TOOL_PATH) + " put " + card + " " + archive + " /ext/res.tar");
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_EQ(put.status, 0) << put.output;
    outcome.log = boot_card(card, [&](Storage* storage) {
        TarArchive* tar = tar_archive_alloc(storage);
        outcome.opened = tar_archive_open(tar, "/ext/res.tar", mode);
        // After a failed open nothing is unpacked and `unpacked` stays false. The archive is freed
        // and the trees are listed either way, so the caller can inspect what is on the card.
        if(outcome.opened) {
            outcome.unpacked = tar_archive_unpack_to(tar, "/ext", nullptr);
        }
        tar_archive_free(tar);
        outcome.ext = storage_tree(storage, "/ext");
        outcome.bkp = storage_tree(storage, "/bkp");
    });
    std::filesystem::create_directories(export_dir);
    // Folders are listed with a trailing slash. If unpacking stopped before payload/ was created,
    // there is nothing to export and `export_dir` stays empty.
    if(std::find(outcome.ext.begin(), outcome.ext.end(), "payload/") != outcome.ext.end()) {
        ToolRun get = run_tool(std::string(CARD_TOOL_PATH) + " get " + card + " /ext/payload " + export_dir);
        EXPECT_EQ(get.status, 0) << get.output;
    }
    return outcome;
}

using InteropParam = std::tuple<size_t, Compression, bool>;

void run_interop(const InteropParam& param, bool long_names) {
    const auto [format_index, compression, automatic] = param;
    const Format& format = kFormats[format_index];
    if(!have_tool("tar") || !have_tool("gzip") || !have_tool("python3") ||
       (std::string(format.name).rfind("Bsd", 0) == 0 && !have_tool("bsdtar"))) {
        GTEST_SKIP() << "tar, gzip, python3 and bsdtar are needed";
    }
    TempDir work(
        std::string(format.name) + compression_name(compression) + (long_names ? "Long" : "") +
        (automatic ? "Auto" : "Explicit")
    );
    const std::string src = work.path + "/src";
    make_tree(src, long_names);
    make_archive(format, src, work.path + "/made.tar");
    compress(compression, work.path + "/made.tar", work.path + "/res");
    const std::string exported = work.path + "/export";
    Outcome outcome = unpack_on_card(
        work.path + "/res", automatic ? TarOpenModeReadAuto : explicit_mode(compression), work.path, exported
    );
    ASSERT_TRUE(outcome.opened) << log_visible(outcome.log);
    EXPECT_TRUE(outcome.bkp.empty());
    for(const std::string& entry : outcome.ext) {
        EXPECT_TRUE(entry == "res.tar" || entry.rfind("payload/", 0) == 0) << "unexpected " << entry;
    }
    ToolRun diff = run_tool("diff -r " + src + "/payload " + exported + "/payload");
    EXPECT_TRUE(outcome.unpacked) << log_visible(outcome.log);
    EXPECT_EQ(diff.status, 0) << diff.output;
}

// Index 0 with Gzip and true gives GnuUstarGzip9nAuto. gtest wants these names unique and made of
// letters, digits or underscores.
std::string interop_name(const testing::TestParamInfo<InteropParam>& info) {
    return std::string(kFormats[std::get<0>(info.param)].name) + compression_name(std::get<1>(info.param)) +
           (std::get<2>(info.param) ? "Auto" : "Explicit");
}

// Range leaves out its end, so this yields the indexes 0 to 4 and grows with the table.
const auto kFormatIndexes = testing::Range<size_t>(0, sizeof(kFormats) / sizeof(kFormats[0]));

class TarInterop : public testing::TestWithParam<InteropParam> {};

TEST_P(TarInterop, UnpacksToTheSourceTree) {
    run_interop(GetParam(), false);
}

// Five formats, four compressions and two ways of opening make 40 cases.
INSTANTIATE_TEST_SUITE_P(
    Tools,
    TarInterop,
    testing::Combine(
        kFormatIndexes,
        testing::Values(Compression::None, Compression::Gzip, Compression::PythonZlib, Compression::Heatshrink),
        testing::Bool()
    ),
    interop_name
);

// The names do not depend on the compression: plain and gzip suffice.
class TarInteropLongNames : public testing::TestWithParam<InteropParam> {};

TEST_P(TarInteropLongNames, UnpackToTheirFullPaths) {
    run_interop(GetParam(), true);
}

// 20 cases: the eight with a ustar format must unpack whole, the other twelve must fail.
INSTANTIATE_TEST_SUITE_P(
    Tools,
    TarInteropLongNames,
    testing::Combine(kFormatIndexes, testing::Values(Compression::None, Compression::Gzip), testing::Bool()),
    interop_name
);

// Archives of the real tools made unfit: sparse files (which the device does
// not extract) and gzip streams whose end does not check out. Each fails the
// unpack with its cause logged.
struct BrokenCase {
    const char* name;
    std::string command; // {src} holds payload/, {out} is the archive to make
    const char* log;
};

void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

// Makes payload/sparse.bin: 4 bytes of data inside 300000 bytes of hole.
const std::string kSparseFile = "truncate -s 300000 {src}/payload/sparse.bin && printf data | "
                                "dd of={src}/payload/sparse.bin bs=1 seek=200000 conv=notrunc 2>/dev/null && ";

// Flips the lowest bit of byte `at` of {out} (a Python index: -8 counts from the end).
std::string flip(const std::string& at) {
    return " && python3 -c \"import sys; p = sys.argv[1]; d = bytearray(open(p, 'rb').read()); d[" + at +
           "] ^= 1; open(p, 'wb').write(d)\" {out}";
}

const std::string kGzipTar = "tar -czf {out} -C {src} payload";

class TarInteropBroken : public testing::TestWithParam<BrokenCase> {};

TEST_P(TarInteropBroken, FailsTheUnpackWithItsCause) {
    if(!have_tool("tar") || !have_tool("gzip") || !have_tool("python3")) {
        GTEST_SKIP() << "tar, gzip and python3 are needed";
    }
    const BrokenCase& c = GetParam();
    TempDir work(std::string("Broken") + c.name);
    const std::string src = work.path + "/src";
    make_tree(src, false);
    const std::string out = work.path + "/res";
    const std::string command = replace_all(replace_all(c.command, "{out}", out), "{src}", src);
    ToolRun made = run_tool(command);
    ASSERT_EQ(made.status, 0) << command << "\n" << made.output;
    Outcome outcome = unpack_on_card(out, TarOpenModeReadAuto, work.path, work.path + "/export");
    ASSERT_TRUE(outcome.opened) << log_visible(outcome.log);
    EXPECT_FALSE(outcome.unpacked);
    EXPECT_NE(outcome.log.find(c.log), std::string::npos) << log_visible(outcome.log);
}

INSTANTIATE_TEST_SUITE_P(
    Tools,
    TarInteropBroken,
    testing::Values(
        BrokenCase{"GnuSparse", kSparseFile + "tar --format=gnu -S -cf {out} -C {src} payload", "sparse file"},
        BrokenCase{"PaxSparse", kSparseFile + "tar --format=posix -S -cf {out} -C {src} payload", "sparse file"},
        BrokenCase{"GzipPayloadByteFlipped", kGzipTar + flip("len(d) // 2"), "gz_read: inflate returned -3"},
        BrokenCase{"GzipCrcFlipped", kGzipTar + flip("-8"), "incorrect data check"},
        BrokenCase{"GzipLengthFlipped", kGzipTar + flip("-4"), "incorrect length check"},
        BrokenCase{"GzipTwoMembers", kGzipTar + " && printf more | gzip -c >> {out}", "a second gzip member follows"},
        BrokenCase{"GzipTrailerCut", kGzipTar + " && truncate -s -4 {out}", "the data ends before the gzip trailer"}
    ),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); }
);

} // namespace
