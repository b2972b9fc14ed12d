// The update executor's screens on the simulated board: which screen each
// report leads to, the percentage labels, the completion's hold of the
// worker, and every screen pixel for pixel — the frames the GUI hands to
// the display services and the picture of both panels as `--screens`
// writes it. The reports come from the test: through the update task's
// progress entry (its progress model and error texts) where that reaches
// the state, else straight into the executor's callback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gui/modules/label.h>
#include <sim/panel_view/panel_view.h>
#include <sim/ssd1320/ssd1320_model.h>
#include <storage/storage.h>
#include <updater/update_executor/worker/update_task_i.h>
#include <vorn/core/kernel.h>
#include <vorn/core/memmgr_heap.h>
#include <vorn/core/record.h>
#include <vorn/core/thread.h>

#include "golden_frame.h"
#include "gui_harness.h"
#include "gui_i.h"
#include "scenes/scenes.h"
#include "sim_back_display.h"
#include "sim_front_panel.h"
#include "update_executor_i.h"

namespace {

// A tick, a refresh and both display services passing the frame on.
constexpr uint32_t kFrameMs = 100;
// One frame of the spinners (12 fps).
constexpr uint32_t kSpinnerFrameMs = 1000 / 12;

constexpr uint8_t kAllGroups = UpdateExecutorTaskStageGroupPrepare | UpdateExecutorTaskStageGroupFirmware |
                               UpdateExecutorTaskStageGroup917Radio | UpdateExecutorTaskStageGroup917 |
                               UpdateExecutorTaskStageGroupResources;

// Copies the host folder `from` onto the card as `to`.
void copy_tree(Storage* storage, const std::filesystem::path& from, const std::string& to) {
    ASSERT_TRUE(storage_simply_mkdir(storage, to.c_str())) << to;
    for(const auto& entry : std::filesystem::directory_iterator(from)) {
        const std::string target = to + "/" + entry.path().filename().string();
        if(entry.is_directory()) {
            copy_tree(storage, entry.path(), target);
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, target.c_str(), FSAM_WRITE, FSOM_CREATE_ALWAYS)) << target;
        EXPECT_EQ(storage_file_write(file, bytes.data(), bytes.size()), bytes.size()) << target;
        storage_file_close(file);
        storage_file_free(file);
    }
}

struct Device {
    Gui* gui;
    UpdateExecutor* executor;
};

// The executor on a board whose card holds the apps_assets tree (or not),
// its task not started: the test reports in its place.
void with_executor(bool assets, const std::function<void(Device&)>& body) {
    gui_test::run([&](Gui* gui) {
        if(assets) {
            Storage* storage = static_cast<Storage*>(vorn_record_open(RECORD_STORAGE));
            storage_simply_mkdir(storage, "/ext/apps_assets");
            copy_tree(storage, APPS_ASSETS_DIR, "/ext/apps_assets/shared");
            vorn_record_close(RECORD_STORAGE);
        }
        Device run{gui, update_executor_alloc_idle()};
        body(run);
        update_executor_free(run.executor);
        // Every screen leaves at least half of the system heap free.
        EXPECT_GE(xPortGetMinimumEverFreeHeapSize(), xPortGetTotalHeapSize() / 2);
    });
}

UpdateExecutorTask* task_of(Device& run) {
    return run.executor->update_task;
}

// What the manifest check settles: the groups and their weights.
void select_groups(Device& run, uint8_t groups) {
    task_of(run)->state.groups = groups;
    task_of(run)->state.total_progress_points = update_task_total_points(groups);
}

void report(Device& run, UpdateExecutorTaskStage stage, uint8_t progress = 0) {
    update_executor_task_set_progress(task_of(run), stage, progress);
}

// What a label widget shows: the text of its inner label.
std::string label_text(Device& run, Label* label) {
    gui_lock(run.gui);
    const std::string text = lv_label_get_text(lv_obj_get_child(&label_get_base(label)->base, 0));
    gui_unlock(run.gui);
    return text;
}

UpdateExecutorInstallScene* install_scene(Device& run) {
    return static_cast<UpdateExecutorInstallScene*>(
        scene_manager_get_scene_data(run.executor->scene_manager, UpdateExecutorSceneIdxInstall)
    );
}

uint32_t current_scene(Device& run) {
    return scene_manager_get_current_scene_id(run.executor->scene_manager);
}

// Both panels as `--screens` pictures them.
std::vector<uint8_t> panel_picture() {
    PanelViewScreens screens{};
    sim_front_panel_inspect([&](const LedPanelModel* panel) { led_panel_model_picture(panel, screens.front); });
    ssd1320_model_get_picture(sim_back_display_get_model(), screens.back);
    std::vector<uint8_t> picture(static_cast<size_t>(PANEL_VIEW_WIDTH) * PANEL_VIEW_HEIGHT * 3);
    panel_view_compose(&screens, picture.data());
    return picture;
}

