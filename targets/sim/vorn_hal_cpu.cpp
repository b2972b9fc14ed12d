#include <vorn_hal_cpu.h>

#include <kernel/kernel_host.h>

#define SIM_CPU_CYCLES_PER_US 160u

/* The counter runs on simulated time. Reading it costs a microsecond, so a
 * loop that spins on it moves simulated time instead of wall time. */
uint32_t vorn_hal_cpu_get_cycle_count(void) {
    return static_cast<uint32_t>(kernel_host_busy_wait_ns(1000u) * SIM_CPU_CYCLES_PER_US / 1000u);
}

uint32_t vorn_hal_cpu_get_cycles_per_us(void) {
    return SIM_CPU_CYCLES_PER_US;
}
