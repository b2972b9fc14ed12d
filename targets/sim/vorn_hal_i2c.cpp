/*
 * Simulates an I2C master peripheral on top of a simulated bus. Programming a chunk sends the
 * start and address if asked to, then the byte functions move the data one at a time, and the last
 * byte triggers the end chosen for the chunk: a stop, a wait for a restart or a pause for more
 * bytes. Callers follow progress through the flags, some of them stored and some derived when
 * read. Bus time is modelled by busy waiting for each byte. vorn_hal_i2c_port_init_master must
 * come first, as programming a disabled peripheral starts nothing.
 */
#include <kernel/kernel_host.h>

#include "sim_i2c.h"
#include "vorn_hal_i2c_i.h"

/* The peripheral's registers as state: its set-up, and the chunk in
 * flight. Only the simulated processor uses it. */
struct VornHalI2cPeripheral {
    I2cBus* bus;
    SimI2cState state;
    bool active; /* between a start and the stop */
    bool read;
    uint8_t left; /* bytes of the chunk still to move */
    VornHalI2cEnd end;
    uint32_t flags; /* STOPF, NACKF, TC, TCR */
};

VornHalI2cPeripheral vorn_hal_i2c1;

static SimI2cProgramHook sim_i2c_program_hook;
static void* sim_i2c_program_hook_context;

void sim_i2c_set_program_hook(SimI2cProgramHook hook, void* context) {
    sim_i2c_program_hook = hook;
    sim_i2c_program_hook_context = context;
}

static VornHalI2cPeripheral* sim_i2c(void) {
    // The bus is allocated on first use and then kept, also across sim_i2c_power_on.
    if(!vorn_hal_i2c1.bus) {
        vorn_hal_i2c1.bus = i2c_bus_alloc();
    }
    return &vorn_hal_i2c1;
}

I2cBus* sim_i2c_get_bus(void) {
    return sim_i2c()->bus;
}

SimI2cState sim_i2c_get_state(void) {
    return sim_i2c()->state;
}

static void sim_i2c_stop(VornHalI2cPeripheral* i2c) {
    // The bus gets a stop only if a start went out, but STOPF is raised either way.
    if(i2c->active) {
        i2c_bus_stop(i2c->bus);
    }
    i2c->active = false;
    i2c->left = 0;
    i2c->flags |= VORN_HAL_I2C_FLAG_STOPF;
}

void sim_i2c_power_on(void) {
    VornHalI2cPeripheral* i2c = sim_i2c();
    if(i2c->active) {
        i2c_bus_stop(i2c->bus);
    }
    // Clearing the whole struct would lose the bus, so the pointer is carried over. The stop above
    // has to come earlier, while active still tells that a transfer is open.
    I2cBus* bus = i2c->bus;
    *i2c = VornHalI2cPeripheral{};
    i2c->bus = bus;
}

/* The chunk has moved its last byte: the end the chunk was programmed
 * with. */
static void sim_i2c_chunk_done(VornHalI2cPeripheral* i2c) {
    switch(i2c->end) {
    case VornHalI2cEndStop:
        sim_i2c_stop(i2c);
        break;
    case VornHalI2cEndAwaitRestart:
        // The transfer stays active with no bytes left, so BUSY remains set until a restart or a
        // stop.
        i2c->flags |= VORN_HAL_I2C_FLAG_TC;
        break;
    case VornHalI2cEndPause:
        i2c->flags |= VORN_HAL_I2C_FLAG_TCR;
        break;
    }
}

/* A device that does not acknowledge: the peripheral sends a stop. */
static void sim_i2c_nack(VornHalI2cPeripheral* i2c) {
    i2c->flags |= VORN_HAL_I2C_FLAG_NACKF;
    sim_i2c_stop(i2c);
}

uint32_t vorn_hal_i2c_port_get_flags(VornHalI2cPeripheral* i2c) {
    uint32_t flags = i2c->flags;
    // RXNE and TXIS follow from the state instead of being stored: they show while bytes are left
    // and vanish with the last one.
    if(i2c->active && i2c->left > 0) {
        flags |= i2c->read ? VORN_HAL_I2C_FLAG_RXNE : VORN_HAL_I2C_FLAG_TXIS;
    }
    if(i2c->active || i2c_bus_is_held(i2c->bus)) {
        flags |= VORN_HAL_I2C_FLAG_BUSY;
    }
    return flags;
}

