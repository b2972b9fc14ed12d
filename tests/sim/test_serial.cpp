// Serial ports and serial control: the board-independent half (checks,
// dividers, transmission with a time limit, speed detection, the interrupt
// path, serial control and the log) on the host back-end and its line model.
#include <gtest/gtest.h>

#include <kernel/kernel.h>
#include <kernel/kernel_host.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <vorn_hal_serial.h>
#include <vorn_hal_serial_control.h>

#include "board_run.h"
#include "log_capture.h"
#include "sim_console.h"
#include "sim_serial.h"
#include "vorn_hal_serial_i.h"
#include <host_file.h>
#include <sim/uart_line.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>
#include <vorn/core/thread.h>
#include <vorn/vorn.h>

namespace {

// Clock the divider expectations are worked out from. It has to match the clock the simulated
// board gives the ports, since tests compare rates seen on the line with rates derived from it:
// 160000000 / 1389 gives the 115190 baud that a port set to 115200 reports.
constexpr uint32_t kClock = 160000000;
// Interrupt number that record_rx must find active while the USART2 receive callback runs.
constexpr int32_t kUsart2Irq = 62;

// Runs `body` on the simulated board with the serial unit just powered on.
void run_on_device(const std::function<void()>& body) {
    board_run(body, sim_serial_power_on);
}

// A peer on a line: what the device sends, with time stamps, and its rates.
class TestPeer {
  public:
    // One byte as the device put it on the line. `end_ns` is the time its last bit leaves the
    // wire, which may still lie in the future when the entry is recorded, and `baud` is the real
    // rate from the divider, not the requested one.
    struct Byte {
        uint8_t value;
        uint64_t end_ns;
        uint32_t baud;
    };

