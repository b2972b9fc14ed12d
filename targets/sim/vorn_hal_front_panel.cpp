/* The front panel's peripherals on the simulated board, with the LED panel
 * on their lines. See sim_front_panel.h. */
#include <kernel/kernel_host.h>

#include <mutex>

#include <sim/gpio_wires.h>
#include <vorn_hal_bus.h>
#include <vorn_hal_resources.h>

#include "sim_clock.h"
#include "sim_dma.h"
#include "sim_front_panel.h"
#include "sim_gpio.h"
#include "sim_interrupt.h"
#include "vorn_hal_interrupt_i.h"
#include <vorn/core/check.h>

namespace {

// The request and trigger numbers a DMA configuration must carry. They are only compared; another
// value stops the device.
constexpr uint8_t kOctospiRequest = 40;
constexpr uint8_t kSpi2TxRequest = 9;
constexpr uint8_t kTim5UpdateTrigger = 46;
constexpr uint64_t kNsPerSecond = 1000000000u;
// The flags this model can raise. Other bits may be enabled but lead to no event.
constexpr uint32_t kTim5Flags = VORN_HAL_TIM_FLAG_UPDATE | VORN_HAL_TIM_FLAG_CC1;

/* The timed things; an event carries its kind and the sequence number it
 * was scheduled under, and is void once that has moved on. */
enum EventKind : uintptr_t { EventFrame = 0, EventScan = 1, EventTim5 = 2, EventKinds = 3 };

// An id of 0 means nothing is scheduled. The sequence goes up with each cancel and is not reset,
// not even at power-on.
struct Event {
    uint64_t id = 0;
    uintptr_t sequence = 0;
};

// Functions ending in _locked expect `lock` to be held. It may be held while the DMA and clock
// models take their own locks, so those models must not call in here with theirs held. Interrupts
// are requested after it is released, because their handlers come back to functions that take it.
struct SimFrontPanel {
    std::mutex lock;
    SimFrontPanelState state{};
    Event events[EventKinds];
    // Only the pointer is kept and the bytes are read when the transfer ends, so the buffer must
    // stay valid and unchanged until then.
    const uint8_t* frame_source = nullptr;
    uint32_t frame_size = 0;
    const uint8_t* scan_table = nullptr;
    uint64_t scan_base = 0; /* TIM5 updates before the scan DMA's enable */
    uint64_t scan_seen = 0; /* TIM5 updates its flag accounts for */
    /* TIM5's count: tim5_offset at tim5_start_ns, counting on from there
     * while counting. */
    uint64_t tim5_offset = 0;
    // Together with tim5_offset this gives the count at a later time by arithmetic, so no event is
    // needed per count.
    uint64_t tim5_start_ns = 0;
    uint64_t tim5_seen = 0; /* counts SR accounts for */
    uint32_t tim5_sr = 0;
    uint32_t tim5_dier = 0;
    bool powered = false;
    bool watching = false;
    LedPanelModel* panel = led_panel_model_alloc();
    SimFrontPanelChangeHook change_hook = nullptr;
    uint64_t changes_seen = 0; /* the panel's change count the hook was told of */
};

SimFrontPanel sim_fp;

uint64_t now_ns(void) {
    return kernel_host_time_ns();
}

// The frequency is a divisor in the time calculations, so zero stops the device here with a clear
// message.
uint64_t system_hz(void) {
    uint64_t hz = sim_clock_get_system_hz();
    if(hz == 0) {
        vorn_crash("front panel: the system clock is not running");
    }
    return hz;
}

void require_clock(VornHalBus bus, const char* message) {
    if(!sim_bus_is_enabled(bus)) {
        vorn_crash(message);
    }
}

/* ---- Events ---- */

void on_event(void* context);

// Cancelling by id may come too late for a callback already waiting for the lock. Raising the
// sequence makes on_event drop that one as well.
void cancel_locked(EventKind kind) {
    Event& event = sim_fp.events[kind];
    event.sequence++;
    if(event.id != 0) {
        kernel_host_event_cancel(event.id);
        event.id = 0;
    }
}

void schedule_locked(EventKind kind, uint64_t due_ns, VornHalInterruptId id) {
    cancel_locked(kind);
    Event& event = sim_fp.events[kind];
    // The low two bits hold the kind and the rest the sequence: sequence 5 of EventTim5 is 5 * 4 +
    // 2 = 22, which on_event splits into 2 and 5. Two bits leave room for four kinds.
    uintptr_t context = (event.sequence << 2) | kind;
    event.id =
        kernel_host_event_schedule(due_ns, vorn_hal_interrupt_get_irqn(id), on_event, reinterpret_cast<void*>(context));
    // Counts what was scheduled, including events cancelled later.
    sim_fp.state.events++;
}

/* ---- TIM5's count ---- */

/* Nanoseconds per count, as numerator over the system clock. */
uint64_t tim5_count_den(void) {
    // Kept as a fraction so that rounding does not build up: at 160 MHz with prescaler 15 it is
    // 16000000000 / 160000000, or 100 ns per count.
    return (static_cast<uint64_t>(sim_fp.state.tim5.prescaler) + 1) * kNsPerSecond;
}

// Counts in one period of the timer: a reload value of 999 gives 1000.
uint64_t tim5_line(void) {
    return static_cast<uint64_t>(sim_fp.state.tim5.auto_reload) + 1;
}

// A running total that does not wrap at the reload value; callers divide by the line or take the
// remainder. While the timer stands still it is the frozen offset. The product needs 128 bits: at
// 160 MHz, 64 bits would overflow after about 115 simulated seconds.
uint64_t tim5_count_at_locked(uint64_t t) {
    if(!sim_fp.state.tim5_counting) {
        return sim_fp.tim5_offset;
    }
    unsigned __int128 elapsed = t - sim_fp.tim5_start_ns;
    return sim_fp.tim5_offset + static_cast<uint64_t>(elapsed * system_hz() / tim5_count_den());
}

/* When the count reaches `count` (not before the present one). */
uint64_t tim5_time_of_locked(uint64_t count) {
    // Rounds up where tim5_count_at_locked rounds down, so an event does not come before its
    // count. At 160 MHz without prescaling, count 1 falls at 6.25 ns and is scheduled for 7 ns; at
    // 6 ns the count is still 0.
    unsigned __int128 ticks = count - sim_fp.tim5_offset;
    uint64_t hz = system_hz();
    return sim_fp.tim5_start_ns + static_cast<uint64_t>((ticks * tim5_count_den() + hz - 1) / hz);
}

/* Counts in (a, b] that stand at `residue` of a line. */
uint64_t occurrences(uint64_t a, uint64_t b, uint64_t residue, uint64_t line) {
    // With lines of 10 and residue 3, the counts from 2 to 13 give 20 / 10 - 9 / 10 = 2, namely 3
    // and 13. Adding a line first keeps the unsigned subtraction from wrapping, provided the
    // residue is below the line.
    return (b + line - residue) / line - (a + line - residue) / line;
}

/* The first count after `count` that stands at `residue` of a line. */
uint64_t next_occurrence(uint64_t count, uint64_t residue, uint64_t line) {
    uint64_t next = count + 1;
    // From count 13 with residue 3 and lines of 10, next is 14 and 9 more gives 23. Starting at
    // count + 1 keeps an event that is just being served from being scheduled again for the same
    // count.
    return next + (residue + line - next % line) % line;
}

/* Brings SR up to date; whether an enabled flag is set. */
bool tim5_update_locked(void) {
    // Flags are worked out from the time that has passed. However many periods lie between two
    // calls, a flag is simply set.
    uint64_t count = tim5_count_at_locked(now_ns());
    uint64_t line = tim5_line();
    if(occurrences(sim_fp.tim5_seen, count, 0, line) > 0) {
        sim_fp.tim5_sr |= VORN_HAL_TIM_FLAG_UPDATE;
    }
    // The remainder keeps the residue below the line, as occurrences requires.
    if(occurrences(sim_fp.tim5_seen, count, sim_fp.state.tim5.sync_compare % line, line) > 0) {
        sim_fp.tim5_sr |= VORN_HAL_TIM_FLAG_CC1;
    }
    // Each count is accounted for once, so a flag cleared later does not come back for an old
    // period.
    sim_fp.tim5_seen = count;
    return (sim_fp.tim5_sr & sim_fp.tim5_dier) != 0;
}

/* An event at the next occurrence of an enabled flag, or none. */
void tim5_schedule_locked(void) {
    // The old due time may rest on settings that have changed, so it is dropped even when no new
    // event follows.
    cancel_locked(EventTim5);
    // Without an enabled interrupt no event is needed: reading the flags brings them up to date.
    uint32_t listened = sim_fp.tim5_dier & kTim5Flags;
    if(!sim_fp.state.tim5_counting || listened == 0) {
        return;
    }
    uint64_t count = tim5_count_at_locked(now_ns());
    uint64_t line = tim5_line();
    // Replaced below in any case, as at least one of the two flags is listened to here; the
    // earlier one wins.
    uint64_t next = UINT64_MAX;
    if(listened & VORN_HAL_TIM_FLAG_UPDATE) {
        next = next_occurrence(count, 0, line);
    }
    if(listened & VORN_HAL_TIM_FLAG_CC1) {
        uint64_t cc1 = next_occurrence(count, sim_fp.state.tim5.sync_compare % line, line);
        next = cc1 < next ? cc1 : next;
    }
    schedule_locked(EventTim5, tim5_time_of_locked(next), VornHalInterruptIdTIM5);
}

// Called with sim_fp.lock released, since TIM5's handler reads and clears flags through functions
// that take it.
void tim5_request(bool request) {
    if(request) {
        sim_interrupt_request(VornHalInterruptIdTIM5);
    }
}

/* ---- The scan DMA ---- */

uint64_t tim5_updates_locked(void) {
    // Whole periods since count 0: 2500 counts in lines of 1000 are 2 updates.
    return tim5_count_at_locked(now_ns()) / tim5_line();
}

/* Accounts for the updates since last time; whether a block ended. */
bool scan_update_locked(void) {
    if(!sim_fp.state.scan_dma_enabled) {
        return false;
    }
    uint64_t updates = tim5_updates_locked();
    uint64_t size = LED_PANEL_SCAN_LINES;
    // Compares whole blocks before and now. If a block had 16 lines, with the base at 5 and 20
    // seen, update 21 makes 16 / 16 = 1 against 15 / 16 = 0, so one ended. Several ended blocks
    // still give a single true, as the flag can only be set once.
    bool ended = (updates - sim_fp.scan_base) / size > (sim_fp.scan_seen - sim_fp.scan_base) / size;
    sim_fp.scan_seen = updates;
    return ended;
}

// An event is needed only while someone listens for the end of a block. Otherwise scan_refresh
// does the accounting when the flags are read.
void scan_schedule_locked(void) {
    cancel_locked(EventScan);
    const SimFrontPanelState& s = sim_fp.state;
    if(!s.scan_dma_enabled || !s.tim5_counting ||
       (sim_dma_get_interrupt_enables(s.scan_channel) & VORN_HAL_DMA_FLAG_TC) == 0) {
        return;
    }
    uint64_t size = LED_PANEL_SCAN_LINES;
    // The first block end after the present update: with blocks of 16, base 5 and 21 updates this
    // is 5 + (1 + 1) * 16 = 37.
    uint64_t next = sim_fp.scan_base + ((tim5_updates_locked() - sim_fp.scan_base) / size + 1) * size;
    schedule_locked(
        EventScan,
        tim5_time_of_locked(next * tim5_line()),
        static_cast<VornHalInterruptId>(VornHalInterruptIdGPDMA1Channel0 + s.scan_channel)
    );
}

/* ---- The panel ---- */

/* Tells the change hook when the picture has changed. */
void notice_changes_locked(void) {
    // The hook runs with sim_fp.lock held, so it must not call back into functions here that take
    // the lock, such as sim_front_panel_inspect.
    uint64_t changes = led_panel_model_changes(sim_fp.panel);
    if(changes != sim_fp.changes_seen) {
        sim_fp.changes_seen = changes;
        if(sim_fp.change_hook) {
            sim_fp.change_hook();
        }
    }
}

/* The panel sees the scan as it is now. */
void sync_locked(void) {
    const SimFrontPanelState& s = sim_fp.state;
    // The panel shows a scan only while the timer counts, TIM8 is configured, SPI2 is started and
    // the scan DMA is enabled. If one is missing, it gets no table. Each change to one of these is
    // therefore followed by a sync.
    bool scanning = s.tim5_counting && s.tim8_configured && s.spi2_started && s.scan_dma_enabled;
    led_panel_model_set_scan(sim_fp.panel, scanning ? sim_fp.scan_table : nullptr);
    notice_changes_locked();
}

void deliver_locked(const uint8_t* bytes, size_t size) {
    // An unpowered panel loses the bytes, while the transfer itself still runs its course and is
    // counted.
    if(sim_fp.powered) {
        led_panel_model_receive(sim_fp.panel, bytes, size);
    }
}

void on_power_line(void* context, uint8_t port, uint8_t pin, bool level, uint64_t time_ns) {
    (void)context;
    (void)port;
    (void)pin;
    (void)time_ns;
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    // Only a fall from on to off clears the panel's state; a repeated low level changes nothing.
    if(sim_fp.powered && !level) {
        led_panel_model_power_cycle(sim_fp.panel);
        notice_changes_locked();
    }
    sim_fp.powered = level;
}

/* ---- Event bodies ---- */

void frame_done(void) {
    uint32_t channel;
    {
        std::lock_guard<std::mutex> guard(sim_fp.lock);
        SimFrontPanelState& s = sim_fp.state;
        // The whole frame reaches the panel at once, at the end of the transfer's time.
        deliver_locked(sim_fp.frame_source, sim_fp.frame_size);
        // Cleared before the completion flag goes up, because a handler that starts the next frame
        // would be stopped by a busy channel.
        s.frame_busy = false;
        s.frame_transfers++;
        sync_locked();
        channel = s.frame_channel;
    }
    sim_dma_set_flags(channel, VORN_HAL_DMA_FLAG_TC);
}

void scan_done(void) {
    bool ended;
    uint32_t channel;
    {
        std::lock_guard<std::mutex> guard(sim_fp.lock);
        // False when a flag read has already accounted for this block; scan_refresh has then set
        // the flag itself. The next block is scheduled either way.
        ended = scan_update_locked();
        scan_schedule_locked();
        sync_locked();
        channel = sim_fp.state.scan_channel;
    }
    if(ended) {
        sim_dma_set_flags(channel, VORN_HAL_DMA_FLAG_TC);
    }
}

void tim5_done(void) {
    bool request;
    {
        std::lock_guard<std::mutex> guard(sim_fp.lock);
        // Flags are brought up to date before the next event is chosen, and the interrupt is
        // requested once the lock is released.
        request = tim5_update_locked();
        tim5_schedule_locked();
        sync_locked();
    }
    tim5_request(request);
}

void on_event(void* context) {
    uintptr_t value = reinterpret_cast<uintptr_t>(context);
    EventKind kind = static_cast<EventKind>(value & 3);
    {
        std::lock_guard<std::mutex> guard(sim_fp.lock);
        Event& event = sim_fp.events[kind];
        // Cancelled or replaced after the callback had set out, so it must have no effect.
        if(event.sequence != value >> 2) {
            return;
        }
        // The event has fired; clearing the id keeps cancel_locked from cancelling it afterwards.
        event.id = 0;
    }
    if(kind == EventFrame) {
        frame_done();
    } else if(kind == EventScan) {
        scan_done();
    } else {
        tim5_done();
    }
}

/* ---- The two channels' DMA drivers ---- */

void frame_reset(void* context, uint32_t channel) {
    (void)context;
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    SimFrontPanelState& s = sim_fp.state;
    // The test keeps a reset of some other channel from ending the frame. A reset in mid-transfer
    // drops the event, so no bytes arrive and no flag is set.
    if(s.frame_dma_configured && s.frame_channel == channel) {
        cancel_locked(EventFrame);
        s.frame_dma_configured = false;
        s.frame_busy = false;
    }
}

void scan_refresh(void* context, uint32_t channel) {
    (void)context;
    bool ended;
    {
        std::lock_guard<std::mutex> guard(sim_fp.lock);
        // The channel is compared first, so a refresh for another channel leaves the block
        // accounting untouched.
        ended = sim_fp.state.scan_channel == channel && scan_update_locked();
    }
    if(ended) {
        sim_dma_set_flags(channel, VORN_HAL_DMA_FLAG_TC);
    }
}

void scan_interrupts_changed(void* context, uint32_t channel) {
    (void)context;
    (void)channel;
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    // Enabling or disabling the transfer-complete interrupt decides whether a block end needs an
    // event.
    scan_schedule_locked();
}

void scan_reset(void* context, uint32_t channel) {
    (void)context;
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    SimFrontPanelState& s = sim_fp.state;
    if(s.scan_dma_configured && s.scan_channel == channel) {
        cancel_locked(EventScan);
        s.scan_dma_configured = false;
        s.scan_dma_enabled = false;
        sync_locked();
    }
}

// The frame channel has nothing to catch up on, since its end always comes by event, but
// sim_dma_attach_driver insists on all callbacks.
void no_step(void* context, uint32_t channel) {
    (void)context;
    (void)channel;
}

const SimDmaDriver frame_driver = {no_step, no_step, frame_reset, nullptr};
const SimDmaDriver scan_driver = {scan_refresh, scan_interrupts_changed, scan_reset, nullptr};

/* Checks shared by both channels' set-up. */
void check_dma_config(uint32_t channel, const VornHalFrontPanelDmaConfig* config) {
    vorn_check(config);
    /* Stops the device unless the channel was reserved from the pool. */
    vorn_hal_dma_get_gpdma_interrupt_id(channel);
    require_clock(VornHalBusGPDMA1, "front panel: GPDMA1's clock is off");
    if(!config->source_increment) {
        vorn_crash("front panel: a DMA channel without source increment");
    }
}

} // namespace

