/*
 * Simulates a co-processor that either runs its firmware, sits in reset, or runs a bootloader
 * session on a UART line. The reset wire drives the mode, and the strap wire decides what a rising
 * reset edge boots. During a session, bytes from the device queue in an inbox with their arrival
 * times, kernel events wake the model, and service() feeds due bytes and timer expiries to the
 * bootloader in time order. The bootloader answers through the io_ functions, which run inside
 * those calls with the model's lock already held, so they must not take it. Each finished session
 * goes into the record and, if a folder is set, into files.
 */
#include <sim/siwx917/siwx917_model.h>

#include <deque>
#include <fstream>
#include <mutex>

#include <kernel/kernel_host.h>
#include <sim/gpio_wires.h>
#include <sim/sim_options.h>

#include <sim/siwx917/siwx917_bootloader.h>

namespace {

/* Interrupt number of the model's own events (the simulator's range). */
constexpr int32_t kModelIrq = 210;
constexpr uint64_t kNsPerMs = 1000000u;

// One byte on its way from the device; it counts as received at end_ns, when its last bit has
// passed.
struct Arrival {
    uint8_t byte;
    uint32_t baud; /* the device's rate */
    uint64_t end_ns;
};

/* The level of bit `k` of a character on the wire: start bit, eight data
 * bits from the lowest, then the stop bit and the idle line. */
bool level_of(uint8_t byte, uint64_t k) {
    return k == 0 ? false : k <= 8 ? ((byte >> (k - 1)) & 1u) : true;
}

/* What a receiver at `ours` makes of `byte` sent at `theirs`: data bit j is
 * read (j + 1/2) of our bit times after the start bit's falling edge. */
uint8_t sampled(uint8_t byte, uint32_t theirs, uint32_t ours) {
    // With unequal rates the byte is resampled. If we read twice as fast as the device sends, 0xFF
    // becomes 0xFE: our data bit 1 falls at 3/4 of their first bit time, still inside the start
    // bit. If we read at half their rate, 0x00 becomes 0xF8, because from j = 4 on the samples
    // land on their bit 9 and later, which is stop bit or idle line.
    if(theirs == ours) {
        return byte;
    }
    uint8_t value = 0;
    for(uint64_t j = 1; j <= 8; j++) {
        uint64_t their_bit = (2 * j + 1) * theirs / (2 * static_cast<uint64_t>(ours));
        if(level_of(byte, their_bit)) {
            value |= static_cast<uint8_t>(1u << (j - 1));
        }
    }
    return value;
}

enum class Mode { Firmware, Reset, Bootloader };

} // namespace

struct Siwx917Model {
    // Guards all the state below. It is not recursive, so helpers called with it held rely on
    // their caller's guard.
    std::mutex lock;
    UartLine* line;
    Siwx917Pins pins;
    // Kept in the model because the line is given its address, which must stay valid until the
    // peer is detached.
    UartLinePeer peer;
    Siwx917Options options;

    Mode mode = Mode::Firmware;
    Siwx917Record record; /* finished sessions */
    Siwx917Session session;
    uint32_t bootloader_sessions = 0;
    // Outlives the sessions: each bootloader gets a pointer to it, so the count carries on over
    // resets.
    uint32_t installs = 0;

    /* The running session. */
    Siwx917Options session_options;
    Siwx917Bootloader* bootloader = nullptr;
    uint32_t baud = 0;
    uint64_t clock_ns = 0; /* time of what is being handled */
    std::deque<Arrival> inbox;
    bool inbox_event = false;
    uint64_t inbox_event_id = 0;
    // What the bootloader asked for. The timer_event fields describe the kernel event actually
    // pending, which may be earlier than the due time or left over from a cancelled timer.
    bool timer_armed = false;
    uint64_t timer_due_ns = 0;
    bool timer_event = false;
    uint64_t timer_event_due_ns = 0;
    uint64_t timer_event_id = 0;
    // The noise counters advance only while their noise option is non-zero, and restart with each
    // session.
    uint32_t rx_count = 0;
    uint32_t tx_count = 0;
};

