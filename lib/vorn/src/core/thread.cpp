/*
 * Builds joinable, restartable threads on statically created kernel tasks, with task-local lookup,
 * event flags and optional heap accounting. A thread is set up while stopped; start creates a task
 * that runs vorn_thread_body, which marks it running, calls the callback, flushes output and
 * queues the thread for the reaper. vorn_thread_scrub, the reaper loop, deletes the task and only
 * then marks the thread stopped, which releases joiners and permits a restart or a free.
 * vorn_thread_init has to create the queue before the first thread ends.
 */
#include <vorn/core/thread.h>

#include <stdlib.h>
#include <string.h>

#include <kernel/kernel.h>
#include <vorn_hal_memory.h>

#include <vorn/core/check.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>
#include <vorn/core/memmgr.h>
#include <vorn/core/message_queue.h>
#include <vorn/core/string.h>

#define TAG "VornThread"

/* Task-local slot holding the task's VornThread, notification slot holding
 * its flags. */
#define VORN_THREAD_TLS_INDEX 1u
#define VORN_THREAD_FLAGS_INDEX 1u

// 65535 words of 4 bytes, or 262140 bytes.
#define VORN_THREAD_STACK_SIZE_MAX (65535u * sizeof(uint32_t))
// With this many ended threads waiting, the next one to end blocks in its put until the reaper
// takes one.
#define VORN_THREAD_SCRUB_QUEUE_LENGTH 8u

typedef struct {
    // When NULL, the buffered text goes to the log output instead.
    VornThreadStdoutWriteCallback write_callback;
    VornString* buffer;
    void* context;
} VornThreadStdout;

typedef struct {
    VornThreadStdinReadCallback read_callback;
    VornString* unread_buffer;
    void* context;
} VornThreadStdin;

struct VornThread {
    KernelTask container; /* first, so that the task handle is the object */
    uint32_t* stack_buffer;
    // Volatile because join polls it while other tasks change it.
    volatile VornThreadState state;
    int32_t ret;
    VornThreadCallback callback;
    void* context;
    VornThreadStateCallback state_callback;
    void* state_context;
    VornThreadSignalCallback signal_callback;
    void* signal_context;
    char* name;
    char* appid;
    VornThreadPriority priority;
    size_t stack_size;
    // Bytes still held by the thread when its callback returned; filled in only when tracing is
    // on.
    size_t heap_size;
    VornThreadStdout output;
    VornThreadStdin input;
    bool is_service;
    bool heap_trace_enabled;
};

static VornMessageQueue* vorn_thread_scrub_message_queue;

static char* vorn_thread_copy_string(const char* text) {
    if(!text) {
        return NULL;
    }
    size_t size = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(size));
    memcpy(copy, text, size);
    return copy;
}

static VornThread* vorn_thread_from_task(KernelTask* task) {
    return static_cast<VornThread*>(kernel_task_get_tls(task, VORN_THREAD_TLS_INDEX));
}

// The state is stored before the callback sees it. The callback runs in whichever task makes the
// change: the starter for Starting, the thread itself for Running and Stopping, the reaper for
// Stopped. Nothing may touch the thread after the callback, which can free it.
static void vorn_thread_set_state(VornThread* thread, VornThreadState state) {
    vorn_assert(thread);
    thread->state = state;
    if(thread->state_callback) {
        thread->state_callback(thread, state, thread->state_context);
    }
}

static void vorn_thread_init_common(VornThread* thread) {
    thread->output.buffer = vorn_string_alloc();
    thread->input.unread_buffer = vorn_string_alloc();

    VornThread* parent = NULL;
    if(vorn_kernel_is_running()) {
        parent = vorn_thread_get_current();
        // A thread takes the appid of the thread that allocates it, as a copy of its own, so the
        // parent may be freed first.
        thread->appid = vorn_thread_copy_string(parent && parent->appid ? parent->appid : "unknown");
    } else {
        thread->appid = vorn_thread_copy_string("driver");
    }

    thread->priority = VornThreadPriorityNormal;

    switch(vorn_hal_memory_get_heap_track_mode()) {
    case VornHalMemoryHeapTrackModeAll:
        thread->heap_trace_enabled = true;
        break;
    case VornHalMemoryHeapTrackModeTree:
        // In tree mode tracing passes from parent to child; a thread allocated without a parent is
        // not traced.
        thread->heap_trace_enabled = parent ? parent->heap_trace_enabled : false;
        break;
    default:
        thread->heap_trace_enabled = false;
        break;
    }
}

