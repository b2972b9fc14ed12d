/*
 * Sets up threads, logging and records, in that order, and then starts the scheduler; vorn_init
 * must come before vorn_run, because both refuse a kernel that is already running.
 */
#include <vorn/vorn.h>

#include <kernel/kernel.h>

#include <vorn/core/check.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>
#include <vorn/core/record.h>
#include <vorn/core/thread.h>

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