namespace {

// Writes the session's text and image files, replacing those of an earlier call for the same
// session. The session number in the name starts at 1, as in session-1.txt. The caller holds the
// lock.
void write_record(Siwx917Model* m) {
    const std::string& dir = m->session_options.record_dir;
    if(dir.empty()) {
        return;
    }
    const Siwx917Session& s = m->session;
    std::string stem = dir + "/session-" + std::to_string(m->bootloader_sessions);
    std::ofstream text(stem + ".txt", std::ios::trunc);
    // An unset key is a NUL character; it is written as an empty value so that no NUL ends up in
    // the text.
    auto key = [](char c) { return c ? std::string(1, c) : std::string(); };
    std::string bauds;
    for(uint32_t baud : s.bauds) {
        bauds += (bauds.empty() ? "" : ",") + std::to_string(baud);
    }
    static const char hex[] = "0123456789abcdef";
    std::string input;
    for(char c : s.input) {
        // The cast to unsigned keeps bytes from 0x80 up from being sign-extended before the shift;
        // a carriage return becomes "0d".
        input += hex[(static_cast<uint8_t>(c) >> 4) & 15];
        input += hex[static_cast<uint8_t>(c) & 15];
    }
    static const char* const verdicts[] = {"none", "success", "failure"};
    text << "image_type=" << key(s.image_type) << "\nslot=" << key(s.slot) << "\nfile_name=" << s.file_name
         << "\nbauds=" << bauds << "\ninput=" << input << "\ntransfer_complete=" << s.transfer_complete
         << "\ntransfer_aborted=" << s.transfer_aborted << "\nverdict=" << verdicts[s.verdict]
         << "\nimage_size=" << s.image.size() << "\npackets=" << s.packets << "\nbad_packets=" << s.bad_packets
         << "\nnaks_sent=" << s.naks_sent << "\ncorrupted_sent=" << s.corrupted_sent << "\ntimeouts=" << s.timeouts
         << "\npower_cut=" << s.power_cut << "\n";
    std::ofstream image(stem + ".image", std::ios::binary | std::ios::trunc);
    image.write(reinterpret_cast<const char*>(s.image.data()), static_cast<std::streamsize>(s.image.size()));
}

void on_inbox_event(void* context);
void on_timer_event(void* context);

// Must run before the bootloader is freed, so that no pending event or queued byte of this session
// is left for the next one.
void cancel_events(Siwx917Model* m) {
    if(m->inbox_event) {
        kernel_host_event_cancel(m->inbox_event_id);
    }
    if(m->timer_event) {
        kernel_host_event_cancel(m->timer_event_id);
    }
    m->inbox_event = false;
    m->timer_event = false;
    m->timer_armed = false;
    m->inbox.clear();
}

/* Keeps one event at the newest byte on the wire (bytes are taken in
 * bursts, which costs one event per burst) and one at the timer. */
void schedule(Siwx917Model* m) {
    // A pending event is not moved when more bytes arrive. When it fires, service() takes what is
    // due and the following schedule() call places an event for the rest.
    if(!m->inbox.empty() && !m->inbox_event) {
        m->inbox_event = true;
        m->inbox_event_id = kernel_host_event_schedule(m->inbox.back().end_ns, kModelIrq, on_inbox_event, m);
    }
    // A pending event at or before the due time is good enough: it fires, finds nothing due and is
    // placed again. With an event at 50 ms, moving the timer to 80 ms changes nothing yet, while
    // moving it to 20 ms cancels the event and makes a new one.
    if(m->timer_armed && !(m->timer_event && m->timer_event_due_ns <= m->timer_due_ns)) {
        if(m->timer_event) {
            kernel_host_event_cancel(m->timer_event_id);
        }
        m->timer_event = true;
        m->timer_event_due_ns = m->timer_due_ns;
        m->timer_event_id = kernel_host_event_schedule(m->timer_due_ns, kModelIrq, on_timer_event, m);
    }
}

/* Hands the bootloader the bytes and the timer that fell due by `now`, in
 * time order. */
void service(Siwx917Model* m, uint64_t now) {
    for(;;) {
        bool byte_due = !m->inbox.empty() && m->inbox.front().end_ns <= now;
        bool timer_due = m->timer_armed && m->timer_due_ns <= now;
        if(!byte_due && !timer_due) {
            break;
        }
        // On a tie the byte goes first, so a byte that ends exactly at a timeout can still cancel
        // or move the timer.
        if(byte_due && (!timer_due || m->inbox.front().end_ns <= m->timer_due_ns)) {
            Arrival arrival = m->inbox.front();
            m->inbox.pop_front();
            // The clock is the byte's own end, not `now`. Bytes are handled late, in bursts, and a
            // timer set while handling one must count from when that byte arrived.
            m->clock_ns = arrival.end_ns;
            uint8_t byte = sampled(arrival.byte, arrival.baud, m->baud);
            uint32_t every = m->session_options.noise_rx_every;
            if(every && ++m->rx_count % every == 0) {
                // The flipped bit moves on with each hit: with every = 3, byte 3 has bit 1
                // flipped, byte 6 bit 2, and byte 24 bit 0.
                byte ^= static_cast<uint8_t>(1u << ((m->rx_count / every) % 8));
            }
            // The bootloader sets transfer_started while it is fed; comparing before and after
            // finds the byte that began the transfer.
            bool started = m->session.transfer_started;
            siwx917_bootloader_feed(m->bootloader, byte);
            if(!started && m->session.transfer_started) {
                m->session.transfer_start_ns = m->clock_ns;
            }
        } else {
            // Disarmed before the call, because the bootloader may set the timer again from inside
            // it. A new due time that has also passed is handled by the next turn of the loop.
            m->timer_armed = false;
            m->clock_ns = m->timer_due_ns;
            siwx917_bootloader_timer(m->bootloader);
        }
    }
}

/* Interrupt context. */
void on_inbox_event(void* context) {
    Siwx917Model* m = static_cast<Siwx917Model*>(context);
    std::lock_guard<std::mutex> guard(m->lock);
    // Cleared first, or schedule() would think an event is still pending and bytes left in the
    // inbox would get none.
    m->inbox_event = false;
    if(m->mode == Mode::Bootloader) {
        service(m, kernel_host_time_ns());
        schedule(m);
    }
}

void on_timer_event(void* context) {
    Siwx917Model* m = static_cast<Siwx917Model*>(context);
    std::lock_guard<std::mutex> guard(m->lock);
    m->timer_event = false;
    if(m->mode == Mode::Bootloader) {
        service(m, kernel_host_time_ns());
        schedule(m);
    }
}

/* ---- What the bootloader does ---- */

void io_send(void* context, const uint8_t* data, size_t size) {
    Siwx917Model* m = static_cast<Siwx917Model*>(context);
    uint32_t every = m->session_options.noise_tx_every;
    size_t start = 0;
    for(size_t i = 0; every && i < size; i++) {
        if(++m->tx_count % every == 0) {
            uart_line_peer_send(m->line, &data[start], i - start);
            uint8_t flipped = static_cast<uint8_t>(data[i] ^ (1u << ((m->tx_count / every) % 8)));
            uart_line_peer_send_with_errors(m->line, flipped, UartLineErrorNoise);
            start = i + 1;
        }
    }
    if(start < size) {
        uart_line_peer_send(m->line, &data[start], size - start);
    }
}

void io_set_baud(void* context, uint32_t baud) {
    Siwx917Model* m = static_cast<Siwx917Model*>(context);
    m->baud = baud;
    uart_line_peer_set_baud(m->line, baud);
}

// Only notes the due time; the kernel event is placed by the schedule() call that follows each
// entry into the bootloader.
void io_set_timer(void* context, uint32_t ms) {
    Siwx917Model* m = static_cast<Siwx917Model*>(context);
    m->timer_armed = true;
    m->timer_due_ns = m->clock_ns + ms * kNsPerMs;
}

void io_cancel_timer(void* context) {
    // A pending kernel event is left alone; when it fires, service() sees no armed timer.
    static_cast<Siwx917Model*>(context)->timer_armed = false;
}

// The first milestone fixes the end time of the transfer. Writing the record here makes the files
// available while the session is still running.
void io_milestone(void* context) {
    Siwx917Model* m = static_cast<Siwx917Model*>(context);
    if(m->session.transfer_end_ns == 0) {
        m->session.transfer_end_ns = m->clock_ns;
    }
    write_record(m);
}

const Siwx917BootloaderIo kBootloaderIo = {io_send, io_set_baud, io_set_timer, io_cancel_timer, io_milestone};

/* ---- The line and the wires ---- */

/* The device's bytes, at the moment it writes them. */
void on_device_data(
    void* context, const uint8_t* data, size_t size, uint64_t first_end_ns, uint64_t each_ns, uint32_t baud
) {
    Siwx917Model* m = static_cast<Siwx917Model*>(context);
    std::lock_guard<std::mutex> guard(m->lock);
    // In reset or firmware mode nobody takes the bytes, so they are dropped and not kept for a
    // later session.
    if(m->mode != Mode::Bootloader) {
        return;
    }
    for(size_t i = 0; i < size; i++) {
        // With a first end of 1000 ns and 100 ns per byte, the third byte ends at 1200 ns. The
        // baud rate is stored per byte, as the bootloader may change its own rate before the byte
        // is sampled.
        m->inbox.push_back(Arrival{data[i], baud, first_end_ns + i * each_ns});
    }
    schedule(m);
}

// Order matters: the bootloader holds a pointer to the session, so it is freed before the session
// is moved away, and the record is written while the session still has its data. The caller then
// sets the new mode or deletes the model.
void end_session(Siwx917Model* m) {
    cancel_events(m);
    siwx917_bootloader_free(m->bootloader);
    m->bootloader = nullptr;
    write_record(m);
    m->record.sessions.push_back(std::move(m->session));
    m->session = Siwx917Session{};
}

void start_session(Siwx917Model* m, uint64_t now) {
    m->bootloader_sessions++;
    m->session_options = m->options;
    m->session = Siwx917Session{};
    m->session.boot_ns = now;
    // Set before the bootloader starts, so that a timer it sets at once counts from the boot.
    m->clock_ns = now;
    m->rx_count = 0;
    m->tx_count = 0;
    const Siwx917Options& o = m->session_options;
    // Zero silent sessions means the silence applies to every session; 2 means sessions 1 and 2
    // only, as the count has already been raised for this one.
    bool silent =
        o.silent_step != Siwx917StepNone && (o.silent_sessions == 0 || m->bootloader_sessions <= o.silent_sessions);
    m->bootloader = siwx917_bootloader_alloc(&m->session_options, silent, &m->installs, &kBootloaderIo, m, &m->session);
    m->mode = Mode::Bootloader;
    siwx917_bootloader_start(m->bootloader);
    schedule(m);
}

/* A change of the reset wire: low holds the chip in reset, the rising edge
 * boots it as the strap says. */
void on_reset_wire(void* context, uint8_t port, uint8_t pin, bool level, uint64_t time_ns) {
    (void)port;
    (void)pin;
    Siwx917Model* m = static_cast<Siwx917Model*>(context);
    std::lock_guard<std::mutex> guard(m->lock);
    if(!level) {
        if(m->mode == Mode::Bootloader) {
            end_session(m);
        }
        m->mode = Mode::Reset;
        return;
    }
    // The strap is read only at this edge, so changing it later has no effect until the next
    // reset.
    if(gpio_wire_get_level(m->pins.strap_port, m->pins.strap_pin)) {
        m->record.firmware_boots++;
        m->mode = Mode::Firmware;
    } else {
        start_session(m, time_ns);
    }
}

// Binds a field and its allowed range into a plain function for the settings table; without limits
// the whole uint32_t range is accepted.
template <uint32_t Siwx917Options::*Field, uint64_t Min = 0, uint64_t Max = UINT32_MAX>
bool set_number(const SimOption& option, Siwx917Options* options) {
    return sim_setting_number<Field, Min, Max>(option, options);
}

constexpr SimChoice<bool> kVerdicts[] = {{"success", true}, {"fail", false}};

constexpr SimChoice<Siwx917Step> kSteps[] = {
    {"none", Siwx917StepNone},
    {"banner", Siwx917StepBanner},
    {"menu", Siwx917StepMainMenu},
    {"baud-menu", Siwx917StepBaudMenu},
    {"baud-confirm", Siwx917StepBaudConfirm},
    {"slot-prompt", Siwx917StepSlotPrompt},
    {"send-prompt", Siwx917StepSendPrompt},
    {"transfer", Siwx917StepTransfer},
    {"verdict", Siwx917StepVerdict},
};

const SimSetting<Siwx917Options> kSettings[] = {
    {"boot-ms", set_number<&Siwx917Options::boot_ms>},
    {"install-ms", set_number<&Siwx917Options::install_ms>},
    {"progress-ms", set_number<&Siwx917Options::progress_ms>},
    {"failing-installs", set_number<&Siwx917Options::failing_installs>},
    {"silent-sessions", set_number<&Siwx917Options::silent_sessions>},
    {"nak-every", set_number<&Siwx917Options::nak_every>},
    {"corrupt-every", set_number<&Siwx917Options::corrupt_every>},
    {"noise-rx-every", set_number<&Siwx917Options::noise_rx_every>},
    {"noise-tx-every", set_number<&Siwx917Options::noise_tx_every>},
    {"max-ext-length", set_number<&Siwx917Options::max_ext_length, 95, 9024>},
    {"verdict", sim_setting_choice<&Siwx917Options::install_succeeds, kVerdicts>},
    {"silent", sim_setting_choice<&Siwx917Options::silent_step, kSteps>},
    {"record",
     [](const SimOption& option, Siwx917Options* options) { return sim_option_folder(option, &options->record_dir); }},
};

} // namespace

