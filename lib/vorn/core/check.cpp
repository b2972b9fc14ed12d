#include "core/check.h"

#include <kernel.h>
#if !defined(__arm__)
#include <kernel_host.h>
#endif
#include <vorn_hal_cortex.h>
#include <vorn_hal_crash.h>
#include <vorn_hal_debug.h>
#include <vorn_hal_flash.h>
#include <vorn_hal_interrupt.h>
#include <vorn_hal_nvm.h>
#include <vorn_hal_power.h>

#include "core/log.h"
#include "core/memmgr_heap.h"

volatile const char* __vorn_check_message;
volatile uintptr_t __vorn_check_registers[13];
volatile bool __vorn_check_halt;

const char __vorn_check_fault_text[] = "Check serial logs";

/* The report and the restart or halt, once the entry has stored the message
 * and the registers. */
[[noreturn, gnu::used]] static void vorn_crash_report(void) __asm__("vorn_crash_report");

/* The entry runs before anything can change a register: it stores r0..r11
 * and lr, then takes the message from r12.
 *
 * On the chip, interrupts go off first; the word pushed to free a work
 * register is the caller's r0, put into its slot afterwards.
 *
 * On the host the slots hold the x86-64 registers numbered 0 to 11 (rax,
 * rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8..r11), rsp as it was before the call,
 * and lr holds the return address the call pushed: the crash site, as lr is
 * on the chip. Interrupts of the host port arrive only where code enters the
 * kernel, so none can come before the report disables them. */
#if defined(__arm__)
__attribute__((naked)) void __vorn_crash_implementation(void) {
    __asm volatile("cpsid i\n"
                   "push {r0}\n"
                   "movw r0, #:lower16:__vorn_check_registers\n"
                   "movt r0, #:upper16:__vorn_check_registers\n"
                   "stm r0, {r0-r11}\n"
                   "str lr, [r0, #48]\n"
                   "pop {r1}\n"
                   "str r1, [r0]\n"
                   "movw r0, #:lower16:__vorn_check_message\n"
                   "movt r0, #:upper16:__vorn_check_message\n"
                   "str r12, [r0]\n"
                   "b vorn_crash_report\n");
}
#else
__attribute__((naked)) void __vorn_crash_implementation(void) {
    __asm volatile("movq %rax, __vorn_check_registers+0(%rip)\n"
                   "movq %rcx, __vorn_check_registers+8(%rip)\n"
                   "movq %rdx, __vorn_check_registers+16(%rip)\n"
                   "movq %rbx, __vorn_check_registers+24(%rip)\n"
                   "leaq 8(%rsp), %rax\n"
                   "movq %rax, __vorn_check_registers+32(%rip)\n"
                   "movq %rbp, __vorn_check_registers+40(%rip)\n"
                   "movq %rsi, __vorn_check_registers+48(%rip)\n"
                   "movq %rdi, __vorn_check_registers+56(%rip)\n"
                   "movq %r8, __vorn_check_registers+64(%rip)\n"
                   "movq %r9, __vorn_check_registers+72(%rip)\n"
                   "movq %r10, __vorn_check_registers+80(%rip)\n"
                   "movq %r11, __vorn_check_registers+88(%rip)\n"
                   "movq (%rsp), %rax\n"
                   "movq %rax, __vorn_check_registers+96(%rip)\n"
                   "movq %r12, __vorn_check_message(%rip)\n"
                   "andq $-16, %rsp\n"
                   "call vorn_crash_report\n"
                   "ud2\n");
}
#endif

/* The exception being handled (interrupt number + 16), or 0 in thread mode. */
static uint32_t vorn_crash_active_exception(void) {
#if defined(__arm__)
    uint32_t ipsr;
    __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
    return ipsr & 0x1FFu;
#else
    /* The host port numbers interrupts; 0 is a valid one. */
    return kernel_in_isr() ? static_cast<uint32_t>(kernel_host_active_irq() + 16) : 0u;
#endif
}

/* A machine word in lower-case hexadecimal without leading zeros. */
static void vorn_crash_put_word(uintptr_t value) {
#if UINTPTR_MAX > UINT32_MAX
    uint32_t high = static_cast<uint32_t>(value >> 32);
    if(high) {
        static const char digits[] = "0123456789abcdef";
        char low[9];
        for(int i = 7; i >= 0; i--) {
            low[i] = digits[value & 0xFu];
            value >>= 4;
        }
        low[8] = '\0';
        vorn_log_puthex32(high);
        vorn_log_puts(low);
        return;
    }
#endif
    vorn_log_puthex32(static_cast<uint32_t>(value));
}

