// Runs runtime code on the host kernel with the virtual clock: vorn_init, a
// reaper thread "Init" at the highest thread priority and the test body on a
// VornThread "Test" at normal priority. Also: interrupts that run a lambda,
// a tick-stamped trace, and threads that run a lambda.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <vorn/core/thread.h>

// Returns once `body` has returned and the simulation has stopped; a run that
// ends because every task blocked for ever is a test failure.
// `before_scheduler` runs after vorn_init, before the scheduler starts.
void vorn_scenario_run(std::function<void()> body, std::function<void()> before_scheduler = nullptr);

// Runs `isr` in interrupt context. Called from a task with interrupts enabled
// it returns after the handler (and any switch it asked for) has run.
void vorn_scenario_irq(std::function<void()> isr);

// Where code runs: start-up code before the scheduler, a thread, a thread
// with interrupts masked (a kernel critical section), an interrupt handler.
enum class VornContext { BeforeScheduler, Thread, ThreadMasked, Interrupt };
const char* vorn_context_name(VornContext context);

// Runs `code` in `context` within a fresh scenario; `setup` runs first, in
// the thread (or before the scheduler for BeforeScheduler).
void vorn_scenario_run_in(VornContext context, std::function<void()> code, std::function<void()> setup = nullptr);
// From a test body: runs `code` in `context` (not BeforeScheduler).
void vorn_scenario_in(VornContext context, std::function<void()> code);

// Lines of "<tick> <text>", compared as a whole.
class VornTrace {
  public:
    void add(const std::string& text);
    const std::vector<std::string>& lines() const {
        return lines_;
    }

  private:
    std::vector<std::string> lines_;
};

// A VornThread running `body`; joined (if started) and freed when destroyed.
class ScenarioThread {
  public:
    ScenarioThread(
        const char* name,
        std::function<int32_t()> body,
        VornThreadPriority priority = VornThreadPriorityNormal,
        size_t stack_size = 4096
    );
    ~ScenarioThread();
    ScenarioThread(const ScenarioThread&) = delete;
    ScenarioThread& operator=(const ScenarioThread&) = delete;

    void start();
    VornThread* get() const {
        return thread_;
    }
    VornThreadId id() const {
        return vorn_thread_get_id(thread_);
    }

  private:
    static int32_t entry(void* context);
    std::function<int32_t()> body_;
    VornThread* thread_;
    bool started_ = false;
};
