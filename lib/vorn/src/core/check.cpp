#include <vorn/core/check.h>

#include <kernel/kernel.h>
#include <kernel/kernel_port_crash.h>
#include <vorn_hal_cortex.h>
#include <vorn_hal_crash.h>
#include <vorn_hal_debug.h>
#include <vorn_hal_flash.h>
#include <vorn_hal_interrupt.h>
#include <vorn_hal_nvm.h>
#include <vorn_hal_power.h>

#include <vorn/core/log.h>
#include <vorn/core/memmgr_heap.h>

volatile const char* __vorn_check_message;
volatile uintptr_t __vorn_check_registers[13];
volatile bool __vorn_check_halt;

const char __vorn_check_fault_text[] = "Check serial logs";

/* The report and the restart or halt, once the entry has stored the message
 * and the registers. */
[[noreturn, gnu::used]] static void vorn_crash_report(void) __asm__("vorn_crash_report");

/* The entry, from the kernel port: it runs before anything can change a
 * register, stores them and the message, and goes on to the report. */
KERNEL_PORT_CRASH_ENTRY(__vorn_crash_implementation, __vorn_check_registers, __vorn_check_message, vorn_crash_report)

/* A machine word in lower-case hexadecimal without leading zeros; a word
 * wider than 32 bits prints its high half, then the low one in 8 digits. */
static void vorn_crash_put_word(uintptr_t value) {
    uint64_t word = value;
    uint32_t high = static_cast<uint32_t>(word >> 32);
    uint32_t low = static_cast<uint32_t>(word);
    if(high) {
        vorn_log_puthex32(high);
        for(uint32_t shift = 28; shift > 0 && (low >> shift) == 0; shift -= 4) {
            vorn_log_puts("0");
        }
    }
    vorn_log_puthex32(low);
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

static void vorn_crash_report(void) {
    kernel_interrupts_disable();

    uint32_t exception = kernel_port_crash_exception();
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
    /* The processor halts if it can wait for a debugger; otherwise the board
     * ends the device's run. */
    kernel_port_crash_halt(__vorn_check_registers, debugger_attached);
    vorn_crash_halt();
}
