/* Software timers and pended function calls, run by the timer-service task.
 * Every change to a timer is a command on the task's queue, so callbacks and
 * timer state are only ever touched by that one task. */
#include "kernel_internal.h"

using namespace kernel;

namespace {

enum CommandType : uint32_t {
    CommandStart,
    CommandStop,
    CommandChangePeriod,
    CommandPendCall,
};

// The function and parameter fields matter only for CommandPendCall, where timer is null. The
// other types use timer and issued, and CommandChangePeriod also uses period.
struct Command {
    CommandType type;
    KernelTimer* timer;
    uint64_t issued; /* tick at which a start was asked for */
    KernelTick period;
    KernelPendedFunction function;
    void* parameter1;
    uint32_t parameter2;
};

KernelQueue command_queue;
uint8_t command_storage[KERNEL_TIMER_QUEUE_LENGTH * sizeof(Command)];
KernelList active_timers; /* keyed by expiry tick */
KernelTask* timer_task;

// Also moves a timer that is already running: armed from tick 100 with period 50 it is keyed 150,
// and a start issued at 120 re-keys it to 170. Since run_expired disarms before arming,
// list_remove must accept an item that is on no list.
void arm(KernelTimer* timer, uint64_t from) {
    list_remove(&timer->item);
    timer->item.key = from + timer->period;
    list_insert_sorted(&active_timers, &timer->item);
    timer->active = true;
}

void disarm(KernelTimer* timer) {
    list_remove(&timer->item);
    timer->active = false;
}

void process(const Command& command) {
    switch(command.type) {
    case CommandStart:
        // Counting from the tick of the request keeps time spent in the queue from delaying the
        // expiry. If that expiry has already passed, the next run_expired pass fires it.
        arm(command.timer, command.issued);
        break;
    case CommandStop:
        disarm(command.timer);
        break;
    case CommandChangePeriod:
        command.timer->period = command.period;
        // Arming here means that a period change also starts a stopped timer.
        arm(command.timer, command.issued);
        break;
    case CommandPendCall:
        command.function(command.parameter1, command.parameter2);
        break;
    }
}

/* Runs the callbacks of every timer due at `now`, in expiry order. */
void run_expired(uint64_t now) {
    // The list is sorted, so checking its first item is enough. A late auto-reload timer gets one
    // callback for each missed period: with key 10, period 10 and now 35 it runs for 10, 20 and
    // 30, and stays keyed at 40.
    while(!list_empty(&active_timers) && list_first(&active_timers)->key <= now) {
        KernelTimer* timer = static_cast<KernelTimer*>(list_first_owner(&active_timers));
        uint64_t expiry = timer->item.key;
        // Done before the callback, so a one-shot timer already reads as inactive inside it. An
        // auto-reload timer is armed again by then, and a stop sent from its callback waits in the
        // queue until this pass is over.
        disarm(timer);
        if(timer->auto_reload) {
            /* Reloaded from its expiry, not from now, so periods do not drift. */
            arm(timer, expiry);
        }
        timer->callback(timer);
    }
}

void timer_task_function(void*) {
    for(;;) {
        kernel_critical_enter();
        uint64_t now = tick_count;
        kernel_critical_exit();
        run_expired(now);

        // With no timer armed, only a command can wake the task. Otherwise the receive times out
        // when the first timer is due, and the next pass runs it.
        KernelTick wait = KERNEL_WAIT_FOREVER;
        if(!list_empty(&active_timers)) {
            uint64_t next = list_first(&active_timers)->key;
            wait = next > now ? static_cast<KernelTick>(next - now) : 0;
        }
        Command command;
        if(kernel_queue_receive(&command_queue, &command, wait)) {
            process(command);
            // Empties the queue before looking at expiries again, so a stop already queued here
            // takes effect before its timer can fire in the next pass.
            while(kernel_queue_receive(&command_queue, &command, 0)) {
                process(command);
            }
        }
    }
}

bool send(const Command& command, KernelTick timeout) {
    // Before the scheduler runs, no task can drain the queue, so waiting for room would be
    // pointless and a full queue fails at once.
    return kernel_queue_send(&command_queue, &command, scheduler_running ? timeout : 0);
}

bool send_from_isr(const Command& command, bool* woken) {
    return kernel_queue_send_from_isr(&command_queue, &command, woken);
}

Command make(CommandType type, KernelTimer* timer) {
    Command command{};
    command.type = type;
    command.timer = timer;
    command.issued = tick_count;
    if(timer != nullptr) {
        command.period = timer->period;
    }
    return command;
}

} // namespace