void vorn_hal_i2c_port_clear_flags(VornHalI2cPeripheral* i2c, uint32_t flags) {
    // Only STOPF and NACKF can be cleared this way; TC and TCR last until the next chunk is
    // programmed.
    i2c->flags &= ~(flags & (VORN_HAL_I2C_FLAG_STOPF | VORN_HAL_I2C_FLAG_NACKF));
}

void vorn_hal_i2c_port_program(
    VornHalI2cPeripheral* i2c, uint16_t address, bool ten_bit, uint8_t count, VornHalI2cEnd end, VornHalI2cStart start
) {
    // Runs before the enabled check, so the hook also sees requests that are then ignored.
    if(sim_i2c_program_hook) {
        sim_i2c_program_hook(sim_i2c_program_hook_context, address, ten_bit, count, end, start);
    }
    if(!i2c->state.enabled) {
        return;
    }
    i2c->flags &= ~(VORN_HAL_I2C_FLAG_TC | VORN_HAL_I2C_FLAG_TCR);
    i2c->end = end;
    i2c->left = count;
    if(start != VornHalI2cStartNone) {
        i2c->read = start != VornHalI2cStartWrite;
        // Set before the address goes out, so that a refused address makes sim_i2c_nack release
        // the bus with a stop.
        i2c->active = true;
        /* A 10-bit address takes two bytes, except a restart's header. */
        bool two_bytes = ten_bit && start != VornHalI2cStartReadHeader10;
        kernel_host_busy_wait_ns(two_bytes ? 2u * SIM_I2C_BYTE_NS : SIM_I2C_BYTE_NS);
        // A 7-bit address arrives shifted left by one: 0xA0 becomes device 0x50. A 10-bit address
        // is used unshifted.
        uint16_t device =
            ten_bit ? static_cast<uint16_t>(address & 0x3FFu) : static_cast<uint16_t>((address >> 1) & 0x7Fu);
        if(!i2c_bus_start(i2c->bus, device, ten_bit, i2c->read)) {
            sim_i2c_nack(i2c);
            return;
        }
    }
    // An empty chunk ends right after its address, which allows probing: a count of 0 with
    // VornHalI2cEndStop gives STOPF alone if the device answers, and NACKF with it if not.
    if(i2c->active && i2c->left == 0) {
        sim_i2c_chunk_done(i2c);
    }
}

void vorn_hal_i2c_port_write_byte(VornHalI2cPeripheral* i2c, uint8_t byte) {
    if(!i2c->active || i2c->read || i2c->left == 0) {
        return;
    }
    kernel_host_busy_wait_ns(SIM_I2C_BYTE_NS);
    i2c->left--;
    if(!i2c_bus_write(i2c->bus, byte)) {
        sim_i2c_nack(i2c);
        return;
    }
    if(i2c->left == 0) {
        sim_i2c_chunk_done(i2c);
    }
}

uint8_t vorn_hal_i2c_port_read_byte(VornHalI2cPeripheral* i2c) {
    if(!i2c->active || !i2c->read || i2c->left == 0) {
        // Nothing is taken from the bus here, and the 0 looks like a real data byte, so RXNE
        // should be checked first.
        return 0;
    }
    kernel_host_busy_wait_ns(SIM_I2C_BYTE_NS);
    uint8_t byte = i2c_bus_read(i2c->bus);
    i2c->left--;
    if(i2c->left == 0) {
        sim_i2c_chunk_done(i2c);
    }
    return byte;
}

void vorn_hal_i2c_port_select_kernel_clock(VornHalI2cPeripheral* i2c) {
    i2c->state.kernel_clock_pclk = true;
}

void vorn_hal_i2c_port_init_master(VornHalI2cPeripheral* i2c, uint32_t timing) {
    i2c->state.enabled = true;
    i2c->state.timing = timing;
}

/* Switching the peripheral off ends whatever was in flight. */
void vorn_hal_i2c_port_disable(VornHalI2cPeripheral* i2c) {
    if(i2c->active) {
        i2c_bus_stop(i2c->bus);
    }
    i2c->active = false;
    i2c->left = 0;
    // Unlike a normal stop this leaves no STOPF behind. The timing and clock selection survive.
    i2c->flags = 0;
    i2c->state.enabled = false;
}