/* ---- Simulator controls ---- */

SimFrontPanelState sim_front_panel_get_state(void) {
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    return sim_fp.state;
}

void sim_front_panel_power_on(void) {
    uint8_t port = sim_gpio_get_port(&gpio_front_display_power_en);
    uint8_t pin = sim_gpio_get_pin(&gpio_front_display_power_en);
    // The wire is read and watched with sim_fp.lock released, as on_power_line takes that lock.
    bool level = gpio_wire_get_level(port, pin);
    bool watch;
    {
        std::lock_guard<std::mutex> guard(sim_fp.lock);
        for(uint32_t kind = 0; kind < EventKinds; kind++) {
            // Cancelled one by one instead of being overwritten, so the sequence numbers go on and
            // a late callback stays void.
            cancel_locked(static_cast<EventKind>(kind));
        }
        sim_fp.state = SimFrontPanelState{};
        sim_fp.frame_source = nullptr;
        sim_fp.frame_size = 0;
        sim_fp.scan_table = nullptr;
        sim_fp.tim5_offset = sim_fp.tim5_seen = 0;
        sim_fp.tim5_sr = sim_fp.tim5_dier = 0;
        led_panel_model_power_cycle(sim_fp.panel);
        notice_changes_locked();
        sim_fp.powered = level;
        // The watch outlives a simulated power cycle, so it is set up only the first time.
        watch = !sim_fp.watching;
        sim_fp.watching = true;
    }
    if(watch) {
        gpio_wire_watch(port, pin, on_power_line, nullptr);
    }
}

