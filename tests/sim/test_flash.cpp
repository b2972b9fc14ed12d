// The internal flash: geometry and page numbers from the flash-size word,
// the bank a page lands in, and the bytes a page program leaves, on the host
// back-end's flash array mapped at the device's addresses.
#include <gtest/gtest.h>

#include <kernel/kernel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <vorn_hal_flash.h>

#include "log_capture.h"
#include "sim_flash.h"
#include "vorn_hal_flash_core.h"
#include <vorn/vorn.h>

namespace {

// Checks the flash HAL in three ways: address arithmetic for several size words, the bytes and
// operation counts left by programming and erasing, and contents kept in a file between openings.
// The fixtures put the simulator back to 4096 KiB with no file before and after each test, and a
// test that needs another size or a file sets it first and then calls the HAL. Results are read
// straight through pointers to device addresses, not through the HAL. Calls that must stop the
// process run in a child, where exit code 2 means a crash and 64 a usage error.
constexpr size_t kBase = 0x08000000u;
// Page n starts at kBase + n * 8192, so page 300 is at 0x08258000.
constexpr size_t kPage = 8192;

const uint8_t* flash_at(size_t address) {
    return reinterpret_cast<const uint8_t*>(address);
}

// Counts pages across both banks. The number one past the last page is also used, as an end
// pointer: page_at(512) closes the range of a 4 MiB flash.
const uint8_t* page_at(uint16_t page) {
    return flash_at(kBase + page * kPage);
}

// A block whose every byte differs from its neighbours and from 0xFF.
std::vector<uint8_t> pattern(size_t length, uint8_t seed) {
    std::vector<uint8_t> data(length);
    for(size_t i = 0; i < length; i++) {
        // The remainder is at most 250, so 0xFF never occurs, and a step of 7 modulo 251 always
        // changes the value. With seed 3 the bytes start 3, 10, 17, and byte 36 wraps from 255 to
        // 4. Seeds 1 and 2 give blocks that differ at every index.
        data[i] = static_cast<uint8_t>((i * 7 + seed) % 251);
    }
    return data;
}

// Base of the fixtures here. File and size are simulator settings that outlive a test, so both are
// reset on the way in and on the way out; tests count on untouched pages reading 0xFF.
class FlashTest : public testing::Test {
  protected:
    void SetUp() override {
        kernel_init();
        vorn_init();
        sim_flash_set_file(nullptr);
        sim_flash_set_size_kib(4096);
    }
    void TearDown() override {
        sim_flash_set_file(nullptr);
        sim_flash_set_size_kib(4096);
    }
};

// --- Geometry ------------------------------------------------------------

struct GeometryCase {
    // In KiB, as the flash-size word gives it.
    uint32_t size_word;
    uintptr_t free_end;
    // Half of the pages: 2048 KiB / 8 KiB / 2 = 128.
    uint16_t pages_per_bank;
};

// WithParamInterface adds only the parameter, since FlashTest already derives from testing::Test;
// TestWithParam would bring in that base a second time.
class FlashGeometryTest : public FlashTest, public testing::WithParamInterface<GeometryCase> {};

TEST_P(FlashGeometryTest, FollowsTheFlashSizeWord) {
    const GeometryCase c = GetParam();
    // Replaces the 4096 from SetUp, and must come before the queries because their answers follow
    // the size word.
    sim_flash_set_size_kib(c.size_word);
    EXPECT_EQ(vorn_hal_flash_get_base(), kBase);
    EXPECT_EQ(vorn_hal_flash_get_page_size(), kPage);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(vorn_hal_flash_get_free_end_address()), c.free_end);
    EXPECT_EQ(vorn_hal_flash_get_pages_per_bank(), c.pages_per_bank);
    EXPECT_EQ(vorn_hal_flash_get_page_count(), 2 * c.pages_per_bank);
}

