#include <vorn_hal_bus.h>

#include "vorn_hal_bus_i.h"
#include <vorn/core/check.h>
#include <vorn/core/critical.h>

// Rows are found by position, so a new VornHalBus value needs its row at the same place; a
// misplaced row would shift the ones after it onto wrong bits.
typedef struct {
    uint8_t group;
    int8_t bit; /* -1: a group value */
} VornHalBusBit;

// The -1 makes the mask 0, which turns enable, disable, reset and set_clock into no-ops for a
// group value.
#define G(group)                                                                                                       \
    { VornHalBusGroup##group, -1 }
#define B(group, bit)                                                                                                  \
    { VornHalBusGroup##group, bit }

/* In the order of VornHalBus; each group starts with its group value. */
static const VornHalBusBit vorn_hal_bus[VornHalBusMAX] = {
    G(AHB1),       B(AHB1, 0),    B(AHB1, 1),    B(AHB1, 2),    B(AHB1, 3),    B(AHB1, 8),    B(AHB1, 12),
    B(AHB1, 16),   B(AHB1, 17),   B(AHB1, 18),   B(AHB1, 19),   B(AHB1, 24),   B(AHB1, 28),   B(AHB1, 30),
    B(AHB1, 31),

    G(AHB2_1),     B(AHB2_1, 0),  B(AHB2_1, 1),  B(AHB2_1, 2),  B(AHB2_1, 3),  B(AHB2_1, 4),  B(AHB2_1, 5),
    B(AHB2_1, 6),  B(AHB2_1, 7),  B(AHB2_1, 8),  B(AHB2_1, 9),  B(AHB2_1, 10), B(AHB2_1, 14), B(AHB2_1, 15),
    B(AHB2_1, 16), B(AHB2_1, 17), B(AHB2_1, 18), B(AHB2_1, 19), B(AHB2_1, 20), B(AHB2_1, 21), B(AHB2_1, 27),
    B(AHB2_1, 28), B(AHB2_1, 30), B(AHB2_1, 31),

    G(AHB3),       B(AHB3, 0),    B(AHB3, 2),    B(AHB3, 5),    B(AHB3, 6),    B(AHB3, 9),    B(AHB3, 10),
    B(AHB3, 12),   B(AHB3, 31),

    G(AHB2_2),     B(AHB2_2, 0),  B(AHB2_2, 4),  B(AHB2_2, 8),  B(AHB2_2, 12), B(AHB2_2, 31),

    G(APB1_1),     B(APB1_1, 0),  B(APB1_1, 1),  B(APB1_1, 2),  B(APB1_1, 3),  B(APB1_1, 4),  B(APB1_1, 5),
    B(APB1_1, 11), B(APB1_1, 14), B(APB1_1, 17), B(APB1_1, 18), B(APB1_1, 19), B(APB1_1, 20), B(APB1_1, 21),
    B(APB1_1, 22), B(APB1_1, 24), B(APB1_1, 25),

    G(APB1_2),     B(APB1_2, 1),  B(APB1_2, 5),  B(APB1_2, 6),  B(APB1_2, 7),  B(APB1_2, 9),  B(APB1_2, 23),

    G(APB2),       B(APB2, 11),   B(APB2, 12),   B(APB2, 13),   B(APB2, 14),   B(APB2, 16),   B(APB2, 17),
    B(APB2, 18),   B(APB2, 21),   B(APB2, 22),

    G(APB3),       B(APB3, 1),    B(APB3, 5),    B(APB3, 6),    B(APB3, 7),    B(APB3, 11),   B(APB3, 12),
    B(APB3, 13),   B(APB3, 14),   B(APB3, 15),   B(APB3, 20),   B(APB3, 21),
};

#undef G
#undef B

VornHalBusGroup vorn_hal_bus_get_group(VornHalBus bus) {
    vorn_check(bus < VornHalBusMAX);
    return static_cast<VornHalBusGroup>(vorn_hal_bus[bus].group);
}

// B(AHB1, 3) gives 1u << 3 = 0x8. The shift is unsigned because bit 31 is in use.
uint32_t vorn_hal_bus_get_mask(VornHalBus bus) {
    vorn_check(bus < VornHalBusMAX);
    int8_t bit = vorn_hal_bus[bus].bit;
    return bit < 0 ? 0u : (1u << bit);
}

/* Every peripheral bit of a group. */
static uint32_t vorn_hal_bus_group_mask(VornHalBusGroup group) {
    uint32_t mask = 0;
    for(uint32_t bus = 0; bus < VornHalBusMAX; bus++) {
        // Group values match too but add 0. For APB1_2 the bits 1, 5, 6, 7, 9 and 23 make
        // 0x8002E2; bits without a table row stay out of the mask, so the early init and deinit
        // leave them alone.
        if(vorn_hal_bus[bus].group == group) {
            mask |= vorn_hal_bus_get_mask(static_cast<VornHalBus>(bus));
        }
    }
    return mask;
}

// The groups that early init and deinit work on; the AHB groups are not touched by either.
static const VornHalBusGroup vorn_hal_bus_apb_groups[] = {
    VornHalBusGroupAPB1_1,
    VornHalBusGroupAPB1_2,
    VornHalBusGroupAPB2,
    VornHalBusGroupAPB3,
};

// Brings the listed APB peripherals to a known off state, held in reset with their clocks stopped,
// whatever ran before. Each one then needs vorn_hal_bus_enable before use.
void vorn_hal_bus_init_early(void) {
    __VornCriticalInfo critical = __vorn_critical_enter();
    for(VornHalBusGroup group : vorn_hal_bus_apb_groups) {
        uint32_t mask = vorn_hal_bus_group_mask(group);
        vorn_hal_bus_port_set_reset(group, mask, true);
        vorn_hal_bus_port_set_enable(group, mask, false);
    }
    __vorn_critical_exit(critical);
}

// Undoes the early init in the opposite order, leaving the listed APB peripherals clocked and out
// of reset, including those that were never enabled individually.
void vorn_hal_bus_deinit_early(void) {
    __VornCriticalInfo critical = __vorn_critical_enter();
    for(VornHalBusGroup group : vorn_hal_bus_apb_groups) {
        uint32_t mask = vorn_hal_bus_group_mask(group);
        vorn_hal_bus_port_set_enable(group, mask, true);
        vorn_hal_bus_port_set_reset(group, mask, false);
    }
    __vorn_critical_exit(critical);
}

// Calling it for a peripheral that is already on changes nothing, as no reset is asserted here. An
// out-of-range `bus` fails the check in the mask lookup.
void vorn_hal_bus_enable(VornHalBus bus) {
    uint32_t mask = vorn_hal_bus_get_mask(bus);
    if(!mask) {
        return;
    }
    VornHalBusGroup group = vorn_hal_bus_get_group(bus);
    __VornCriticalInfo critical = __vorn_critical_enter();
    vorn_hal_bus_port_set_enable(group, mask, true);
    /* The read-back makes sure the clock runs before the reset lifts. */
    (void)vorn_hal_bus_port_get_enable(group);
    vorn_hal_bus_port_set_reset(group, mask, false);
    __vorn_critical_exit(critical);
}

void vorn_hal_bus_disable(VornHalBus bus) {
    uint32_t mask = vorn_hal_bus_get_mask(bus);
    if(!mask) {
        return;
    }
    VornHalBusGroup group = vorn_hal_bus_get_group(bus);
    __VornCriticalInfo critical = __vorn_critical_enter();
    // The reset comes first, so the peripheral is halted while it still has a clock. Its register
    // settings must be set up again after the next enable.
    vorn_hal_bus_port_set_reset(group, mask, true);
    vorn_hal_bus_port_set_enable(group, mask, false);
    __vorn_critical_exit(critical);
}

void vorn_hal_bus_reset(VornHalBus bus) {
    uint32_t mask = vorn_hal_bus_get_mask(bus);
    if(!mask) {
        return;
    }
    VornHalBusGroup group = vorn_hal_bus_get_group(bus);
    __VornCriticalInfo critical = __vorn_critical_enter();
    // Pulses the reset and leaves the clock enable as it was. It also ends a reset that was
    // already held, so after vorn_hal_bus_disable the peripheral is out of reset but still
    // unclocked.
    vorn_hal_bus_port_set_reset(group, mask, true);
    vorn_hal_bus_port_set_reset(group, mask, false);
    __vorn_critical_exit(critical);
}

void vorn_hal_bus_set_clock(VornHalBus bus, bool on) {
    uint32_t mask = vorn_hal_bus_get_mask(bus);
    if(!mask) {
        return;
    }
    __VornCriticalInfo critical = __vorn_critical_enter();
    // A peripheral held in reset stays there even with its clock on; vorn_hal_bus_enable is the
    // call that releases it.
    vorn_hal_bus_port_set_enable(vorn_hal_bus_get_group(bus), mask, on);
    __vorn_critical_exit(critical);
}
