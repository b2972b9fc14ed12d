/* Host port: every task is a fiber (a stack and saved registers) on the
 * host thread that started the scheduler; a context switch saves and
 * restores registers in user space (x86-64), so only one task ever runs and
 * a run uses one CPU. Interrupts (device events, the tick, interrupts raised
 * by other host threads) run on the current fiber at points where the
 * running code enters the kernel. Other host threads only post interrupts
 * and events, under `lock`. */
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <set>

#include "kernel_port.h"
#include <kernel/kernel_host.h>

#if defined(__SANITIZE_ADDRESS__)
#define KERNEL_HOST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KERNEL_HOST_ASAN 1
#endif
#endif
#ifdef KERNEL_HOST_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

constexpr uint64_t kTickNs = 1000000u / KERNEL_TICK_RATE_HZ * 1000u;
/* Host frames are far larger than the chip's (and the sanitizers' larger
 * still), so fibers get stacks of their own size; pages are committed only
 * as they are touched. */
constexpr size_t kFiberStackBytes = 1u << 20;

struct Irq {
    int32_t number;
    KernelHostIsr isr;
    void* context;
};

struct Event {
    Irq irq;
    uint64_t due;
};

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t idle_wake = PTHREAD_COND_INITIALIZER; /* real clock: external interrupts */

/* Guarded by `lock`: other host threads post interrupts and events. */
bool started;
bool stopping;
std::deque<Irq> pending;
std::map<uint64_t, Event> events;                    /* by id */
std::set<std::pair<uint64_t, uint64_t>> event_order; /* (due, id) */
uint64_t next_event_id = 1;
uint64_t now_ns;       /* simulated time */
uint64_t next_tick_ns; /* when the next tick falls due */
timespec wall_start;

/* Configuration, kept across runs. */
KernelHostClock clock_mode = KernelHostClockVirtual;
KernelHostStopHandler stop_handler;
void* stop_context;

/* The scheduler's host thread's own. */
bool deadlock;
KernelTask* current;         /* the fiber running; null on the scheduler's own stack */
std::set<KernelTask*> tasks; /* tasks with a fiber */
void* scheduler_sp;          /* the scheduler's own stack pointer while a fiber runs */
void* scheduler_stack;       /* bounds of the scheduler's own stack, for the sanitizer */
size_t scheduler_stack_size;
void* scheduler_fake_stack;
void* dead_stack; /* of a task that deleted itself, unmapped once switched away */
size_t dead_stack_size;
bool masked = true;
bool in_isr;
int32_t active_irq;
bool switch_pending;

/* kernel_host_fiber_switch(&save_sp, sp): pushes the callee-saved
 * registers and the SSE and x87 control words, stores the stack pointer in
 * *save_sp, loads `sp` and pops the same from there. */
extern "C" void kernel_host_fiber_switch(void** save_sp, void* sp);
__asm__(".pushsection .text\n"
        ".globl kernel_host_fiber_switch\n"
        ".hidden kernel_host_fiber_switch\n"
        ".type kernel_host_fiber_switch, @function\n"
        "kernel_host_fiber_switch:\n"
        "    pushq %rbp\n"
        "    pushq %rbx\n"
        "    pushq %r12\n"
        "    pushq %r13\n"
        "    pushq %r14\n"
        "    pushq %r15\n"
        "    subq $8, %rsp\n"
        "    stmxcsr (%rsp)\n"
        "    fnstcw 4(%rsp)\n"
        "    movq %rsp, (%rdi)\n"
        "    movq %rsi, %rsp\n"
        "    ldmxcsr (%rsp)\n"
        "    fldcw 4(%rsp)\n"
        "    addq $8, %rsp\n"
        "    popq %r15\n"
        "    popq %r14\n"
        "    popq %r13\n"
        "    popq %r12\n"
        "    popq %rbx\n"
        "    popq %rbp\n"
        "    ret\n"
        ".size kernel_host_fiber_switch, .-kernel_host_fiber_switch\n"
        ".popsection\n");