// The free end is the base plus the size: 1024 KiB is 0x100000 bytes, giving 0x08100000 and 64
// pages in each bank.
INSTANTIATE_TEST_SUITE_P(
    SizeWords,
    FlashGeometryTest,
    testing::Values(
        GeometryCase{4096, 0x08400000u, 256},
        GeometryCase{2048, 0x08200000u, 128},
        GeometryCase{0, 0x08400000u, 256},      // unknown size: 4 MiB
        GeometryCase{0xFFFF, 0x08400000u, 256}, // unknown size: 4 MiB
        GeometryCase{1024, 0x08100000u, 64}
    )
);

struct PageNumberCase {
    uint32_t size_word;
    size_t address;
    // Signed, because -1 marks an address outside the flash.
    int16_t page;
};

class FlashPageNumberTest : public FlashTest, public testing::WithParamInterface<PageNumberCase> {};

// The page is the offset from the base divided by 8192, rounded down: 0x08001FFF is offset 0x1FFF
// and still page 0, and the next byte starts page 1.
TEST_P(FlashPageNumberTest, IsTheOffsetInPagesOrMinusOne) {
    const PageNumberCase c = GetParam();
    sim_flash_set_size_kib(c.size_word);
    EXPECT_EQ(vorn_hal_flash_get_page_number(c.address), c.page) << std::hex << c.address;
}

// The rows sit on both sides of each limit. 0x08200000 is page 256 on a 4 MiB part but already
// past the end of a 2 MiB one, so the upper limit has to follow the size word.
INSTANTIATE_TEST_SUITE_P(
    Addresses,
    FlashPageNumberTest,
    testing::Values(
        PageNumberCase{4096, 0x08000000u, 0},
        PageNumberCase{4096, 0x08001FFFu, 0},
        PageNumberCase{4096, 0x08002000u, 1},
        PageNumberCase{4096, 0x07FFFFFFu, -1},
        PageNumberCase{4096, 0x08200000u, 256}, // first page of bank 2
        PageNumberCase{4096, 0x083FFFFFu, 511},
        PageNumberCase{4096, 0x08400000u, -1},
        PageNumberCase{2048, 0x081FFFFFu, 255},
        PageNumberCase{2048, 0x08200000u, -1},
        PageNumberCase{0, 0x083FE000u, 511},
        PageNumberCase{0xFFFF, 0x08400000u, -1},
        PageNumberCase{4096, 0u, -1}
    )
);

struct BankCase {
    uint32_t size_word;
    uint16_t page;
    // Counted from 0, so the value 1 here is the bank that the comments call bank 2.
    uint8_t bank;
    // Eight bits are enough, as a bank has at most 256 pages.
    uint8_t bank_page;
};

class FlashBankTest : public FlashTest, public testing::WithParamInterface<BankCase> {};

// Page numbers are 16 bits: on a 4 MiB part the pages from 256 on are in
// bank 2, which 8-bit page numbers could never reach.
TEST_P(FlashBankTest, PagesCountAcrossBothBanks) {
    const BankCase c = GetParam();
    sim_flash_set_size_kib(c.size_word);
    // The split depends on the size: with 128 pages per bank, page 130 is page 2 of the second
    // bank, and with 256 per bank, page 300 is page 44 there.
    VornHalFlashBankPage bank_page = vorn_hal_flash_bank_page(c.page);
    EXPECT_EQ(bank_page.bank, c.bank);
    EXPECT_EQ(bank_page.bank_page, c.bank_page);
}

INSTANTIATE_TEST_SUITE_P(
    Pages,
    FlashBankTest,
    testing::Values(
        BankCase{2048, 127, 0, 127},
        BankCase{2048, 130, 1, 2},
        BankCase{2048, 255, 1, 127},
        BankCase{4096, 0, 0, 0},
        BankCase{4096, 255, 0, 255},
        BankCase{4096, 256, 1, 0},
        BankCase{4096, 300, 1, 44},
        BankCase{4096, 511, 1, 255}
    )
);