static void vorn_crash_print_origin(uint32_t exception, KernelTask* task) {
    if(exception) {
        vorn_log_puts("[ISR ");
        const char* name = vorn_hal_interrupt_get_name(static_cast<int32_t>(exception) - 16);
        if(name) {
            vorn_log_puts(name);
        } else {
            vorn_log_putu32(exception);
        }
        vorn_log_puts("] ");
        return;
    }
    const char* name = task ? kernel_task_get_name(task) : NULL;
    if(name && name[0]) {
        vorn_log_puts("[");
        vorn_log_puts(name);
        vorn_log_puts("] ");
    } else {
        vorn_log_puts("[main] ");
    }
}

static void vorn_crash_print_registers(void) {
    for(uint32_t i = 0; i < 12; i++) {
        vorn_log_puts("\r\n\tr");
        vorn_log_putu32(i);
        vorn_log_puts(" : ");
        vorn_crash_put_word(__vorn_check_registers[i]);
    }
    vorn_log_puts("\r\n\tlr : ");
    vorn_crash_put_word(__vorn_check_registers[12]);
}

/* Texts in the internal flash outlive the reset; any other is gone by the
 * time the next firmware could read it. */
static const char* vorn_crash_fault_text(const char* message) {
    uintptr_t address = reinterpret_cast<uintptr_t>(message);
    uintptr_t base = vorn_hal_flash_get_base();
    uintptr_t end = reinterpret_cast<uintptr_t>(vorn_hal_flash_get_free_end_address());
    return address >= base && address < end ? message : __vorn_check_fault_text;
}

[[noreturn]] static void vorn_crash_halt_processor(bool debugger_attached) {
#if defined(__arm__)
    /* r0..r11 as the crashing code had them, for the debugger; lr carries the
     * flag. Interrupts stay disabled: a pending one only ends the wait. */
    __asm volatile("mov lr, %0\n"
                   "movw r12, #:lower16:__vorn_check_registers\n"
                   "movt r12, #:upper16:__vorn_check_registers\n"
                   "ldm r12, {r0-r11}\n"
                   "1:\n"
                   "cmp lr, #0\n"
                   "beq 2f\n"
                   "bkpt #0\n"
                   "2:\n"
                   "wfi\n"
                   "b 1b\n"
                   :
                   : "r"(static_cast<uint32_t>(debugger_attached))
                   : "memory");
    __builtin_unreachable();
#else
    (void)debugger_attached;
    vorn_crash_halt();
#endif
}

static void vorn_crash_report(void) {
    kernel_interrupts_disable();

    uint32_t exception = vorn_crash_active_exception();
    /* Before the scheduler runs (or once it has stopped) there is no task. */
    KernelTask* task = !exception && kernel_scheduler_is_running() ? kernel_task_get_current() : NULL;

    const char* message = const_cast<const char*>(__vorn_check_message);
    if(message == VORN_CHECK_CODE_FATAL) {
        message = "Fatal Error";
    } else if(message == VORN_CHECK_CODE_ASSERT) {
        message = "vorn_assert failed";
    } else if(message == VORN_CHECK_CODE_CHECK) {
        message = "vorn_check failed";
    }

    vorn_log_puts("\r\n\033[0;31m[CRASH]");
    vorn_crash_print_origin(exception, task);
    vorn_log_puts(message);
    vorn_crash_print_registers();
    if(task) {
        vorn_log_puts("\r\n\tstack watermark: ");
        vorn_log_putu32(kernel_task_get_stack_high_water_mark(task) * 4u);
    }
    vorn_log_puts("\r\n\t     heap total: ");
    vorn_log_putu32(static_cast<uint32_t>(xPortGetTotalHeapSize()));
    vorn_log_puts("\r\n\t      heap free: ");
    vorn_log_putu32(static_cast<uint32_t>(xPortGetFreeHeapSize()));
    vorn_log_puts("\r\n\t heap watermark: ");
    vorn_log_putu32(static_cast<uint32_t>(xPortGetMinimumEverFreeHeapSize()));
    vorn_log_puts("\r\n\n");

    bool debugger_attached = vorn_hal_cortex_is_debugger_attached();
    if(!__vorn_check_halt && vorn_crash_handler(debugger_attached)) {
        vorn_hal_nvm_set_fault_data(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(vorn_crash_fault_text(message))));
        vorn_log_puts("\r\nRebooting system.\r\n");
        vorn_log_puts("\033[0m\r\n");
        vorn_hal_power_reset();
    }
    vorn_log_puts("\r\nSystem halted. Connect debugger for more info\r\n");
    vorn_log_puts("\033[0m\r\n");
    vorn_hal_debug_enable();
    vorn_crash_halt_processor(debugger_attached);
}