/* The stack a fiber starts on: what kernel_host_fiber_switch pops, ending
 * in a return into `entry` as if it had been called. */
void* initial_stack(void* stack, size_t size, void (*entry)()) {
    uintptr_t top = (reinterpret_cast<uintptr_t>(stack) + size) & ~static_cast<uintptr_t>(15);
    uint64_t* sp = reinterpret_cast<uint64_t*>(top);
    *--sp = 0;                                  /* entry's return address: none */
    *--sp = reinterpret_cast<uintptr_t>(entry); /* where the switch returns to */
    for(int i = 0; i < 6; i++) {
        *--sp = 0; /* rbp, rbx, r12 to r15 */
    }
    *--sp = 0x037Full << 32 | 0x1F80u; /* default x87 and SSE control words */
    return sp;
}

uint64_t wall_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec - wall_start.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec) -
           static_cast<uint64_t>(wall_start.tv_nsec);
}

/* True on the thread running the scheduler (and so on every fiber). */
thread_local bool scheduler_thread_runs;

bool on_scheduler_thread() {
    return scheduler_thread_runs;
}

void unmap_stack(void* stack, size_t size) {
#ifdef KERNEL_HOST_ASAN
    /* The sanitizer's marks of the fiber's frames must not outlive it. */
    __asan_unpoison_memory_region(stack, size);
#endif
    munmap(stack, size);
}

void release_dead_stack() {
    if(dead_stack != nullptr) {
        unmap_stack(dead_stack, dead_stack_size);
        dead_stack = nullptr;
    }
}

/* Tells the sanitizer which stack runs next; `save` is null when the
 * fiber being left ends for good. */
void before_switch(void** save, const void* stack, size_t size) {
#ifdef KERNEL_HOST_ASAN
    __sanitizer_start_switch_fiber(save, stack, size);
#else
    (void)save;
    (void)stack;
    (void)size;
#endif
}

void after_switch(void* saved) {
#ifdef KERNEL_HOST_ASAN
    __sanitizer_finish_switch_fiber(saved, nullptr, nullptr);
#else
    (void)saved;
#endif
    release_dead_stack();
}

/* Leaves the current stack for `next` (a fiber, or the scheduler's own stack
 * when null). A fiber that ends is left for good. */
void swap_to(KernelTask* next, bool ending) {
    KernelTask* self = current;
    void** save_sp = self != nullptr ? &self->port.sp : &scheduler_sp;
    void** save = self != nullptr ? &self->port.asan_fake_stack : &scheduler_fake_stack;
    current = next;
    if(next != nullptr) {
        before_switch(ending ? nullptr : save, next->port.stack, next->port.stack_size);
    } else {
        before_switch(ending ? nullptr : save, scheduler_stack, scheduler_stack_size);
    }
    void* sp = next != nullptr ? next->port.sp : scheduler_sp;
    if(ending) {
        void* abandoned;
        kernel_host_fiber_switch(&abandoned, sp);
        __builtin_unreachable();
    }
    kernel_host_fiber_switch(save_sp, sp);
    after_switch(*save);
}

void tick_isr(void*) {
    if(kernel_core_tick()) {
        kernel_port_yield_from_isr();
    }
}

/* Moves simulated time to `target`, turning each tick and device event that
 * falls due on the way into a pending interrupt, in time order. With
 * `stop_at_first`, stops at the first one so that the caller runs it before
 * time moves on. Returns whether any was raised. */
bool advance_locked(uint64_t target, bool stop_at_first) {
    bool raised = false;
    for(;;) {
        uint64_t next = started ? next_tick_ns : UINT64_MAX;
        bool is_tick = true;
        if(!event_order.empty() && event_order.begin()->first < next) {
            next = event_order.begin()->first;
            is_tick = false;
        }
        if(next > target) {
            if(target > now_ns) {
                now_ns = target;
            }
            return raised;
        }
        if(next > now_ns) {
            now_ns = next;
        }
        if(is_tick) {
            next_tick_ns += kTickNs;
            pending.push_back(Irq{-1, tick_isr, nullptr});
        } else {
            uint64_t id = event_order.begin()->second;
            event_order.erase(event_order.begin());
            auto found = events.find(id);
            pending.push_back(found->second.irq);
            events.erase(found);
        }
        raised = true;
        if(stop_at_first) {
            return raised;
        }
    }
}

