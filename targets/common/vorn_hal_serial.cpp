#include <vorn_hal_cpu.h>
#include <vorn_hal_serial.h>

#include <string.h>

#include "vorn_hal_serial_i.h"
#include <vorn/core/base.h>
#include <vorn/core/check.h>
#include <vorn/core/critical.h>
#include <vorn/core/thread.h>

#define VORN_HAL_SERIAL_BAUD_MIN 10u
#define VORN_HAL_SERIAL_BAUD_MAX 20000000u
/* Above this rate the port oversamples by 8. */
#define VORN_HAL_SERIAL_BAUD_OVER8 10000000u

/* The state of an initialised port. */
typedef struct {
    bool initialized;
    VornHalSerialHandle* handle;
    VornHalSerialRxCallback rx_callback;
    void* rx_callback_context;
} VornHalSerial;

// Looked up by the handle's id, not by its address. The initialized flag decides whether the other
// fields mean anything.
static VornHalSerial vorn_hal_serial[VornHalSerialIdMax];

/* Only USART1 has RTS and CTS pins. */
static const bool vorn_hal_serial_has_flow_pins[VornHalSerialIdMax] = {true, false, false, false, false, false};

// The position in this table is what a divider stores as prescaler_index, so the order must match
// the back-end's.
static const uint16_t vorn_hal_serial_prescalers[] = {1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256};
#define VORN_HAL_SERIAL_PRESCALER_COUNT (sizeof(vorn_hal_serial_prescalers) / sizeof(vorn_hal_serial_prescalers[0]))

/* Every port runs on the system clock. */
static uint32_t vorn_hal_serial_clock_hz(void) {
    return vorn_hal_cpu_get_cycles_per_us() * 1000000u;
}

static void vorn_hal_serial_check_handle(const VornHalSerialHandle* handle) {
    if(!handle) {
        vorn_crash("Serial: handle is NULL");
    }
}

static VornHalSerial* vorn_hal_serial_get(VornHalSerialHandle* handle) {
    vorn_hal_serial_check_handle(handle);
    if(!vorn_hal_serial_is_initialized(handle)) {
        vorn_crash("Serial: handle is not initialized");
    }
    return &vorn_hal_serial[handle->id];
}

static bool vorn_hal_serial_baud_is_supported(uint32_t baud_rate) {
    return baud_rate >= VORN_HAL_SERIAL_BAUD_MIN && baud_rate <= VORN_HAL_SERIAL_BAUD_MAX;
}

// Picks the oversampling, then the prescaler, then the register value rounded to nearest. For
// 230400 baud from 64 MHz, d is 0, the prescaler stays 1 and brr becomes 278. For 10 baud, d is
// 97, which selects index 10, a prescaler of 128, and brr becomes 500000 / 10 = 50000.
VornHalSerialDivider vorn_hal_serial_divider_compute(uint32_t clock_hz, uint32_t baud_rate) {
    vorn_check(vorn_hal_serial_baud_is_supported(baud_rate));
    VornHalSerialDivider divider;
    divider.over8 = baud_rate > VORN_HAL_SERIAL_BAUD_OVER8;
    /* The smallest prescaler that keeps the divisor within 16 bits. */
    uint32_t d = clock_hz / baud_rate / (divider.over8 ? 32768u : 65536u);
    // Each entry is the prescaler at the same index minus one, so the two tables must change
    // together. A d above 127 runs off the end and leaves index 11, the last prescaler, 256.
    static const uint32_t limits[] = {0, 1, 3, 5, 7, 9, 11, 15, 31, 63, 127};
    uint8_t index = 0;
    while(index < sizeof(limits) / sizeof(limits[0]) && d > limits[index]) {
        index++;
    }
    divider.prescaler_index = index;
    uint64_t kernel_hz = clock_hz / vorn_hal_serial_prescalers[index];
    if(divider.over8) {
        // With oversampling by 8 the divisor counts half clock periods, hence the doubled clock,
        // and bits 0 to 2 of the register hold its low four bits shifted right by one. From 160
        // MHz, 16000000 baud gives 20 (0x14), stored as 0x12. The shift drops the lowest bit:
        // 12000000 baud gives 27 but is stored as 0x15, which stands for 26.
        uint64_t usartdiv = (2u * kernel_hz + baud_rate / 2u) / baud_rate;
        divider.brr = static_cast<uint16_t>((usartdiv & ~0xFull) | ((usartdiv & 0xFu) >> 1));
    } else {
        divider.brr = static_cast<uint16_t>((kernel_hz + baud_rate / 2u) / baud_rate);
    }
    return divider;
}

