/* The USB-PD sink's report to the service. A file of its own: a test of the
 * sink alone defines this function to record the reports, and the linker
 * then leaves this one out even where the service library is linked. */
#include "core/check.h"
#include "power.h"
#include "power_i.h"

void power_on_usb_pd_update(Power* power, uint32_t voltage_mv, uint32_t current_ma) {
    vorn_check(power);
    PowerMessage message = {};
    message.type = PowerMessageTypeUsbPdUpdate;
    message.pd_mode.voltage = voltage_mv;
    message.pd_mode.current = current_ma;
    vorn_check(vorn_message_queue_put(power->message_queue, &message, VornWaitForever) == VornStatusOk);
}