// The blocks lie 0x80 bytes apart.
TEST_F(FlashTest, OtpBlockAddresses) {
    EXPECT_EQ(vorn_hal_flash_otp_get_block_address(VornHalOtpBlockOtp1), 0x0BFA0000u);
    EXPECT_EQ(vorn_hal_flash_otp_get_block_address(VornHalOtpBlockOtp2), 0x0BFA0080u);
    EXPECT_EQ(vorn_hal_flash_otp_get_block_address(VornHalOtpBlockOtp3), 0x0BFA0100u);
    EXPECT_EQ(vorn_hal_flash_otp_get_block_address(VornHalOtpBlockOtp4), 0x0BFA0180u);
}

// --- Page program --------------------------------------------------------

struct ProgramCase {
    uint16_t length;
    // Full bursts of 128 bytes.
    uint32_t bursts;
    // Quad-words of 16 bytes for what the bursts leave, rounded up.
    uint32_t quad_words;
};

class FlashProgramTest : public FlashTest, public testing::WithParamInterface<ProgramCase> {};

// The page holds the data, 0xFF up to the next quad-word and erased bytes
// after, whatever it held before; whole bursts carry all but the tail.
TEST_P(FlashProgramTest, LeavesTheDataThenErasedBytes) {
    const ProgramCase c = GetParam();
    // Fills the whole page first, so that a missing erase would show as old bytes behind the
    // shorter data.
    std::vector<uint8_t> old_contents = pattern(kPage, 3);
    vorn_hal_flash_program_page(3, old_contents.data(), kPage);

    // One byte in, so that the data is not aligned.
    std::vector<uint8_t> buffer = pattern(c.length + 1u, 90);
    // Drops the counts of the first program; the single erase expected below belongs to the second
    // one.
    sim_flash_clear_counts();
    vorn_hal_flash_program_page(3, buffer.data() + 1, c.length);

    SimFlashCounts counts = sim_flash_get_counts();
    EXPECT_EQ(counts.erases, 1u);
    EXPECT_EQ(counts.bursts, c.bursts);
    EXPECT_EQ(counts.quad_words, c.quad_words);
    // Starting from all 0xFF covers the padding and the erased rest with one comparison.
    std::vector<uint8_t> expected(kPage, 0xFF);
    std::memcpy(expected.data(), buffer.data() + 1, c.length);
    EXPECT_EQ(std::vector<uint8_t>(page_at(3), page_at(3) + kPage), expected);
    // The bytes directly before and after the page must stay erased.
    EXPECT_EQ(page_at(2)[kPage - 1], 0xFF);
    EXPECT_EQ(page_at(4)[0], 0xFF);
}

// Length 8191 shows the split: 63 bursts carry 8064 bytes, and the remaining 127 need 8
// quad-words, the last with one byte of padding.
INSTANTIATE_TEST_SUITE_P(
    Lengths,
    FlashProgramTest,
    testing::Values(
        ProgramCase{8192, 64, 0},
        ProgramCase{100, 0, 7}, // bytes 100 to 111 are the padding
        ProgramCase{200, 1, 5}, // the last quad-word: 8 data bytes, 8 of 0xFF
        ProgramCase{1, 0, 1},
        ProgramCase{16, 0, 1},
        ProgramCase{128, 1, 0},
        ProgramCase{8191, 63, 8}
    )
);

// The 16-bit page mend: a page of bank 2 lands in bank 2 and leaves the page
// of bank 1 with the same low 8 bits alone.
TEST_F(FlashTest, APageOfTheSecondBankLandsThere) {
    std::vector<uint8_t> first = pattern(kPage, 1);
    std::vector<uint8_t> second = pattern(kPage, 2);
    // Page 44 is chosen because 300 & 0xFF is 44; a page number cut to 8 bits would make the
    // second program overwrite this one.
    vorn_hal_flash_program_page(44, first.data(), kPage);
    vorn_hal_flash_program_page(300, second.data(), kPage);
    vorn_hal_flash_program_page(511, second.data(), 64);

    EXPECT_EQ(std::memcmp(page_at(44), first.data(), kPage), 0);
    EXPECT_EQ(std::memcmp(page_at(300), second.data(), kPage), 0);
    EXPECT_EQ(std::memcmp(page_at(511), second.data(), 64), 0);
    // Page 255 shares its low 8 bits with 511, so it would hold data if the number had been cut.
    EXPECT_EQ(page_at(255)[0], 0xFF);
    EXPECT_EQ(page_at(511)[64], 0xFF);
}