// The screen now against its goldens: the front and back frames and the
// panels' picture.
void expect_screen(Device& run, const std::string& name) {
    const GuiDisplay& front = run.gui->displays[GuiDisplayIdFront];
    const GuiDisplay& back = run.gui->displays[GuiDisplayIdBack];
    EXPECT_TRUE(
        golden_frame_match(("frame_front_" + name).c_str(), {PngFrameFormatRgb888, 72, 16, 0, front.draw_buffer})
    );
    EXPECT_TRUE(golden_frame_match(("frame_back_" + name).c_str(), {PngFrameFormatL8, 160, 80, 0, back.draw_buffer}));
    const std::vector<uint8_t> picture = panel_picture();
    EXPECT_TRUE(golden_frame_match(
        ("panel_" + name).c_str(), {PngFrameFormatRgb888, PANEL_VIEW_WIDTH, PANEL_VIEW_HEIGHT, 0, picture.data()}
    ));
}

// Reports on a thread of their own, as the worker makes them: the
// completion holds its reporter.
class Reporter {
  public:
    Reporter(Device& run, UpdateExecutorTaskStage stage) : run_(run), stage_(stage) {
        thread_ = vorn_thread_alloc_ex("UpdateWorker", UPDATE_TASK_WORKER_STACK_SIZE, body, this);
        vorn_thread_start(thread_);
    }
    ~Reporter() {
        vorn_thread_join(thread_);
        vorn_thread_free(thread_);
    }
    // When the report returned, in ticks since it was made.
    uint32_t held_ticks() const {
        return returned_ - started_;
    }

  private:
    static int32_t body(void* context) {
        Reporter* self = static_cast<Reporter*>(context);
        self->started_ = vorn_get_tick();
        report(self->run_, self->stage_, 100);
        self->returned_ = vorn_get_tick();
        return 0;
    }
    Device& run_;
    UpdateExecutorTaskStage stage_;
    VornThread* thread_;
    uint32_t started_ = 0;
    uint32_t returned_ = 0;
};

// The percentage labels read "0%" until the first report, then what the
// task reports: 1 while the manifest is checked (no weights chosen yet),
// then the overall percentage; the detail line follows the stage.
TEST(UpdateExecutorInstall, PercentageFollowsTheReports) {
    with_executor(true, [](Device& run) {
        ASSERT_EQ(current_scene(run), UpdateExecutorSceneIdxInstall);
        UpdateExecutorInstallScene* scene = install_scene(run);
        EXPECT_EQ(label_text(run, scene->front_percent_label), "0%");
        EXPECT_EQ(label_text(run, scene->back_percent_label), "0%");
        EXPECT_EQ(label_text(run, scene->back_detail_label), "");

        report(run, UpdateExecutorTaskStageReadManifest);
        EXPECT_EQ(label_text(run, scene->front_percent_label), "1%");
        EXPECT_EQ(label_text(run, scene->back_percent_label), "1%");
        EXPECT_EQ(label_text(run, scene->back_detail_label), "Loading update manifest");
        report(run, UpdateExecutorTaskStageProgress, 45);
        EXPECT_EQ(label_text(run, scene->back_percent_label), "1%");

        select_groups(run, kAllGroups);
        report(run, UpdateExecutorTaskStageResourcesFileUnpack);
        report(run, UpdateExecutorTaskStageProgress, 100);
        EXPECT_EQ(label_text(run, scene->front_percent_label), "100%");
        EXPECT_EQ(label_text(run, scene->back_percent_label), "100%");
        EXPECT_EQ(label_text(run, scene->back_detail_label), "Extracting resources");
        EXPECT_EQ(current_scene(run), UpdateExecutorSceneIdxInstall);
    });
}

// Which screen a report leads to, from the install screen: errors to the
// failure screen, which then stays whatever follows; every other stage
// keeps the install screen.
TEST(UpdateExecutorScenes, ReportsChooseTheScreen) {
    struct Case {
        const char* name;
        std::vector<std::pair<UpdateExecutorTaskStage, uint8_t>> reports;
        uint32_t scene;
    };
    const Case cases[] = {
        {"progress",
         {{UpdateExecutorTaskStageReadManifest, 0}, {UpdateExecutorTaskStageFlashWrite, 50}},
         UpdateExecutorSceneIdxInstall},
        {"first report an error", {{UpdateExecutorTaskStageError, 0}}, UpdateExecutorSceneIdxFailure},
        {"progress after the error",
         {{UpdateExecutorTaskStageError, 0},
          {UpdateExecutorTaskStageFlashWrite, 10},
          {UpdateExecutorTaskStageProgress, 90}},
         UpdateExecutorSceneIdxFailure},
        {"a second error",
         {{UpdateExecutorTaskStageError, 0}, {UpdateExecutorTaskStageError, 0}},
         UpdateExecutorSceneIdxFailure},
    };
    for(const Case& c : cases) {
        with_executor(false, [&](Device& run) {
            for(const auto& [stage, percent] : c.reports) {
                update_executor_task_on_progress("Some error\n#[1-5]", stage, percent, run.executor);
            }
            EXPECT_EQ(current_scene(run), c.scene) << c.name;
        });
    }
}