bool siwx917_options_parse(Siwx917Options* options, const char* setting, std::string* error) {
    return sim_settings_apply(kSettings, "co-processor", setting, options, error);
}

// The model starts in firmware mode without counting a boot; a session needs a rising reset edge
// with the strap low. The line is borrowed and must outlive the model.
Siwx917Model* siwx917_model_alloc(UartLine* line, Siwx917Pins pins, const Siwx917Options& options) {
    Siwx917Model* m = new Siwx917Model;
    m->line = line;
    m->pins = pins;
    m->options = options;
    m->peer = UartLinePeer{on_device_data, nullptr};
    uart_line_attach_peer(line, &m->peer, m);
    gpio_wire_watch(pins.reset_port, pins.reset_pin, on_reset_wire, m);
    return m;
}

void siwx917_model_free(Siwx917Model* m) {
    if(!m) {
        return;
    }
    // The callbacks are unhooked before the lock is taken, as they take it themselves.
    gpio_wire_unwatch(m->pins.reset_port, m->pins.reset_pin, on_reset_wire, m);
    uart_line_detach_peer(m->line);
    {
        std::lock_guard<std::mutex> guard(m->lock);
        if(m->mode == Mode::Bootloader) {
            end_session(m);
        }
    }
    delete m;
}

void siwx917_model_cut_power(Siwx917Model* m) {
    if(m) {
        std::lock_guard<std::mutex> guard(m->lock);
        // Marked before the free, which ends the session and writes the flag into its record. The
        // guard's scope ends first because the free locks again.
        m->session.power_cut = m->mode == Mode::Bootloader;
    }
    siwx917_model_free(m);
}

void siwx917_model_set_options(Siwx917Model* m, const Siwx917Options& options) {
    std::lock_guard<std::mutex> guard(m->lock);
    m->options = options;
}

Siwx917Record siwx917_model_get_record(Siwx917Model* m) {
    std::lock_guard<std::mutex> guard(m->lock);
    Siwx917Record record = m->record;
    if(m->mode == Mode::Bootloader) {
        // The running session is added to the copy only, so repeated calls do not pile up
        // duplicates in the model.
        record.sessions.push_back(m->session);
    }
    return record;
}