TEST_F(FlashTest, OnATwoMegabytePartPage130IsInBankTwo) {
    sim_flash_set_size_kib(2048);
    std::vector<uint8_t> data = pattern(512, 5);
    vorn_hal_flash_program_page(130, data.data(), 512);
    // Page 130 is at 130 * 0x2000 = 0x104000 from the base. Page 2, checked next, has the same
    // number within the first bank.
    EXPECT_EQ(std::memcmp(flash_at(0x08104000u), data.data(), 512), 0);
    EXPECT_EQ(page_at(2)[0], 0xFF);
}

TEST_F(FlashTest, EraseSetsThePageTo0xFF) {
    std::vector<uint8_t> data = pattern(kPage, 7);
    vorn_hal_flash_program_page(10, data.data(), kPage);
    vorn_hal_flash_program_page(11, data.data(), kPage);
    vorn_hal_flash_erase(10);
    // From the start of page 10 to the start of page 11 is exactly one page.
    EXPECT_EQ(std::vector<uint8_t>(page_at(10), page_at(11)), std::vector<uint8_t>(kPage, 0xFF));
    EXPECT_EQ(std::memcmp(page_at(11), data.data(), kPage), 0);
}

// --- Misuse --------------------------------------------------------------

// Crash reports reach stderr, where the death tests look for the message.
#define EXPECT_CRASH(statement, message)                                                                               \
    EXPECT_EXIT(                                                                                                       \
        {                                                                                                              \
            log_to_stderr_visible();                                                                                   \
            statement;                                                                                                 \
        },                                                                                                             \
        testing::ExitedWithCode(2),                                                                                    \
        message                                                                                                        \
    )

// The limits are tried just outside: length 0, one byte more than a page, and page 512, the first
// past a 4 MiB flash. Each statement runs in its own child process, so one crash does not end the
// test.
TEST_F(FlashTest, MisuseStopsTheSystem) {
    uint8_t data[16] = {};
    EXPECT_CRASH(vorn_hal_flash_program_page(3, data, 0), "vorn_check failed");
    EXPECT_CRASH(vorn_hal_flash_program_page(3, data, 8193), "vorn_check failed");
    EXPECT_CRASH(vorn_hal_flash_program_page(3, nullptr, 16), "vorn_check failed");
    EXPECT_CRASH(vorn_hal_flash_program_page(512, data, 16), "vorn_check failed");
    EXPECT_CRASH(vorn_hal_flash_erase(512), "vorn_check failed");
    // Page 256 exists at 4096 KiB but not at 2048. The size change is made in the child and does
    // not reach the checks after it.
    EXPECT_CRASH(
        {
            sim_flash_set_size_kib(2048);
            vorn_hal_flash_erase(256);
        },
        "vorn_check failed"
    );
    EXPECT_CRASH(vorn_hal_flash_otp_get_block_address(static_cast<VornHalFlashOtpBlock>(5)), "Invalid OTP block");
}

// The simulated controller refuses to program over data, as the chip does.
TEST_F(FlashTest, ProgrammingOverDataIsAnError) {
    uint8_t data[16] = {1};
    vorn_hal_flash_program_page(0, data, sizeof(data));
    // A page program erases first and would never meet this error, so the port steps are called
    // directly. Even writing the same 16 bytes again is refused.
    EXPECT_CRASH(
        {
            vorn_hal_flash_port_program_begin();
            vorn_hal_flash_port_program_quad_word(kBase, data);
        },
        "error: QW write"
    );
}

// --- The flash file ------------------------------------------------------