    // Attach before vorn_hal_serial_init if the test wants to see the first rate change. The line
    // keeps `this` as the callback context, so the peer has to stay at one address until it
    // detaches.
    explicit TestPeer(VornHalSerialId id) : line_(sim_serial_get_line(id)) {
        uart_line_attach_peer(line_, &kPeer, this);
    }
    ~TestPeer() {
        uart_line_detach_peer(line_);
    }
    // Not copyable: the line points at this very object, and a copy's destructor would detach the
    // peer that is still in use.
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    UartLine* line() const {
        return line_;
    }
    std::string text() const {
        std::string text;
        for(const Byte& byte : bytes) {
            text += static_cast<char>(byte.value);
        }
        return text;
    }
    // Queues bytes from the peer towards the device at the peer's own rate, which is independent
    // of the device's. They arrive as simulated time passes, so callers follow up with a delay.
    void send(const std::string& text) {
        uart_line_peer_send(line_, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

    std::vector<Byte> bytes;
    std::vector<uint32_t> bauds;

  private:
    // The line reports a run of bytes as the end time of the first plus a fixed spacing; this
    // spreads it into one entry per byte. With a first end of 86813 ns and a spacing of 86813 ns,
    // the third byte ends at 260439 ns.
    static void
    on_data(void* context, const uint8_t* data, size_t size, uint64_t first_end_ns, uint64_t byte_ns, uint32_t baud) {
        TestPeer* peer = static_cast<TestPeer*>(context);
        for(size_t i = 0; i < size; i++) {
            peer->bytes.push_back(Byte{data[i], first_end_ns + i * byte_ns, baud});
        }
    }
    // A rate of 0 stands for a port that is switched off or suspended, so `bauds` also records
    // those transitions.
    static void on_baud(void* context, uint32_t baud) {
        static_cast<TestPeer*>(context)->bauds.push_back(baud);
    }
    // Static, because the line is handed a pointer to this table. The initialiser is positional:
    // data callback first, then rate callback.
    static constexpr UartLinePeer kPeer = {on_data, on_baud};
    UartLine* line_;
};

// Standard output (the console) while it lives.
class StdoutCapture {
  public:
    // Points descriptor 1 at a temporary file, so output is caught however it is written. The
    // flush comes first, otherwise text still buffered from before would end up in the capture.
    StdoutCapture() {
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        file_ = mkstemp(path_);
        dup2(file_, STDOUT_FILENO);
    }
    // Puts the real standard output back even if text() was not called, before the file is closed
    // and removed.
    ~StdoutCapture() {
        restore();
        close(file_);
        unlink(path_);
    }
    // Ends the capture and returns what it holds. Output after the first call goes to the real
    // standard output; a second call reads the same file again.
    std::string text() {
        restore();
        std::string output;
        char buffer[256];
        // The descriptor shares its file offset with the redirected standard output, so it stands
        // behind the last byte written and has to be rewound.
        lseek(file_, 0, SEEK_SET);
        for(ssize_t n; (n = read(file_, buffer, sizeof(buffer))) > 0;) {
            output.append(buffer, static_cast<size_t>(n));
        }
        return output;
    }

  private:
    // May run twice, from text() and again from the destructor. Setting `saved_` to -1 makes the
    // second run do nothing instead of duplicating a closed descriptor.
    void restore() {
        if(saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }
    // mkstemp replaces the XXXXXX in place, so this must be a writable array, and afterwards it
    // holds the name the destructor unlinks.
    char path_[32] = "/tmp/serial_console_XXXXXX";
    int saved_ = -1;
    int file_ = -1;
};

// The log line VORN_LOG_I(tag, message) prints at `tick`.
std::string info_line(uint32_t tick, const std::string& tag, const std::string& message) {
    return std::to_string(tick) + " \033[0;32m[I][" + tag + "] \033[0m" + message + "\r\n";
}

// The rate a port really runs at when asked for `baud`, after rounding to a whole divider: 230400
// becomes 160000000 / 694 = 230547. Expectations use this instead of the requested rate.
uint32_t divider_rate(uint32_t baud) {
    return vorn_hal_serial_divider_get_baud_rate(kClock, vorn_hal_serial_divider_compute(kClock, baud));
}

// Length of a 10-bit frame (start, 8 data, stop) in nanoseconds, rounded to nearest by adding half
// the divisor. 115200 baud gives 86806 ns, 115190 baud gives 86813 ns.
uint64_t line_byte_ns(uint32_t baud) {
    return (10ull * 1000000000ull + baud / 2) / baud;
}

// ---- Dividers ----

struct DividerCase {
    uint32_t clock;
    uint32_t baud;
    bool over8;
    uint8_t prescaler_index;
    uint16_t brr;
    uint32_t actual;
};

// Pure arithmetic on clock and rate, so these cases need no simulated board.
class SerialDividerTest : public testing::TestWithParam<DividerCase> {};

TEST_P(SerialDividerTest, ChoosesOversamplingPrescalerAndRegister) {
    const DividerCase c = GetParam();
    VornHalSerialDivider divider = vorn_hal_serial_divider_compute(c.clock, c.baud);
    EXPECT_EQ(divider.over8, c.over8);
    EXPECT_EQ(divider.prescaler_index, c.prescaler_index);
    EXPECT_EQ(divider.brr, c.brr);
    // Converts the register back into a rate, truncated to whole baud. This catches a divider
    // whose fields look right but are decoded differently: 160000000 / 16667 is 9599.8 and reads
    // back as 9599.
    EXPECT_EQ(vorn_hal_serial_divider_get_baud_rate(c.clock, divider), c.actual);
}

// Worked values for the less obvious rows. 12000000 baud: 160 MHz / 12 MHz is below 16, so
// oversampling by 8 doubles the clock, 320 / 12 rounds to 27 = 0x1B, and the nibble 0xB shifted
// right gives 0x15; read back that is a divisor of 26, hence 12307692. 1200 baud: the divisor
// 133333 is too big, half of it (66666) still exceeds 65535, a quarter (33333) fits, hence
// prescaler index 2.
INSTANTIATE_TEST_SUITE_P(
    Rates,
    SerialDividerTest,
    testing::Values(
        DividerCase{kClock, 115200, false, 0, 1389, 115190},
        DividerCase{kClock, 230400, false, 0, 694, 230547},
        DividerCase{kClock, 9600, false, 0, 16667, 9599},
        DividerCase{kClock, 921600, false, 0, 174, 919540},
        DividerCase{kClock, 10000000, false, 0, 16, 10000000},
        // Oversampling by 8: the register holds the divisor's low nibble
        // shifted right, so its lowest bit is lost.
        DividerCase{kClock, 12000000, true, 0, 0x15, 12307692},
        DividerCase{kClock, 20000000, true, 0, 0x10, 20000000},
        // The smallest prescaler that keeps the register within 16 bits.
        DividerCase{kClock, 2000, false, 1, 40000, 2000},
        DividerCase{kClock, 1200, false, 2, 33333, 1200},
        DividerCase{kClock, 300, false, 5, 53333, 300},
        DividerCase{kClock, 10, false, 11, 62500, 10},
        // The start-up clock.
        DividerCase{4000000, 115200, false, 0, 35, 114285}
    )
);

// Both limits and their nearest neighbours outside. 20000000 is the clock divided by 8. At the low
// end a prescaler of 256 leaves 625000 Hz: 10 baud needs the divisor 62500, which fits 16 bits,
// while 9 baud needs 69444. The handle was not initialised, so the question may be asked before a
// port is started.
TEST(SerialDriver, SupportedRates) {
    VornHalSerialHandle handle{VornHalSerialIdUsart2, true};
    for(auto [baud, supported] : {std::pair{9u, false}, {10u, true}, {20000000u, true}, {20000001u, false}}) {
        EXPECT_EQ(vorn_hal_serial_is_baud_rate_supported(&handle, baud), supported) << baud;
    }
}

// ---- Misuse ----

struct MisuseCase {
    // Doubles as the test's name suffix, so it has to be unique within the table and made of
    // characters GoogleTest accepts in names.
    const char* name;
    std::function<void()> misuse;
    // Matched as a regular expression against the child's standard error, so special characters in
    // a new entry need escaping.
    const char* message;
};

class SerialMisuseDeathTest : public testing::TestWithParam<MisuseCase> {};

TEST_P(SerialMisuseDeathTest, StopsTheSystem) {
    const MisuseCase& c = GetParam();
    // The statement runs in a child process, so stopping the system there leaves this process and
    // the other cases unaffected. The case fails if the misuse returns normally, or if the exit
    // code is anything but 2.
    EXPECT_EXIT(
        run_on_device([&] {
            // Has to come before the misuse: EXPECT_EXIT looks for the message on standard error,
            // and after the misuse there is no chance to redirect the log.
            log_to_stderr_visible();
            c.misuse();
        }),
        testing::ExitedWithCode(2),
        c.message
    );
}

// Hands out a handle marked as in use without going through serial control, so driver tests don't
// depend on vorn_hal_serial_control_init. The handle is static because its address must outlive
// this call, and it is reset on each call, so two callers share one object.
VornHalSerialHandle* usart2() {
    static VornHalSerialHandle handle;
    handle = VornHalSerialHandle{VornHalSerialIdUsart2, true};
    return &handle;
}

// Must run inside run_on_device, as it touches the simulated port. The port then runs at 115190
// baud, the nearest the divider gets to 115200.
VornHalSerialHandle* usart2_initialized() {
    VornHalSerialHandle* handle = usart2();
    vorn_hal_serial_init(handle, 115200);
    return handle;
}

// At namespace scope, so the lambdas in the table can take its address without a capture.
const uint8_t kByte = 'x';

INSTANTIATE_TEST_SUITE_P(
    Calls,
    SerialMisuseDeathTest,
    testing::Values(
        MisuseCase{"InitNull", [] { vorn_hal_serial_init(nullptr, 115200); }, "Serial: handle is NULL"},
        MisuseCase{"TxNull", [] { vorn_hal_serial_tx(nullptr, &kByte, 1, 0); }, "Serial: handle is NULL"},
        MisuseCase{
            "TxNotInitialized",
            [] { vorn_hal_serial_tx(usart2(), &kByte, 1, 0); },
            "Serial: handle is not initialized"},
        MisuseCase{
            "DeinitNotInitialized", [] { vorn_hal_serial_deinit(usart2()); }, "Serial: handle is not initialized"},
        MisuseCase{
            "InvalidId",
            [] {
                // One past the last valid port; in_use is set so that the id is what gets
                // rejected.
                static VornHalSerialHandle handle{VornHalSerialIdMax, true};
                vorn_hal_serial_init(&handle, 115200);
            },
            "Invalid serial id"},
        MisuseCase{"InitTwice", [] { vorn_hal_serial_init(usart2_initialized(), 115200); }, "vorn_check failed"},
        MisuseCase{"RateTooLow", [] { vorn_hal_serial_set_baud_rate(usart2_initialized(), 9); }, "vorn_check failed"},
        MisuseCase{
            "RateTooHigh", [] { vorn_hal_serial_set_baud_rate(usart2_initialized(), 20000001); }, "vorn_check failed"},
        MisuseCase{
            "DataBits",
            [] {
                // The cast gets a bad value past the type system, leaving the driver's run-time
                // check to stop it. The other two arguments are valid, so the message can come
                // from this one alone. The parity and stop bit cases below work the same way.
                vorn_hal_serial_set_config(
                    usart2_initialized(),
                    static_cast<VornHalSerialConfigDataBits>(3),
                    VornHalSerialConfigParityNone,
                    VornHalSerialConfigStopBits_1
                );
            },
            "Serial: Invalid data bits"},
        MisuseCase{
            "Parity",
            [] {
                vorn_hal_serial_set_config(
                    usart2_initialized(),
                    VornHalSerialConfigDataBits8,
                    static_cast<VornHalSerialConfigParity>(3),
                    VornHalSerialConfigStopBits_1
                );
            },
            "Serial: Invalid parity"},
        MisuseCase{
            "StopBits",
            [] {
                vorn_hal_serial_set_config(
                    usart2_initialized(),
                    VornHalSerialConfigDataBits8,
                    VornHalSerialConfigParityNone,
                    static_cast<VornHalSerialConfigStopBits>(4)
                );
            },
            "Serial: Invalid stop bits"},
        MisuseCase{"TxNoBuffer", [] { vorn_hal_serial_tx(usart2_initialized(), nullptr, 1, 0); }, "vorn_check failed"},
        MisuseCase{"TxNothing", [] { vorn_hal_serial_tx(usart2_initialized(), &kByte, 0, 0); }, "vorn_check failed"},
        MisuseCase{
            "LogRateTooLow",
            [] {
                vorn_hal_serial_control_init();
                // Serial control is initialised first, so that the check that fails is the one on
                // the rate.
                vorn_hal_serial_control_set_logging_config(VornHalSerialIdUsart6, 9599);
            },
            "vorn_check failed"},
        MisuseCase{
            "LogPortOutOfRange",
            [] {
                vorn_hal_serial_control_init();
                // VornHalSerialIdMax itself is accepted here and turns the log off, as the "Off"
                // case of SerialLoggingConfigTest shows, so this case uses a value beyond it.
                vorn_hal_serial_control_set_logging_config(static_cast<VornHalSerialId>(7), 230400);
            },
            "vorn_check failed"},
        MisuseCase{
            "ReleaseFreeHandle",
            [] {
                vorn_hal_serial_control_init();
                VornHalSerialHandle* handle = vorn_hal_serial_control_acquire(VornHalSerialIdUsart2);
                vorn_hal_serial_control_release(handle);
                // The first release is legal and makes the handle free; the second one is the
                // misuse.
                vorn_hal_serial_control_release(handle);
            },
            "vorn_check failed"},
        MisuseCase{
            "ControlInitTwice",
            [] {
                vorn_hal_serial_control_init();
                vorn_hal_serial_control_init();
            },
            "vorn_check failed"}
    ),
    [](const testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.name); }
);

// ---- Transmission ----

struct TxCase {
    const char* name;
    size_t size;
    // Limit in milliseconds, or VornWaitForever for none.
    uint32_t timeout;
    // What vorn_hal_serial_tx must return, and also the number of bytes the peer must have seen: a
    // partial transmission reports how far it got.
    size_t sent;
};

class SerialTxTest : public testing::TestWithParam<TxCase> {};

// At 115200 baud (115190 from the divider) the FIFO and the shift register
// take 9 bytes at once; each further byte waits until one has left the wire.
TEST_P(SerialTxTest, FillsTheFifoAtTheLineRate) {
    const TxCase c = GetParam();
    run_on_device([&] {
        TestPeer peer(VornHalSerialIdUsart2);
        VornHalSerialHandle* handle = usart2_initialized();
        std::vector<uint8_t> data(c.size);
        for(size_t i = 0; i < c.size; i++) {
            // Ascending values, so a lost, repeated or swapped byte shows up at its index.
            data[i] = static_cast<uint8_t>(i);
        }
        uint64_t start = kernel_host_time_ns();
        EXPECT_EQ(vorn_hal_serial_tx(handle, data.data(), data.size(), c.timeout), c.sent);

        const uint64_t each = line_byte_ns(115190);
        // No delay is needed before this check. The line reports a byte with its future end time
        // when the port accepts it, so bytes still on the wire at the return are already recorded.
        ASSERT_EQ(peer.bytes.size(), c.sent);
        for(size_t i = 0; i < c.sent; i++) {
            EXPECT_EQ(peer.bytes[i].value, static_cast<uint8_t>(i));
            EXPECT_EQ(peer.bytes[i].baud, 115190u);
            if(i > 0) {
                // Equal spacing proves that the FIFO never ran dry: a gap would appear if the
                // driver refilled it too late.
                EXPECT_EQ(peer.bytes[i].end_ns - peer.bytes[i - 1].end_ns, each) << i;
            }
        }
        if(c.timeout == VornWaitForever) {
            // Back once the last byte is in the FIFO: 9 bytes after the first
            // free slot, nothing waited for its end.
            EXPECT_EQ(peer.bytes[0].end_ns, start + each);
            uint64_t returned = kernel_host_time_ns();
            // Byte 39 of 40 needs a free slot, and with 9 places that opens when byte 30 has left
            // the wire: index 40 - 10. With 9 bytes or fewer there is nothing to wait for and no
            // simulated time passes.
            EXPECT_EQ(returned, c.sent > 9 ? peer.bytes[c.sent - 10].end_ns : start);
        }
    });
}

// For the 1 ms case, a byte takes 86.813 us, so 11 more slots open within the limit (the 11th at
// 955 us, the 12th at 1042 us), which makes 9 + 11 = 20.
INSTANTIATE_TEST_SUITE_P(
    Limits,
    SerialTxTest,
    testing::Values(
        TxCase{"NoLimitFitsTheFifo", 9, VornWaitForever, 9},
        TxCase{"NoLimitWaitsForTheLine", 40, VornWaitForever, 40},
        // The timer is checked before the first byte.
        TxCase{"ZeroSendsNothing", 40, 0, 0},
        // 9 at once, then one per 86.8 us for 1 ms.
        TxCase{"OneMillisecond", 40, 1, 20}
    ),
    [](const testing::TestParamInfo<TxCase>& info) { return std::string(info.param.name); }
);

TEST(SerialDriver, PeerHearsOfEveryRateChange) {
    run_on_device([] {
        TestPeer peer(VornHalSerialIdUsart2);
        VornHalSerialHandle* handle = usart2_initialized();
        EXPECT_EQ(vorn_hal_serial_get_baud_rate(handle), 115190u);
        vorn_hal_serial_set_baud_rate(handle, 921600);
        EXPECT_EQ(vorn_hal_serial_get_baud_rate(handle), 919540u);
        vorn_hal_serial_suspend(handle);
        vorn_hal_serial_resume(handle);
        vorn_hal_serial_deinit(handle);
        // In order: init, the new rate, suspend, resume, deinit. Resume has to bring back 919540,
        // the rate in force before the suspend, not the one from init. The peer attached before
        // init, hence the first entry.
        EXPECT_EQ(peer.bauds, (std::vector<uint32_t>{115190, 919540, 0, 919540, 0}));
    });
}

// ---- Reception ----

struct RxCall {
    // The VornHalSerialRxEvent flags of one callback, which may be combined.
    uint8_t events;
    std::string bytes;
    bool in_interrupt;
    int32_t irq;
    uint64_t ns;
};

// Notes the context of the call, then empties the FIFO. Draining matters: a byte left behind would
// show up in the next call's entry and blur which interrupt delivered it. `context` is the test's
// vector, which must outlive reception.
void record_rx(VornHalSerialHandle* handle, VornHalSerialRxEvent events, void* context) {
    RxCall call{
        static_cast<uint8_t>(events),
        "",
        vorn_kernel_is_irq_or_masked(),
        kernel_host_active_irq(),
        kernel_host_time_ns()};
    while(vorn_hal_serial_rx_available(handle)) {
        call.bytes += static_cast<char>(vorn_hal_serial_rx(handle));
    }
    static_cast<std::vector<RxCall>*>(context)->push_back(call);
}

TEST(SerialRx, PeerBytesRunTheCallbackInThePortsInterrupt) {
    run_on_device([] {
        TestPeer peer(VornHalSerialIdUsart2);
        VornHalSerialHandle* handle = usart2_initialized();
        std::vector<RxCall> calls;
        vorn_hal_serial_set_rx_callback(handle, record_rx, &calls);
        // The callback is set before reception starts, so no interrupt can come in without it.
        // `false` leaves error reports off.
        vorn_hal_serial_async_rx_start(handle, false);
        uint64_t start = kernel_host_time_ns();
        peer.send("hello");
        vorn_delay_ms(5);

        ASSERT_EQ(calls.size(), 5u);
        // Uses 115200, not the port's 115190: arrival times follow the sender's clock, and the
        // peer sends at exactly 115200 unless told otherwise. Five bytes take about 434 us, well
        // within the 5 ms delay.
        const uint64_t each = line_byte_ns(115200);
        for(size_t i = 0; i < calls.size(); i++) {
            EXPECT_EQ(calls[i].events, VornHalSerialRxEventData);
            EXPECT_EQ(calls[i].bytes, std::string(1, "hello"[i]));
            EXPECT_TRUE(calls[i].in_interrupt);
            EXPECT_EQ(calls[i].irq, kUsart2Irq);
            EXPECT_EQ(calls[i].ns, start + (i + 1) * each);
        }

        // Stopping ends the callbacks but not the receiver: the next byte still lands in the FIFO
        // and can be read by polling.
        vorn_hal_serial_async_rx_stop(handle);
        peer.send("!");
        vorn_delay_ms(1);
        EXPECT_EQ(calls.size(), 5u);
        EXPECT_TRUE(vorn_hal_serial_rx_available(handle));
        EXPECT_EQ(vorn_hal_serial_rx(handle), '!');
        EXPECT_FALSE(vorn_hal_serial_rx_available(handle));
    });
}

struct RxErrorCase {
    const char* name;
    uint32_t peer_baud;
    // Error flags the line attaches to the byte, independent of any error that follows from a
    // speed mismatch.
    uint8_t injected; // UartLineError
    bool report_errors;
    uint8_t events;
    // Whether the callback reads the 'U' that was sent. Injected flags leave the value alone; a
    // wrong speed changes it.
    bool byte_intact;
};

class SerialRxErrorTest : public testing::TestWithParam<RxErrorCase> {};

TEST_P(SerialRxErrorTest, ReportsWhatTheReceiverFlags) {
    const RxErrorCase c = GetParam();
    run_on_device([&] {
        TestPeer peer(VornHalSerialIdUsart2);
        VornHalSerialHandle* handle = usart2_initialized();
        std::vector<RxCall> calls;
        vorn_hal_serial_set_rx_callback(handle, record_rx, &calls);
        vorn_hal_serial_async_rx_start(handle, c.report_errors);
        // Changes the sender's side alone; the port keeps receiving at 115190 baud.
        uart_line_peer_set_baud(peer.line(), c.peer_baud);
        uart_line_peer_send_with_errors(peer.line(), 'U', c.injected);
        vorn_delay_ms(2);
        // Byte and error flags have to arrive together in a single callback, not as one call for
        // the data and another for the error.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].events, c.events);
        EXPECT_EQ(calls[0].bytes == "U", c.byte_intact) << std::hex << int(calls[0].bytes[0]);
    });
}

// In the wrong speed case the receiver samples the stop bit 9.5 of its own bits after the start,
// at 82.5 us. At 100000 baud that falls into the sender's bit cell 8, the last data bit, which is
// 0 in 'U' (0x55). A low stop bit is a frame error.
INSTANTIATE_TEST_SUITE_P(
    Errors,
    SerialRxErrorTest,
    testing::Values(
        RxErrorCase{"Clean", 115200, 0, true, VornHalSerialRxEventData, true},
        RxErrorCase{
            "Noise", 115200, UartLineErrorNoise, true, VornHalSerialRxEventData | VornHalSerialRxEventNoiseError, true},
        // The data interrupt reports the flags that came with the byte.
        RxErrorCase{
            "NoiseWithoutErrorReports",
            115200,
            UartLineErrorNoise,
            false,
            VornHalSerialRxEventData | VornHalSerialRxEventNoiseError,
            true},
        RxErrorCase{
            "Parity",
            115200,
            UartLineErrorParity,
            true,
            VornHalSerialRxEventData | VornHalSerialRxEventParityError,
            true},
        // 13 % slow: the stop bit is sampled inside the data.
        RxErrorCase{"WrongSpeed", 100000, 0, true, VornHalSerialRxEventData | VornHalSerialRxEventFrameError, false}
    ),
    [](const testing::TestParamInfo<RxErrorCase>& info) { return std::string(info.param.name); }
);

TEST(SerialRx, BytesBeyondTheFifoAreAnOverrun) {
    run_on_device([] {
        TestPeer peer(VornHalSerialIdUsart2);
        VornHalSerialHandle* handle = usart2_initialized();
        std::vector<RxCall> calls;
        vorn_hal_serial_set_rx_callback(handle, record_rx, &calls);
        // Ten bytes for a receive FIFO of eight, with reception not started, so nobody reads. All
        // ten are over after 868 us, before the delay ends.
        peer.send("0123456789");
        vorn_delay_ms(2);
        EXPECT_TRUE(calls.empty());
        // Waiting bytes raise the interrupt as soon as it is enabled.
        vorn_hal_serial_async_rx_start(handle, false);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].events, VornHalSerialRxEventData | VornHalSerialRxEventOverrunError);
        // The oldest eight bytes survive and the late '8' and '9' are dropped; the overrun flag is
        // the sole trace of them.
        EXPECT_EQ(calls[0].bytes, "01234567");
    });
}

// Clearing works on a port whose asynchronous reception was not started, where received bytes
// would otherwise wait in the FIFO for the next reader.
TEST(SerialRx, ClearDropsReceivedBytes) {
    run_on_device([] {
        TestPeer peer(VornHalSerialIdUsart2);
        VornHalSerialHandle* handle = usart2_initialized();
        peer.send("ab");
        vorn_delay_ms(1);
        EXPECT_TRUE(vorn_hal_serial_rx_available(handle));
        vorn_hal_serial_clear(handle, VornHalSerialDirectionRx);
        EXPECT_FALSE(vorn_hal_serial_rx_available(handle));
    });
}

// ---- Speed detection ----

struct AutoBaudCase {
    const char* name;
    VornHalSerialAutoBaudRateMode mode;
    int byte; // -1: the peer stays silent
    uint32_t peer_baud;
    bool detected;
    // The divider's rate for the detected speed, or the untouched 115190 when detection fails.
    uint32_t rate; // afterwards
};

class SerialAutoBaudTest : public testing::TestWithParam<AutoBaudCase> {};

TEST_P(SerialAutoBaudTest, MeasuresTheNextCharacter) {
    const AutoBaudCase c = GetParam();
    run_on_device([&] {
        TestPeer peer(VornHalSerialIdUsart2);
        VornHalSerialHandle* handle = usart2_initialized();
        uint64_t arrival = 0;
        if(c.byte >= 0) {
            uart_line_peer_set_baud(peer.line(), c.peer_baud);
            uint8_t byte = static_cast<uint8_t>(c.byte);
            // Sent before detection starts, because the call below blocks. No simulated time
            // passes in between, so the character is still on its way when the driver begins to
            // measure. The result is the time its frame ends.
            arrival = uart_line_peer_send(peer.line(), &byte, 1);
        }
        uint32_t start = vorn_get_tick();
        EXPECT_EQ(vorn_hal_serial_set_auto_baud_rate(handle, c.mode, 13000), c.detected);
        EXPECT_EQ(vorn_hal_serial_get_baud_rate(handle), c.rate);
        if(c.byte >= 0) {
            // Done as soon as the character is in.
            EXPECT_GE(kernel_host_time_ns(), arrival);
            // Success and mismatch alike must return within 1 ms of the character, far from the
            // limit of 13000 ticks.
            EXPECT_LT(kernel_host_time_ns(), arrival + 1000000u);
        } else {
            EXPECT_GE(vorn_get_tick() - start, 13000u);
            // Two ticks of slack, as the wait may start and end partway through a tick.
            EXPECT_LE(vorn_get_tick() - start, 13002u);
        }
        if(c.detected) {
            // The rate must have reached the line as well, not just the driver's own record.
            EXPECT_EQ(peer.bauds.back(), c.rate);
        }
    });
}

// The mismatches come from the bit pattern, sent lowest bit first. For the start bit mode, 0x01
// begins with a 1 that ends the start bit, while 0x02 begins with a 0 that would stretch it to two
// bits. For the falling edge mode, 0x05 starts 1, 0 and puts the next falling edge two bits after
// the first; 0x03 starts 1, 1, 0 and puts it at three.
INSTANTIATE_TEST_SUITE_P(
    Modes,
    SerialAutoBaudTest,
    testing::Values(
        AutoBaudCase{"Frame0x55", VornHalSerialAutoBaudRateMode0x55Frame, 0x55, 921600, true, 919540},
        AutoBaudCase{"Frame0x55Mismatch", VornHalSerialAutoBaudRateMode0x55Frame, 0x54, 921600, false, 115190},
        AutoBaudCase{"Frame0x7F", VornHalSerialAutoBaudRateMode0x7FFrame, 0x7F, 38400, true, 38396},
        AutoBaudCase{"StartBit", VornHalSerialAutoBaudRateModeStartBit, 0x01, 9600, true, 9599},
        AutoBaudCase{"StartBitMismatch", VornHalSerialAutoBaudRateModeStartBit, 0x02, 9600, false, 115190},
        AutoBaudCase{"FallingEdge", VornHalSerialAutoBaudRateModeFallingEdge, 0x05, 460800, true, 461095},
        AutoBaudCase{"FallingEdgeMismatch", VornHalSerialAutoBaudRateModeFallingEdge, 0x03, 460800, false, 115190},
        // Nothing measured within the limit is a failure, not a success.
        AutoBaudCase{"Silence", VornHalSerialAutoBaudRateMode0x55Frame, -1, 0, false, 115190}
    ),
    [](const testing::TestParamInfo<AutoBaudCase>& info) { return std::string(info.param.name); }
);

// ---- The line model's receiver ----

struct SamplingCase {
    uint32_t sender;
    uint32_t receiver;
    uint8_t sent;
    uint8_t received;
    bool frame_error;
};

class UartLineSamplingTest : public testing::TestWithParam<SamplingCase> {};

TEST_P(UartLineSamplingTest, SamplesEachBitInItsMiddle) {
    const SamplingCase c = GetParam();
    run_on_device([&] {
        // A line of its own, tied to no port, so the model's receiver is tested without the
        // driver. The test owns it and has to free it.
        UartLine* line = uart_line_alloc(99, true);
        uart_line_device_set_enabled(line, true);
        uart_line_device_set_baud(line, c.receiver);
        uart_line_peer_set_baud(line, c.sender);
        uint64_t start = kernel_host_time_ns();
        // The frame's end depends on the sender's rate alone, whatever the receiver is set to.
        EXPECT_EQ(uart_line_peer_send(line, &c.sent, 1), start + line_byte_ns(c.sender));
        vorn_delay_ms(2);
        ASSERT_TRUE(uart_line_device_rx_available(line));
        EXPECT_EQ(uart_line_device_rx_read(line), c.received);
        EXPECT_EQ((uart_line_device_get_errors(line) & UartLineErrorFrame) != 0, c.frame_error);
        uart_line_free(line);
    });
}

// Receiver bit k is read at sender cell (k + 0.5) * sender / receiver. At 110000 the stop bit
// falls at 9.95, just inside cell 9, so the byte survives. At 130000 the reads fall into cells 1,
// 2, 3, 3, 4, 5, 6, 7, giving the bits 1, 0, 1, 1, 0, 1, 0, 1 from the lowest up, which is 0xAD,
// and the stop bit is read from cell 8, a 0.
INSTANTIATE_TEST_SUITE_P(
    Rates,
    UartLineSamplingTest,
    testing::Values(
        SamplingCase{115200, 115200, 0x55, 0x55, false},
        SamplingCase{115200, 118656, 0x55, 0x55, false}, // receiver 3 % fast
        SamplingCase{115200, 110000, 0x55, 0x55, false}, // 4.5 % slow
        SamplingCase{115200, 130000, 0x55, 0xAD, true},
        SamplingCase{115200, 57600, 0x55, 0xFF, false} // the idle line reads as ones
    )
);

// ---- Serial control ----

TEST(SerialControl, TakenPortCannotBeAcquiredTwice) {
    run_on_device([] {
        vorn_hal_serial_control_init();
        // Includes the console port, which counts as free although the log is using it: the log
        // gives way to a client.
        for(uint32_t i = 0; i < VornHalSerialIdMax; i++) {
            VornHalSerialId id = static_cast<VornHalSerialId>(i);
            EXPECT_FALSE(vorn_hal_serial_control_is_busy(id));
            VornHalSerialHandle* handle = vorn_hal_serial_control_acquire(id);
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(handle->id, id);
            EXPECT_TRUE(handle->in_use);
            EXPECT_TRUE(vorn_hal_serial_control_is_busy(id));
            EXPECT_EQ(vorn_hal_serial_control_acquire(id), nullptr);
            vorn_hal_serial_control_release(handle);
            EXPECT_FALSE(handle->in_use);
            // A port has one fixed handle, so acquiring it again yields the same pointer. A client
            // that keeps a handle after release therefore shares it with the next owner.
            EXPECT_EQ(vorn_hal_serial_control_acquire(id), handle);
            vorn_hal_serial_control_release(handle);
        }
    });
}

TEST(SerialControl, ClientTakingTheConsoleMovesTheLog) {
    StdoutCapture console;
    // Holds just the text that must reach the console. The two lines logged while the client has
    // the port are left out on purpose, so they would show up as a difference.
    std::string expected;
    run_on_device([&] {
        vorn_hal_serial_control_init();
        EXPECT_EQ(uart_line_device_get_baud(sim_serial_get_line(VornHalSerialIdUsart6)), divider_rate(230400));
        VORN_LOG_I("Test", "before");
        expected += info_line(0, "Test", "before");

        VornHalSerialHandle* handle = vorn_hal_serial_control_acquire(VornHalSerialIdUsart6);
        ASSERT_NE(handle, nullptr);
        // The log let go of the port: not initialised, not carrying lines.
        EXPECT_FALSE(vorn_hal_serial_is_initialized(handle));
        VORN_LOG_I("Test", "while taken");
        vorn_hal_serial_init(handle, 115200);
        const std::string own = "client\r\n";
        EXPECT_EQ(
            vorn_hal_serial_tx(handle, reinterpret_cast<const uint8_t*>(own.data()), own.size(), VornWaitForever),
            own.size()
        );
        expected += own;
        VORN_LOG_I("Test", "still taken");

        vorn_hal_serial_control_release(handle);
        EXPECT_TRUE(vorn_hal_serial_is_initialized(handle));
        // The client left the port initialised at 115200; release has to restore the log's own
        // rate, not carry on with the client's.
        EXPECT_EQ(vorn_hal_serial_get_baud_rate(handle), divider_rate(230400));
        VORN_LOG_I("Test", "after");
        expected += info_line(0, "Test", "after");
    });
    EXPECT_EQ(log_visible(console.text()), log_visible(expected));
}

struct LoggingCase {
    const char* name;
    VornHalSerialId id;
    uint32_t baud;
    bool on_console;
    bool on_usart2;
};

class SerialLoggingConfigTest : public testing::TestWithParam<LoggingCase> {};

TEST_P(SerialLoggingConfigTest, PutsTheLogOnThePort) {
    const LoggingCase c = GetParam();
    StdoutCapture console;
    // Filled inside the run, because the peer it comes from is gone when the body returns.
    std::string usart2_text;
    uint32_t usart2_baud = 0;
    run_on_device([&] {
        TestPeer peer(VornHalSerialIdUsart2);
        vorn_hal_serial_control_init();
        vorn_hal_serial_control_set_logging_config(c.id, c.baud);
        VORN_LOG_I("Test", "line");
        usart2_text = peer.text();
        usart2_baud = uart_line_device_get_baud(peer.line());
    });
    const std::string line = info_line(0, "Test", "line");
    EXPECT_EQ(console.text(), c.on_console ? line : "");
    EXPECT_EQ(usart2_text, c.on_usart2 ? line : "");
    // 0 also proves that a port the log doesn't use stays switched off.
    EXPECT_EQ(usart2_baud, c.on_usart2 ? divider_rate(c.baud) : 0u);
}

// Serial control starts with the log on USART6 at 230400, so the last two cases also check that
// the log leaves the console. VornHalSerialIdMax means no port at all.
INSTANTIATE_TEST_SUITE_P(
    Ports,
    SerialLoggingConfigTest,
    testing::Values(
        LoggingCase{"Console", VornHalSerialIdUsart6, 230400, true, false},
        LoggingCase{"ConsoleFaster", VornHalSerialIdUsart6, 4000000, true, false},
        LoggingCase{"CoProcessorLink", VornHalSerialIdUsart2, 115200, false, true},
        LoggingCase{"Off", VornHalSerialIdMax, 230400, false, false}
    ),
    [](const testing::TestParamInfo<LoggingCase>& info) { return std::string(info.param.name); }
);

// A log port held by a client gets the log when the client gives it back.
TEST(SerialControl, LogWaitsForAHeldPort) {
    StdoutCapture console;
    std::string usart2_text;
    run_on_device([&] {
        TestPeer peer(VornHalSerialIdUsart2);
        vorn_hal_serial_control_init();
        VornHalSerialHandle* handle = vorn_hal_serial_control_acquire(VornHalSerialIdUsart2);
        // The port is busy, so the setting is merely remembered; the client keeps its handle
        // undisturbed.
        vorn_hal_serial_control_set_logging_config(VornHalSerialIdUsart2, 115200);
        VORN_LOG_I("Test", "nowhere");
        EXPECT_EQ(peer.text(), "");
        vorn_hal_serial_control_release(handle);
        VORN_LOG_I("Test", "link");
        usart2_text = peer.text();
    });
    EXPECT_EQ(console.text(), "");
    // The line logged in between is lost, not stored for later. The console stays empty too: the
    // log left it when the setting changed, without waiting for the new port.
    EXPECT_EQ(usart2_text, info_line(0, "Test", "link"));
}

struct ReleaseCase {
    const char* name;
    // What the client does between acquire and release.
    std::function<void(VornHalSerialHandle*)> client;
};

class SerialReleaseTest : public testing::TestWithParam<ReleaseCase> {};

// Whatever state the client left the port in, release ends with the port
// deinitialised and the handle free.
TEST_P(SerialReleaseTest, LeavesThePortOff) {
    run_on_device([&] {
        TestPeer peer(VornHalSerialIdUsart2);
        vorn_hal_serial_control_init();
        VornHalSerialHandle* handle = vorn_hal_serial_control_acquire(VornHalSerialIdUsart2);
        GetParam().client(handle);
        vorn_hal_serial_control_release(handle);
        EXPECT_FALSE(vorn_hal_serial_is_initialized(handle));
        EXPECT_FALSE(vorn_hal_serial_control_is_busy(VornHalSerialIdUsart2));
        EXPECT_EQ(uart_line_device_get_baud(peer.line()), 0u);
        // The next client starts from scratch.
        handle = vorn_hal_serial_control_acquire(VornHalSerialIdUsart2);
        // Initialising a port twice stops the system, so this passes only if the release above
        // really left it deinitialised.
        vorn_hal_serial_init(handle, 115200);
        vorn_hal_serial_control_release(handle);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Clients,
    SerialReleaseTest,
    testing::Values(
        ReleaseCase{"NeverInitialised", [](VornHalSerialHandle*) {}},
        ReleaseCase{"Initialised", [](VornHalSerialHandle* handle) { vorn_hal_serial_init(handle, 115200); }},
        ReleaseCase{
            "DeinitialisedItself",
            [](VornHalSerialHandle* handle) {
                vorn_hal_serial_init(handle, 115200);
                vorn_hal_serial_deinit(handle);
            }}
    ),
    [](const testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); }
);

// ---- Console ----

TEST(SimConsole, CarriesTheLogByteForByteAndMirrorsIntoAFile) {
    // The process id keeps test processes running side by side from sharing one mirror file.
    const std::string path = testing::TempDir() + "serial_console_mirror_" + std::to_string(getpid());
    StdoutCapture console;
    // Set before the run, so that the mirror catches the log from its first byte.
    sim_console_set_file(path.c_str());
    run_on_device([] {
        vorn_hal_serial_control_init();
        VORN_LOG_E("Tag", "%d%%", 5);
        // Raw text gets no tick, tag or line ending, and its escape sequence and tab must come
        // through unchanged.
        vorn_log_puts("\033[0;31mraw\r\n\t");
    });
    // Ends mirroring before the file is read, and keeps later tests from writing into it.
    sim_console_set_file(nullptr);
    const std::string expected = "0 \033[0;31m[E][Tag] \033[0m5%\r\n\033[0;31mraw\r\n\t";
    EXPECT_EQ(log_visible(console.text()), log_visible(expected));
    EXPECT_EQ(log_visible(read_host_file(path)), log_visible(expected));
    unlink(path.c_str());
}

// The file is opened in the call itself, so a bad path ends the program at once, before any board
// runs. The exit code 64 sets this apart from the code 2 of a stopped system.
TEST(SimConsoleDeathTest, UnopenableFileIsAUsageError) {
    EXPECT_EXIT(
        sim_console_set_file("/nonexistent-dir/console.txt"), testing::ExitedWithCode(64), "cannot open console file"
    );
}

} // namespace
