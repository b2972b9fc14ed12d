/*
 * Plays the display controller on the SPI bus and turns the bytes it gets into registers, memory
 * and a picture. on_transmit reads the data/command wire once per call: command bytes go to
 * receive, which collects arguments and calls execute, and data bytes go to ram at a pointer that
 * advance moves inside the window. settle then decides whether the picture changed, and
 * report_change calls the hook. Separately, update_frames starts and stops a chain of timed events
 * in which on_frame pulses the tearing wire. The handlers change the shared state under one lock
 * and release it before calling the hook or pulsing.
 */
#include <sim/ssd1320/ssd1320_model.h>

#include <stdio.h>

#include <cstring>
#include <mutex>

#include <kernel/kernel_host.h>
#include <sim/gpio_wires.h>

namespace {

constexpr int32_t kModelIrq = 214;
constexpr uint64_t kNsPerSecond = 1000000000u;
// Free to mean "none", because argument_count knows no command 0.
constexpr uint8_t kNoCommand = 0;

/* Argument bytes a command takes; -1 for a command the model does not
 * know. */
int argument_count(uint8_t command) {
    switch(command) {
    case 0x21: /* column window */
    case 0x22: /* row window */
        return 2;
    case 0xBE: /* grey-scale table */
        return 15;
    case 0xD8:
        return 3;
    case 0x20: /* addressing mode */
    case 0x81: /* contrast */
    case 0xD5:
    case 0xA8:
    case 0xD3:
    case 0xA2:
    case 0xDA:
    case 0xBC:
    case 0xD9:
    case 0xDB:
    case 0xAD:
        return 1;
    case 0xAE:
    case 0xAF:
    case 0xA4:
    case 0xA5:
    case 0xA6:
    case 0xA7:
    case 0xA0:
    case 0xA1:
    case 0xC0:
    case 0xC8:
        return 0;
    default:
        return -1;
    }
}

} // namespace

struct Ssd1320Model {
    SpiBus* bus;
    Ssd1320ModelPins pins;
    Ssd1320ModelOptions options;
    std::recursive_mutex lock;
    Ssd1320ModelState state;
    uint8_t ram[SSD1320_MODEL_ROWS][SSD1320_MODEL_COLUMNS];
    /* The command being received. */
    uint8_t command = kNoCommand;
    // Must hold the longest argument list in argument_count, 15 bytes for 0xBE.
    uint8_t arguments[16];
    int expected = 0;
    int received = 0;
    /* The memory pointer and whether it wrapped since the window was set
     * or the last complaint. */
    uint8_t column = 0;
    uint8_t row = 0;
    bool wrapped = false;
    /* The picture's change detection. */
    bool was_visible = false;
    // Set by writes to visible rows and by changed flags, even while the panel is dark; settle
    // then discards it.
    bool content_changed = false;
    uint32_t picture_changes = 0;
    Ssd1320ModelChangeHook hook = nullptr;
    void* hook_context = nullptr;
    /* The next frame's event (0: none). */
    uint64_t frame_event = 0;
    // When the pending frame is due. The next one is counted from here and not from the present,
    // so late handling does not add up to drift.
    uint64_t frame_due_ns = 0;
};

