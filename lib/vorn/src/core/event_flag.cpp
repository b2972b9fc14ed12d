#include <vorn/core/event_flag.h>

#include <stdlib.h>

#include <kernel/kernel.h>

#include <vorn/core/check.h>
#include <vorn/core/critical.h>
#include <vorn/core/event_loop_link.h>

#define VORN_EVENT_FLAG_MAX 0x1000000u

struct VornEventFlag {
    KernelEventGroup container;
    VornEventLoopLink event_loop_link;
};

static bool vorn_event_flag_result_has(uint32_t result, uint32_t flags) {
    return !(result & VornFlagError) && (result & flags);
}

VornEventFlag* vorn_event_flag_alloc(void) {
    vorn_check(!kernel_in_isr());
    VornEventFlag* flag = static_cast<VornEventFlag*>(calloc(1, sizeof(VornEventFlag)));
    vorn_check(kernel_event_group_create_static(&flag->container) == &flag->container);
    return flag;
}

void vorn_event_flag_free(VornEventFlag* flag) {
    vorn_check(!kernel_in_isr());
    vorn_check(flag);
    vorn_check(flag->event_loop_link.item_in == NULL);
    vorn_check(flag->event_loop_link.item_out == NULL);
    free(flag);
}

uint32_t vorn_event_flag_set(VornEventFlag* flag, uint32_t flags) {
    vorn_check(flag);
    vorn_check(flags < VORN_EVENT_FLAG_MAX);

    uint32_t result;
    __VornCriticalInfo info = __vorn_critical_enter();
    if(kernel_in_isr()) {
        bool woken = false;
        if(kernel_event_group_set_bits_from_isr(&flag->container, flags, &woken)) {
            kernel_yield_from_isr(woken);
            result = flags;
        } else {
            result = VornFlagErrorResource;
        }
    } else {
        result = kernel_event_group_set_bits(&flag->container, flags);
    }
    if(vorn_event_flag_result_has(result, flags)) {
        vorn_event_loop_link_notify(&flag->event_loop_link, VornEventLoopEventIn);
    }
    __vorn_critical_exit(info);
    return result;
}

uint32_t vorn_event_flag_clear(VornEventFlag* flag, uint32_t flags) {
    vorn_check(flag);
    vorn_check(flags < VORN_EVENT_FLAG_MAX);

    uint32_t result;
    __VornCriticalInfo info = __vorn_critical_enter();
    if(kernel_in_isr()) {
        result = kernel_event_group_get_bits(&flag->container);
        if(kernel_event_group_clear_bits_from_isr(&flag->container, flags)) {
            kernel_yield_from_isr(true);
        } else {
            result = VornFlagErrorResource;
        }
    } else {
        result = kernel_event_group_clear_bits(&flag->container, flags);
    }
    if(vorn_event_flag_result_has(result, flags)) {
        vorn_event_loop_link_notify(&flag->event_loop_link, VornEventLoopEventOut);
    }
    __vorn_critical_exit(info);
    return result;
}

uint32_t vorn_event_flag_wait(VornEventFlag* flag, uint32_t flags, uint32_t options, VornWait timeout) {
    vorn_check(!kernel_in_isr());
    vorn_check(flag);
    vorn_check(flags < VORN_EVENT_FLAG_MAX);

    bool wait_all = options & VornFlagWaitAll;
    bool clear = !(options & VornFlagNoClear);
    uint32_t result = kernel_event_group_wait_bits(&flag->container, flags, clear, wait_all, timeout);

    bool done = wait_all ? (result & flags) == flags : (result & flags) != 0;
    if(!done) {
        return timeout ? VornFlagErrorTimeout : VornFlagErrorResource;
    }
    vorn_event_loop_link_notify(&flag->event_loop_link, VornEventLoopEventOut);
    return result;
}
