/* Inside bus control: the portable half (vorn_hal_bus.cpp) knows which
 * enable and reset bit of which register group each VornHalBus value is;
 * each back-end sets and clears them in its clock controller. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_bus.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The clock controller's enable/reset register pairs. */
typedef enum {
    VornHalBusGroupAHB1 = 0,
    VornHalBusGroupAHB2_1 = 1,
    VornHalBusGroupAHB2_2 = 2,
    VornHalBusGroupAHB3 = 3,
    VornHalBusGroupAPB1_1 = 4,
    VornHalBusGroupAPB1_2 = 5,
    VornHalBusGroupAPB2 = 6,
    VornHalBusGroupAPB3 = 7,
    VornHalBusGroupCount = 8,
} VornHalBusGroup;

/* The register group and bit mask of `bus` (below VornHalBusMAX, checked);
 * 0 for the group values. */
VornHalBusGroup vorn_hal_bus_get_group(VornHalBus bus);
uint32_t vorn_hal_bus_get_mask(VornHalBus bus);

/* Only the clock enable of `bus`, reset untouched. */
void vorn_hal_bus_set_clock(VornHalBus bus, bool on);

/* ---- Supplied by each back-end ---- */

/* Sets or clears the `mask` bits of the group's enable / reset register. */
void vorn_hal_bus_port_set_enable(VornHalBusGroup group, uint32_t mask, bool on);
void vorn_hal_bus_port_set_reset(VornHalBusGroup group, uint32_t mask, bool held);
/* The group's enable register. */
uint32_t vorn_hal_bus_port_get_enable(VornHalBusGroup group);

#ifdef __cplusplus
}
#endif