namespace {

// Divides by frame_hz, so it may be reached only when that is not 0; update_frames makes sure of
// it before scheduling. At 100 Hz the period is 10,000,000 ns.
uint64_t frame_period_ns(const Ssd1320Model* m) {
    return kNsPerSecond / m->options.frame_hz;
}

// The format must hold exactly one conversion for an unsigned value.
void complain(Ssd1320Model* m, const char* format, unsigned value) {
    m->state.complaints++;
    fputs("ssd1320: ", stderr);
    fprintf(stderr, format, value);
    fputc('\n', stderr);
}

bool visible(const Ssd1320Model* m) {
    return m->state.supply_on && !m->state.in_reset && m->state.display_on;
}

/* Under the lock: whether the picture changed since the last call. */
bool settle(Ssd1320Model* m) {
    bool now_visible = visible(m);
    // Turning visible or dark is a change in itself. New content counts only if it shows, so data
    // written while the display is off adds nothing until 0xAF makes the panel visible, which then
    // counts once.
    bool changed = now_visible != m->was_visible || (now_visible && m->content_changed);
    m->was_visible = now_visible;
    m->content_changed = false;
    if(changed) {
        m->picture_changes++;
    }
    return changed;
}

/* Outside the lock. */
void report_change(Ssd1320Model* m, bool changed) {
    if(!changed) {
        return;
    }
    Ssd1320ModelChangeHook hook;
    void* context;
    {
        // The hook and its context are copied as a pair under the lock, so a hook being replaced
        // at the same time cannot be called with the other one's context.
        std::lock_guard<std::recursive_mutex> guard(m->lock);
        hook = m->hook;
        context = m->hook_context;
    }
    if(hook) {
        hook(context);
    }
}

// Starts from a fresh state and carries over what is not a register: the two wire levels and the
// counters. The window becomes the whole memory again, and a half-received command is forgotten.
// in_reset must already hold its new value, as it is copied too.
void reset_registers(Ssd1320Model* m) {
    Ssd1320ModelState fresh;
    fresh.supply_on = m->state.supply_on;
    fresh.in_reset = m->state.in_reset;
    fresh.commands = m->state.commands;
    fresh.data_bytes = m->state.data_bytes;
    fresh.complaints = m->state.complaints;
    fresh.frames = m->state.frames;
    m->state = fresh;
    m->command = kNoCommand;
    m->column = 0;
    m->row = 0;
    m->wrapped = false;
}

// Repeating a command that is already in force leaves content_changed alone, so it does not count
// as a change of the picture.
void set_flag(Ssd1320Model* m, bool* flag, bool value) {
    if(*flag != value) {
        *flag = value;
        m->content_changed = true;
    }
}

void set_window(Ssd1320Model* m, uint8_t start, uint8_t end, uint8_t limit, uint8_t* state_start, uint8_t* state_end) {
    if(start > end || end >= limit) {
        // Both bounds are packed into one number, start in the high byte. A column window of 10 to
        // 80 fails because 80 is not below the limit, and it is reported as 10 * 256 + 80 = 2640.
        // The old window and the pointer stay.
        complain(m, "window %u is outside the memory, ignored", static_cast<unsigned>(start) << 8 | end);
        return;
    }
    *state_start = start;
    *state_end = end;
    // Either window command moves both coordinates, so the order in which the two are sent does
    // not matter.
    m->column = m->state.column_start;
    m->row = m->state.row_start;
    m->wrapped = false;
}

/* Under the lock: a complete command. */
void execute(Ssd1320Model* m) {
    Ssd1320ModelState& s = m->state;
    const uint8_t* a = m->arguments;
    // Commands refused for a bad argument are counted too.
    s.commands++;
    switch(m->command) {
    case 0x21:
        set_window(m, a[0], a[1], SSD1320_MODEL_COLUMNS, &s.column_start, &s.column_end);
        break;
    case 0x22:
        set_window(m, a[0], a[1], SSD1320_MODEL_ROWS, &s.row_start, &s.row_end);
        break;
    case 0x20:
        if(a[0] > 1) {
            complain(m, "addressing mode %u is not horizontal (0) or vertical (1)", a[0]);
        } else {
            s.addressing_mode = a[0];
        }
        break;
    case 0x81:
        s.contrast = a[0];
        break;
    case 0xBE:
        memcpy(s.grayscale, a, sizeof(s.grayscale));
        break;
    case 0xAE:
    case 0xAF:
        // No content_changed is needed here, since settle compares visibility by itself.
        s.display_on = m->command == 0xAF;
        break;
    case 0xA4:
    case 0xA5:
        set_flag(m, &s.all_on, m->command == 0xA5);
        break;
    case 0xA6:
    case 0xA7:
        set_flag(m, &s.inverse, m->command == 0xA7);
        break;
    default: /* accepted without effect */
        break;
    }
    // Also tells on_transmit that the command is over and the picture can be settled.
    m->command = kNoCommand;
}

// The inner coordinate runs first and the outer one steps when it wraps. For columns 2..3 and rows
// 5..6, horizontal addressing visits (2,5), (3,5), (2,6), (3,6) and vertical (2,5), (2,6), (3,5),
// (3,6). Both then return to (2,5) and set wrapped.
void advance(Ssd1320Model* m) {
    const Ssd1320ModelState& s = m->state;
    bool horizontal = s.addressing_mode == 0;
    uint8_t& inner = horizontal ? m->column : m->row;
    uint8_t& outer = horizontal ? m->row : m->column;
    uint8_t inner_start = horizontal ? s.column_start : s.row_start;
    uint8_t inner_end = horizontal ? s.column_end : s.row_end;
    uint8_t outer_start = horizontal ? s.row_start : s.column_start;
    uint8_t outer_end = horizontal ? s.row_end : s.column_end;
    if(inner < inner_end) {
        inner++;
        return;
    }
    inner = inner_start;
    if(outer < outer_end) {
        outer++;
        return;
    }
    outer = outer_start;
    m->wrapped = true;
}

void write_data(Ssd1320Model* m, uint8_t byte) {
    // The complaint waits for the first byte after the wrap, so filling the window exactly is
    // silent. Clearing the flag limits it to one complaint for each further pass.
    if(m->wrapped) {
        complain(m, "data past the end of the window (%u bytes so far), wrapped to its start", m->state.data_bytes);
        m->wrapped = false;
    }
    uint8_t& cell = m->ram[m->row][m->column];
    // Rows from SSD1320_MODEL_HEIGHT on are stored but are not part of the picture.
    if(cell != byte && m->row < SSD1320_MODEL_HEIGHT) {
        m->content_changed = true;
    }
    cell = byte;
    m->state.data_bytes++;
    advance(m);
}

/* A run of data bytes; in horizontal addressing each row of the window
 * is taken whole. Returns the bytes used. */
size_t write_data_run(Ssd1320Model* m, const uint8_t* bytes, size_t size) {
    const Ssd1320ModelState& s = m->state;
    // The single-byte path handles vertical addressing, where neighbouring bytes are a row apart,
    // and the first byte after a wrap, which has to raise the complaint. Size must be at least 1.
    if(s.addressing_mode != 0 || m->wrapped) {
        write_data(m, bytes[0]);
        return 1;
    }
    // Bytes left up to the window's right edge, so the copy stays within one row. With the pointer
    // at column 78, column_end 79 and 5 bytes to go, room is 2 and two bytes are taken.
    size_t room = static_cast<size_t>(s.column_end - m->column) + 1u;
    size_t n = size < room ? size : room;
    uint8_t* cells = &m->ram[m->row][m->column];
    if(m->row < SSD1320_MODEL_HEIGHT && memcmp(cells, bytes, n) != 0) {
        m->content_changed = true;
    }
    memcpy(cells, bytes, n);
    m->state.data_bytes += static_cast<uint32_t>(n);
    // Puts the pointer on the last byte written, so that one advance does the step to the next row
    // or the wrap exactly as for single bytes.
    m->column = static_cast<uint8_t>(m->column + n - 1u);
    advance(m);
    return n;
}

void receive(Ssd1320Model* m, uint8_t byte, bool data) {
    if(data) {
        if(m->command != kNoCommand) {
            complain(m, "data in the middle of command 0x%02X, command dropped", m->command);
            m->command = kNoCommand;
        }
        write_data(m, byte);
        return;
    }
    if(m->command == kNoCommand) {
        int count = argument_count(byte);
        if(count < 0) {
            complain(m, "unknown command 0x%02X", byte);
            // The command's length is unknown, so any arguments that follow are read as commands
            // themselves.
            return;
        }
        m->command = byte;
        m->expected = count;
        m->received = 0;
    } else {
        m->arguments[m->received++] = byte;
    }
    // Holds at once for a command without arguments. 0x21 expects 2, so it runs with the second
    // byte after it.
    if(m->received == m->expected) {
        execute(m);
    }
}

void on_transmit(void* context, const SpiBusFormat* format, const uint8_t* bytes, size_t size) {
    Ssd1320Model* m = static_cast<Ssd1320Model*>(context);
    bool data = gpio_wire_get_level(m->pins.dc.port, m->pins.dc.pin);
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m->lock);
        // Bytes sent during reset are ignored without a complaint.
        if(m->state.in_reset) {
            return;
        }
        // Idle level and sampling edge must agree: idle low with the first edge is mode 0, idle
        // high with the second is mode 3.
        if(format->bits != 8 || format->lsb_first || format->clock_idle_high != format->second_edge) {
            complain(
                m,
                "%u bytes in a frame format other than 8 bits, MSB first, SPI mode 0 or 3",
                static_cast<unsigned>(size)
            );
            return;
        }
        if(data && size > 0) {
            // The first byte goes through receive, which drops a command still waiting for
            // arguments. After that none can be pending, so the rest can be written in runs.
            receive(m, bytes[0], true);
            for(size_t i = 1; i < size;) {
                i += write_data_run(m, bytes + i, size - i);
            }
        }
        for(size_t i = 0; !data && i < size; i++) {
            receive(m, bytes[i], false);
            if(m->command == kNoCommand) {
                // settle stands on the left so that it runs even when an earlier command has
                // already set `changed`; the other way round it would be skipped and its count
                // missed.
                changed = settle(m) || changed;
            }
        }
    }
    report_change(m, changed);
}

