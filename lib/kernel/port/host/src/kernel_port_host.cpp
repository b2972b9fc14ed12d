/* Host port: tasks are host threads, but only the one holding the simulated
 * processor runs. The processor is handed over under `lock`; every other task
 * thread sleeps on its own condition variable. Interrupts (device events, the
 * tick, interrupts raised by other host threads) run on whichever thread
 * holds the processor, at points where the running code enters the kernel. */
#include <pthread.h>
#include <sched.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <set>

#include "kernel_port.h"
#include <kernel/kernel_host.h>

namespace {

constexpr uint64_t kTickNs = 1000000u / KERNEL_TICK_RATE_HZ * 1000u;
constexpr size_t kHostStackBytes = 1u << 20;
constexpr unsigned char kDeletedBySelf = 1;
constexpr unsigned char kDeletedByOther = 2;
constexpr uint64_t kHandOverSpinNs = 200000u;
constexpr int kLockSpins = 4096;

struct Irq {
    int32_t number;
    KernelHostIsr isr;
    void* context;
};

struct Event {
    Irq irq;
    uint64_t due;
};

pthread_mutex_t lock = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
pthread_cond_t main_wake = PTHREAD_COND_INITIALIZER;
pthread_cond_t idle_wake = PTHREAD_COND_INITIALIZER; /* real clock: external interrupts */

/* Guarded by `lock`. */
KernelTask* owner;           /* task whose thread holds the processor */
std::set<KernelTask*> tasks; /* tasks with a live host thread */
unsigned live_threads;
bool started;
bool stopping;
bool deadlock;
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

/* Owned by the thread holding the processor. */
bool masked = true;
bool in_isr;
int32_t active_irq;
bool switch_pending;

thread_local KernelTask* self_task;
/* Where a task thread leaves from when its task ends: straight back to its
 * entry, without unwinding the task's frames (on a chip a deleted task's
 * stack is simply abandoned too). */
thread_local jmp_buf thread_exit;

uint64_t wall_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec - wall_start.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec) -
           static_cast<uint64_t>(wall_start.tv_nsec);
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

[[noreturn]] void exit_thread_locked(KernelTask* task) {
    tasks.erase(task);
    task->port.created = false;
    pthread_cond_destroy(&task->port.wake);
    if(task->port.deleted != kDeletedByOther) {
        pthread_detach(pthread_self());
    }
    live_threads--;
    pthread_cond_broadcast(&main_wake);
    pthread_mutex_unlock(&lock);
    longjmp(thread_exit, 1);
}

/* Whether `self`'s thread may go on: it holds the processor again, or it is
 * to end. Read without `lock` by a thread spinning for the processor. */
bool resumed(KernelTask* self) {
    return __atomic_load_n(&owner, __ATOMIC_ACQUIRE) == self || __atomic_load_n(&stopping, __ATOMIC_ACQUIRE) ||
           __atomic_load_n(&self->port.deleted, __ATOMIC_ACQUIRE) != 0;
}

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

/* Tasks hand the processor back and forth within microseconds. Waking a
 * sleeping host thread costs far more than that, so a thread that gave the
 * processor away watches for its return for a while before it sleeps. Only
 * worth it with another CPU to run the new holder meanwhile. */
bool spin_for_processor(KernelTask* self) {
    static const bool several_cpus = sysconf(_SC_NPROCESSORS_ONLN) > 1;
    /* With the real clock, peers outside keep time: the CPU is theirs. */
    if(!several_cpus || clock_mode == KernelHostClockReal) {
        return false;
    }
    const uint64_t give_up = wall_ns() + kHandOverSpinNs;
    for(;;) {
        for(int i = 0; i < 64; i++) {
            if(resumed(self)) {
                return true;
            }
            cpu_relax();
        }
        if(wall_ns() >= give_up) {
            return false;
        }
        /* On a busy machine the spinning must not take the CPU from the
         * new holder or from other programs. */
        sched_yield();
    }
}

/* Takes `lock`, which its holder lets go of within moments (the old holder
 * of the processor, right after a hand-over). */
void lock_soon() {
    for(int i = 0; i < kLockSpins; i++) {
        if(pthread_mutex_trylock(&lock) == 0) {
            return;
        }
        cpu_relax();
    }
    pthread_mutex_lock(&lock);
}

