/* The serial ports of the simulated board: each port drives a line model
 * (sim/uart_line.h). Reading a status that waits on the line (a full
 * transmit FIFO, a detection still running) lets simulated time run on to
 * the line's next change, so polling loops cost no wall time. Every
 * character takes 10 bit times whatever the frame format; there is no flow
 * control on the lines. */
#include <kernel/kernel_host.h>
#include <vorn_hal_cpu.h>

#include "sim_console.h"
#include "sim_serial.h"
#include "vorn_hal_serial_i.h"

/* A status read while a detection runs waits at most this long. */
#define SIM_SERIAL_DETECT_POLL_NS 1000000u
#define SIM_SERIAL_DETECT_POLL_MIN_NS 1000u

/* The chip's interrupt numbers of USART1, USART2, USART3, UART4, UART5 and
 * USART6. */
static const int32_t sim_serial_irq[VornHalSerialIdMax] = {61, 62, 63, 64, 65, 126};

typedef struct {
    UartLine* line;
    bool powered; /* bus clock, pins, transmitter and receiver */
    bool enabled;
    VornHalSerialDivider divider;
    bool parity; /* parity errors raise the interrupt */
    bool data_interrupt;
    bool error_interrupt;
    VornHalSerialPortIsr isr;
    void* isr_context;
} SimSerialPort;

static SimSerialPort sim_serial_ports[VornHalSerialIdMax];

static uint32_t sim_serial_clock_hz(void) {
    return vorn_hal_cpu_get_cycles_per_us() * 1000000u;
}

/* The port's interrupt line is high: the data interrupt covers received
 * bytes and overruns, the error interrupt framing, noise and overrun errors,
 * and parity errors raise it while parity is on. */
static bool sim_serial_interrupt_pending(SimSerialPort* port) {
    uint8_t errors = uart_line_device_get_errors(port->line);
    bool data = uart_line_device_rx_available(port->line) || (errors & UartLineErrorOverrun);
    bool error = errors & (UartLineErrorFrame | UartLineErrorNoise | UartLineErrorOverrun);
    bool parity = port->parity && (errors & UartLineErrorParity);
    return port->isr && ((port->data_interrupt && data) || (port->error_interrupt && error) || parity);
}

/* Interrupt context. */
static void sim_serial_interrupt(void* context) {
    SimSerialPort* port = static_cast<SimSerialPort*>(context);
    if(sim_serial_interrupt_pending(port)) {
        port->isr(port->isr_context);
    }
}

/* A detection measured a rate: the port takes the nearest divider. */
static uint32_t sim_serial_measured(void* context, uint32_t measured_baud) {
    SimSerialPort* port = static_cast<SimSerialPort*>(context);
    port->divider = vorn_hal_serial_divider_compute(sim_serial_clock_hz(), measured_baud);
    return vorn_hal_serial_divider_get_baud_rate(sim_serial_clock_hz(), port->divider);
}

static const UartLineDevice sim_serial_device = {sim_serial_interrupt, sim_serial_measured};

static SimSerialPort* sim_serial_port(VornHalSerialId id) {
    SimSerialPort* port = &sim_serial_ports[id];
    if(!port->line) {
        bool console = id == VornHalSerialIdUsart6;
        port->line = uart_line_alloc(sim_serial_irq[id], !console);
        uart_line_set_device(port->line, &sim_serial_device, port);
        if(console) {
            sim_console_attach(port->line);
        }
    }
    return port;
}

UartLine* sim_serial_get_line(VornHalSerialId id) {
    return sim_serial_port(id)->line;
}

void sim_serial_power_on(void) {
    for(uint32_t id = 0; id < VornHalSerialIdMax; id++) {
        SimSerialPort* port = sim_serial_port(static_cast<VornHalSerialId>(id));
        UartLine* line = port->line;
        *port = SimSerialPort{};
        port->line = line;
        uart_line_device_reset(line);
    }
    vorn_hal_serial_forget();
    vorn_hal_serial_control_forget();
}

static void sim_serial_update_line(SimSerialPort* port) {
    bool on = port->powered && port->enabled;
    uart_line_device_set_enabled(port->line, on);
    uart_line_device_set_baud(
        port->line, on ? vorn_hal_serial_divider_get_baud_rate(sim_serial_clock_hz(), port->divider) : 0u
    );
}

void vorn_hal_serial_port_init(VornHalSerialId id) {
    sim_serial_port(id)->powered = true;
}

void vorn_hal_serial_port_deinit(VornHalSerialId id) {
    SimSerialPort* port = sim_serial_port(id);
    port->powered = false;
    sim_serial_update_line(port);
}

void vorn_hal_serial_port_enable(VornHalSerialId id) {
    SimSerialPort* port = sim_serial_port(id);
    port->enabled = true;
    sim_serial_update_line(port);
}

void vorn_hal_serial_port_disable(VornHalSerialId id) {
    SimSerialPort* port = sim_serial_port(id);
    port->enabled = false;
    sim_serial_update_line(port);
}

bool vorn_hal_serial_port_is_enabled(VornHalSerialId id) {
    return sim_serial_port(id)->enabled;
}