uint8_t on_transfer(void* context, const SpiBusFormat* format, uint8_t byte) {
    on_transmit(context, format, &byte, 1);
    return 0xFF;
}

void on_select(void* context, bool selected) {
    Ssd1320Model* m = static_cast<Ssd1320Model*>(context);
    if(selected) {
        return;
    }
    bool changed;
    {
        std::lock_guard<std::recursive_mutex> guard(m->lock);
        if(m->command != kNoCommand) {
            complain(m, "command 0x%02X cut short by the chip select", m->command);
            m->command = kNoCommand;
        }
        // Data bytes are not settled as they arrive, so a whole transfer counts as one change at
        // most.
        changed = settle(m);
    }
    report_change(m, changed);
}

// Shared by all models; the context given to spi_bus_attach tells them apart.
const SpiDevice kDevice = {on_select, on_transfer, on_transmit};

void on_frame(void* context);

/* Under the lock: the pulses run while the supply is on and the controller
 * out of reset. */
void update_frames(Ssd1320Model* m) {
    bool running = m->state.supply_on && !m->state.in_reset && m->options.frame_hz != 0;
    // A pending frame is left alone, so calling this again while the pulses run does not shift
    // their timing.
    if(running && !m->frame_event) {
        m->frame_due_ns = kernel_host_time_ns() + frame_period_ns(m);
        m->frame_event = kernel_host_event_schedule(m->frame_due_ns, kModelIrq, on_frame, m);
    } else if(!running && m->frame_event) {
        kernel_host_event_cancel(m->frame_event);
        m->frame_event = 0;
    }
}