uint32_t vorn_hal_serial_divider_get_baud_rate(uint32_t clock_hz, VornHalSerialDivider divider) {
    vorn_check(divider.prescaler_index < VORN_HAL_SERIAL_PRESCALER_COUNT);
    uint64_t kernel_hz = clock_hz / vorn_hal_serial_prescalers[divider.prescaler_index];
    if(divider.over8) {
        // Undoes the packing above: 0x12 becomes 0x10 plus 2 shifted left, or 20 again. The result
        // is the rate really produced, so it can differ from the one asked for.
        uint32_t usartdiv = (divider.brr & 0xFFF0u) | ((divider.brr & 0x7u) << 1);
        return usartdiv ? static_cast<uint32_t>(2u * kernel_hz / usartdiv) : 0u;
    }
    return divider.brr ? static_cast<uint32_t>(kernel_hz / divider.brr) : 0u;
}

bool vorn_hal_serial_is_initialized(const VornHalSerialHandle* handle) {
    vorn_hal_serial_check_handle(handle);
    // The range test must come first, since it keeps an invalid id from indexing past the table;
    // such a handle just counts as not initialised.
    return handle->id < VornHalSerialIdMax && vorn_hal_serial[handle->id].initialized;
}

void vorn_hal_serial_forget(void) {
    memset(vorn_hal_serial, 0, sizeof(vorn_hal_serial));
}

// Brings the port up at 8 data bits, no parity and one stop bit, without flow control or a
// callback. The id must be in range, the rate supported and the port not yet initialised; a second
// init without a deinit in between fails the check.
void vorn_hal_serial_init(VornHalSerialHandle* handle, uint32_t baud_rate) {
    vorn_hal_serial_check_handle(handle);
    if(handle->id >= VornHalSerialIdMax) {
        vorn_crash("Invalid serial id");
    }
    VornHalSerialId id = handle->id;
    VornHalSerial* serial = &vorn_hal_serial[id];
    vorn_check(!serial->initialized);
    vorn_check(vorn_hal_serial_baud_is_supported(baud_rate));

    serial->initialized = true;
    serial->handle = handle;
    serial->rx_callback = NULL;
    serial->rx_callback_context = NULL;

    // The port operation that turns the bus clock on comes before those that configure the port,
    // and the port is enabled only once frame, divider and flow control are set.
    vorn_hal_serial_port_init(id);
    vorn_hal_serial_port_set_frame(
        id, VornHalSerialConfigDataBits8, VornHalSerialConfigParityNone, VornHalSerialConfigStopBits_1
    );
    vorn_hal_serial_port_set_divider(id, vorn_hal_serial_divider_compute(vorn_hal_serial_clock_hz(), baud_rate));
    if(vorn_hal_serial_has_flow_pins[id]) {
        vorn_hal_serial_port_set_flow_control(id, VornHalSerialHwFlowControlNone);
    }
    vorn_hal_serial_port_enable(id);
    vorn_hal_serial_port_flush(id, VornHalSerialDirectionTxRx);
}

void vorn_hal_serial_deinit(VornHalSerialHandle* handle) {
    VornHalSerial* serial = vorn_hal_serial_get(handle);
    vorn_hal_serial_port_disable(handle->id);
    vorn_hal_serial_port_deinit(handle->id);
    // Clearing the entry drops the callback too and lets the port be initialised again.
    memset(serial, 0, sizeof(*serial));
}

// Only the port is switched off. The table entry and the callback stay, so vorn_hal_serial_resume
// needs no new init.
void vorn_hal_serial_suspend(VornHalSerialHandle* handle) {
    vorn_hal_serial_get(handle);
    vorn_hal_serial_port_disable(handle->id);
}

void vorn_hal_serial_resume(VornHalSerialHandle* handle) {
    vorn_hal_serial_get(handle);
    vorn_hal_serial_port_enable(handle->id);
}

