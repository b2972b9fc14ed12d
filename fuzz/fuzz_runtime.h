// Start-up shared by the fuzz targets that run the system's runtime: the
// kernel and the runtime initialised once, outside any thread, with the log
// at `level` (log lines cost time and say nothing to the fuzzer).
#pragma once

#include <kernel/kernel.h>

#include <vorn/core/log.h>
#include <vorn/vorn.h>

inline void fuzz_runtime_init(VornLogLevel level) {
    kernel_init();
    vorn_init();
    vorn_log_set_level(level);
}