/* The run is over for the current task: back to the scheduler's own
 * stack, for good (on a chip a stopped task's stack is simply abandoned
 * too). */
[[noreturn]] void leave_run_locked() {
    swap_to(nullptr, true);
    abort();
}

/* Hands the processor to `next`; returns when the calling task has it
 * again. A task that deleted itself never returns. */
void switch_to_locked(KernelTask* next) {
    KernelTask* self = current;
    if(next == self) {
        return;
    }
    if(self != nullptr && self->port.deleted) {
        tasks.erase(self);
        self->port.created = false;
        dead_stack = self->port.stack;
        dead_stack_size = self->port.stack_size;
        swap_to(next, true);
    }
    swap_to(next, false);
    if(stopping) {
        leave_run_locked();
    }
}

/* Runs pending interrupts and switches; called by the running task with
 * interrupts enabled, outside any handler. */
void preemption_point() {
    pthread_mutex_lock(&lock);
    for(;;) {
        if(stopping) {
            leave_run_locked();
        }
        if(clock_mode == KernelHostClockReal) {
            advance_locked(wall_ns(), false);
        }
        if(!pending.empty()) {
            Irq irq = pending.front();
            pending.pop_front();
            pthread_mutex_unlock(&lock);
            in_isr = true;
            active_irq = irq.number;
            irq.isr(irq.context);
            active_irq = 0;
            in_isr = false;
            pthread_mutex_lock(&lock);
            continue;
        }
        if(switch_pending) {
            switch_pending = false;
            KernelTask* next = kernel_core_switch_context();
            switch_to_locked(next);
            continue;
        }
        break;
    }
    pthread_mutex_unlock(&lock);
}

bool may_preempt() {
    return on_scheduler_thread() && current != nullptr && !masked && !in_isr;
}

/* A fiber's first instructions: it was switched to with `lock` held. */
void fiber_entry() {
    after_switch(nullptr);
    KernelTask* task = current;
    pthread_mutex_unlock(&lock);
    masked = false;
    preemption_point();
    task->port.function(task->port.parameter);
    fprintf(stderr, "kernel: task '%s' returned from its function\n", task->name);
    abort();
}

void stop_locked() {
    stopping = true;
    pthread_cond_broadcast(&idle_wake);
}

/* The idle task's wait: run what is due now, else move time on. */
void idle_locked() {
    if(!pending.empty() || switch_pending) {
        return;
    }
    KernelTick ticks = kernel_core_ticks_until_wake();
    uint64_t wake_at = UINT64_MAX;
    if(ticks != KERNEL_WAIT_FOREVER) {
        wake_at = next_tick_ns + static_cast<uint64_t>(ticks > 0 ? ticks - 1 : 0) * kTickNs;
    }
    uint64_t event_at = event_order.empty() ? UINT64_MAX : event_order.begin()->first;
    uint64_t target = wake_at < event_at ? wake_at : event_at;

    if(clock_mode == KernelHostClockReal) {
        uint64_t until = target < next_tick_ns ? target : next_tick_ns;
        uint64_t now = wall_ns();
        if(until > now && pending.empty()) {
            uint64_t wait = until - now;
            timespec deadline;
            clock_gettime(CLOCK_REALTIME, &deadline);
            deadline.tv_nsec += static_cast<long>(wait % 1000000000u);
            deadline.tv_sec += static_cast<time_t>(wait / 1000000000u) + deadline.tv_nsec / 1000000000;
            deadline.tv_nsec %= 1000000000;
            pthread_cond_timedwait(&idle_wake, &lock, &deadline);
        }
        advance_locked(wall_ns(), false);
        return;
    }

    if(target == UINT64_MAX) {
        /* Every task waits for ever and nothing can wake one. */
        deadlock = true;
        stop_locked();
        return;
    }
    /* Skip whole ticks in which nothing can happen. */
    if(target > next_tick_ns) {
        uint64_t skip = (target - next_tick_ns) / kTickNs;
        if(skip > 0) {
            kernel_core_step_ticks(static_cast<KernelTick>(skip));
            next_tick_ns += skip * kTickNs;
        }
    }
    advance_locked(target, true);
}