// A first report that is already an error (the board's hardware target is
// not the package's) shows the failure screen before any progress is
// drawn: the detail shows the failed check and its code; later reports
// change nothing of it.
TEST(UpdateExecutorScenes, FirstReportAnErrorShowsTheFailureAtOnce) {
    with_executor(true, [](Device& run) {
        vorn_delay_ms(kFrameMs);
        expect_screen(run, "install_0");
        update_executor_task_on_progress("HW version mismatch\n#[1-5]", UpdateExecutorTaskStageError, 1, run.executor);
        vorn_delay_ms(kFrameMs);
        expect_screen(run, "failure_hw_version");
        update_executor_task_on_progress("Writing flash", UpdateExecutorTaskStageFlashWrite, 40, run.executor);
        report(run, UpdateExecutorTaskStageProgress, 60);
        vorn_delay_ms(kFrameMs);
        expect_screen(run, "failure_hw_version");
    });
}

// The completion shows the success screen for 2500 ms and the restart
// screen for 3000 ms, holding the worker 5.5 s in all before it may reset.
TEST(UpdateExecutorScenes, CompletionHoldsTheWorker) {
    with_executor(true, [](Device& run) {
        {
            Reporter worker(run, UpdateExecutorTaskStageCompleted);
            vorn_delay_ms(kFrameMs);
            EXPECT_EQ(current_scene(run), UpdateExecutorSceneIdxSuccess);
            vorn_delay_ms(UPDATE_EXECUTOR_SUCCESS_SCREEN_MS);
            EXPECT_EQ(current_scene(run), UpdateExecutorSceneIdxReboot);
            vorn_delay_ms(UPDATE_EXECUTOR_RESTART_SCREEN_MS);
            // Building the two screens takes a few ticks of its own.
            EXPECT_GE(worker.held_ticks(), 5500u);
            EXPECT_LT(worker.held_ticks(), 5500u + 50u);
        }
        EXPECT_EQ(current_scene(run), UpdateExecutorSceneIdxReboot);
    });
}

// The install screen at the run's landmarks, through the task's progress
// model.
TEST(UpdateExecutorGolden, InstallScreens) {
    with_executor(true, [](Device& run) {
        vorn_delay_ms(kFrameMs);
        expect_screen(run, "install_0");
        report(run, UpdateExecutorTaskStageReadManifest);
        vorn_delay_ms(kFrameMs);
        expect_screen(run, "install_1_manifest");
        select_groups(run, kAllGroups);
        report(run, UpdateExecutorTaskStage917RadioWrite);
        report(run, UpdateExecutorTaskStageProgress, 50);
        vorn_delay_ms(kFrameMs);
        expect_screen(run, "install_coproc_upload");
        report(run, UpdateExecutorTaskStageResourcesFileUnpack);
        report(run, UpdateExecutorTaskStageProgress, 100);
        vorn_delay_ms(kFrameMs);
        expect_screen(run, "install_100_extracting");
    });
}

// The failure screen with the task's error texts: the failed check and its
// code "#[stage-progress]" below.
TEST(UpdateExecutorGolden, FailureScreens) {
    const struct {
        const char* name;
        uint8_t checkpoint;
    } cases[] = {
        {"failure_hw_version", 5}, // "HW version mismatch\n#[1-5]"
        {"failure_no_dfu", 55},    // "No DFU file\n#[1-55]"
        // "Manifest pointer error\n#[1-15]": a card without an update (the
        // simulator's own tests compare its --screens picture with it).
        {"failure_pointer", 15},
    };
    for(const auto& c : cases) {
        with_executor(true, [&](Device& run) {
            report(run, UpdateExecutorTaskStageReadManifest);
            report(run, UpdateExecutorTaskStageProgress, c.checkpoint);
            report(run, UpdateExecutorTaskStageError);
            vorn_delay_ms(kFrameMs);
            expect_screen(run, c.name);
        });
    }
}

// Success, then restart at two frames of the spinners; with the card's
// apps_assets tree missing, the load-error image in place of the
// checkmarks and spinners (the texts' fonts are built in).
TEST(UpdateExecutorGolden, SuccessAndRestartScreens) {
    for(const bool assets : {true, false}) {
        const std::string suffix = assets ? "" : "_no_assets";
        with_executor(assets, [&](Device& run) {
            Reporter worker(run, UpdateExecutorTaskStageCompleted);
            vorn_delay_ms(kFrameMs);
            expect_screen(run, "success" + suffix);
            vorn_delay_ms(UPDATE_EXECUTOR_SUCCESS_SCREEN_MS);
            expect_screen(run, "restart_a" + suffix);
            if(assets) {
                vorn_delay_ms(kSpinnerFrameMs * 3);
                expect_screen(run, "restart_b");
            }
        });
    }
}

} // namespace
