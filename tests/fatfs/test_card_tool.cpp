// card_tool end to end on a card image.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "fatfs_test_support.h"

using namespace fatfs_test;
namespace fs = std::filesystem;

namespace {

// Runs card_tool through the shell on real image files and judges it by exit status, exact output
// and what ends up on the card or the local disk. tool builds the command line and returns status
// and output; expect_one_line_failure does the same for commands that must fail. CardTool formats
// a new 300M card before each of its tests, so the commands within a test build on each other but
// the tests do not.
ToolRun tool(const std::string& args) {
    return run_tool(std::string(CARD_TOOL) + " " + args);
}

// Exit status 1 with exactly one line on standard error (nothing else).
void expect_one_line_failure(const std::string& args) {
    // The order of redirections matters: standard error goes to the captured output first, then
    // standard output is discarded, so only errors are counted.
    ToolRun c = run_tool("(" + std::string(CARD_TOOL) + " " + args + " 2>&1 >/dev/null)");
    EXPECT_EQ(c.status, 1) << args;
    EXPECT_EQ(std::count(c.output.begin(), c.output.end(), '\n'), 1) << args << ": " << c.output;
    EXPECT_EQ(c.output.rfind("card_tool: ", 0), 0u) << c.output;
}

class CardTool : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = temp_dir();
        card_ = dir_ + "/card.img";
        ToolRun c = tool("format " + card_ + " --size 300M");
        ASSERT_EQ(c.status, 0) << c.output;
    }
    std::string dir_, card_;
};

TEST_F(CardTool, FormatMakesTheDeviceLayout) {
    auto parts = partitions(card_);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].start, 2048u);
    // 524288 sectors of 512 bytes are the 256 MiB of /bkp; the 2048 before it are 1 MiB.
    EXPECT_EQ(parts[0].size, 524288u);
    EXPECT_EQ(parts[1].start, 2048u + 524288u);
    // /ext takes the rest up to the last sector: 614400 - 526336 = 88064 sectors, or 43 MiB.
    EXPECT_EQ(parts[1].start + parts[1].size, (300ull << 20) / 512);
    ToolRun c = tool("df " + card_);
    ASSERT_EQ(c.status, 0) << c.output;
    EXPECT_NE(c.output.find("/bkp   exFAT"), std::string::npos) << c.output;
    EXPECT_NE(c.output.find("/ext   exFAT"), std::string::npos) << c.output;
    if(have_tool("fsck.exfat")) {
        for(int i = 0; i < 2; i++) {
            std::string part = card_ + ".p";
            extract_partition(card_, i, part);
            c = run_tool("fsck.exfat -n " + part);
            EXPECT_EQ(c.status, 0) << c.output;
        }
    }
}

TEST_F(CardTool, PutLsGetRmRoundTrip) {
    Tree tree = sample_tree();
    write_local_tree(dir_ + "/src/tree", tree);
    std::ofstream(dir_ + "/single.txt") << "single";
    ToolRun c = tool("put " + card_ + " " + dir_ + "/src/tree " + dir_ + "/single.txt /ext");
    ASSERT_EQ(c.status, 0) << c.output;
    // The target does not exist, so it names the copy; above, /ext is a directory and the sources
    // keep their names inside it.
    c = tool("put " + card_ + " " + dir_ + "/single.txt /bkp/renamed.txt");
    ASSERT_EQ(c.status, 0) << c.output;
    c = tool("ls " + card_ + " /ext");
    ASSERT_EQ(c.status, 0) << c.output;
    EXPECT_NE(c.output.find("d            0 tree\n"), std::string::npos) << c.output;
    EXPECT_NE(c.output.find("-            6 single.txt\n"), std::string::npos) << c.output;
    c = tool("ls " + card_ + " /bkp/renamed.txt");
    EXPECT_EQ(c.output, "-            6 renamed.txt\n");

    // back does not exist yet, so it becomes the tree's root itself; with a directory that exists,
    // as below, the file goes inside under its own name.
    c = tool("get " + card_ + " /ext/tree " + dir_ + "/back");
    ASSERT_EQ(c.status, 0) << c.output;
    EXPECT_TRUE(read_local_tree(dir_ + "/back") == tree);
    c = tool("get " + card_ + " /bkp/renamed.txt " + dir_);
    ASSERT_EQ(c.status, 0) << c.output;
    EXPECT_TRUE(fs::exists(dir_ + "/renamed.txt"));

    expect_one_line_failure("rm " + card_ + " /ext/tree"); // not empty
    c = tool("rm " + card_ + " /ext/tree -r");
    ASSERT_EQ(c.status, 0) << c.output;
    // Neither a nor b exists, so the missing parents are made too; repeating the command fails
    // because c is there.
    c = tool("mkdir " + card_ + " /ext/a/b/c");
    ASSERT_EQ(c.status, 0) << c.output;
    c = tool("ls " + card_ + " /ext/a/b");
    EXPECT_EQ(c.output, "d            0 c\n");
    expect_one_line_failure("mkdir " + card_ + " /ext/a/b/c");
    c = tool("rm " + card_ + " /ext/a/b/c");
    EXPECT_EQ(c.status, 0) << c.output;
    c = tool("ls " + card_ + " /ext");
    EXPECT_EQ(c.output, "d            0 a\n-            6 single.txt\n");
}

