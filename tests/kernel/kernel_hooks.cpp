// Memory for the kernel's own tasks in the kernel-only tests.
#include <kernel/kernel.h>

namespace {
KernelTask idle_tcb;
uint32_t idle_stack[KERNEL_IDLE_STACK_WORDS];
KernelTask timer_tcb;
uint32_t timer_stack[KERNEL_TIMER_STACK_WORDS];
} // namespace

// The blocks have static lifetime because the kernel goes on using them after this hook returns.
// The size is handed back in uint32_t words, from the same constant that dimensions the array.
void vApplicationGetIdleTaskMemory(KernelTask** tcb, uint32_t** stack, uint32_t* stack_words) {
    *tcb = &idle_tcb;
    *stack = idle_stack;
    *stack_words = KERNEL_IDLE_STACK_WORDS;
}

void vApplicationGetTimerTaskMemory(KernelTask** tcb, uint32_t** stack, uint32_t* stack_words) {
    *tcb = &timer_tcb;
    *stack = timer_stack;
    *stack_words = KERNEL_TIMER_STACK_WORDS;
}