void sim_front_panel_set_change_hook(SimFrontPanelChangeHook hook) {
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    sim_fp.change_hook = hook;
}

void sim_front_panel_inspect(const std::function<void(const LedPanelModel*)>& look) {
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    // Brings the panel up to date before it is looked at. `look` runs under the lock and must not
    // call functions here that take it.
    sync_locked();
    look(sim_fp.panel);
}

/* ---- OCTOSPI1 ---- */

void vorn_hal_front_panel_octospi_configure(const VornHalOctospiConfig* config) {
    vorn_check(config);
    require_clock(VornHalBusOCTOSPI1, "front panel: OCTOSPI1's clock is off");
    require_clock(VornHalBusOCTOSPIM, "front panel: the OCTOSPI I/O manager's clock is off");
    if(config->data_lines != 2) {
        vorn_crash("front panel: OCTOSPI1 data on other than two lines");
    }
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    // The end of a running transfer was computed from the old clock settings.
    if(sim_fp.state.frame_busy) {
        vorn_crash("front panel: OCTOSPI1 configured while a transfer is in flight");
    }
    sim_fp.state.octospi = *config;
    sim_fp.state.octospi_on = true;
}

void vorn_hal_front_panel_octospi_deinit(void) {
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    // Abandons a frame in flight: it is neither delivered nor counted, and no completion flag is
    // set.
    cancel_locked(EventFrame);
    sim_fp.state.octospi_on = false;
    sim_fp.state.frame_busy = false;
}