TEST_F(CardTool, Labels) {
    ToolRun c = tool("label " + card_ + " /ext");
    // A freshly formatted volume has no label, and that prints as an empty line.
    EXPECT_EQ(c.output, "\n");
    ASSERT_EQ(tool("label " + card_ + " /ext 'Vantrel SD'").status, 0);
    ASSERT_EQ(tool("label " + card_ + " /bkp Backup").status, 0);
    EXPECT_EQ(tool("label " + card_ + " /ext").output, "Vantrel SD\n");
    EXPECT_EQ(tool("label " + card_ + " /bkp").output, "Backup\n");
    // An exFAT label holds at most 11 characters; this one has 18, while 'Vantrel SD' has 10.
    expect_one_line_failure("label " + card_ + " /ext 'far too long label'");
    expect_one_line_failure("label " + card_ + " /data x");
}

TEST_F(CardTool, FailuresAreOneLineAndStatusOne) {
    std::ofstream(dir_ + "/bad.img") << std::string(1 << 20, 'x');
    expect_one_line_failure("ls " + card_ + " /ext/missing");
    expect_one_line_failure("get " + card_ + " /ext/missing " + dir_ + "/x");
    expect_one_line_failure("rm " + card_ + " /ext/missing");
    expect_one_line_failure("put " + card_ + " " + dir_ + "/nothing-here /ext");
    expect_one_line_failure("ls " + dir_ + "/bad.img /ext");     // bad image
    expect_one_line_failure("ls " + dir_ + "/no-such.img /ext"); // no image
    expect_one_line_failure("ls " + card_ + " /elsewhere");      // bad argument
    expect_one_line_failure("ls " + card_);                      // missing argument
    expect_one_line_failure("frobnicate " + card_);
    expect_one_line_failure("format " + dir_ + "/tiny.img --size 100M"); // too small for the layout
    expect_one_line_failure("format " + dir_ + "/x.img --size lots");
    // A full volume: the backup volume holds 256 MiB.
    std::string big = dir_ + "/big.bin";
    { std::ofstream(big, std::ios::binary); }
    // Extending the empty file makes 270 MiB without writing data. That is less than the 300M card
    // but more than the volume.
    fs::resize_file(big, 270ull << 20);
    expect_one_line_failure("put " + card_ + " " + big + " /bkp");
    // What the failed copy wrote is gone again.
    expect_one_line_failure("ls " + card_ + " /bkp/big.bin");
}

TEST_F(CardTool, ReadingCommandsLeaveTheImageAsItIs) {
    std::ofstream(dir_ + "/single.txt") << "single";
    ASSERT_EQ(tool("put " + card_ + " " + dir_ + "/single.txt /ext").status, 0);
    // Reads the whole card anew at each call, so even a changed time stamp or flag shows.
    auto image = [&] {
        std::string data(fs::file_size(card_), '\0');
        std::ifstream(card_, std::ios::binary).read(data.data(), std::streamsize(data.size()));
        return data;
    };
    std::string before = image();
    for(const std::string& args :
        {"ls " + card_ + " /ext",
         "df " + card_,
         "get " + card_ + " /ext " + dir_ + "/out",
         "label " + card_ + " /ext"}) {
        ToolRun c = tool(args);
        EXPECT_EQ(c.status, 0) << args << ": " << c.output;
        // EXPECT_TRUE on the comparison keeps a failure from printing two 300 MB strings.
        EXPECT_TRUE(image() == before) << args << " wrote the image";
    }
    // Without write permission, a command that opens the image for writing fails for an ordinary
    // user, even if it would write nothing.
    fs::permissions(card_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(tool("df " + card_).status, 0) << "a read-only image can be inspected";
}

TEST(CardToolHelp, EveryCommandHasHelp) {
    for(const char* cmd : {"format", "ls", "put", "get", "rm", "mkdir", "df", "label"}) {
        ToolRun c = tool(std::string(cmd) + " --help");
        EXPECT_EQ(c.status, 0) << cmd;
        // The help must open with the command's own name, so one general text printed for every
        // command would not pass.
        EXPECT_EQ(c.output.rfind(std::string("card_tool ") + cmd, 0), 0u) << c.output;
    }
    ToolRun c = tool("--help");
    EXPECT_EQ(c.status, 0);
    EXPECT_NE(c.output.find("/bkp"), std::string::npos);
}

} // namespace