/* Hands the processor to `next` and waits until it comes back. */
void switch_to_locked(KernelTask* next) {
    KernelTask* self = self_task;
    __atomic_store_n(&owner, next, __ATOMIC_RELEASE);
    if(next != nullptr) {
        pthread_cond_signal(&next->port.wake);
    }
    if(self == nullptr) {
        return;
    }
    if(!resumed(self)) {
        pthread_mutex_unlock(&lock);
        if(spin_for_processor(self)) {
            lock_soon();
        } else {
            pthread_mutex_lock(&lock);
        }
    }
    while(!resumed(self)) {
        pthread_cond_wait(&self->port.wake, &lock);
    }
    if(stopping || self->port.deleted) {
        exit_thread_locked(self);
    }
}

/* Runs pending interrupts and switches; called by the thread holding the
 * processor with interrupts enabled, outside any handler. */
void preemption_point() {
    pthread_mutex_lock(&lock);
    for(;;) {
        if(stopping) {
            exit_thread_locked(self_task);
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
            if(next != self_task) {
                switch_to_locked(next);
            }
            continue;
        }
        break;
    }
    pthread_mutex_unlock(&lock);
}

bool may_preempt() {
    return started && !masked && !in_isr && self_task != nullptr;
}

void* thread_entry(void* argument) {
    KernelTask* task = static_cast<KernelTask*>(argument);
    self_task = task;
    if(setjmp(thread_exit) != 0) {
        return nullptr;
    }
    pthread_mutex_lock(&lock);
    while(owner != task && !stopping && !task->port.deleted) {
        pthread_cond_wait(&task->port.wake, &lock);
    }
    if(stopping || task->port.deleted) {
        exit_thread_locked(task);
    }
    pthread_mutex_unlock(&lock);
    masked = false;
    preemption_point();
    task->port.function(task->port.parameter);
    fprintf(stderr, "kernel: task '%s' returned from its function\n", task->name);
    abort();
}

void release_all_locked() {
    for(KernelTask* task : tasks) {
        pthread_cond_signal(&task->port.wake);
    }
    pthread_cond_broadcast(&idle_wake);
    pthread_cond_broadcast(&main_wake);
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
        __atomic_store_n(&stopping, true, __ATOMIC_RELEASE);
        release_all_locked();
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

} // namespace

/* --- The port interface ---------------------------------------------------- */

void kernel_port_init(void) {
    pthread_mutex_lock(&lock);
    owner = nullptr;
    tasks.clear();
    live_threads = 0;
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
    masked = true;
    in_isr = false;
    active_irq = 0;
    switch_pending = false;
}

void kernel_port_task_init(KernelTask* task, KernelTaskFunction function, void* parameter) {
    pthread_mutex_lock(&lock);
    task->port.function = function;
    task->port.parameter = parameter;
    task->port.deleted = 0;
    task->port.created = true;
    pthread_cond_init(&task->port.wake, nullptr);
    tasks.insert(task);
    live_threads++;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kHostStackBytes);
    if(pthread_create(&task->port.thread, &attributes, thread_entry, task) != 0) {
        fprintf(stderr, "kernel: cannot create a host thread\n");
        abort();
    }
    pthread_attr_destroy(&attributes);
    pthread_mutex_unlock(&lock);
}

void kernel_port_start(void) {
    pthread_mutex_lock(&lock);
    started = true;
    next_tick_ns = now_ns + kTickNs;
    if(clock_mode == KernelHostClockReal) {
        clock_gettime(CLOCK_MONOTONIC, &wall_start);
        now_ns = 0;
        next_tick_ns = kTickNs;
    }
    switch_to_locked(kernel_task_get_current());
    while(!stopping || live_threads > 0) {
        pthread_cond_wait(&main_wake, &lock);
    }
    started = false;
    pthread_mutex_unlock(&lock);
    /* Back to start-up code, whichever context the run was stopped from. */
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
    if(task == self_task) {
        /* The thread ends when it is switched away from. */
        task->port.deleted = kDeletedBySelf;
        return;
    }
    pthread_mutex_lock(&lock);
    bool alive = task->port.created;
    __atomic_store_n(&task->port.deleted, kDeletedByOther, __ATOMIC_RELEASE);
    if(alive) {
        pthread_cond_signal(&task->port.wake);
    }
    pthread_t thread = task->port.thread;
    pthread_mutex_unlock(&lock);
    if(alive) {
        pthread_join(thread, nullptr);
    }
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
    bool running_code = self_task != nullptr && owner == self_task;
    pthread_mutex_unlock(&lock);
    /* Raised by the running code itself: taken at once, as on the chip. */
    if(running_code && may_preempt()) {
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
    __atomic_store_n(&stopping, true, __ATOMIC_RELEASE);
    release_all_locked();
    if(self_task != nullptr && started) {
        exit_thread_locked(self_task);
    }
    pthread_mutex_unlock(&lock);
}

bool kernel_host_stopped_by_deadlock(void) {
    return deadlock;
}