void vorn_hal_serial_set_config(
    VornHalSerialHandle* handle,
    VornHalSerialConfigDataBits data_bits,
    VornHalSerialConfigParity parity,
    VornHalSerialConfigStopBits stop_bits
) {
    vorn_hal_serial_get(handle);
    if(data_bits > VornHalSerialConfigDataBits9) {
        vorn_crash("Serial: Invalid data bits");
    }
    if(parity > VornHalSerialConfigParityOdd) {
        vorn_crash("Serial: Invalid parity");
    }
    if(stop_bits > VornHalSerialConfigStopBits_2) {
        vorn_crash("Serial: Invalid stop bits");
    }
    // The frame is changed with the port off. The earlier state is remembered so that a suspended
    // port stays suspended instead of being switched on as a side effect.
    bool enabled = vorn_hal_serial_port_is_enabled(handle->id);
    if(enabled) {
        vorn_hal_serial_port_disable(handle->id);
    }
    vorn_hal_serial_port_set_frame(handle->id, data_bits, parity, stop_bits);
    if(enabled) {
        vorn_hal_serial_port_enable(handle->id);
    }
}

// Looks only at the range of 10 to 20000000 baud, so it can be asked before the port is
// initialised.
bool vorn_hal_serial_is_baud_rate_supported(VornHalSerialHandle* handle, uint32_t baud_rate) {
    vorn_hal_serial_check_handle(handle);
    return vorn_hal_serial_baud_is_supported(baud_rate);
}

void vorn_hal_serial_set_baud_rate(VornHalSerialHandle* handle, uint32_t baud_rate) {
    vorn_hal_serial_get(handle);
    // An unsupported rate fails the check rather than being clamped; callers with a rate from
    // outside can ask vorn_hal_serial_is_baud_rate_supported first.
    vorn_check(vorn_hal_serial_baud_is_supported(baud_rate));
    vorn_hal_serial_port_set_divider(
        handle->id, vorn_hal_serial_divider_compute(vorn_hal_serial_clock_hz(), baud_rate)
    );
}

// Computed back from the port's present divider, so it includes rounding and the result of a
// detection. A port set to 230400 baud from 64 MHz reports 230215.
uint32_t vorn_hal_serial_get_baud_rate(VornHalSerialHandle* handle) {
    vorn_hal_serial_get(handle);
    return vorn_hal_serial_divider_get_baud_rate(
        vorn_hal_serial_clock_hz(), vorn_hal_serial_port_get_divider(handle->id)
    );
}

bool vorn_hal_serial_set_auto_baud_rate(
    VornHalSerialHandle* handle, VornHalSerialAutoBaudRateMode mode, uint32_t timeout
) {
    vorn_hal_serial_get(handle);
    vorn_check(mode <= VornHalSerialAutoBaudRateMode0x55Frame);
    VornHalCycleTimer timer = vorn_hal_cycle_timer_start_ms(timeout);
    vorn_hal_serial_port_auto_baud_start(handle->id, mode);
    VornHalSerialPortAutoBaud state;
    while((state = vorn_hal_serial_port_auto_baud_get_state(handle->id)) == VornHalSerialPortAutoBaudRunning) {
        /* No character measured in time: the port still runs at its old
         * rate, so this is a failure too. */
        if(vorn_hal_cycle_timer_is_expired(&timer)) {
            return false;
        }
        vorn_thread_yield();
    }
    return state == VornHalSerialPortAutoBaudDone;
}

void vorn_hal_serial_set_hw_flow_control(VornHalSerialHandle* handle, VornHalSerialHwFlowControl flow) {
    vorn_hal_serial_get(handle);
    vorn_check(flow <= VornHalSerialHwFlowControlRtsCts);
    // A port without the pins ignores the request silently, even one for RTS and CTS; the caller
    // gets no sign of it.
    if(!vorn_hal_serial_has_flow_pins[handle->id]) {
        return;
    }
    bool enabled = vorn_hal_serial_port_is_enabled(handle->id);
    if(enabled) {
        vorn_hal_serial_port_disable(handle->id);
    }
    vorn_hal_serial_port_set_flow_control(handle->id, flow);
    if(enabled) {
        vorn_hal_serial_port_enable(handle->id);
    }
}

