// The update task's progress model and error texts, on a task object whose
// groups the test chooses (the manifest check is covered by the runs on the
// simulated device).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn_scenario.h"
#include <updater/update_executor/worker/update_task_i.h>

namespace {

// Selects the five groups together, worth 410 points in all (28 + 201 + 73 + 108, with Prepare
// adding none). That 410 is the divisor behind the percentages expected of full runs.
constexpr uint8_t kAllGroups = UpdateExecutorTaskStageGroupPrepare | UpdateExecutorTaskStageGroupFirmware |
                               UpdateExecutorTaskStageGroup917Radio | UpdateExecutorTaskStageGroup917 |
                               UpdateExecutorTaskStageGroupResources;

// One callback call as received. stage and overall are plain int, so the stream operator prints
// them as numbers and they can be compared directly with the literals in the tables.
struct Report {
    std::string status;
    int stage;
    int overall;
    bool operator==(const Report&) const = default;
};

// GoogleTest picks this up to print a Report when an EXPECT_EQ fails. The status goes out
// unescaped, so an error text, which contains a newline, is shown over two lines.
std::ostream& operator<<(std::ostream& out, const Report& report) {
    return out << "{\"" << report.status << "\", " << report.stage << ", " << report.overall << "}";
}

// A task with only what the progress model touches; the callback records.
class ProgressTask {
  public:
    // The status string must exist before the first progress call, because the model writes its
    // texts there. The total has to be computed from the same groups that are stored in the state:
    // the percentage is taken against that total, so a mismatch would shift every expected value.
    explicit ProgressTask(uint8_t groups) {
        task_.state.status = vorn_string_alloc();
        task_.state.groups = groups;
        task_.state.total_progress_points = update_task_total_points(groups);
        update_executor_task_set_progress_callback(&task_, on_report, this);
    }
    ~ProgressTask() {
        vorn_string_free(task_.state.status);
    }
    // Copying is ruled out because the task holds this object's address as callback context and
    // owns the status string. A copy would report into the original object and free the string a
    // second time.
    ProgressTask(const ProgressTask&) = delete;
    ProgressTask& operator=(const ProgressTask&) = delete;

    void set(UpdateExecutorTaskStage stage, uint8_t progress) {
        update_executor_task_set_progress(&task_, stage, progress);
    }
    // Returns a reference to the live state, not a snapshot, so a caller that wants to compare
    // before and after a call must copy it first.
    const UpdateExecutorTaskState& state() {
        return *update_executor_task_get_state(&task_);
    }
    // Builds a std::string from the current text, so the result stays unchanged when a later
    // progress call rewrites the status.
    std::string status() {
        return vorn_string_get_cstr(task_.state.status);
    }

    // Reports in the order they arrived, one entry per callback call. The tests use the size to
    // tell whether a call reported at all.
    std::vector<Report> reports;