void vorn_hal_front_panel_octospi_write_byte(uint8_t byte) {
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    SimFrontPanelState& s = sim_fp.state;
    if(!s.octospi_on) {
        vorn_crash("front panel: OCTOSPI1 written while off");
    }
    // The byte would land in the middle of the frame's data.
    if(s.frame_busy) {
        vorn_crash("front panel: OCTOSPI1 written while a DMA transfer feeds it");
    }
    deliver_locked(&byte, 1);
    s.bytes_written++;
    sync_locked();
}

/* ---- The DMA channels ---- */

void vorn_hal_front_panel_frame_dma_configure(uint32_t channel, const VornHalFrontPanelDmaConfig* config) {
    check_dma_config(channel, config);
    if(config->request != kOctospiRequest || config->trigger_mode != VornHalDmaTriggerNone) {
        vorn_crash("front panel: the frame DMA is not paced by OCTOSPI1's request alone");
    }
    if(config->burst < 1 || config->burst > 64) {
        vorn_crash("front panel: frame DMA burst out of 1 to 64");
    }
    {
        std::lock_guard<std::mutex> guard(sim_fp.lock);
        SimFrontPanelState& s = sim_fp.state;
        // A channel holds one driver, so the second role would push out the first.
        if(s.scan_dma_configured && s.scan_channel == channel) {
            vorn_crash("front panel: one DMA channel for frame and scan");
        }
        if(s.frame_busy) {
            vorn_crash("front panel: frame DMA configured while in flight");
        }
        s.frame_dma_configured = true;
        s.frame_channel = channel;
    }
    // Needed after each channel reset, which detaches the driver.
    sim_dma_attach_driver(channel, &frame_driver);
}