/* Outside the lock: the wire rises and falls at once. */
void pulse_wire(Ssd1320Model* m) {
    gpio_wire_set_device(m->pins.tearing.port, m->pins.tearing.pin, GpioWireDriveHigh, GpioWirePullNone);
    gpio_wire_set_device(m->pins.tearing.port, m->pins.tearing.pin, GpioWireDriveLow, GpioWirePullNone);
}

void on_frame(void* context) {
    Ssd1320Model* m = static_cast<Ssd1320Model*>(context);
    {
        std::lock_guard<std::recursive_mutex> guard(m->lock);
        m->state.frames++;
        m->frame_due_ns += frame_period_ns(m);
        m->frame_event = kernel_host_event_schedule(m->frame_due_ns, kModelIrq, on_frame, m);
    }
    pulse_wire(m);
}

void on_control_wire(void* context, uint8_t port, uint8_t pin, bool level, uint64_t time_ns) {
    (void)time_ns;
    Ssd1320Model* m = static_cast<Ssd1320Model*>(context);
    bool changed;
    {
        std::lock_guard<std::recursive_mutex> guard(m->lock);
        if(port == m->pins.supply.port && pin == m->pins.supply.pin) {
            m->state.supply_on = level;
        } else {
            // Only two wires are watched with this handler, so what is not the supply is the reset
            // wire. Registers return to their starting values as reset ends; until then the
            // picture is dark and bytes are ignored.
            bool leaving_reset = m->state.in_reset && level;
            m->state.in_reset = !level;
            if(leaving_reset) {
                reset_registers(m);
            }
        }
        update_frames(m);
        changed = settle(m);
    }
    report_change(m, changed);
}

} // namespace

