/* updater_sim's own account of an update run, learnt from the update task's
 * observer seam (update_executor_task_set_observer): a self-updating progress
 * line on standard error while it is a terminal, and a report file written
 * when the run ends. */
#pragma once

#include "sim_exit.h"

/* Starts watching the update task's reports: the progress line when
 * standard error is a terminal, the report when `report_path` is not NULL
 * (created or emptied now; one that cannot be opened ends the process with
 * SimExitUsage). Nothing is watched when neither applies. */
void updater_sim_report_start(const char* report_path);

/* The run ends with `code`: ends the progress line and writes the report. */
void updater_sim_report_end(SimExit code);