void vorn_hal_front_panel_frame_dma_set_block(uint32_t channel, const uint8_t* source, uint32_t size) {
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    SimFrontPanelState& s = sim_fp.state;
    if(!s.frame_dma_configured || s.frame_channel != channel) {
        vorn_crash("front panel: frame DMA block on a channel not configured for it");
    }
    if(s.frame_busy) {
        vorn_crash("front panel: frame DMA block set while in flight");
    }
    if(!source || size == 0 || size > 65535) {
        vorn_crash("front panel: frame DMA block of no bytes or more than 65535");
    }
    sim_fp.frame_source = source;
    sim_fp.frame_size = size;
}

void vorn_hal_front_panel_scan_dma_configure(
    uint32_t channel,
    const VornHalFrontPanelDmaConfig* config,
    VornHalGpdmaNode* node,
    const uint8_t* table,
    uint32_t size
) {
    check_dma_config(channel, config);
    if(config->request != kSpi2TxRequest || config->trigger != kTim5UpdateTrigger ||
       config->trigger_mode != VornHalDmaTriggerSingleBurstRising || config->burst != 1) {
        vorn_crash("front panel: the scan DMA is not one byte to SPI2 per TIM5 update");
    }
    if(!node || !table || size != LED_PANEL_SCAN_LINES) {
        vorn_crash("front panel: the scan DMA needs a node and a table of one byte per scan line");
    }
    /* The node as the channel would read it: one block of `size` bytes,
     * linked to itself. */
    uintptr_t self = reinterpret_cast<uintptr_t>(node);
    // The register holds the length less one; the check above admits only 1, so this is 0.
    uint32_t burst = config->burst - 1u;
    node->word[0] = (1u << 3) | (burst << 4) | (burst << 20); /* CTR1 */
    node->word[1] =
        config->request | (1u << 10) | (3u << 14) | (uint32_t{config->trigger} << 16) | (1u << 24); /* CTR2 */
    node->word[2] = size;                                                                           /* CBR1 */
    node->word[3] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table));                      /* CSAR */
    // Only the low 32 bits of the host's address fit. The model reads the table through the
    // pointer saved below, not through this word.
    node->word[4] = 0; /* CDAR: SPI2's TXDR has no address here */
    node->word[5] =
        static_cast<uint32_t>(self & 0xFFFCu) | (0x1Fu << 27) | (1u << 16); /* CLLR: every register, itself */
    {
        std::lock_guard<std::mutex> guard(sim_fp.lock);
        SimFrontPanelState& s = sim_fp.state;
        if(s.frame_dma_configured && s.frame_channel == channel) {
            vorn_crash("front panel: one DMA channel for frame and scan");
        }
        cancel_locked(EventScan);
        s.scan_dma_configured = true;
        // Configuring leaves the scan stopped until vorn_hal_front_panel_dma_enable.
        s.scan_dma_enabled = false;
        s.scan_channel = channel;
        sim_fp.scan_table = table;
        sync_locked();
    }
    sim_dma_attach_driver(channel, &scan_driver);
}