static void vorn_thread_flush_stdout(VornThread* thread) {
    VornString* buffer = thread->output.buffer;
    size_t size = vorn_string_size(buffer);
    if(size == 0) {
        return;
    }
    if(thread->output.write_callback) {
        thread->output.write_callback(vorn_string_get_cstr(buffer), size, thread->output.context);
    } else {
        vorn_log_tx(reinterpret_cast<const uint8_t*>(vorn_string_get_cstr(buffer)), size);
    }
    vorn_string_reset(buffer);
}

static void vorn_thread_body(void* context) {
    vorn_check(context);
    VornThread* thread = static_cast<VornThread*>(context);

    vorn_check(vorn_thread_from_task(NULL) == NULL);
    // Set before the state callback runs, so that vorn_thread_get_current already works there and
    // in the thread's own callback.
    kernel_task_set_tls(NULL, VORN_THREAD_TLS_INDEX, thread);

    vorn_check(thread->state == VornThreadStateStarting);
    vorn_thread_set_state(thread, VornThreadStateRunning);

    if(thread->heap_trace_enabled) {
        memmgr_heap_enable_thread_trace(thread);
    }

    thread->ret = thread->callback(thread->context);

    if(thread->is_service) {
        vorn_crash("Service threads MUST NOT return");
    }

    if(thread->heap_trace_enabled) {
        /* Give memory freed on the way out time to be accounted. */
        vorn_delay_ms(33);
        // Has to be read while tracing is still on. A balance other than 0 is logged as an error.
        thread->heap_size = memmgr_heap_get_thread_memory(thread);
        vorn_log_print_format(
            thread->heap_size ? VornLogLevelError : VornLogLevelInfo,
            TAG,
            "%s allocation balance: %zu",
            thread->name ? thread->name : "Thread",
            thread->heap_size
        );
        memmgr_heap_disable_thread_trace(thread);
    }

    vorn_check(thread->state == VornThreadStateRunning);
    // Text left in the buffer goes out while the thread still counts as running, and the write
    // callback runs in this task.
    vorn_thread_flush_stdout(thread);
    vorn_thread_set_state(thread, VornThreadStateStopping);

    /* The reaper deletes this task; until then it stays suspended. */
    vorn_check(vorn_message_queue_put(vorn_thread_scrub_message_queue, &thread, VornWaitForever) == VornStatusOk);
    kernel_task_suspend(NULL);
    vorn_crash("You are doing it wrong");
}

void vorn_thread_init(void) {
    vorn_thread_scrub_message_queue = vorn_message_queue_alloc(VORN_THREAD_SCRUB_QUEUE_LENGTH, sizeof(VornThread*));
}

VornThread* vorn_thread_alloc(void) {
    VornThread* thread = static_cast<VornThread*>(calloc(1, sizeof(VornThread)));
    vorn_thread_init_common(thread);
    return thread;
}

VornThread* vorn_thread_alloc_ex(const char* name, size_t stack_size, VornThreadCallback callback, void* context) {
    VornThread* thread = vorn_thread_alloc();
    vorn_thread_set_name(thread, name);
    vorn_thread_set_stack_size(thread, stack_size);
    vorn_thread_set_callback(thread, callback);
    vorn_thread_set_context(thread, context);
    return thread;
}

// Service threads live for good: the object and stack come from the pool, the body crashes if the
// callback returns, and join and free refuse them.
VornThread* vorn_thread_alloc_service(const char* name, size_t stack_size, VornThreadCallback callback, void* context) {
    VornThread* thread = static_cast<VornThread*>(memmgr_alloc_from_pool(sizeof(VornThread)));
    vorn_thread_init_common(thread);
    // Set here directly, because vorn_thread_set_stack_size refuses service threads and would pass
    // the old stack to free.
    thread->stack_buffer = static_cast<uint32_t*>(memmgr_alloc_from_pool(stack_size));
    thread->stack_size = stack_size;
    thread->is_service = true;
    vorn_thread_set_name(thread, name);
    vorn_thread_set_callback(thread, callback);
    vorn_thread_set_context(thread, context);
    return thread;
}

void vorn_thread_free(VornThread* thread) {
    vorn_check(thread);
    vorn_check(!thread->is_service);
    vorn_check(thread->state == VornThreadStateStopped);

    // Setting NULL frees the old copy and stores none. These setters need the state check above to
    // have passed, as they check it again.
    vorn_thread_set_name(thread, NULL);
    vorn_thread_set_appid(thread, NULL);
    free(thread->stack_buffer);
    vorn_string_free(thread->output.buffer);
    vorn_string_free(thread->input.unread_buffer);
    free(thread);
}

