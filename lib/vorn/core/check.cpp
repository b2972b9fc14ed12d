#include "core/check.h"

#include <kernel.h>
#if !defined(__arm__)
#include <kernel_host.h>
#endif
#include <vorn_hal_crash.h>
#include <vorn_hal_interrupt.h>
#include <vorn_hal_power.h>

#include "core/log.h"

volatile const char* __vorn_check_message;
volatile uint32_t __vorn_check_registers[13];

/* The interrupt being handled, or 0 in thread mode. */
static int32_t vorn_crash_active_irq(void) {
#if defined(__arm__)
    uint32_t ipsr;
    __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
    return static_cast<int32_t>(ipsr & 0x1FFu) - 16;
#else
    return kernel_host_active_irq();
#endif
}

static void vorn_crash_print_origin(bool in_isr, int32_t irq) {
    if(in_isr) {
        vorn_log_puts("[ISR ");
        const char* name = vorn_hal_interrupt_get_name(irq);
        if(name) {
            vorn_log_puts(name);
        } else {
            if(irq < 0) {
                vorn_log_puts("-");
            }
            vorn_log_putu32(irq < 0 ? 0u - static_cast<uint32_t>(irq) : static_cast<uint32_t>(irq));
        }
        vorn_log_puts("] ");
        return;
    }
    KernelTask* task = kernel_scheduler_is_running() ? kernel_task_get_current() : NULL;
    const char* name = task ? kernel_task_get_name(task) : NULL;
    if(name && name[0]) {
        vorn_log_puts("[");
        vorn_log_puts(name);
        vorn_log_puts("] ");
    } else {
        vorn_log_puts("[main] ");
    }
}

void __vorn_crash_implementation(const char* message) {
    kernel_interrupts_disable();
    __vorn_check_message = message;

    bool in_isr = kernel_in_isr();
    int32_t irq = in_isr ? vorn_crash_active_irq() : 0;

    if(message == VORN_CHECK_CODE_FATAL) {
        message = "Fatal Error";
    } else if(message == VORN_CHECK_CODE_ASSERT) {
        message = "vorn_assert failed";
    } else if(message == VORN_CHECK_CODE_CHECK) {
        message = "vorn_check failed";
    }

    vorn_log_puts("\r\n\033[0;31m[CRASH]");
    vorn_crash_print_origin(in_isr, irq);
    vorn_log_puts(message);

    if(vorn_crash_handler(false)) {
        vorn_log_puts("\r\nRebooting system.\r\n");
        vorn_log_puts("\033[0m\r\n");
        vorn_hal_power_reset();
    }
    vorn_log_puts("\r\nSystem halted. Connect debugger for more info\r\n");
    vorn_log_puts("\033[0m\r\n");
    for(;;) {
        __asm volatile("" ::: "memory");
    }
}
