/*
 * Records each new update stage with its simulated time during a run and, on a terminal, redraws
 * one progress line. The start function chooses the outputs and registers the observer; the
 * observer callback then fills a fixed table and draws the line; the end function finishes the
 * line and writes the table, the exit code and the simulator's counters. One mutex guards what the
 * callback and the end function share. The start function sets the outputs without it, so it has
 * to run before reports can arrive.
 */
#include "updater_sim_report.h"

#include "sim_power_cut.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <mutex>

#include <kernel/kernel_host.h>
#include <updater/update_executor/worker/update_task.h>
#include <vorn/core/memmgr_heap.h>

/* Stage changes kept for the report; a run has far fewer. */
#define UPDATER_SIM_REPORT_STAGES 64u
// Size of a status buffer with its terminator: longer texts are cut to 95 characters.
#define UPDATER_SIM_REPORT_TEXT 96u
/* The progress line is redrawn at most this often (simulated) unless what
 * it says changes. */
#define UPDATER_SIM_LINE_PERIOD_MS 100u

typedef struct {
    UpdateExecutorTaskStage stage;
    uint64_t ms;
    char status[UPDATER_SIM_REPORT_TEXT];
} UpdaterSimStageEntry;

static std::mutex updater_sim_report_lock;
static FILE* updater_sim_report_file;
static bool updater_sim_line;
static bool updater_sim_line_drawn;
static uint64_t updater_sim_line_ms;
static uint8_t updater_sim_line_progress;
static UpdaterSimStageEntry updater_sim_stages[UPDATER_SIM_REPORT_STAGES];
static size_t updater_sim_stage_count;

static uint64_t updater_sim_now_ms(void) {
    return kernel_host_time_ns() / 1000000u;
}

/* The status on one line: an error's "\n#[stage-progress]" follows a blank. */
static void updater_sim_one_line(char* out, size_t size, const char* status) {
    // Copied first, since the caller's text is const and the loop edits in place.
    snprintf(out, size, "%s", status);
    for(char* c = out; *c; c++) {
        if(*c == '\n' || *c == '\r') {
            *c = ' ';
        }
    }
}

static void updater_sim_on_report(const char* status, UpdateExecutorTaskStage stage, uint8_t progress, void* context) {
    (void)context;
    uint64_t ms = updater_sim_now_ms();
    std::lock_guard<std::mutex> guard(updater_sim_report_lock);
    // Compared with the last recorded entry only, so a stage that comes back is recorded again: 1,
    // 2, 1 makes three entries. With the table full, further stages are not stored but still reach
    // the progress line.
    bool new_stage = updater_sim_stage_count == 0 || updater_sim_stages[updater_sim_stage_count - 1].stage != stage;
    if(new_stage && updater_sim_stage_count < UPDATER_SIM_REPORT_STAGES) {
        UpdaterSimStageEntry* entry = &updater_sim_stages[updater_sim_stage_count++];
        entry->stage = stage;
        entry->ms = ms;
        updater_sim_one_line(entry->status, sizeof(entry->status), status);
    }
    if(!updater_sim_line) {
        return;
    }
    bool changed = new_stage || progress != updater_sim_line_progress;
    // With the last draw at 1000 ms, a report with the same stage and percentage is dropped at
    // 1099 ms and drawn at 1100 ms.
    if(!changed && updater_sim_line_drawn && ms < updater_sim_line_ms + UPDATER_SIM_LINE_PERIOD_MS) {
        return;
    }
    char text[UPDATER_SIM_REPORT_TEXT];
    updater_sim_one_line(text, sizeof(text), status);
    /* Back to the line's start, cleared to its end: one line, rewritten. */
    fprintf(
        stderr,
        "\r\033[Kstage %d | %s | %3u%% | %llu.%03llu s",
        (int)stage,
        text,
        (unsigned)progress,
        (unsigned long long)(ms / 1000u),
        (unsigned long long)(ms % 1000u)
    );
    fflush(stderr);
    updater_sim_line_drawn = true;
    updater_sim_line_ms = ms;
    updater_sim_line_progress = progress;
}

void updater_sim_report_start(const char* report_path) {
    // Decided once here, so redirected output stays free of the escape sequences.
    updater_sim_line = isatty(STDERR_FILENO) != 0;
    if(report_path) {
        // Opened before the run so that a bad path is found at once; "e" keeps the file from being
        // inherited across exec.
        updater_sim_report_file = fopen(report_path, "we");
        if(!updater_sim_report_file) {
            fprintf(stderr, "updater_sim: cannot open report file '%s': %s\n", report_path, strerror(errno));
            sim_exit(SimExitUsage);
        }
    }
    if(updater_sim_line || updater_sim_report_file) {
        update_executor_task_set_observer(updater_sim_on_report, NULL);
    }
}

void updater_sim_report_end(SimExit code) {
    uint64_t ms = updater_sim_now_ms();
    std::lock_guard<std::mutex> guard(updater_sim_report_lock);
    if(updater_sim_line_drawn) {
        /* Whatever the simulator says next starts on a line of its own. */
        fputc('\n', stderr);
        updater_sim_line_drawn = false;
    }
    // The observer stays registered, so a late report must find the line switched off.
    updater_sim_line = false;
    FILE* file = updater_sim_report_file;
    if(!file) {
        return;
    }
    // Cleared under the lock, so a second call returns above and neither writes to nor closes the
    // file again.
    updater_sim_report_file = NULL;
    for(size_t i = 0; i < updater_sim_stage_count; i++) {
        const UpdaterSimStageEntry* entry = &updater_sim_stages[i];
        fprintf(file, "stage %d %llu %s\n", (int)entry->stage, (unsigned long long)entry->ms, entry->status);
    }
    fprintf(file, "exit %d\n", (int)code);
    fprintf(file, "simulated-ms %llu\n", (unsigned long long)ms);
    fprintf(file, "heap-bytes %zu\n", xPortGetTotalHeapSize());
    fprintf(file, "heap-min-free-bytes %zu\n", xPortGetMinimumEverFreeHeapSize());
    fprintf(file, "flash-ops %llu\n", (unsigned long long)sim_power_cut_get_flash_ops());
    fprintf(file, "card-block-writes %llu\n", (unsigned long long)sim_power_cut_get_card_block_writes());
    fclose(file);
}