namespace kernel {

// Has to run before any command is sent and before timer_create_task, whose task handle it would
// otherwise clear.
void timer_init() {
    kernel_queue_create_static(&command_queue, KERNEL_TIMER_QUEUE_LENGTH, sizeof(Command), command_storage);
    list_init(&active_timers);
    timer_task = nullptr;
}

void timer_create_task() {
    KernelTask* tcb = nullptr;
    uint32_t* stack = nullptr;
    uint32_t words = 0;
    vApplicationGetTimerTaskMemory(&tcb, &stack, &words);
    timer_task =
        kernel_task_create_static(timer_task_function, "Tmr Svc", words, nullptr, KERNEL_TIMER_PRIORITY, stack, tcb);
}

} // namespace kernel

KernelTask* kernel_task_get_timer(void) {
    return timer_task;
}

KernelTimer* kernel_timer_create_static(
    KernelTimer* timer, const char* name, KernelTick period, bool auto_reload, void* id, KernelTimerCallback callback
) {
    if(timer == nullptr || callback == nullptr || period == 0) {
        return nullptr;
    }
    list_item_init(&timer->item, timer);
    timer->callback = callback;
    timer->id = id;
    timer->name = name;
    timer->period = period;
    timer->auto_reload = auto_reload;
    timer->active = false;
    return timer;
}

// True means that the command was queued, not that the timer is already running.
bool kernel_timer_start(KernelTimer* timer, KernelTick timeout) {
    return send(make(CommandStart, timer), timeout);
}

bool kernel_timer_stop(KernelTimer* timer, KernelTick timeout) {
    return send(make(CommandStop, timer), timeout);
}

bool kernel_timer_change_period(KernelTimer* timer, KernelTick period, KernelTick timeout) {
    if(period == 0) {
        return false;
    }
    Command command = make(CommandChangePeriod, timer);
    command.period = period;
    return send(command, timeout);
}

bool kernel_timer_start_from_isr(KernelTimer* timer, bool* woken) {
    return send_from_isr(make(CommandStart, timer), woken);
}

bool kernel_timer_stop_from_isr(KernelTimer* timer, bool* woken) {
    return send_from_isr(make(CommandStop, timer), woken);
}

// Read directly, not through the queue, so it may still be false just after a successful start.
bool kernel_timer_is_active(const KernelTimer* timer) {
    return timer->active;
}

void* kernel_timer_get_id(const KernelTimer* timer) {
    return timer->id;
}

KernelTick kernel_timer_get_period(const KernelTimer* timer) {
    return timer->period;
}

bool kernel_timer_pend_function_call(
    KernelPendedFunction function, void* parameter1, uint32_t parameter2, KernelTick timeout
) {
    Command command = make(CommandPendCall, nullptr);
    command.function = function;
    command.parameter1 = parameter1;
    command.parameter2 = parameter2;
    return send(command, timeout);
}

bool kernel_timer_pend_function_call_from_isr(
    KernelPendedFunction function, void* parameter1, uint32_t parameter2, bool* woken
) {
    Command command = make(CommandPendCall, nullptr);
    command.function = function;
    command.parameter1 = parameter1;
    command.parameter2 = parameter2;
    return send_from_isr(command, woken);
}