Ssd1320Model* ssd1320_model_alloc(SpiBus* bus, const Ssd1320ModelPins& pins, const Ssd1320ModelOptions& options) {
    Ssd1320Model* m = new Ssd1320Model();
    m->bus = bus;
    m->pins = pins;
    m->options = options;
    memset(m->ram, 0, sizeof(m->ram));
    m->state.supply_on = gpio_wire_get_level(pins.supply.port, pins.supply.pin);
    // Without a reset wire the controller is never in reset.
    m->state.in_reset = pins.has_reset && !gpio_wire_get_level(pins.reset.port, pins.reset.pin);
    gpio_wire_set_device(pins.tearing.port, pins.tearing.pin, GpioWireDriveLow, GpioWirePullNone);
    gpio_wire_watch(pins.supply.port, pins.supply.pin, on_control_wire, m);
    if(pins.has_reset) {
        gpio_wire_watch(pins.reset.port, pins.reset.pin, on_control_wire, m);
    }
    spi_bus_attach(bus, pins.cs.port, pins.cs.pin, &kDevice, m);
    std::lock_guard<std::recursive_mutex> guard(m->lock);
    // The supply may be on already, in which case the pulses start without waiting for a change on
    // the wire.
    update_frames(m);
    return m;
}

void ssd1320_model_free(Ssd1320Model* model) {
    if(!model) {
        return;
    }
    // The bus, the wires and the frame event all hold a pointer to the model, so each has to let
    // go before delete.
    spi_bus_detach(model->bus, &kDevice, model);
    gpio_wire_unwatch(model->pins.supply.port, model->pins.supply.pin, on_control_wire, model);
    if(model->pins.has_reset) {
        gpio_wire_unwatch(model->pins.reset.port, model->pins.reset.pin, on_control_wire, model);
    }
    if(model->frame_event) {
        kernel_host_event_cancel(model->frame_event);
    }
    gpio_wire_set_device(model->pins.tearing.port, model->pins.tearing.pin, GpioWireDriveNone, GpioWirePullNone);
    delete model;
}

Ssd1320ModelState ssd1320_model_get_state(Ssd1320Model* model) {
    std::lock_guard<std::recursive_mutex> guard(model->lock);
    return model->state;
}

uint8_t ssd1320_model_get_ram(Ssd1320Model* model, uint8_t column, uint8_t row) {
    std::lock_guard<std::recursive_mutex> guard(model->lock);
    // Coordinates past the end wrap round instead of reading outside the array: row 160 reads row
    // 0.
    return model->ram[row % SSD1320_MODEL_ROWS][column % SSD1320_MODEL_COLUMNS];
}

void ssd1320_model_get_picture(Ssd1320Model* model, uint8_t* levels) {
    std::lock_guard<std::recursive_mutex> guard(model->lock);
    const Ssd1320ModelState& s = model->state;
    for(uint32_t y = 0; y < SSD1320_MODEL_HEIGHT; y++) {
        for(uint32_t x = 0; x < SSD1320_MODEL_WIDTH; x++) {
            uint8_t byte = model->ram[y][x / 2];
            // A byte 0xA3 gives level 3 for the even pixel and 10 for the odd one; inverse turns
            // them into 12 and 5. All-on is tested first and so overrides inverse.
            uint8_t level = (x % 2) ? byte >> 4 : byte & 0x0F;
            if(s.all_on) {
                level = 15;
            } else if(s.inverse) {
                level = 15 - level;
            }
            levels[y * SSD1320_MODEL_WIDTH + x] = visible(model) ? level : 0;
        }
    }
}

uint32_t ssd1320_model_get_picture_changes(Ssd1320Model* model) {
    std::lock_guard<std::recursive_mutex> guard(model->lock);
    return model->picture_changes;
}

void ssd1320_model_set_change_hook(Ssd1320Model* model, Ssd1320ModelChangeHook hook, void* context) {
    std::lock_guard<std::recursive_mutex> guard(model->lock);
    model->hook = hook;
    model->hook_context = context;
}

// Counts as a frame but leaves the schedule alone, so the regular pulses keep their times.
void ssd1320_model_pulse(Ssd1320Model* model) {
    {
        std::lock_guard<std::recursive_mutex> guard(model->lock);
        model->state.frames++;
    }
    pulse_wire(model);
}
