/* Memory for the kernel's idle and timer service tasks: never given back. */
#include <kernel/kernel.h>

#include <vorn/core/memmgr.h>

// Gives the kernel the idle task's object and stack; the pool counts bytes and the kernel counts
// words, hence the factor.
void vApplicationGetIdleTaskMemory(KernelTask** tcb, uint32_t** stack, uint32_t* stack_words) {
    *tcb = static_cast<KernelTask*>(memmgr_alloc_from_pool(sizeof(KernelTask)));
    *stack = static_cast<uint32_t*>(memmgr_alloc_from_pool(KERNEL_IDLE_STACK_WORDS * sizeof(uint32_t)));
    *stack_words = KERNEL_IDLE_STACK_WORDS;
}

// Fills the same three results for the timer service task, with its own stack length.
void vApplicationGetTimerTaskMemory(KernelTask** tcb, uint32_t** stack, uint32_t* stack_words) {
    *tcb = static_cast<KernelTask*>(memmgr_alloc_from_pool(sizeof(KernelTask)));
    *stack = static_cast<uint32_t*>(memmgr_alloc_from_pool(KERNEL_TIMER_STACK_WORDS * sizeof(uint32_t)));
    *stack_words = KERNEL_TIMER_STACK_WORDS;
}