  private:
    // Static so that it can serve as a plain function pointer; the object comes back through
    // context. The status text is copied into the Report here, so later changes to the task's
    // string don't alter recorded entries.
    static void on_report(const char* status, UpdateExecutorTaskStage stage, uint8_t overall, void* context) {
        static_cast<ProgressTask*>(context)->reports.push_back(Report{status, stage, overall});
    }
    // The braces zero the whole task, so stage and stage progress start at 0. The case of an error
    // before any stage relies on this to get "#[0-0]".
    UpdateExecutorTask task_{};
};

TEST(UpdateTaskPoints, GroupTotals) {
    struct Case {
        uint8_t groups;
        uint32_t points;
    };
    // No groups and Prepare alone both give 0 points, so reading the manifest carries no weight.
    // Adding Prepare to Resources leaves 108 unchanged, and the last row checks that the groups
    // simply add up.
    const Case cases[] = {
        {0, 0},
        {UpdateExecutorTaskStageGroupPrepare, 0},
        {UpdateExecutorTaskStageGroupFirmware, 28},
        {UpdateExecutorTaskStageGroup917Radio, 201},
        {UpdateExecutorTaskStageGroup917, 73},
        {UpdateExecutorTaskStageGroupResources, 108},
        {UpdateExecutorTaskStageGroupPrepare | UpdateExecutorTaskStageGroupResources, 108},
        {kAllGroups, 410},
    };
    for(const Case& c : cases) {
        // The cast to int matters: a uint8_t would be streamed as a character rather than as a hex
        // number.
        EXPECT_EQ(update_task_total_points(c.groups), c.points) << "groups 0x" << std::hex << int(c.groups);
    }
}

TEST(UpdateTaskErrors, TableLookup) {
    struct Case {
        UpdateExecutorTaskStage stage;
        uint8_t progress;
        const char* text;
    };
    // Rows sit on both sides of the limits where the text changes. For the manifest stage, 9 still
    // gives the version mismatch and 10 already the pointer error; 100 is the last value with a
    // text of its own and 101 falls back to "Unknown error". For the DFU check, 0 means the open
    // failed, 1 to 97 a read error and 98 upwards a CRC mismatch. Moving a progress checkpoint in
    // the task changes which text the user sees.
    const Case cases[] = {
        {UpdateExecutorTaskStageReadManifest, 0, "HW version mismatch"},
        {UpdateExecutorTaskStageReadManifest, 5, "HW version mismatch"},
        {UpdateExecutorTaskStageReadManifest, 9, "HW version mismatch"},
        {UpdateExecutorTaskStageReadManifest, 10, "Manifest pointer error"},
        {UpdateExecutorTaskStageReadManifest, 19, "Manifest pointer error"},
        {UpdateExecutorTaskStageReadManifest, 20, "Manifest load error"},
        {UpdateExecutorTaskStageReadManifest, 34, "Manifest load error"},
        {UpdateExecutorTaskStageReadManifest, 35, "Invalid manifest"},
        {UpdateExecutorTaskStageReadManifest, 44, "Invalid manifest"},
        {UpdateExecutorTaskStageReadManifest, 45, "Unknown error"},
        {UpdateExecutorTaskStageReadManifest, 54, "Unknown error"},
        {UpdateExecutorTaskStageReadManifest, 55, "No DFU file"},
        {UpdateExecutorTaskStageReadManifest, 64, "No DFU file"},
        {UpdateExecutorTaskStageReadManifest, 65, "No 917 FW file"},
        {UpdateExecutorTaskStageReadManifest, 74, "No 917 FW file"},
        {UpdateExecutorTaskStageReadManifest, 75, "No NWP FW file"},
        {UpdateExecutorTaskStageReadManifest, 84, "No NWP FW file"},
        {UpdateExecutorTaskStageReadManifest, 85, "No Resources file"},
        {UpdateExecutorTaskStageReadManifest, 100, "No Resources file"},
        {UpdateExecutorTaskStageReadManifest, 101, "Unknown error"},
        {UpdateExecutorTaskStage917Write, 0, "917 FW write error"},
        {UpdateExecutorTaskStage917Write, 100, "917 FW write error"},
        {UpdateExecutorTaskStage917Install, 42, "917 FW install error"},
        {UpdateExecutorTaskStage917RadioWrite, 7, "NWP write error"},
        {UpdateExecutorTaskStage917RadioInstall, 100, "NWP install error"},
        {UpdateExecutorTaskStageValidateDFUImage, 0, "Failed to open DFU file"},
        {UpdateExecutorTaskStageValidateDFUImage, 1, "DFU file read error"},
        {UpdateExecutorTaskStageValidateDFUImage, 97, "DFU file read error"},
        {UpdateExecutorTaskStageValidateDFUImage, 98, "DFU file CRC mismatch"},
        {UpdateExecutorTaskStageValidateDFUImage, 100, "DFU file CRC mismatch"},
        {UpdateExecutorTaskStageFlashWrite, 50, "Flash write error"},
        {UpdateExecutorTaskStageFlashValidate, 0, "Flash compare error"},
        {UpdateExecutorTaskStageResourcesFileCleanup, 33, "SD cleanup error"},
        {UpdateExecutorTaskStageResourcesDirCleanup, 66, "SD rmdir error"},
        {UpdateExecutorTaskStageResourcesFileUnpack, 99, "SD unpack error"},
        {UpdateExecutorTaskStageProgress, 0, "Unknown error"},
        {UpdateExecutorTaskStageCompleted, 100, "Unknown error"},
        {UpdateExecutorTaskStageError, 0, "Unknown error"},
    };
    for(const Case& c : cases) {
        // Compares the characters; EXPECT_EQ would compare the two pointers.
        EXPECT_STREQ(update_task_error_describe(c.stage, c.progress), c.text)
            << "stage " << c.stage << " progress " << int(c.progress);
    }
}

// Besides Error itself, the end marker MAX must also count as an error, while Completed must not.
TEST(UpdateTaskErrors, IsErrorStage) {
    EXPECT_FALSE(update_executor_task_stage_is_error(UpdateExecutorTaskStageProgress));
    EXPECT_FALSE(update_executor_task_stage_is_error(UpdateExecutorTaskStageCompleted));
    EXPECT_TRUE(update_executor_task_stage_is_error(UpdateExecutorTaskStageError));
    EXPECT_TRUE(update_executor_task_stage_is_error(UpdateExecutorTaskStageMAX));
}

// One report and what it must give. `report` false: the callback must not
// be called, and the state stays as it was.
struct Step {
    // The stage passed to the call, which can differ from the stage expected afterwards: Progress
    // only updates the current stage, so after RadioWrite it is still reported as stage 5.
    UpdateExecutorTaskStage stage;
    uint8_t progress;
    bool report;
    // Compared with both the callback's arguments and the stored state. Ignored when report is
    // false, where kNone fills the place.
    Report expected;
    // Checked after every step, reported or not. It is the stored value, not always the one passed
    // in: an Error sent with 0 keeps the 55 of the failed stage, and a progress of 255 is stored
    // as 255 although the overall value stops at 100.
    int stage_progress;
};

// The steps run in order on one task, so each expectation depends on the steps before it.
struct ModelCase {
    const char* name;
    uint8_t groups;
    std::vector<Step> steps;
};

// Must stay above kModelCases, which copies it during static initialisation; within a file that
// runs in order of definition.
const Report kNone{"", 0, 0};

// Percentages are rounded down. Before RadioWrite the firmware's 28 points are done: 28 / 410
// gives 6. With whole points, only a weight of 149 fits the next two values: half of it is cut to
// 74, so 102 / 410 gives 24, and 177 / 410 gives 43. Rounding half of 149 up would already give
// 25. When the selected groups total 0 points, the overall value is 1 throughout, even at 100 % of
// the stage.
const ModelCase kModelCases[] = {
    {"the 410-point example: 50 % of Writing 917 Radio FW is 24 %",
     kAllGroups,
     {
         {UpdateExecutorTaskStage917RadioWrite, 0, true, {"Writing 917 Radio FW", 5, 6}, 0},
         {UpdateExecutorTaskStageProgress, 50, true, {"Writing 917 Radio FW", 5, 24}, 50},
         {UpdateExecutorTaskStageProgress, 100, true, {"Writing 917 Radio FW", 5, 43}, 100},
     }},
    {"every stage of a full run at its start and end",
     kAllGroups,
     {
         {UpdateExecutorTaskStageReadManifest, 0, true, {"Loading update manifest", 1, 0}, 0},
         {UpdateExecutorTaskStageProgress, 100, true, {"Loading update manifest", 1, 0}, 100},
         {UpdateExecutorTaskStageValidateDFUImage, 0, true, {"Checking DFU file", 2, 0}, 0},
         {UpdateExecutorTaskStageProgress, 100, true, {"Checking DFU file", 2, 3}, 100},
         {UpdateExecutorTaskStageFlashWrite, 0, true, {"Writing flash", 3, 3}, 0},
         {UpdateExecutorTaskStageFlashValidate, 100, true, {"Validating flash", 4, 6}, 100},
         {UpdateExecutorTaskStage917RadioInstall, 100, true, {"Installing 917 Radio FW", 6, 55}, 100},
         {UpdateExecutorTaskStage917Write, 0, true, {"Writing 917 FW", 7, 55}, 0},
         {UpdateExecutorTaskStage917Install, 100, true, {"Installing 917 FW", 8, 73}, 100},
         {UpdateExecutorTaskStageResourcesFileCleanup, 0, true, {"Cleaning up files", 9, 73}, 0},
         {UpdateExecutorTaskStageResourcesDirCleanup, 0, true, {"Cleaning up folders", 10, 78}, 0},
         {UpdateExecutorTaskStageResourcesFileUnpack, 0, true, {"Extracting resources", 11, 82}, 0},
         {UpdateExecutorTaskStageProgress, 99, true, {"Extracting resources", 11, 99}, 99},
         {UpdateExecutorTaskStageProgress, 100, true, {"Extracting resources", 11, 100}, 100},
         {UpdateExecutorTaskStageCompleted, 100, true, {"Restarting...", 12, 100}, 100},
     }},
    {"only Prepare: every percentage is 1, straight to Completed",
     UpdateExecutorTaskStageGroupPrepare,
     {
         {UpdateExecutorTaskStageReadManifest, 0, true, {"Loading update manifest", 1, 1}, 0},
         {UpdateExecutorTaskStageProgress, 45, true, {"Loading update manifest", 1, 1}, 45},
         {UpdateExecutorTaskStageProgress, 100, true, {"Loading update manifest", 1, 1}, 100},
         {UpdateExecutorTaskStageCompleted, 100, true, {"Restarting...", 12, 1}, 100},
     }},
    {"Completed keeps the overall percentage and stores its progress",
     UpdateExecutorTaskStageGroupPrepare | UpdateExecutorTaskStageGroupFirmware,
     {
         {UpdateExecutorTaskStageFlashValidate, 50, true, {"Validating flash", 4, 85}, 50},
         {UpdateExecutorTaskStageCompleted, 100, true, {"Restarting...", 12, 85}, 100},
     }},
    {"unselected groups count neither as done nor as total",
     UpdateExecutorTaskStageGroupPrepare | UpdateExecutorTaskStageGroupResources,
     {
         {UpdateExecutorTaskStageResourcesFileUnpack, 0, true, {"Extracting resources", 11, 32}, 0},
         {UpdateExecutorTaskStageProgress, 50, true, {"Extracting resources", 11, 65}, 50},
     }},
    {"an error carries the failed stage and its progress; the first error stands",
     kAllGroups,
     {
         {UpdateExecutorTaskStageReadManifest, 0, true, {"Loading update manifest", 1, 0}, 0},
         {UpdateExecutorTaskStageProgress, 55, true, {"Loading update manifest", 1, 0}, 55},
         {UpdateExecutorTaskStageError, 0, true, {"No DFU file\n#[1-55]", 13, 0}, 55},
         {UpdateExecutorTaskStageError, 0, false, kNone, 55},
         {UpdateExecutorTaskStageProgress, 80, false, kNone, 55},
         {UpdateExecutorTaskStageCompleted, 100, false, kNone, 55},
     }},
    {"an error keeps the overall percentage",
     kAllGroups,
     {
         {UpdateExecutorTaskStage917Install, 0, true, {"Installing 917 FW", 8, 69}, 0},
         {UpdateExecutorTaskStageProgress, 100, true, {"Installing 917 FW", 8, 73}, 100},
         {UpdateExecutorTaskStageError, 0, true, {"917 FW install error\n#[8-100]", 13, 73}, 100},
     }},
    {"the pointer file's checkpoint",
     0,
     {
         {UpdateExecutorTaskStageReadManifest, 0, true, {"Loading update manifest", 1, 1}, 0},
         {UpdateExecutorTaskStageProgress, 15, true, {"Loading update manifest", 1, 1}, 15},
         {UpdateExecutorTaskStageError, 0, true, {"Manifest pointer error\n#[1-15]", 13, 1}, 15},
     }},
    {"an error before any stage",
     kAllGroups,
     {
         {UpdateExecutorTaskStageError, 0, true, {"Unknown error\n#[0-0]", 13, 0}, 0},
     }},
    {"a progress above 100 is capped",
     UpdateExecutorTaskStageGroupResources,
     {
         {UpdateExecutorTaskStageResourcesFileUnpack, 0, true, {"Extracting resources", 11, 32}, 0},
         {UpdateExecutorTaskStageProgress, 255, true, {"Extracting resources", 11, 100}, 255},
     }},
};

// Found by GoogleTest through the argument's type; it makes a failing case show its sentence
// instead of a dump of the struct.
void PrintTo(const ModelCase& c, std::ostream* out) {
    *out << c.name;
}

class UpdateTaskModel : public testing::TestWithParam<ModelCase> {};

// The composition root's observer: every task's reports, as its callback had them.
void observe_report(const char* status, UpdateExecutorTaskStage stage, uint8_t overall, void* context) {
    static_cast<std::vector<Report>*>(context)->push_back(Report{status, stage, overall});
}

TEST_P(UpdateTaskModel, Reports) {
    const ModelCase& c = GetParam();
    std::vector<Report> observed;
    vorn_scenario_run([&] {
        update_executor_task_set_observer(observe_report, &observed);
        ProgressTask task(c.groups);
        for(size_t i = 0; i < c.steps.size(); i++) {
            const Step& step = c.steps[i];
            // No SCOPED_TRACE: its per-thread record would outlive this task thread.
            const std::string where = "step " + std::to_string(i);
            const UpdateExecutorTaskState before = task.state();
            const std::string status_before = task.status();
            const size_t count = task.reports.size();
            task.set(step.stage, step.progress);
            if(step.report) {
                ASSERT_EQ(task.reports.size(), count + 1) << where;
                EXPECT_EQ(task.reports.back(), step.expected) << where;
                EXPECT_EQ(task.state().stage, step.expected.stage) << where;
                EXPECT_EQ(task.state().overall_progress, step.expected.overall) << where;
                EXPECT_EQ(task.status(), step.expected.status) << where;
            } else {
                EXPECT_EQ(task.reports.size(), count) << where;
                EXPECT_EQ(task.state().stage, before.stage) << where;
                EXPECT_EQ(task.state().overall_progress, before.overall_progress) << where;
                EXPECT_EQ(task.status(), status_before) << where;
            }
            EXPECT_EQ(task.state().stage_progress, step.stage_progress) << where;
        }
        update_executor_task_set_observer(NULL, NULL);
        EXPECT_EQ(observed, task.reports) << "the observer sees each report the callback sees";
        const size_t seen = observed.size();
        task.set(UpdateExecutorTaskStageProgress, 1);
        EXPECT_EQ(observed.size(), seen) << "a detached observer sees nothing";
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateTaskModel, testing::ValuesIn(kModelCases), [](const auto& info) {
    // GoogleTest allows only letters, digits and underscores in these names, which the sentences
    // in name would break. The index follows the table order, so inserting a case renumbers those
    // after it.
    return "case" + std::to_string(info.index);
});

} // namespace
