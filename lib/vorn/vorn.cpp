/*
 * Starts the core runtime in two steps, vorn_init and then vorn_run, each checked to run outside
 * interrupts, with interrupts unmasked, and before the scheduler starts.
 */
#include "vorn.h"

#include <kernel.h>

#include "core/check.h"
#include "core/kernel.h"
#include "core/log.h"
#include "core/record.h"
#include "core/thread.h"

void vorn_init(void) {
    vorn_check(!vorn_kernel_is_irq_or_masked());
    vorn_check(!vorn_kernel_is_running());
    vorn_thread_init();
    vorn_log_init();
    vorn_record_init();
}

void vorn_run(void) {
    vorn_check(!vorn_kernel_is_irq_or_masked());
    vorn_check(!vorn_kernel_is_running());
    kernel_scheduler_start();
}

void vorn_background(void) {
    vorn_thread_scrub();
}
