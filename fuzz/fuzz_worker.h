// For the fuzz targets that run the device's runtime for the whole fuzzing
// session on a thread of its own: a worker thread on that runtime takes each
// input from libFuzzer's thread and hands it back when done with it.
//
//   worker:  while(true) { FuzzInput in = fuzz_worker_next_input(); ...; fuzz_worker_done(); }
//   libFuzzer's thread: fuzz_worker_run(data, size);
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include <kernel/kernel.h>
#include <kernel/kernel_host.h>

#include "fuzz_runtime.h"
#include <vorn/core/log.h>
#include <vorn/core/thread.h>

// The input being worked on; valid until fuzz_worker_done.
struct FuzzInput {
    const uint8_t* data;
    size_t size;
};

struct FuzzHandOff {
    std::mutex mutex;
    std::condition_variable wake;
    FuzzInput input{};
    bool pending = false;
    bool done = false;
};

// Never destroyed: the runtime's threads still use it while the process
// exits.
inline FuzzHandOff& fuzz_hand_off = *new FuzzHandOff;

inline int32_t fuzz_worker_reaper_entry(void*) {
    vorn_thread_scrub();
}

// Boots the runtime on the virtual clock with the log at `level`: the "Init"
// reaper and the worker thread `name` running `entry`. Returns when the
// runtime stops (kernel_host_stop), which a worker serving inputs never does.
inline void fuzz_worker_boot(const char* name, size_t stack_size, VornThreadCallback entry, VornLogLevel level) {
    kernel_host_set_clock(KernelHostClockVirtual);
    fuzz_runtime_init(level);
    VornThread* init = vorn_thread_alloc_ex("Init", 4096, fuzz_worker_reaper_entry, nullptr);
    vorn_thread_set_priority(init, VornThreadPriorityHighest);
    vorn_thread_start(init);
    VornThread* worker = vorn_thread_alloc_ex(name, stack_size, entry, nullptr);
    vorn_thread_start(worker);
    kernel_scheduler_start();
}

// fuzz_worker_boot on a thread of its own, for the rest of the session.
inline void fuzz_worker_start(const char* name, size_t stack_size, VornThreadCallback entry, VornLogLevel level) {
    std::thread([=] { fuzz_worker_boot(name, stack_size, entry, level); }).detach();
}

// Worker side: waits for libFuzzer's next input.
inline FuzzInput fuzz_worker_next_input() {
    std::unique_lock<std::mutex> lock(fuzz_hand_off.mutex);
    fuzz_hand_off.wake.wait(lock, [] { return fuzz_hand_off.pending; });
    fuzz_hand_off.pending = false;
    return fuzz_hand_off.input;
}

// Worker side: done with the input; libFuzzer's thread goes on.
inline void fuzz_worker_done() {
    std::lock_guard<std::mutex> lock(fuzz_hand_off.mutex);
    fuzz_hand_off.done = true;
    fuzz_hand_off.wake.notify_all();
}

// libFuzzer's side: hands the input to the worker and waits till it is done.
inline void fuzz_worker_run(const uint8_t* data, size_t size) {
    std::unique_lock<std::mutex> lock(fuzz_hand_off.mutex);
    fuzz_hand_off.input = FuzzInput{data, size};
    fuzz_hand_off.done = false;
    fuzz_hand_off.pending = true;
    fuzz_hand_off.wake.notify_all();
    fuzz_hand_off.wake.wait(lock, [] { return fuzz_hand_off.done; });
}