void vorn_hal_front_panel_dma_enable(uint32_t channel) {
    require_clock(VornHalBusGPDMA1, "front panel: GPDMA1's clock is off");
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    SimFrontPanelState& s = sim_fp.state;
    if(s.scan_dma_configured && s.scan_channel == channel) {
        // Enabling a running scan again must not move its base, or the block ends would shift.
        if(!s.scan_dma_enabled) {
            s.scan_dma_enabled = true;
            // Blocks are counted from here, so the first ends LED_PANEL_SCAN_LINES updates after
            // the enable, wherever the timer stands.
            sim_fp.scan_base = sim_fp.scan_seen = tim5_updates_locked();
            scan_schedule_locked();
            sync_locked();
        }
        return;
    }
    if(!s.frame_dma_configured || s.frame_channel != channel) {
        vorn_crash("front panel: DMA enable on a channel not configured for the panel");
    }
    if(s.frame_busy) {
        vorn_crash("front panel: frame DMA enabled while in flight");
    }
    if(!sim_fp.frame_source) {
        vorn_crash("front panel: frame DMA enabled without a block");
    }
    if(!s.octospi_on || !s.octospi.dma) {
        vorn_crash("front panel: frame DMA into OCTOSPI1 without its DMA requests");
    }
    /* 8 / lines clocks per byte, each kernel clock / (prescaler + 1). */
    uint64_t clocks = static_cast<uint64_t>(sim_fp.frame_size) * (8u / s.octospi.data_lines) *
                      (static_cast<uint64_t>(s.octospi.clock_prescaler) + 1);
    // The duration rounds up to a whole nanosecond. For 1000 bytes on two lines with prescaler 3
    // it is 1000 * 4 * 4 = 16000 clocks, which at 160 MHz take 100000 ns.
    uint64_t hz = system_hz();
    s.frame_busy = true;
    schedule_locked(
        EventFrame,
        now_ns() + (clocks * kNsPerSecond + hz - 1) / hz,
        static_cast<VornHalInterruptId>(VornHalInterruptIdGPDMA1Channel0 + channel)
    );
}

