// Runs kernel scenarios on the host port with the virtual clock and records
// what happened, tick by tick, so a test can compare the whole trace.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kernel/kernel.h>
#include <kernel/kernel_host.h>

class KernelScenario {
  public:
    KernelScenario();
    ~KernelScenario();

    // A task that runs `body` once; created before run(), or from a task.
    KernelTask* task(const char* name, uint32_t priority, std::function<void()> body);
    // Runs until every task body has returned (or nothing can run any more).
    void run();
    // Appends "<tick> <task>: <text>" (or "<tick> isr: <text>" in an interrupt).
    void log(const std::string& text);
    // Raises a simulated interrupt that runs `handler`; `due_ns` 0 means now.
    void interrupt(std::function<void()> handler, uint64_t due_ns = 0);

    std::vector<std::string> trace;
    bool deadlocked = false;

  private:
    struct Task;
    static void entry(void* parameter);
    static void run_interrupt(void* parameter);
    std::vector<std::unique_ptr<Task>> tasks_;
    std::vector<std::unique_ptr<std::function<void()>>> interrupts_;
    unsigned running_ = 0;
};
