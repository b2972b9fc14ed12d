// Power cuts in the demo update (updater_sim --power-cut): each cut ends the
// run with the power-cut status and leaves what was written before it; a
// second run on the same files completes the update with the flash and /ext
// of an uninterrupted run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "e2e_run.h"

namespace {

using namespace e2e;

constexpr int kExitPowerCut = 3;
constexpr int kStageWritingFlash = 3;
constexpr int kStageWritingRadioFw = 5;
constexpr int kStageExtracting = 11;

std::string temp_dir(const std::string& name) {
    return testing::TempDir() + "update_e2e_cut_" + name + "_" + std::to_string(getpid());
}

// A copy of the prepared card (its package is made anew by each prepare).
bool copy_card(const std::string& from, const std::string& to) {
    fs::remove_all(to);
    std::error_code error;
    fs::copy(from, to, fs::copy_options::recursive, error);
    EXPECT_FALSE(error) << error.message();
    return !error;
}

// The /ext tree of the run's card, copied out.
std::string ext_tree(const SimResult& run) {
    const std::string local = run.dir + "/ext-out";
    fs::remove_all(local);
    EXPECT_TRUE(card_get(run.card(), "/ext", local));
    return local;
}

struct Cut {
    const char* when;
    int stage;                  // the stage the cut falls in
    const char* counter;        // report key that stops one short of the cut, or nullptr
    uint64_t done;              // its value
    bool partial_coproc_upload; // the first SiWx917 session is cut short
};

class PowerCutTest : public testing::TestWithParam<Cut> {
  protected:
    static void SetUpTestSuite() {
        reference_ = new SimResult();
        fs::remove_all(prepared());
        if(prepare(prepared()) && copy_card(prepared(), temp_dir("reference"))) {
            *reference_ = run_sim(temp_dir("reference"), {});
        }
    }
    static void TearDownTestSuite() {
        if(!HasFailure()) {
            fs::remove_all(reference_->dir);
            fs::remove_all(prepared());
        }
        delete reference_;
        reference_ = nullptr;
    }
    static std::string prepared() {
        return temp_dir("prepared");
    }
    static SimResult* reference_;
};

SimResult* PowerCutTest::reference_ = nullptr;

TEST_P(PowerCutTest, LeavesWhatWasWrittenAndTheNextRunCompletes) {
    const Cut& cut = GetParam();
    ASSERT_EQ(reference_->sim.exit_code, 0) << reference_->sim.err;
    const std::string reference_flash = read_host_file(reference_->card() + ".flash");
    ASSERT_FALSE(reference_flash.empty());

    std::string name = cut.when;
    std::replace(name.begin(), name.end(), ':', '_');
    const std::string dir = temp_dir(name);
    ASSERT_TRUE(copy_card(prepared(), dir));

    SimResult first = run_sim(dir, {"--power-cut", cut.when});
    EXPECT_EQ(first.sim.exit_code, kExitPowerCut) << first.sim.err;
    EXPECT_EQ(first.report["exit"], std::to_string(kExitPowerCut));
    ASSERT_FALSE(first.stages.empty());
    EXPECT_EQ(first.stages.back().first, cut.stage);
    if(cut.counter) {
        EXPECT_EQ(first.report[cut.counter], std::to_string(cut.done));
    }

    // The flash started erased and is written in order: each byte is the
    // finished flash's or still erased, and a cut before the first
    // operation leaves it all erased.
    const std::string flash = read_host_file(first.card() + ".flash");
    ASSERT_EQ(flash.size(), reference_flash.size());
    size_t written = 0;
    for(size_t i = 0; i < flash.size(); i++) {
        ASSERT_TRUE(flash[i] == reference_flash[i] || flash[i] == '\xFF') << "flash offset " << i;
        written += flash[i] != '\xFF';
    }
    if(first.report["flash-ops"] == "0") {
        EXPECT_EQ(written, 0u);
    }

    if(cut.partial_coproc_upload) {
        const std::string text = read_host_file(first.record() + "/session-1.txt");
        EXPECT_NE(text.find("power_cut=1\n"), std::string::npos) << text;
        EXPECT_NE(text.find("transfer_complete=0\n"), std::string::npos) << text;
        const std::string image = read_host_file(first.record() + "/session-1.image");
        const std::string whole = read_host_file(reference_->record() + "/session-1.image");
        EXPECT_FALSE(image.empty());
        EXPECT_LT(image.size(), whole.size());
        EXPECT_EQ(whole.compare(0, image.size(), image), 0) << "the partial image is the start of the whole";
    }

    SimResult second = run_sim(dir, {});
    EXPECT_EQ(second.sim.exit_code, 0) << second.sim.err;
    EXPECT_TRUE(read_host_file(second.card() + ".flash") == reference_flash) << "the flash equals an uncut run's";
    ProgramRun diff = shell("diff -r " + quote(ext_tree(*reference_)) + " " + quote(ext_tree(second)));
    EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;
    if(!HasFailure()) {
        fs::remove_all(dir);
    }
}

INSTANTIATE_TEST_SUITE_P(
    DemoPackage,
    PowerCutTest,
    testing::Values(
        Cut{"flash:1", kStageWritingFlash, "flash-ops", 0, false},
        Cut{"flash:400", kStageWritingFlash, "flash-ops", 399, false},
        Cut{"card:5", 1, "card-block-writes", 4, false},
        Cut{"card:300", kStageExtracting, "card-block-writes", 299, false},
        Cut{"time:1.0", kStageWritingRadioFw, nullptr, 0, true}
    ),
    [](const testing::TestParamInfo<Cut>& info) {
        std::string name = info.param.when;
        std::replace(name.begin(), name.end(), ':', '_');
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    }
);

} // namespace
