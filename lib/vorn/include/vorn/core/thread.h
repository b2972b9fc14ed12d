/* VornThread: a named kernel task with its own stack, priority, body and
 * context, a state machine with a state callback, a return code, an
 * application id and a one-shot reaping path.
 *
 * Life cycle: Stopped -> Starting (vorn_thread_start, in the caller) ->
 * Running (in the new thread, before the body) -> Stopping (in the thread,
 * after the body returned) -> Stopped (in the reaper, after the task was
 * deleted). A Stopped thread may be configured, started again or freed. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <vorn/core/base.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The kernel task handle; for a VornThread the same address as the object. */
typedef void* VornThreadId;

typedef enum {
    VornThreadStateStopped = 0,
    VornThreadStateStopping = 1,
    VornThreadStateStarting = 2,
    VornThreadStateRunning = 3,
} VornThreadState;

typedef enum {
    VornThreadPriorityIdle = 0,
    VornThreadPriorityInit = 4,
    VornThreadPriorityLowest = 14,
    VornThreadPriorityLow = 15,
    VornThreadPriorityNormal = 16,
    VornThreadPriorityHigh = 17,
    VornThreadPriorityHighest = 18,
    VornThreadPriorityIsr = 31, /* the highest priority accepted */
} VornThreadPriority;

typedef struct VornThread VornThread;

/* The thread's body; its result becomes the return code. */
typedef int32_t (*VornThreadCallback)(void* context);
/* Called on every state change, in the thread that made the change. */
typedef void (*VornThreadStateCallback)(VornThread* thread, VornThreadState state, void* context);
/* Kept per thread for the thread's event loop. */
typedef bool (*VornThreadSignalCallback)(uint32_t signal, void* arg, void* context);
typedef void (*VornThreadStdoutWriteCallback)(const char* data, size_t size, void* context);
typedef size_t (*VornThreadStdinReadCallback)(char* buffer, size_t size, VornWait timeout, void* context);

/* Creates the reaper queue; once, before the scheduler starts. */
void vorn_thread_init(void);

/* A Stopped thread with priority Normal and no stack, from the heap. */
VornThread* vorn_thread_alloc(void);
VornThread* vorn_thread_alloc_ex(const char* name, size_t stack_size, VornThreadCallback callback, void* context);
/* Object and stack from the never-freed pool; a service never returns and is
 * never freed or joined. */
VornThread* vorn_thread_alloc_service(const char* name, size_t stack_size, VornThreadCallback callback, void* context);
void vorn_thread_free(VornThread* thread);

/* The setters below require the thread to be Stopped. Names and application
 * ids are copied; NULL clears them. */
void vorn_thread_set_name(VornThread* thread, const char* name);
void vorn_thread_set_appid(VornThread* thread, const char* appid);
/* Above 0, at most 262140 and a multiple of 4; not for services. */
void vorn_thread_set_stack_size(VornThread* thread, size_t stack_size);
void vorn_thread_set_callback(VornThread* thread, VornThreadCallback callback);
void vorn_thread_set_context(VornThread* thread, void* context);
/* At most VornThreadPriorityIsr. */
void vorn_thread_set_priority(VornThread* thread, VornThreadPriority priority);
void vorn_thread_set_state_callback(VornThread* thread, VornThreadStateCallback callback);

/* The calling task's priority, at once. */
void vorn_thread_set_current_priority(VornThreadPriority priority);

VornThreadState vorn_thread_get_state(VornThread* thread);

/* When Stopped, or by the thread itself. */
void vorn_thread_set_signal_callback(VornThread* thread, VornThreadSignalCallback callback, void* context);
VornThreadSignalCallback vorn_thread_get_signal_callback(const VornThread* thread);

/* Stopped only, with a callback and a stack size set. */
void vorn_thread_start(VornThread* thread);
/* Waits until the thread is Stopped (its task deleted); always true. Not for
 * services, not on the calling thread. */
bool vorn_thread_join(VornThread* thread);

VornThreadId vorn_thread_get_id(VornThread* thread);
/* Stopped only. */
int32_t vorn_thread_get_return_code(VornThread* thread);

VornThreadId vorn_thread_get_current_id(void);
/* NULL for tasks not made by vorn_thread_start. */
VornThread* vorn_thread_get_current(void);
/* Not from an interrupt. */
void vorn_thread_yield(void);

/* Thread flags: bits 0 to 30 of the thread's own notification slot. Set ORs
 * `flags` in and returns the thread's flags afterwards. Wait takes
 * VornFlagWaitAny/VornFlagWaitAll, optionally with VornFlagNoClear, and
 * returns the flags seen (possibly more than asked for) or a VornFlagError
 * code. */
uint32_t vorn_thread_flags_set(VornThreadId thread_id, uint32_t flags);
uint32_t vorn_thread_flags_wait(uint32_t flags, uint32_t options, VornWait timeout);

/* "system" in an interrupt, for NULL and for tasks that are not threads. */
const char* vorn_thread_get_appid(VornThreadId thread_id);

/* The reaper: deletes the tasks of ended threads and marks them Stopped. */
[[noreturn]] void vorn_thread_scrub(void);

#ifdef __cplusplus
}
#endif