/* ---- TIM5 ---- */

void vorn_hal_front_panel_tim5_configure(const VornHalScanTimerConfig* config) {
    vorn_check(config);
    require_clock(VornHalBusTIM5, "front panel: TIM5's clock is off");
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    SimFrontPanelState& s = sim_fp.state;
    scan_update_locked();
    cancel_locked(EventTim5);
    // Both events were timed by the old settings; vorn_hal_front_panel_tim5_set_counting schedules
    // them anew.
    cancel_locked(EventScan);
    s.tim5 = *config;
    s.tim5_configured = true;
    s.tim5_counting = false;
    sim_fp.tim5_offset = sim_fp.tim5_seen = 0;
    // The count restarts at zero, so the scan's marks must too: a base above the present updates
    // would make the unsigned differences wrap.
    sim_fp.scan_base = sim_fp.scan_seen = 0;
    sim_fp.tim5_sr = sim_fp.tim5_dier = 0;
    sync_locked();
}

void vorn_hal_front_panel_tim5_deinit(void) {
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    SimFrontPanelState& s = sim_fp.state;
    scan_update_locked();
    // The count has to be taken while the timer still counts as running; afterwards
    // tim5_count_at_locked returns the old offset.
    sim_fp.tim5_offset = tim5_count_at_locked(now_ns());
    s.tim5_counting = false;
    sim_fp.tim5_dier = 0;
    cancel_locked(EventTim5);
    cancel_locked(EventScan);
    sync_locked();
}