void vorn_thread_set_name(VornThread* thread, const char* name) {
    vorn_check(thread);
    vorn_check(thread->state == VornThreadStateStopped);
    free(thread->name);
    thread->name = vorn_thread_copy_string(name);
}

void vorn_thread_set_appid(VornThread* thread, const char* appid) {
    vorn_check(thread);
    vorn_check(thread->state == VornThreadStateStopped);
    free(thread->appid);
    thread->appid = vorn_thread_copy_string(appid);
}

void vorn_thread_set_stack_size(VornThread* thread, size_t stack_size) {
    vorn_check(thread);
    vorn_check(thread->state == VornThreadStateStopped);
    vorn_check(stack_size > 0);
    vorn_check(stack_size <= VORN_THREAD_STACK_SIZE_MAX);
    // The kernel counts the stack in words, so a part of a word could not be used: 1024 bytes
    // become 256 words at start.
    vorn_check(stack_size % sizeof(uint32_t) == 0);
    vorn_check(!thread->is_service);

    free(thread->stack_buffer);
    thread->stack_buffer = static_cast<uint32_t*>(malloc(stack_size));
    thread->stack_size = stack_size;
}

void vorn_thread_set_callback(VornThread* thread, VornThreadCallback callback) {
    vorn_check(thread);
    vorn_check(thread->state == VornThreadStateStopped);
    thread->callback = callback;
}

void vorn_thread_set_context(VornThread* thread, void* context) {
    vorn_check(thread);
    vorn_check(thread->state == VornThreadStateStopped);
    thread->context = context;
}

void vorn_thread_set_priority(VornThread* thread, VornThreadPriority priority) {
    vorn_check(thread);
    vorn_check(thread->state == VornThreadStateStopped);
    vorn_check(priority <= VornThreadPriorityIsr);
    thread->priority = priority;
}

// Changes only the running task. The stored priority stays as it was, and a later start uses that
// one again.
void vorn_thread_set_current_priority(VornThreadPriority priority) {
    vorn_check(priority <= VornThreadPriorityIsr);
    kernel_task_set_priority(NULL, priority);
}

void vorn_thread_set_state_callback(VornThread* thread, VornThreadStateCallback callback) {
    vorn_check(thread);
    vorn_check(thread->state == VornThreadStateStopped);
    thread->state_callback = callback;
}

VornThreadState vorn_thread_get_state(VornThread* thread) {
    vorn_check(thread);
    return thread->state;
}

void vorn_thread_set_signal_callback(VornThread* thread, VornThreadSignalCallback callback, void* context) {
    vorn_check(thread);
    // A running thread may change its own handler, but other threads may do so only while it is
    // stopped.
    vorn_check(thread->state == VornThreadStateStopped || thread == vorn_thread_get_current());
    thread->signal_callback = callback;
    thread->signal_context = context;
}

VornThreadSignalCallback vorn_thread_get_signal_callback(const VornThread* thread) {
    vorn_check(thread);
    return thread->signal_callback;
}

void vorn_thread_start(VornThread* thread) {
    vorn_check(thread);
    vorn_check(thread->callback);
    vorn_check(thread->state == VornThreadStateStopped);
    vorn_check(thread->stack_size);

    // Has to precede the task creation, since the new task may run at once and checks for this
    // state.
    vorn_thread_set_state(thread, VornThreadStateStarting);

    /* A higher-priority thread runs (and may even end) before this returns,
     * so the object is not touched afterwards. */
    KernelTask* task = kernel_task_create_static(
        vorn_thread_body,
        thread->name,
        static_cast<uint32_t>(thread->stack_size / sizeof(uint32_t)),
        thread,
        thread->priority,
        thread->stack_buffer,
        &thread->container
    );
    vorn_check(task == &thread->container);
}

bool vorn_thread_join(VornThread* thread) {
    vorn_check(thread);
    vorn_check(!thread->is_service);
    // A thread waiting for itself would never see the stopped state. The comparison works because
    // the task handle and the object have the same address.
    vorn_check(vorn_thread_get_current_id() != thread);

    // Polls every 2 ticks. The stopped state comes from the reaper, so a thread whose callback has
    // returned still holds its joiners until the reaper has run.
    while(thread->state != VornThreadStateStopped) {
        vorn_delay_tick(2);
    }
    return true;
}

VornThreadId vorn_thread_get_id(VornThread* thread) {
    vorn_check(thread);
    return thread;
}

int32_t vorn_thread_get_return_code(VornThread* thread) {
    vorn_check(thread);
    // The value is final only in this state, and a restart replaces it when the callback returns
    // again.
    vorn_check(thread->state == VornThreadStateStopped);
    return thread->ret;
}

