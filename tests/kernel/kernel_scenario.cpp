/*
 * Wraps test bodies in kernel tasks and decides when a run ends. Creating a task raises running_,
 * and its entry function runs the body and lowers the count again; the task that brings it to zero
 * stops the host, which lets run() return. Bodies, stacks and interrupt handlers are owned by the
 * scenario's vectors through unique_ptr, so the raw pointers given to the kernel stay valid when a
 * vector grows.
 */
#include "kernel_scenario.h"

#include <gtest/gtest.h>

struct KernelScenario::Task {
    KernelScenario* scenario;
    std::function<void()> body;
    KernelTask tcb;
    uint32_t stack[256];
};

KernelScenario::KernelScenario() {
    kernel_host_set_clock(KernelHostClockVirtual);
    kernel_host_set_stop_handler(nullptr, nullptr);
    kernel_init();
}

KernelScenario::~KernelScenario() = default;

KernelTask* KernelScenario::task(const char* name, uint32_t priority, std::function<void()> body) {
    auto task = std::make_unique<Task>();
    task->scenario = this;
    task->body = std::move(body);
    Task* raw = task.get();
    tasks_.push_back(std::move(task));
    running_++;
    KernelTask* created = kernel_task_create_static(entry, name, 256, raw, priority, raw->stack, &raw->tcb);
    EXPECT_EQ(created, &raw->tcb);
    return created;
}

void KernelScenario::entry(void* parameter) {
    Task* task = static_cast<Task*>(parameter);
    task->body();
    KernelScenario* scenario = task->scenario;
    if(--scenario->running_ == 0) {
        kernel_host_stop();
    }
    // A finished task parks itself here instead of returning from its entry function.
    kernel_task_suspend(nullptr);
}

void KernelScenario::run() {
    kernel_scheduler_start();
    deadlocked = kernel_host_stopped_by_deadlock();
}

void KernelScenario::log(const std::string& text) {
    // In an interrupt there is no calling task to name, hence the fixed "isr".
    std::string who = kernel_in_isr() ? "isr" : kernel_task_get_name(nullptr);
    trace.push_back(std::to_string(kernel_tick_get_from_isr()) + " " + who + ": " + text);
}

void KernelScenario::run_interrupt(void* parameter) {
    (*static_cast<std::function<void()>*>(parameter))();
}

void KernelScenario::interrupt(std::function<void()> handler, uint64_t due_ns) {
    interrupts_.push_back(std::make_unique<std::function<void()>>(std::move(handler)));
    void* context = interrupts_.back().get();
    if(due_ns == 0) {
        kernel_host_irq_raise(7, run_interrupt, context);
    } else {
        kernel_host_event_schedule(due_ns, 7, run_interrupt, context);
    }
}