void vorn_hal_front_panel_tim5_set_counting(bool counting) {
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    SimFrontPanelState& s = sim_fp.state;
    if(!s.tim5_configured) {
        vorn_crash("front panel: TIM5 started before configuration");
    }
    if(counting == s.tim5_counting) {
        return;
    }
    // Flags and blocks are settled under the old state, then offset and start time are replaced,
    // and only then does the state change. Another order would lose the counts made so far or add
    // those of the pause.
    tim5_update_locked();
    scan_update_locked();
    sim_fp.tim5_offset = tim5_count_at_locked(now_ns());
    sim_fp.tim5_start_ns = now_ns();
    s.tim5_counting = counting;
    tim5_schedule_locked();
    scan_schedule_locked();
    sync_locked();
}

uint32_t vorn_hal_front_panel_tim5_get_flags(void) {
    // Gives a polling loop simulated time to pass; a handler reads for free.
    if(kernel_host_active_irq() == 0) {
        kernel_host_busy_wait_ns(SIM_FRONT_PANEL_FLAG_READ_NS);
    }
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    tim5_update_locked();
    return sim_fp.tim5_sr;
}

void vorn_hal_front_panel_tim5_clear_flags(uint32_t flags) {
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    // Periods that have already passed are recorded first, so the clear covers them too.
    tim5_update_locked();
    sim_fp.tim5_sr &= ~flags;
}

void vorn_hal_front_panel_tim5_set_interrupts(uint32_t flags, bool enabled) {
    bool request;
    {
        std::lock_guard<std::mutex> guard(sim_fp.lock);
        uint32_t before = sim_fp.tim5_dier;
        tim5_update_locked();
        sim_fp.tim5_dier = enabled ? before | flags : before & ~flags;
        // Only a flag that was set already and is newly enabled requests at once; flags enabled
        // before had their request when they came up.
        request = (sim_fp.tim5_sr & sim_fp.tim5_dier & ~before) != 0;
        // Follows the change of the enables, since they select the next event.
        tim5_schedule_locked();
    }
    tim5_request(request);
}

/* ---- TIM8 ---- */

void vorn_hal_front_panel_tim8_configure(const VornHalGsClockConfig* config) {
    vorn_check(config);
    require_clock(VornHalBusTIM8, "front panel: TIM8's clock is off");
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    sim_fp.state.tim8 = *config;
    sim_fp.state.tim8_configured = true;
    sync_locked();
}

void vorn_hal_front_panel_tim8_deinit(void) {
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    sim_fp.state.tim8_configured = false;
    sync_locked();
}

/* ---- SPI2 ---- */

void vorn_hal_front_panel_spi2_configure(const VornHalScanSpiConfig* config) {
    vorn_check(config);
    require_clock(VornHalBusSPI2, "front panel: SPI2's clock is off");
    // The scan sends one byte per line by DMA, so other frame sizes or a transmitter not fed by
    // DMA cannot drive the panel.
    if(config->data_bits != 8 || !config->tx_dma) {
        vorn_crash("front panel: SPI2 not in 8-bit frames fed by DMA");
    }
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    sim_fp.state.spi2 = *config;
    sim_fp.state.spi2_configured = true;
    // A new configuration stops the scan until the next start, and the sync below takes the table
    // from the panel.
    sim_fp.state.spi2_started = false;
    sync_locked();
}

void vorn_hal_front_panel_spi2_start(uint8_t first_byte) {
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    SimFrontPanelState& s = sim_fp.state;
    if(!s.spi2_configured) {
        vorn_crash("front panel: SPI2 started before configuration");
    }
    s.spi2_started = true;
    // Only recorded in the state; the panel takes its lines from the scan table.
    s.spi2_first_byte = first_byte;
    sync_locked();
}

void vorn_hal_front_panel_spi2_deinit(void) {
    std::lock_guard<std::mutex> guard(sim_fp.lock);
    sim_fp.state.spi2_configured = false;
    sim_fp.state.spi2_started = false;
    sync_locked();
}
