#include <vorn/core/critical.h>

#include <kernel/kernel.h>

#include <vorn/core/kernel.h>

__VornCriticalInfo __vorn_critical_enter(void) {
    __VornCriticalInfo info = {};
    info.from_isr = vorn_kernel_is_irq_or_masked();
    info.kernel_running = vorn_kernel_is_running();
    if(info.from_isr) {
        info.isrm = kernel_critical_enter_from_isr();
    } else if(info.kernel_running) {
        kernel_critical_enter();
    } else {
        kernel_interrupts_disable();
    }
    return info;
}

void __vorn_critical_exit(__VornCriticalInfo info) {
    if(info.from_isr) {
        kernel_critical_exit_from_isr(info.isrm);
    } else if(info.kernel_running) {
        kernel_critical_exit();
    } else {
        kernel_interrupts_enable();
    }
}
