#include <vorn/core/kernel.h>

#include <kernel/kernel.h>
#include <vorn_hal_cpu.h>

#include <vorn/core/check.h>

bool vorn_kernel_is_irq_or_masked(void) {
    return kernel_in_isr() || (kernel_scheduler_is_running() && kernel_interrupts_masked());
}

bool vorn_kernel_is_running(void) {
    return kernel_scheduler_is_running();
}

uint32_t vorn_get_tick(void) {
    return vorn_kernel_is_irq_or_masked() ? kernel_tick_get_from_isr() : kernel_tick_get();
}

uint32_t vorn_ms_to_ticks(uint32_t ms) {
    return ms;
}

void vorn_delay_tick(uint32_t ticks) {
    vorn_check(!vorn_kernel_is_irq_or_masked());
    /* Before the scheduler starts both are NULL, so this also refuses that. */
    vorn_check(kernel_task_get_current() != kernel_task_get_idle());
    kernel_task_delay(ticks);
}

void vorn_delay_ms(uint32_t ms) {
    if(vorn_kernel_is_running() && !vorn_kernel_is_irq_or_masked()) {
        /* The first tick may be almost over already. */
        if(ms > 0 && ms < UINT32_MAX - 1) {
            vorn_delay_tick(ms + 1);
        } else {
            vorn_delay_tick(ms);
        }
    } else {
        /* A millisecond at a time, so that no product of `ms` overflows. */
        for(uint32_t i = 0; i < ms; i++) {
            vorn_delay_us(1000);
        }
    }
}

void vorn_delay_us(uint32_t us) {
    uint32_t cycles_per_us = vorn_hal_cpu_get_cycles_per_us();
    vorn_check(us < UINT32_MAX / cycles_per_us);
    uint32_t start = vorn_hal_cpu_get_cycle_count();
    uint32_t cycles = us * cycles_per_us;
    /* Unsigned difference: a wrap of the counter is harmless. */
    while(vorn_hal_cpu_get_cycle_count() - start < cycles) {
    }
}