void vorn_hal_serial_port_set_frame(
    VornHalSerialId id,
    VornHalSerialConfigDataBits data_bits,
    VornHalSerialConfigParity parity,
    VornHalSerialConfigStopBits stop_bits
) {
    (void)data_bits;
    (void)stop_bits;
    sim_serial_port(id)->parity = parity != VornHalSerialConfigParityNone;
}

void vorn_hal_serial_port_set_flow_control(VornHalSerialId id, VornHalSerialHwFlowControl flow) {
    (void)id;
    (void)flow;
}

void vorn_hal_serial_port_set_divider(VornHalSerialId id, VornHalSerialDivider divider) {
    SimSerialPort* port = sim_serial_port(id);
    port->divider = divider;
    sim_serial_update_line(port);
}

VornHalSerialDivider vorn_hal_serial_port_get_divider(VornHalSerialId id) {
    return sim_serial_port(id)->divider;
}

bool vorn_hal_serial_port_tx_has_room(VornHalSerialId id) {
    UartLine* line = sim_serial_port(id)->line;
    uint64_t now = kernel_host_time_ns();
    uint64_t room_ns = uart_line_device_tx_space_ns(line);
    if(room_ns > now) {
        kernel_host_busy_wait_ns(room_ns - now);
    }
    return uart_line_device_tx_space(line) > 0;
}

size_t vorn_hal_serial_port_tx_fill(VornHalSerialId id, const uint8_t* data, size_t size) {
    UartLine* line = sim_serial_port(id)->line;
    size_t space = uart_line_device_tx_space(line);
    size_t count = size < space ? size : space;
    uart_line_device_write(line, data, count);
    return count;
}

/* What was written has reached the peer already: a transmit flush has
 * nothing left to take back. */
void vorn_hal_serial_port_flush(VornHalSerialId id, VornHalSerialDirection direction) {
    if(direction & VornHalSerialDirectionRx) {
        uart_line_device_rx_flush(sim_serial_port(id)->line);
    }
}

bool vorn_hal_serial_port_rx_available(VornHalSerialId id) {
    return uart_line_device_rx_available(sim_serial_port(id)->line);
}

uint8_t vorn_hal_serial_port_rx_read(VornHalSerialId id) {
    return uart_line_device_rx_read(sim_serial_port(id)->line);
}

uint8_t vorn_hal_serial_port_take_errors(VornHalSerialId id) {
    UartLine* line = sim_serial_port(id)->line;
    uint8_t errors = uart_line_device_get_errors(line);
    uart_line_device_clear_errors(line, errors);
    uint8_t events = 0;
    if(errors & UartLineErrorFrame) {
        events |= VornHalSerialRxEventFrameError;
    }
    if(errors & UartLineErrorNoise) {
        events |= VornHalSerialRxEventNoiseError;
    }
    if(errors & UartLineErrorParity) {
        events |= VornHalSerialRxEventParityError;
    }
    if(errors & UartLineErrorOverrun) {
        events |= VornHalSerialRxEventOverrunError;
    }
    return events;
}

void vorn_hal_serial_port_auto_baud_start(VornHalSerialId id, VornHalSerialAutoBaudRateMode mode) {
    uart_line_device_auto_baud_start(sim_serial_port(id)->line, static_cast<UartLineAutoBaudMode>(mode));
}

VornHalSerialPortAutoBaud vorn_hal_serial_port_auto_baud_get_state(VornHalSerialId id) {
    UartLine* line = sim_serial_port(id)->line;
    if(uart_line_device_auto_baud_get_state(line) == UartLineAutoBaudRunning) {
        uint64_t now = kernel_host_time_ns();
        uint64_t next = uart_line_next_arrival_ns(line);
        uint64_t wait = SIM_SERIAL_DETECT_POLL_NS;
        if(next > now && next - now < wait) {
            wait = next - now;
        }
        kernel_host_busy_wait_ns(wait < SIM_SERIAL_DETECT_POLL_MIN_NS ? SIM_SERIAL_DETECT_POLL_MIN_NS : wait);
    }
    switch(uart_line_device_auto_baud_get_state(line)) {
    case UartLineAutoBaudDone:
        return VornHalSerialPortAutoBaudDone;
    case UartLineAutoBaudFailed:
        return VornHalSerialPortAutoBaudFailed;
    default:
        return VornHalSerialPortAutoBaudRunning;
    }
}

void vorn_hal_serial_port_set_isr(VornHalSerialId id, VornHalSerialPortIsr isr, void* context) {
    SimSerialPort* port = sim_serial_port(id);
    port->isr = isr;
    port->isr_context = context;
}

void vorn_hal_serial_port_set_rx_interrupts(VornHalSerialId id, bool data, bool errors) {
    SimSerialPort* port = sim_serial_port(id);
    port->data_interrupt = data;
    port->error_interrupt = errors;
    /* Bytes already waiting raise the interrupt as soon as it is enabled. */
    if(sim_serial_interrupt_pending(port)) {
        kernel_host_irq_raise(sim_serial_irq[id], sim_serial_interrupt, port);
    }
}