// The callback may be NULL, which the interrupt handler tests for. It takes effect on interrupts
// only after vorn_hal_serial_async_rx_start.
void vorn_hal_serial_set_rx_callback(VornHalSerialHandle* handle, VornHalSerialRxCallback callback, void* context) {
    VornHalSerial* serial = vorn_hal_serial_get(handle);
    /* The interrupt must never see a callback with another's context. */
    __VornCriticalInfo critical = __vorn_critical_enter();
    serial->rx_callback = callback;
    serial->rx_callback_context = context;
    __vorn_critical_exit(critical);
}

size_t vorn_hal_serial_tx(VornHalSerialHandle* handle, const uint8_t* buffer, size_t size, uint32_t timeout) {
    vorn_hal_serial_get(handle);
    vorn_check(buffer && size > 0);
    bool limited = timeout != VornWaitForever;
    VornHalCycleTimer timer = {};
    if(limited) {
        timer = vorn_hal_cycle_timer_start_ms(timeout);
    }
    size_t sent = 0;
    while(sent < size) {
        bool room = vorn_hal_serial_port_tx_has_room(handle->id);
        if(limited && vorn_hal_cycle_timer_is_expired(&timer)) {
            break;
        }
        if(room) {
            sent += vorn_hal_serial_port_tx_fill(handle->id, &buffer[sent], size - sent);
        }
    }
    return sent;
}

bool vorn_hal_serial_rx_available(VornHalSerialHandle* handle) {
    vorn_hal_serial_get(handle);
    return vorn_hal_serial_port_rx_available(handle->id);
}

// Does not test whether a byte has arrived; callers ask vorn_hal_serial_rx_available first.
uint8_t vorn_hal_serial_rx(VornHalSerialHandle* handle) {
    vorn_hal_serial_get(handle);
    return vorn_hal_serial_port_rx_read(handle->id);
}

/* The port's interrupt: received data and the errors flagged with it. */
static void vorn_hal_serial_isr(void* context) {
    VornHalSerialHandle* handle = static_cast<VornHalSerialHandle*>(context);
    VornHalSerial* serial = vorn_hal_serial_get(handle);
    uint8_t events = 0;
    if(vorn_hal_serial_port_rx_available(handle->id)) {
        events |= VornHalSerialRxEventData;
    }
    // Taking the errors also clears their flags, so this happens even when no callback is set.
    events |= vorn_hal_serial_port_take_errors(handle->id);
    if(serial->rx_callback) {
        // Runs in interrupt context. The byte itself is not read here: the callback has to fetch
        // it with vorn_hal_serial_rx.
        serial->rx_callback(handle, static_cast<VornHalSerialRxEvent>(events), serial->rx_callback_context);
    }
}

void vorn_hal_serial_async_rx_start(VornHalSerialHandle* handle, bool report_errors) {
    vorn_hal_serial_get(handle);
    __VornCriticalInfo critical = __vorn_critical_enter();
    // The handler is installed before the interrupts are turned on, so none can arrive without
    // one. vorn_hal_serial_async_rx_stop goes the opposite way for the same reason.
    vorn_hal_serial_port_set_isr(handle->id, vorn_hal_serial_isr, handle);
    vorn_hal_serial_port_set_rx_interrupts(handle->id, true, report_errors);
    __vorn_critical_exit(critical);
}

void vorn_hal_serial_async_rx_stop(VornHalSerialHandle* handle) {
    vorn_hal_serial_get(handle);
    __VornCriticalInfo critical = __vorn_critical_enter();
    vorn_hal_serial_port_set_rx_interrupts(handle->id, false, false);
    vorn_hal_serial_port_set_isr(handle->id, NULL, NULL);
    __vorn_critical_exit(critical);
}

void vorn_hal_serial_clear(VornHalSerialHandle* handle, VornHalSerialDirection direction) {
    vorn_hal_serial_get(handle);
    vorn_check(direction <= VornHalSerialDirectionTxRx);
    // VornHalSerialDirectionNone is accepted and flushes nothing.
    if(direction != VornHalSerialDirectionNone) {
        vorn_hal_serial_port_flush(handle->id, direction);
    }
}
