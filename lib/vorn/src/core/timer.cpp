/*
 * Wraps a kernel software timer so that it calls a function with a context pointer. The kernel
 * keeps the wrapper as the timer's id, which is how the shared kernel callback finds the function
 * to call. Start and stop send commands to the kernel, and free also waits for the timer task
 * before it releases the memory.
 */
#include <vorn/core/timer.h>

#include <stdlib.h>

#include <kernel/kernel.h>

#include <vorn/core/check.h>
#include <vorn/core/kernel.h>

struct VornTimer {
    KernelTimer container;
    VornTimerCallback cb_func;
    void* cb_context;
};

static void vorn_timer_callback(KernelTimer* kernel_timer) {
    VornTimer* timer = static_cast<VornTimer*>(kernel_timer_get_id(kernel_timer));
    timer->cb_func(timer->cb_context);
}

VornTimer* vorn_timer_alloc(VornTimerCallback func, VornTimerType type, void* context) {
    vorn_check(!vorn_kernel_is_irq_or_masked());
    vorn_check(func);

    VornTimer* timer = static_cast<VornTimer*>(calloc(1, sizeof(VornTimer)));
    timer->cb_func = func;
    timer->cb_context = context;
    /* The kernel wants a period; vorn_timer_start sets the real one. */
    vorn_check(
        kernel_timer_create_static(
            &timer->container, NULL, 1, type == VornTimerTypePeriodic, timer, vorn_timer_callback
        ) == &timer->container
    );
    return timer;
}

static void vorn_timer_flush_done(void* parameter1, uint32_t parameter2) {
    (void)parameter2;
    kernel_semaphore_give(static_cast<KernelSemaphore*>(parameter1));
}

void vorn_timer_free(VornTimer* timer) {
    vorn_check(!vorn_kernel_is_irq_or_masked());
    vorn_check(timer);
    vorn_check(vorn_kernel_is_running());
    // The timer task must not get here: it would wait below for a function that it has to run
    // itself.
    vorn_check(kernel_task_get_current() != kernel_task_get_timer());

    vorn_timer_stop(timer);
    /* Commands run in order: once this call has run, the stop has been
     * applied and no callback of this timer is running. */
    KernelSemaphore done;
    // Starts without a token, so the take below blocks until vorn_timer_flush_done gives one; the
    // semaphore can live on this stack because the function waits that long.
    vorn_check(kernel_semaphore_create_static(&done, 1, 0) == &done);
    vorn_check(kernel_timer_pend_function_call(vorn_timer_flush_done, &done, 0, KERNEL_WAIT_FOREVER));
    vorn_check(kernel_semaphore_take(&done, KERNEL_WAIT_FOREVER));
    free(timer);
}

VornStatus vorn_timer_start(VornTimer* timer, uint32_t ticks) {
    vorn_check(!vorn_kernel_is_irq_or_masked());
    vorn_check(timer);
    vorn_check(ticks != VornWaitForever);

    // Setting the period is also what starts the timer; no separate start command is sent.
    if(!kernel_timer_change_period(&timer->container, ticks, KERNEL_WAIT_FOREVER)) {
        return VornStatusErrorResource;
    }
    return VornStatusOk;
}

VornStatus vorn_timer_stop(VornTimer* timer) {
    vorn_check(!vorn_kernel_is_irq_or_masked());
    vorn_check(timer);

    vorn_check(kernel_timer_stop(&timer->container, KERNEL_WAIT_FOREVER));
    return VornStatusOk;
}
