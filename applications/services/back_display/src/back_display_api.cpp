/* The calls clients make on the record; each ends by raising its event
 * bit for the service thread. */
#include <back_display/back_display.h>

#include <back_display/back_display_i.h>
#include <vorn/core/check.h>

uint16_t back_display_get_width(void) {
    return SSD1320_WIDTH;
}

uint16_t back_display_get_height(void) {
    return SSD1320_HEIGHT;
}

// `l8` must hold twice `l4_size` bytes, because two grey pixels shrink into each output byte and
// lose their lower four bits.
void back_display_l8_to_l4(uint8_t* l4, const uint8_t* l8, size_t l4_size) {
    for(size_t i = 0; i < l4_size; i++) {
        // With l8[0] = 0x12 and l8[1] = 0xAB, the first byte becomes 0xA0 | 0x01 = 0xA1.
        l4[i] = static_cast<uint8_t>((l8[2 * i + 1] & 0xF0u) | (l8[2 * i] >> 4));
    }
}

void back_display_draw(BackDisplaySrv* instance, const uint8_t* data) {
    vorn_check(instance);
    vorn_check(data);
    vorn_check(vorn_mutex_acquire(instance->buffers_mutex, VornWaitForever) == VornStatusOk);
    // Packing stays under the mutex because back_display_process swaps the two pointers under it;
    // otherwise this could write into the buffer being sent. A second draw before that swap
    // overwrites the first, so only the newest frame is shown.
    back_display_l8_to_l4(instance->draw_buffer, data, SSD1320_FRAME_BYTES);
    instance->fresh = true;
    vorn_check(vorn_mutex_release(instance->buffers_mutex) == VornStatusOk);
    vorn_event_loop_set_custom_event(instance->event_loop, BackDisplayEventDraw);
}

static void back_display_property_acquire(BackDisplaySrv* instance) {
    vorn_check(instance);
    vorn_check(vorn_mutex_acquire(instance->property_mutex, VornWaitForever) == VornStatusOk);
}

// The event follows the stored value, so the service thread reads this value or a newer one;
// several changes before it runs collapse into the latest.
static void back_display_property_release(BackDisplaySrv* instance, BackDisplayEvent event) {
    vorn_check(vorn_mutex_release(instance->property_mutex) == VornStatusOk);
    vorn_event_loop_set_custom_event(instance->event_loop, event);
}

void back_display_set_contrast(BackDisplaySrv* instance, BackDisplayContrast contrast) {
    back_display_property_acquire(instance);
    instance->sensor_contrast = contrast.val;
    back_display_property_release(instance, BackDisplayEventUpdateContrast);
}

void back_display_set_gamma_table(BackDisplaySrv* instance, const BackDisplayGammaTable* table) {
    vorn_check(table);
    back_display_property_acquire(instance);
    instance->gamma_table = *table;
    back_display_property_release(instance, BackDisplayEventUpdateGamma);
}

void back_display_sleep_mode(BackDisplaySrv* instance, bool sleep) {
    back_display_property_acquire(instance);
    if(sleep) {
        instance->sleep_holders++;
    } else {
        // At zero the decrement would wrap to a huge count and keep the panel asleep. Two sleeps
        // and one wake leave 1, so it still sleeps.
        vorn_check(instance->sleep_holders > 0);
        instance->sleep_holders--;
    }
    back_display_property_release(instance, BackDisplayEventUpdateSleep);
}