class FlashFileTest : public FlashTest {
  protected:
    void SetUp() override {
        FlashTest::SetUp();
        // The process id keeps test processes that run side by side from sharing a file.
        path_ = testing::TempDir() + "sim_flash_" + std::to_string(getpid()) + ".flash";
        // Removes a leftover file so that the test starts without one; if there is none, the
        // failed call has no effect.
        unlink(path_.c_str());
    }
    void TearDown() override {
        // The simulator is set back to no file before the file is deleted.
        FlashTest::TearDown();
        unlink(path_.c_str());
    }
    // A member, so that the c_str() pointer handed to the simulator stays valid for the whole
    // test.
    std::string path_;
};

// A new file is the whole flash, erased; what is programmed is in the file
// at once and there again when the flash is opened anew.
TEST_F(FlashFileTest, KeepsTheFlashAcrossOpenings) {
    sim_flash_set_file(path_.c_str());
    vorn_hal_flash_init();
    struct stat status;
    ASSERT_EQ(stat(path_.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 4 * 1024 * 1024);
    EXPECT_EQ(std::vector<uint8_t>(page_at(0), page_at(512)), std::vector<uint8_t>(4 * 1024 * 1024, 0xFF));

    std::vector<uint8_t> data = pattern(300, 9);
    vorn_hal_flash_program_page(400, data.data(), 300);
    // A separate stream reads the file while the flash is still open, so the data must have
    // arrived without any closing step.
    std::ifstream file(path_, std::ios::binary);
    std::vector<uint8_t> bytes(300);
    // Offsets in the file equal offsets from the flash base.
    file.seekg(400 * kPage);
    file.read(reinterpret_cast<char*>(bytes.data()), 300);
    EXPECT_EQ(bytes, data);

    // Naming the file and opening it again makes the next reads show what the file kept.
    sim_flash_set_file(path_.c_str());
    sim_flash_open();
    EXPECT_EQ(std::memcmp(page_at(400), data.data(), 300), 0);
    // The 300 bytes end inside a quad-word, so bytes 300 to 303 are padding and erased bytes
    // follow.
    EXPECT_EQ(page_at(400)[300], 0xFF);
}

TEST_F(FlashFileTest, AFileOfAnotherSizeIsAUsageError) {
    // The temporary stream closes at the end of this statement, so all 17 bytes are in the file
    // before the child opens it.
    std::ofstream(path_, std::ios::binary) << "not a flash image";
    EXPECT_EXIT(
        {
            sim_flash_set_file(path_.c_str());
            sim_flash_open();
        },
        testing::ExitedWithCode(64),
        "updater_sim: the flash file '.*' has 17 bytes, the flash 4194304"
    );
}

// The board's flash step maps the file, so what one start programs is in the
// file when the process has ended.
TEST_F(FlashFileTest, AStartOfTheDeviceProgramsTheFile) {
    std::string command = std::string(SIM_BOOT_PROBE_PATH) + " --flash " + path_ + " --program 300 > /dev/null";
    // std::system returns after the command has ended, so the file is read in its final state.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream file(path_, std::ios::binary);
    std::vector<uint8_t> bytes(4 * 1024 * 1024);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the flash fails here, before the contents are compared.
    ASSERT_EQ(file.gcount(), 4 * 1024 * 1024);
    std::vector<uint8_t> expected(bytes.size(), 0xFF);
    // The probe is expected to fill the page with the low byte of its number, 300 & 0xFF = 44, and
    // to leave every other page erased.
    std::fill(expected.begin() + 300 * kPage, expected.begin() + 301 * kPage, 300 & 0xFF);
    // A plain comparison keeps a failure from printing two vectors of 4 MiB.
    EXPECT_TRUE(bytes == expected);
}

TEST(FlashSizeTest, InvalidSizesAreUsageErrors) {
    // 8 KiB is a single page and cannot make two banks, 4112 is 16 KiB over the largest size,
    // 65536 is one more than a 16-bit size word can hold, and 100 is not a whole number of pages.
    for(uint32_t kib : {8u, 4112u, 65536u, 100u}) {
        EXPECT_EXIT(sim_flash_set_size_kib(kib), testing::ExitedWithCode(64), "updater_sim: invalid flash size") << kib;
    }
}

} // namespace
