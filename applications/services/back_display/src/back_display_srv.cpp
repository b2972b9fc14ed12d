/* The back display service thread: packs nothing itself (clients do, in
 * back_display_draw), swaps the double buffer on a new frame and writes it
 * to the panel on the next frame-sync pulse, so a frame never tears. */
#include <back_display/back_display_srv.h>

#include <stdlib.h>
#include <string.h>

#include <vorn_hal_gpio.h>
#include <vorn_hal_resources.h>

#include <back_display/back_display_i.h>
#include <vorn/core/check.h>
#include <vorn/core/record.h>
#include <vorn/core/thread.h>

/* Interrupt context: the frame-sync pin rose. */
static void back_display_on_tearing(void* context) {
    vorn_check(context);
    BackDisplaySrv* instance = static_cast<BackDisplaySrv*>(context);
    vorn_event_loop_set_custom_event(instance->event_loop, BackDisplayEventTearing);
}

static void back_display_on_events(uint32_t events, void* context) {
    vorn_check(context);
    back_display_process(static_cast<BackDisplaySrv*>(context), events);
}

void back_display_process(BackDisplaySrv* instance, uint32_t events) {
    if(events & BackDisplayEventDraw) {
        /* A Draw raised while the bits were being handed over finds its
         * frame already swapped in: swapping again would send the older
         * buffer. */
        vorn_check(vorn_mutex_acquire(instance->buffers_mutex, VornWaitForever) == VornStatusOk);
        if(instance->fresh) {
            uint8_t* drawn = instance->draw_buffer;
            instance->draw_buffer = instance->send_buffer;
            instance->send_buffer = drawn;
            instance->fresh = false;
            instance->dirty = true;
        }
        vorn_check(vorn_mutex_release(instance->buffers_mutex) == VornStatusOk);
    }
    if((events & BackDisplayEventTearing) && instance->dirty) {
        ssd1320_draw(instance->send_buffer);
        instance->dirty = false;
    }
    vorn_check(vorn_mutex_acquire(instance->property_mutex, VornWaitForever) == VornStatusOk);
    if(events & BackDisplayEventUpdateContrast) {
        ssd1320_set_contrast(instance->sensor_contrast);
    }
    if(events & BackDisplayEventUpdateGamma) {
        SSD1320GrayscaleTable table;
        memcpy(table.data, instance->gamma_table.data, sizeof(table.data));
        ssd1320_set_grayscale_table(&table);
    }
    if(events & BackDisplayEventUpdateSleep) {
        ssd1320_sleep_mode(instance->sleep_holders != 0);
    }
    vorn_check(vorn_mutex_release(instance->property_mutex) == VornStatusOk);
}

BackDisplaySrv* back_display_alloc(void) {
    BackDisplaySrv* instance = static_cast<BackDisplaySrv*>(calloc(1, sizeof(BackDisplaySrv)));
    vorn_check(instance);
    instance->event_loop = vorn_event_loop_alloc();
    instance->buffers_mutex = vorn_mutex_alloc(VornMutexTypeNormal);
    instance->property_mutex = vorn_mutex_alloc(VornMutexTypeNormal);
    instance->send_buffer = instance->data[0];
    instance->draw_buffer = instance->data[1];
    instance->sensor_contrast = BACK_DISPLAY_CONTRAST_DEFAULT;
    vorn_event_loop_set_custom_event_callback(instance->event_loop, back_display_on_events, instance);

    ssd1320_init();
    ssd1320_set_contrast(instance->sensor_contrast);

    vorn_hal_gpio_init(&gpio_back_display_fr, GpioModeInterruptRise, GpioPullNo, GpioSpeedLow);
    vorn_hal_gpio_add_int_callback(&gpio_back_display_fr, back_display_on_tearing, instance);
    return instance;
}

int32_t back_display_srv(void* p) {
    (void)p;
    BackDisplaySrv* instance = back_display_alloc();
    vorn_thread_set_current_priority(VornThreadPriorityHigh);
    vorn_record_create(RECORD_BACK_DISPLAY, instance);
    vorn_event_loop_run(instance->event_loop);
    return 0;
}
