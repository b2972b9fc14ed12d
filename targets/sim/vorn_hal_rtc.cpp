/* The real-time clock on the simulated backup domain (sim/backup_domain.h):
 * a calendar in milliseconds that runs on the host's clock or on simulated
 * time. The weekday is derived from the date. */
#include "sim_retained.h"
#include "vorn_hal_rtc_core.h"
#include <vorn/core/check.h>

void vorn_hal_rtc_port_init_early(void) {
    SimBackupDomain* domain = sim_retained_get_domain();
    if(!domain->rtc_running) {
        sim_backup_domain_reset();
        sim_backup_domain_rtc_start();
    }
}

void vorn_hal_rtc_port_init(void) {
    sim_retained_get_domain();
}

uint32_t vorn_hal_rtc_port_read_backup_register(uint32_t index) {
    vorn_check(index < SIM_BACKUP_REGISTER_COUNT);
    return sim_retained_get_domain()->registers[index];
}

void vorn_hal_rtc_port_write_backup_register(uint32_t index, uint32_t value) {
    vorn_check(index < SIM_BACKUP_REGISTER_COUNT);
    sim_retained_get_domain()->registers[index] = value;
}

DateTimeMs vorn_hal_rtc_port_get_datetime(void) {
    sim_retained_get_domain();
    int64_t ms = sim_backup_domain_rtc_read_ms();
    int64_t seconds = ms / 1000;
    int64_t millis = ms % 1000;
    if(millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    return DateTimeMs{vorn_hal_rtc_timestamp_to_datetime(seconds), static_cast<uint16_t>(millis)};
}

void vorn_hal_rtc_port_set_datetime(const DateTimeMs* datetime) {
    sim_retained_get_domain();
    sim_backup_domain_rtc_write_ms(vorn_hal_rtc_datetime_to_timestamp(&datetime->dt) * 1000 + datetime->millis);
}