/* Unmaps every fiber: after a run, or for tasks of one that never started. */
void release_fibers() {
    for(KernelTask* task : tasks) {
        unmap_stack(task->port.stack, task->port.stack_size);
        task->port.created = false;
    }
    tasks.clear();
}

} // namespace

/* --- The port interface ---------------------------------------------------- */

void kernel_port_init(void) {
    release_fibers();
    pthread_mutex_lock(&lock);
    started = false;
    stopping = false;
    deadlock = false;
    pending.clear();
    events.clear();
    event_order.clear();
    now_ns = 0;
    next_tick_ns = kTickNs;
    clock_gettime(CLOCK_MONOTONIC, &wall_start);
    pthread_mutex_unlock(&lock);
    current = nullptr;
    masked = true;
    in_isr = false;
    active_irq = 0;
    switch_pending = false;
}

void kernel_port_task_init(KernelTask* task, KernelTaskFunction function, void* parameter) {
    void* stack = mmap(
        nullptr,
        kFiberStackBytes,
        PROT_READ | PROT_WRITE,
        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
        -1,
        0
    );
    if(stack == MAP_FAILED) {
        fprintf(stderr, "kernel: cannot map a stack for task '%s'\n", task->name);
        abort();
    }
    /* A guard page below the stack turns an overflow into a fault. */
    mprotect(stack, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE);
    task->port.stack = stack;
    task->port.stack_size = kFiberStackBytes;
    task->port.asan_fake_stack = nullptr;
    task->port.function = function;
    task->port.parameter = parameter;
    task->port.deleted = false;
    task->port.created = true;
    task->port.sp = initial_stack(stack, kFiberStackBytes, fiber_entry);
    tasks.insert(task);
}

void kernel_port_start(void) {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstack(&attributes, &scheduler_stack, &scheduler_stack_size);
    pthread_attr_destroy(&attributes);

    pthread_mutex_lock(&lock);
    started = true;
    next_tick_ns = now_ns + kTickNs;
    if(clock_mode == KernelHostClockReal) {
        clock_gettime(CLOCK_MONOTONIC, &wall_start);
        now_ns = 0;
        next_tick_ns = kTickNs;
    }
    /* Back here once the run is stopped, from whichever task stopped it. */
    scheduler_thread_runs = true;
    swap_to(kernel_task_get_current(), false);
    scheduler_thread_runs = false;
    started = false;
    pthread_mutex_unlock(&lock);
    release_fibers();
    masked = true;
    in_isr = false;
    active_irq = 0;
    switch_pending = false;
    if(stop_handler != nullptr) {
        stop_handler(stop_context);
    }
}

void kernel_port_yield(void) {
    switch_pending = true;
    if(may_preempt()) {
        preemption_point();
    }
}

void kernel_port_yield_from_isr(void) {
    switch_pending = true;
}

void kernel_port_disable_interrupts(void) {
    masked = true;
}

void kernel_port_enable_interrupts(void) {
    masked = false;
    if(may_preempt()) {
        preemption_point();
    }
}

uint32_t kernel_port_set_mask(void) {
    bool previous = masked;
    masked = true;
    return previous ? 1u : 0u;
}

void kernel_port_restore_mask(uint32_t saved_mask) {
    masked = saved_mask != 0;
    if(may_preempt()) {
        preemption_point();
    }
}