VornThreadId vorn_thread_get_current_id(void) {
    return kernel_task_get_current();
}

VornThread* vorn_thread_get_current(void) {
    return vorn_thread_from_task(NULL);
}

void vorn_thread_yield(void) {
    vorn_check(!kernel_in_isr());
    kernel_task_yield();
}

uint32_t vorn_thread_flags_set(VornThreadId thread_id, uint32_t flags) {
    // Error results share the value range with flags, so the error bit is not accepted as a flag.
    if(!thread_id || (flags & VornFlagError)) {
        return VornFlagErrorParameter;
    }
    KernelTask* task = static_cast<KernelTask*>(thread_id);
    uint32_t result = 0;
    if(kernel_in_isr()) {
        bool woken = false;
        kernel_task_notify_from_isr(task, VORN_THREAD_FLAGS_INDEX, flags, KernelNotifyActionSetBits, NULL, &woken);
        kernel_task_notify_from_isr(task, VORN_THREAD_FLAGS_INDEX, 0, KernelNotifyActionNone, &result, &woken);
        kernel_yield_from_isr(woken);
    } else {
        kernel_task_notify(task, VORN_THREAD_FLAGS_INDEX, flags, KernelNotifyActionSetBits, NULL);
        // The second call changes no bits and only fetches the slot's value. A waiter that ran in
        // between may already have cleared the new flags, so the result need not contain them.
        kernel_task_notify(task, VORN_THREAD_FLAGS_INDEX, 0, KernelNotifyActionNone, &result);
    }
    return result;
}

uint32_t vorn_thread_flags_wait(uint32_t flags, uint32_t options, VornWait timeout) {
    if(kernel_in_isr()) {
        return VornFlagErrorISR;
    }
    if(flags & VornFlagError) {
        return VornFlagErrorParameter;
    }

    uint32_t clear = (options & VornFlagNoClear) ? 0 : flags;
    uint32_t result = 0;
    uint32_t start = vorn_get_tick();
    VornWait remaining = timeout;
    uint32_t error;

    for(;;) {
        uint32_t value = 0;
        if(!kernel_task_notify_wait(VORN_THREAD_FLAGS_INDEX, 0, clear, &value, remaining)) {
            error = timeout == 0 ? VornFlagErrorResource : VornFlagErrorTimeout;
            break;
        }
        // Keeps earlier bits that were asked for and adds the new value. Waiting for all of 0x3, a
        // first 0x1 gives 0x1 and goes on; a later 0x2 gives 0x3 and ends the wait.
        result = (result & flags) | value;
        bool done = (options & VornFlagWaitAll) ? (result & flags) == flags : (result & flags) != 0;
        if(done) {
            return result;
        }
        if(timeout == 0) {
            error = VornFlagErrorResource;
            break;
        }
        if(timeout != VornWaitForever) {
            // The unsigned difference stays right when the tick counter wraps. Wakes by other
            // flags use up the same timeout, so they cannot prolong the wait.
            uint32_t elapsed = vorn_get_tick() - start;
            remaining = elapsed < timeout ? timeout - elapsed : 0;
        }
    }

    /* A wait for all that failed has taken the bits that did arrive out of
     * the slot; give them back rather than lose them. */
    uint32_t taken = result & clear;
    if(taken) {
        kernel_task_notify(kernel_task_get_current(), VORN_THREAD_FLAGS_INDEX, taken, KernelNotifyActionSetBits, NULL);
    }
    return error;
}

const char* vorn_thread_get_appid(VornThreadId thread_id) {
    if(kernel_in_isr() || !thread_id) {
        return "system";
    }
    VornThread* thread = vorn_thread_from_task(static_cast<KernelTask*>(thread_id));
    // Tasks not started through this module have an empty slot and count as system. Otherwise the
    // pointer belongs to the thread and ends with it or with its next appid.
    return thread ? thread->appid : "system";
}

void vorn_thread_scrub(void) {
    for(;;) {
        VornThread* thread = NULL;
        vorn_check(vorn_message_queue_get(vorn_thread_scrub_message_queue, &thread, VornWaitForever) == VornStatusOk);

        // The task has to be gone before the state changes, since a joiner may then free the stack
        // it was running on.
        kernel_task_delete(&thread->container);
        vorn_check(vorn_thread_from_task(&thread->container) == thread);
        // The body checks for an empty slot when the thread is started again.
        kernel_task_set_tls(&thread->container, VORN_THREAD_TLS_INDEX, NULL);

        /* The state callback may free the thread. */
        vorn_thread_set_state(thread, VornThreadStateStopped);
    }
}
