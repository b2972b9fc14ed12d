#include "vorn_scenario.h"

#include <gtest/gtest.h>

#include <kernel/kernel.h>
#include <kernel/kernel_host.h>

#include <cstdio>
#include <cstdlib>

#include "sim_memory.h"
#include <vorn/core/kernel.h>
#include <vorn/vorn.h>

// The objects a run sets up (reaper queue, log and registry state, the two
// scenario threads) live until the process ends: nothing can free a thread
// that is still Running when the simulation stops. Test-side allocations are
// still reported; the system's own code allocates from the system heap, which
// the sanitizer does not track (its accounting is tested on its own).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:vorn_scenario_run\n";
}

namespace {

constexpr int32_t kScenarioIrq = 42;

struct Run {
    std::function<void()> body;
    bool finished = false;
};

int32_t reaper_entry(void*) {
    vorn_thread_scrub();
}

int32_t test_entry(void* context) {
    Run* run = static_cast<Run*>(context);
    run->body();
    run->finished = true;
    kernel_host_stop();
    return 0;
}

struct IrqCall {
    std::function<void()> isr;
    bool done = false;
};

void irq_entry(void* context) {
    IrqCall* call = static_cast<IrqCall*>(context);
    call->isr();
    call->done = true;
}

} // namespace

void vorn_scenario_run(std::function<void()> body, std::function<void()> before_scheduler) {
    kernel_host_set_clock(KernelHostClockVirtual);
    kernel_host_set_stop_handler(nullptr, nullptr);
    // Every boot keeps what its never-ending threads hold: one test program
    // boots hundreds of times, so it gets a larger heap than the device.
    sim_memory_set_heap_size(64u * 1024u * 1024u);
    kernel_init();
    vorn_init();

    Run run;
    run.body = std::move(body);

    VornThread* init = vorn_thread_alloc_ex("Init", 4096, reaper_entry, nullptr);
    vorn_thread_set_priority(init, VornThreadPriorityHighest);
    vorn_thread_start(init);
    VornThread* test = vorn_thread_alloc_ex("Test", 8192, test_entry, &run);
    vorn_thread_start(test);

    if(before_scheduler) {
        before_scheduler();
    }
    kernel_scheduler_start();

    EXPECT_FALSE(kernel_host_stopped_by_deadlock()) << "every task blocked for ever";
    EXPECT_TRUE(run.finished) << "the test body did not return";
}

void vorn_scenario_irq(std::function<void()> isr) {
    IrqCall call;
    call.isr = std::move(isr);
    kernel_host_irq_raise(kScenarioIrq, irq_entry, &call);
    if(!call.done) {
        // The handler still refers to `call`: it must not outlive this frame.
        fprintf(stderr, "vorn_scenario_irq: needs a task with interrupts enabled\n");
        abort();
    }
}

const char* vorn_context_name(VornContext context) {
    switch(context) {
    case VornContext::BeforeScheduler:
        return "BeforeScheduler";
    case VornContext::Thread:
        return "Thread";
    case VornContext::ThreadMasked:
        return "ThreadMasked";
    case VornContext::Interrupt:
        return "Interrupt";
    }
    return "?";
}

void vorn_scenario_run_in(VornContext context, std::function<void()> code, std::function<void()> setup) {
    if(context == VornContext::BeforeScheduler) {
        vorn_scenario_run(
            [] {},
            [&] {
                if(setup) {
                    setup();
                }
                code();
            }
        );
    } else {
        vorn_scenario_run([&] {
            if(setup) {
                setup();
            }
            vorn_scenario_in(context, code);
        });
    }
}

void vorn_scenario_in(VornContext context, std::function<void()> code) {
    switch(context) {
    case VornContext::BeforeScheduler:
        ADD_FAILURE() << "BeforeScheduler needs vorn_scenario_run_in";
        break;
    case VornContext::Thread:
        code();
        break;
    case VornContext::ThreadMasked:
        kernel_critical_enter();
        code();
        kernel_critical_exit();
        break;
    case VornContext::Interrupt:
        vorn_scenario_irq(code);
        break;
    }
}

void VornTrace::add(const std::string& text) {
    lines_.push_back(std::to_string(vorn_get_tick()) + " " + text);
}

ScenarioThread::ScenarioThread(
    const char* name, std::function<int32_t()> body, VornThreadPriority priority, size_t stack_size
)
    : body_(std::move(body)), thread_(vorn_thread_alloc_ex(name, stack_size, entry, this)) {
    vorn_thread_set_priority(thread_, priority);
}

ScenarioThread::~ScenarioThread() {
    if(started_) {
        vorn_thread_join(thread_);
    }
    vorn_thread_free(thread_);
}

void ScenarioThread::start() {
    started_ = true;
    vorn_thread_start(thread_);
}

int32_t ScenarioThread::entry(void* context) {
    return static_cast<ScenarioThread*>(context)->body_();
}