bool kernel_port_in_isr(void) {
    return in_isr;
}

bool kernel_port_interrupts_masked(void) {
    return masked;
}

void kernel_port_task_deleted(KernelTask* task) {
    if(!task->port.created) {
        return;
    }
    if(task == current) {
        /* Its stack goes when it is switched away from. */
        task->port.deleted = true;
        return;
    }
    tasks.erase(task);
    task->port.created = false;
    unmap_stack(task->port.stack, task->port.stack_size);
}

void kernel_port_idle(void) {
    pthread_mutex_lock(&lock);
    /* Another task of the idle priority gets its turn first. */
    bool work = kernel_core_work_ready();
    if(!work) {
        idle_locked();
    }
    pthread_mutex_unlock(&lock);
    if(work) {
        kernel_task_yield();
    } else {
        preemption_point();
    }
}

/* --- Host controls ----------------------------------------------------------- */

void kernel_host_set_clock(KernelHostClock clock) {
    clock_mode = clock;
}

KernelHostClock kernel_host_get_clock(void) {
    return clock_mode;
}

void kernel_host_set_stop_handler(KernelHostStopHandler handler, void* context) {
    stop_handler = handler;
    stop_context = context;
}

uint64_t kernel_host_time_ns(void) {
    pthread_mutex_lock(&lock);
    if(clock_mode == KernelHostClockReal && started) {
        advance_locked(wall_ns(), false);
    }
    uint64_t now = now_ns;
    pthread_mutex_unlock(&lock);
    return now;
}

uint64_t kernel_host_busy_wait_ns(uint64_t ns) {
    pthread_mutex_lock(&lock);
    uint64_t target = now_ns + ns;
    if(clock_mode == KernelHostClockReal) {
        pthread_mutex_unlock(&lock);
        uint64_t now;
        while((now = kernel_host_time_ns()) < target) {
            if(may_preempt()) {
                preemption_point();
            }
            sched_yield();
        }
        return now;
    }
    for(;;) {
        if(!pending.empty() && may_preempt()) {
            pthread_mutex_unlock(&lock);
            preemption_point();
            pthread_mutex_lock(&lock);
            continue;
        }
        if(now_ns >= target) {
            break;
        }
        advance_locked(target, true);
    }
    uint64_t now = now_ns;
    pthread_mutex_unlock(&lock);
    return now;
}

void kernel_host_irq_raise(int32_t irq, KernelHostIsr isr, void* context) {
    pthread_mutex_lock(&lock);
    pending.push_back(Irq{irq, isr, context});
    pthread_cond_broadcast(&idle_wake);
    pthread_mutex_unlock(&lock);
    /* Raised by the running code itself: taken at once, as on the chip. */
    if(may_preempt()) {
        preemption_point();
    }
}

int32_t kernel_host_active_irq(void) {
    return in_isr ? active_irq : 0;
}

uint64_t kernel_host_event_schedule(uint64_t due_ns, int32_t irq, KernelHostIsr isr, void* context) {
    pthread_mutex_lock(&lock);
    uint64_t id = next_event_id++;
    events[id] = Event{Irq{irq, isr, context}, due_ns};
    event_order.insert({due_ns, id});
    pthread_cond_broadcast(&idle_wake);
    pthread_mutex_unlock(&lock);
    return id;
}

bool kernel_host_event_cancel(uint64_t id) {
    pthread_mutex_lock(&lock);
    auto found = events.find(id);
    bool cancelled = found != events.end();
    if(cancelled) {
        event_order.erase({found->second.due, id});
        events.erase(found);
    }
    pthread_mutex_unlock(&lock);
    return cancelled;
}

void kernel_host_stop(void) {
    pthread_mutex_lock(&lock);
    stop_locked();
    if(on_scheduler_thread() && current != nullptr) {
        leave_run_locked();
    }
    pthread_mutex_unlock(&lock);
}

bool kernel_host_stopped_by_deadlock(void) {
    return deadlock;
}
