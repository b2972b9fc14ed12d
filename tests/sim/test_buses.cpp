// Pins and line interrupts, the shared I2C and SPI buses with fake device
// models, and the front display's power line, on the simulated board.
#include <gtest/gtest.h>

#include <kernel/kernel_host.h>

#include <string>
#include <vector>

#include <vorn_hal.h>

#include "board_run.h"
#include "sim_clock.h"
#include "sim_gpio.h"
#include "sim_i2c.h"
#include "sim_spi.h"
#include "vorn_hal_gpio_i.h"
#include <sim/i2c_bus.h>
#include <sim/spi_bus.h>
#include <vorn/core/critical.h>
#include <vorn/core/kernel.h>
#include <vorn/core/thread.h>

namespace {

// The wire, line interrupt and bus simulations take port and pin as plain numbers, so these two
// helpers translate from the pin descriptor the HAL uses.
uint8_t port_of(const GpioPin* pin) {
    return sim_gpio_get_port(pin);
}
uint8_t pin_of(const GpioPin* pin) {
    return sim_gpio_get_pin(pin);
}

// ---- Pins ----

struct ModeCase {
    // The expected mode field is 0 for input, 1 for output, 2 for alternate function and 3 for
    // analog. Interrupt and event modes leave the pin an input, hence 0 for them too.
    GpioMode mode;
    uint8_t moder;
    bool open_drain;
};

class GpioModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(GpioModeTest, ModeFieldsOfThePin) {
    board_run([] {
        const ModeCase c = GetParam();
        // The function number is passed for every mode on purpose, to show that modes other than
        // the alternate ones do not write it into the pin.
        vorn_hal_gpio_init_ex(&gpio_usart1_tx, c.mode, GpioPullNo, GpioSpeedHigh, GpioAltFn7USART1);
        SimGpioPinState state = sim_gpio_get_state(&gpio_usart1_tx);
        EXPECT_EQ(state.moder, c.moder);
        EXPECT_EQ(state.open_drain, c.open_drain);
        EXPECT_EQ(state.speed, GpioSpeedHigh);
        bool alternate = c.mode == GpioModeAltFunctionPushPull || c.mode == GpioModeAltFunctionOpenDrain;
        // Function 7 must arrive for the two alternate modes; for the others the field keeps its
        // value of 0.
        EXPECT_EQ(state.alt_fn, alternate ? 7u : 0u);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Modes,
    GpioModeTest,
    testing::Values(
        ModeCase{GpioModeInput, 0, false},
        ModeCase{GpioModeOutputPushPull, 1, false},
        ModeCase{GpioModeOutputOpenDrain, 1, true},
        ModeCase{GpioModeAltFunctionPushPull, 2, false},
        ModeCase{GpioModeAltFunctionOpenDrain, 2, true},
        ModeCase{GpioModeAnalog, 3, false},
        ModeCase{GpioModeInterruptRise, 0, false},
        ModeCase{GpioModeEventRiseFall, 0, false}
    )
);

TEST(Gpio, SpeedAboveVeryHighIsLeftAndPullIsMirroredForStandby) {
    board_run([] {
        // Medium is set first so that a speed that is skipped can be told from one that is
        // written: after the second call the speed must still be Medium, while the pull has
        // changed from up to down.
        vorn_hal_gpio_init(&gpio_bq25798_irq, GpioModeInput, GpioPullUp, GpioSpeedMedium);
        vorn_hal_gpio_init(&gpio_bq25798_irq, GpioModeInput, GpioPullDown, static_cast<GpioSpeed>(4));
        SimGpioPinState state = sim_gpio_get_state(&gpio_bq25798_irq);
        EXPECT_EQ(state.speed, GpioSpeedMedium);
        EXPECT_EQ(state.pull, GpioPullDown);
        // The standby pull follows the second call as well, so it is rewritten on each init and
        // not just on the first.
        EXPECT_EQ(state.standby_pull, GpioPullDown);
    });
}

TEST(Gpio, OutputsDriveTheirWire) {
    board_run([] {
        const GpioPin* pin = &gpio_back_display_dc;
        vorn_hal_gpio_init_simple(pin, GpioModeOutputPushPull);
        vorn_hal_gpio_write(pin, true);
        EXPECT_TRUE(vorn_hal_gpio_read(pin));
        // Checks the level on the simulated wire as well as the HAL's own read, so the output
        // really reaches what other devices would see.
        EXPECT_TRUE(gpio_wire_get_level(port_of(pin), pin_of(pin)));
        vorn_hal_gpio_write(pin, false);
        EXPECT_FALSE(vorn_hal_gpio_read(pin));

        /* Open drain: released high by its pull-up, low when a device pulls. */
        vorn_hal_gpio_init(pin, GpioModeOutputOpenDrain, GpioPullUp, GpioSpeedLow);
        // Writing high to an open-drain output only releases the line, so it is the pull-up that
        // makes it read high.
        vorn_hal_gpio_write(pin, true);
        EXPECT_TRUE(vorn_hal_gpio_read(pin));
        gpio_wire_set_device(port_of(pin), pin_of(pin), GpioWireDriveLow, GpioWirePullNone);
        // The output latch is still high, yet the read gives low: reading returns the level of the
        // wire, not the value last written.
        EXPECT_FALSE(vorn_hal_gpio_read(pin));
    });
}

// The port is an index into the small table in the test: 0 is port A, 1 is port J, and a negative
// value selects the number just past the last port.
struct BadPinCase {
    const char* name;
    int port; // index into the board's ports, or -1 for one past port J
    uint16_t mask;
};

class GpioBadPinDeathTest : public testing::TestWithParam<BadPinCase> {};

TEST_P(GpioBadPinDeathTest, StopsWithInvalidArgument) {
    // A pin mask must have exactly one bit set. 0 has none, 0x0101 has bits 0 and 8, and both stop
    // the system, as does a good mask on a port that does not exist.
    EXPECT_EXIT(
        board_run_logged([] {
            static const VornHalGpioPort ports[] = {VornHalGpioPortA, VornHalGpioPortJ};
            GpioPin pin = {
                GetParam().port < 0 ? static_cast<VornHalGpioPort>(VORN_HAL_GPIO_PORT_COUNT) : ports[GetParam().port],
                GetParam().mask};
            vorn_hal_gpio_init_simple(&pin, GpioModeInput);
        }),
        testing::ExitedWithCode(2),
        "Invalid argument"
    );
}

INSTANTIATE_TEST_SUITE_P(
    Pins,
    GpioBadPinDeathTest,
    testing::Values(BadPinCase{"NoBit", 0, 0}, BadPinCase{"TwoBits", 1, 0x0101}, BadPinCase{"UnknownPort", -1, 0x0001}),
    [](const testing::TestParamInfo<BadPinCase>& info) { return std::string(info.param.name); }
);

// The value 3 is one past the last pull setting. Unlike a speed out of range, which is skipped, it
// stops the system.
TEST(GpioDeathTest, PullAboveDownStopsWithIncorrectGpioPull) {
    EXPECT_EXIT(
        board_run_logged([] {
            vorn_hal_gpio_init(&gpio_917_rst, GpioModeInput, static_cast<GpioPull>(3), GpioSpeedLow);
        }),
        testing::ExitedWithCode(2),
        "Incorrect GpioPull"
    );
}

TEST(GpioDeathTest, AlternateModesNeedAFunctionNumber) {
    // The plain init has no parameter for a function number, so an alternate mode cannot be valid
    // there and is refused. The empty pattern matches whatever is printed, so just the exit code
    // counts.
    EXPECT_EXIT(
        board_run([] { vorn_hal_gpio_init(&gpio_i2c_scl, GpioModeAltFunctionOpenDrain, GpioPullNo, GpioSpeedLow); }),
        testing::ExitedWithCode(2),
        ""
    );
    // The extended init does take a number, but passing the "unused" value amounts to giving none
    // and ends the same way.
    EXPECT_EXIT(
        board_run([] {
            vorn_hal_gpio_init_ex(
                &gpio_i2c_scl, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedLow, GpioAltFnUnused
            );
        }),
        testing::ExitedWithCode(2),
        ""
    );
}

// ---- Line interrupts ----

struct EdgeLog {
    // The context handed to the callback: the pin to read, and the list of calls the test compares
    // afterwards.
    std::vector<std::string> calls;
    const GpioPin* pin;
};

// Notes where it runs and the level of the pin at that moment. The level is not that of the edge:
// if the wire has moved on before the interrupt is taken, the later level is recorded.
void log_edge(void* context) {
    EdgeLog* log = static_cast<EdgeLog*>(context);
    // The "isr" label covers both a real interrupt and a thread that runs with interrupts masked,
    // as the kernel call reports the two alike.
    log->calls.push_back(
        std::string(vorn_kernel_is_irq_or_masked() ? "isr " : "thread ") +
        (vorn_hal_gpio_read(log->pin) ? "high" : "low")
    );
}

TEST(GpioInterrupt, EdgesCallTheCallbackInInterruptContext) {
    board_run([] {
        vorn_hal_resources_init_early();
        const GpioPin* pin = &gpio_bq25798_irq;
        const uint8_t port = port_of(pin);
        const uint8_t number = pin_of(pin);
        EdgeLog log{{}, pin};
        vorn_hal_gpio_init(pin, GpioModeInterruptFall, GpioPullUp, GpioSpeedLow);
        // Setting the mode chooses the edges; adding the callback is what lets the line interrupt.
        vorn_hal_gpio_add_int_callback(pin, log_edge, &log);
        // Low, then released: the pull-up makes the second call a rising edge, which this mode
        // ignores. The entry "isr low" shows that the callback ran before the wire was released
        // again.
        gpio_wire_set_device(port, number, GpioWireDriveLow, GpioWirePullNone);
        gpio_wire_set_device(port, number, GpioWireDriveNone, GpioWirePullNone);
        vorn_delay_tick(1);
        EXPECT_EQ(log.calls, (std::vector<std::string>{"isr low"}));

        /* Disabling drops an edge not taken yet. */
        __VornCriticalInfo critical = __vorn_critical_enter();
        gpio_wire_set_device(port, number, GpioWireDriveLow, GpioWirePullNone);
        vorn_hal_gpio_disable_int_callback(pin);
        __vorn_critical_exit(critical);
        vorn_delay_tick(1);
        // Disabling has cleared the pending flag as well as masked the line; otherwise the old
        // edge would fire at the next enable.
        EXPECT_FALSE(sim_exti_get_state(number).pending_falling);
        EXPECT_EQ(log.calls.size(), 1u);

        /* An edge while masked waits for the enable, as on the chip. */
        gpio_wire_set_device(port, number, GpioWireDriveNone, GpioWirePullNone);
        gpio_wire_set_device(port, number, GpioWireDriveLow, GpioWirePullNone);
        vorn_delay_tick(1);
        EXPECT_EQ(log.calls.size(), 1u);
        // The edge arrived after the disable call, so it was not dropped. It stays pending and is
        // taken as soon as the line is enabled, giving the second "isr low".
        vorn_hal_gpio_enable_int_callback(pin);
        vorn_delay_tick(1);
        EXPECT_EQ(log.calls, (std::vector<std::string>{"isr low", "isr low"}));
    });
}

// Both edges pending when the interrupt is taken: two calls, rising first.
TEST(GpioInterrupt, BothEdgesPendingCallTwice) {
    board_run([] {
        vorn_hal_resources_init_early();
        const GpioPin* pin = &gpio_bq25798_irq;
        EdgeLog log{{}, pin};
        vorn_hal_gpio_init(pin, GpioModeInterruptRiseFall, GpioPullNo, GpioSpeedLow);
        vorn_hal_gpio_add_int_callback(pin, log_edge, &log);
        // Both edges are made while interrupts are masked, so that the handler finds the two
        // pending flags set together.
        __VornCriticalInfo critical = __vorn_critical_enter();
        gpio_wire_set_device(port_of(pin), pin_of(pin), GpioWireDriveHigh, GpioWirePullNone);
        gpio_wire_set_device(port_of(pin), pin_of(pin), GpioWireDriveLow, GpioWirePullNone);
        __vorn_critical_exit(critical);
        vorn_delay_tick(1);
        // Both entries say low because the wire has already fallen again by the time the handler
        // runs, even for the call that belongs to the rising edge.
        EXPECT_EQ(log.calls, (std::vector<std::string>{"isr low", "isr low"}));
        SimExtiLineState line = sim_exti_get_state(pin_of(pin));
        EXPECT_FALSE(line.pending_rising);
        EXPECT_FALSE(line.pending_falling);
    });
}

// A plain mode on the pin that owns an active line masks it and clears its
// triggers; the same number on another port leaves the line alone.
TEST(GpioInterrupt, PlainModeReleasesOnlyItsOwnLine) {
    board_run([] {
        vorn_hal_resources_init_early();
        const GpioPin* pin = &gpio_bq25798_irq;       /* PC6 */
        const GpioPin* same_number = &gpio_usart1_tx; /* PB6 */
        EdgeLog log{{}, pin};
        vorn_hal_gpio_init(pin, GpioModeInterruptRiseFall, GpioPullNo, GpioSpeedLow);
        vorn_hal_gpio_add_int_callback(pin, log_edge, &log);

        vorn_hal_gpio_init_simple(same_number, GpioModeOutputPushPull);
        SimExtiLineState line = sim_exti_get_state(6);
        EXPECT_TRUE(line.unmasked);
        EXPECT_TRUE(line.rising && line.falling);
        EXPECT_EQ(line.port, port_of(pin));

        vorn_hal_gpio_init_simple(pin, GpioModeOutputPushPull);
        line = sim_exti_get_state(6);
        EXPECT_FALSE(line.unmasked);
        EXPECT_FALSE(line.rising || line.falling);
        // Driving the pin high makes a real rising edge; with the triggers cleared and the line
        // masked, the callback stays silent.
        vorn_hal_gpio_write(pin, true);
        vorn_delay_tick(1);
        EXPECT_TRUE(log.calls.empty());
    });
}

TEST(GpioInterrupt, EventModesSetTheEventBitAndKeepEarlierTriggers) {
    board_run([] {
        vorn_hal_gpio_init_simple(&gpio_bq25798_irq, GpioModeInterruptRise);
        // The second mode adds to the first: the rising trigger from the interrupt mode stays
        // while the event mode adds the falling one and the event bit. No callback was added, so
        // the interrupt remains masked.
        vorn_hal_gpio_init_simple(&gpio_bq25798_irq, GpioModeEventFall);
        SimExtiLineState line = sim_exti_get_state(6);
        EXPECT_TRUE(line.rising);
        EXPECT_TRUE(line.falling);
        EXPECT_TRUE(line.event);
        EXPECT_FALSE(line.unmasked);
    });
}

TEST(GpioInterruptDeathTest, MisuseOfCallbacksStopsTheSystem) {
    EXPECT_EXIT(
        board_run([] {
            vorn_hal_gpio_add_int_callback(&gpio_bq25798_irq, log_edge, nullptr);
            /* Line 6 has a callback, whichever port. */
            vorn_hal_gpio_add_int_callback(&gpio_usart1_tx, log_edge, nullptr);
        }),
        testing::ExitedWithCode(2),
        ""
    );
    // A null callback and, in the next check, a null pin are refused when they are added, not when
    // an edge arrives.
    EXPECT_EXIT(
        board_run([] { vorn_hal_gpio_add_int_callback(&gpio_bq25798_irq, nullptr, nullptr); }),
        testing::ExitedWithCode(2),
        ""
    );
    EXPECT_EXIT(
        board_run([] { vorn_hal_gpio_add_int_callback(nullptr, log_edge, nullptr); }), testing::ExitedWithCode(2), ""
    );
}

// ---- I2C ----

// A device with 256 registers and an address pointer, logging what it sees.
class FakeI2cDevice {
  public:
    // Registers the object itself as the callback context, so it must stay at one address while
    // attached. Tests create it before the board runs and it outlives the run, so the events can
    // be checked afterwards.
    explicit FakeI2cDevice(uint16_t address, bool ten_bit = false) : address_(address), ten_bit_(ten_bit) {
        i2c_bus_attach(sim_i2c_get_bus(), address, ten_bit, &kDevice, this);
    }
    ~FakeI2cDevice() {
        i2c_bus_detach(sim_i2c_get_bus(), address_, ten_bit_);
    }
    // A copy would share the address on the bus, and its destructor would detach the original.
    FakeI2cDevice(const FakeI2cDevice&) = delete;
    FakeI2cDevice& operator=(const FakeI2cDevice&) = delete;

    // Filled by the callbacks in bus order; most I2C tests compare this list with the exact
    // sequence expected.
    std::vector<std::string> events;
    uint8_t registers[256] = {};
    bool acknowledge = true;
    // Counted over the device's whole life, not per transfer, since the count of written bytes is
    // not reset at a start.
    size_t nack_after = SIZE_MAX; /* bytes written before it refuses one */

  private:
    static bool on_start(void* context, bool read) {
        FakeI2cDevice* device = static_cast<FakeI2cDevice*>(context);
        device->events.push_back(read ? "start r" : "start w");
        // After a start, the next byte written is taken as the register number. A read start does
        // not move the pointer, so a read continues at the register chosen by the write before it.
        device->first_ = true;
        return device->acknowledge;
    }
    static bool on_write(void* context, uint8_t byte) {
        FakeI2cDevice* device = static_cast<FakeI2cDevice*>(context);
        char text[8];
        snprintf(text, sizeof(text), "w %02x", byte);
        // The byte is logged before it is accepted or refused, so a refused byte still shows up in
        // the events.
        device->events.push_back(text);
        // With a limit of 1, the first byte compares 0 >= 1 and is accepted; the second compares 1
        // >= 1 and is refused, without reaching the registers or the pointer.
        if(device->written_++ >= device->nack_after) {
            return false;
        }
        if(device->first_) {
            device->pointer_ = byte;
            device->first_ = false;
        } else {
            // The pointer is 8 bits wide and wraps from 0xFF to 0x00, so it cannot leave the array
            // of 256.
            device->registers[device->pointer_++] = byte;
        }
        return true;
    }
    static uint8_t on_read(void* context) {
        FakeI2cDevice* device = static_cast<FakeI2cDevice*>(context);
        device->events.push_back("r");
        return device->registers[device->pointer_++];
    }
    static void on_stop(void* context) {
        static_cast<FakeI2cDevice*>(context)->events.push_back("stop");
    }
    static constexpr I2cDevice kDevice = {on_start, on_write, on_read, on_stop};

    uint16_t address_;
    bool ten_bit_;
    bool first_ = false;
    uint8_t pointer_ = 0;
    size_t written_ = 0;
};

// The HAL takes 7-bit addresses shifted left by one, 0x6B << 1 = 0xD6, while the fake device
// attaches with the unshifted 0x6B. A 10-bit address such as 0x2A5 is passed unshifted on both
// sides.
constexpr uint8_t kCharger = 0xD6; /* 7-bit 0x6B */

// The chunks the peripheral is programmed with.
struct ProgramLog {
    std::vector<std::string> chunks;
    static void
    on_program(void* context, uint16_t address, bool ten_bit, uint8_t count, VornHalI2cEnd end, VornHalI2cStart start) {
        // Both tables are indexed directly by the enum values, so their order must follow the
        // order of the enums.
        static const char* const ends[] = {"stop", "await-restart", "pause"};
        static const char* const starts[] = {"none", "write", "read", "read-header10"};
        char text[80];
        // Address 0xD6 with 255 bytes, a pause at the end and a write start reads "0d6 255 pause
        // write"; a 10-bit address gets "/10" after it.
        snprintf(text, sizeof(text), "%03x%s %u %s %s", address, ten_bit ? "/10" : "", count, ends[end], starts[start]);
        static_cast<ProgramLog*>(context)->chunks.push_back(text);
    }
};

// Runs `body` holding the charger's handle, with the bus up.
void with_i2c(const std::function<void(VornHalI2cBusHandle*)>& body) {
    board_run([&] {
        vorn_hal_i2c_init_early();
        // The bus must be held before the body runs, because a transfer by a handle that does not
        // hold it stops the system.
        vorn_hal_i2c_acquire(&vorn_hal_i2c_handle_1);
        body(&vorn_hal_i2c_handle_1);
        vorn_hal_i2c_release(&vorn_hal_i2c_handle_1);
    });
}

TEST(I2c, AcquirePowersAndConfiguresTheBusAndReleaseUndoesIt) {
    board_run([] {
        vorn_hal_i2c_init_early();
        vorn_hal_i2c_acquire(&vorn_hal_i2c_handle_1);
        // Holding the bus is recorded as a pointer to the handle, which is how later calls tell
        // the holder from other handles on the same bus.
        EXPECT_EQ(vorn_hal_i2c_bus_1.current_handle, &vorn_hal_i2c_handle_1);
        EXPECT_TRUE(sim_bus_is_enabled(VornHalBusI2C1));
        EXPECT_FALSE(sim_bus_is_in_reset(VornHalBusI2C1));
        SimI2cState state = sim_i2c_get_state();
        EXPECT_TRUE(state.enabled);
        EXPECT_TRUE(state.kernel_clock_pclk);
        EXPECT_EQ(state.timing, 0x10F02A89u);
        for(const GpioPin* pin : {&gpio_i2c_sda, &gpio_i2c_scl}) {
            SimGpioPinState pin_state = sim_gpio_get_state(pin);
            EXPECT_EQ(pin_state.moder, 2u);
            EXPECT_TRUE(pin_state.open_drain);
            EXPECT_EQ(pin_state.alt_fn, 4u);
        }

        vorn_hal_i2c_release(&vorn_hal_i2c_handle_1);
        EXPECT_EQ(vorn_hal_i2c_bus_1.current_handle, nullptr);
        // Release switches the bus clock off again, so the peripheral has to be configured anew by
        // the next acquire.
        EXPECT_FALSE(sim_bus_is_enabled(VornHalBusI2C1));
        EXPECT_FALSE(sim_i2c_get_state().enabled);
        for(const GpioPin* pin : {&gpio_i2c_sda, &gpio_i2c_scl}) {
            // Released pins go to analog mode (3) with their output latch high.
            EXPECT_EQ(sim_gpio_get_state(pin).moder, 3u);
            EXPECT_TRUE(sim_gpio_get_state(pin).latch);
        }
    });
}

// Pairs a write size with the text of the chunks it must produce, in the form ProgramLog writes
// them.
struct ChunkCase {
    size_t size;
    std::vector<std::string> chunks;
};

class I2cChunkTest : public testing::TestWithParam<ChunkCase> {};

// Chunks of at most 255 bytes: all but the last end with a reload.
TEST_P(I2cChunkTest, WriteGoesOutInChunks) {
    FakeI2cDevice device(0x6B);
    ProgramLog log;
    with_i2c([&](VornHalI2cBusHandle* handle) {
        std::vector<uint8_t> data(GetParam().size, 0x5A);
        // The hook is installed after the acquire and taken off after the write, so the log holds
        // the chunks of this one transfer.
        sim_i2c_set_program_hook(ProgramLog::on_program, &log);
        EXPECT_TRUE(vorn_hal_i2c_tx_ext(
            handle, kCharger, false, data.data(), data.size(), VornHalI2cBeginStart, VornHalI2cEndStop, 100
        ));
        sim_i2c_set_program_hook(nullptr, nullptr);
    });
    EXPECT_EQ(log.chunks, GetParam().chunks);
    // Chunking must not show on the wire: 600 bytes give 602 events, with a single start and a
    // single stop. Size 0 gives just those two.
    EXPECT_EQ(device.events.size(), GetParam().size + 2); /* start, the bytes, stop */
    EXPECT_EQ(device.events.front(), "start w");
    EXPECT_EQ(device.events.back(), "stop");
}

// 600 splits into 255 + 255 + 90. The first chunk carries the start and the last one the stop;
// those in between only continue. 255 still fits in one chunk and 256 needs a second for its last
// byte. A size of 0 still programs one chunk, so that the device is addressed.
INSTANTIATE_TEST_SUITE_P(
    Sizes,
    I2cChunkTest,
    testing::Values(
        ChunkCase{0, {"0d6 0 stop write"}},
        ChunkCase{255, {"0d6 255 stop write"}},
        ChunkCase{256, {"0d6 255 pause write", "0d6 1 stop none"}},
        ChunkCase{600, {"0d6 255 pause write", "0d6 255 pause none", "0d6 90 stop none"}}
    )
);

TEST(I2c, RegisterHelpers) {
    FakeI2cDevice device(0x6B);
    device.registers[0x20] = 0x9C;
    device.registers[0x21] = 0x01;
    device.registers[0x22] = 0x02;
    with_i2c([&](VornHalI2cBusHandle* handle) {
        // A 16-bit value goes out high byte first: 0x1234 written at 0x10 leaves 0x12 there and
        // 0x34 at 0x11, through the device's advancing pointer.
        EXPECT_TRUE(vorn_hal_i2c_write_reg_16(handle, kCharger, 0x10, 0x1234, 10));
        EXPECT_TRUE(vorn_hal_i2c_write_reg_8(handle, kCharger, 0x12, 0x56, 10));
        uint8_t value = 0;
        EXPECT_TRUE(vorn_hal_i2c_read_reg_8(handle, kCharger, 0x20, &value, 10));
        EXPECT_EQ(value, 0x9C);
        uint8_t block[3] = {};
        EXPECT_TRUE(vorn_hal_i2c_read_mem(handle, kCharger, 0x20, block, sizeof(block), 10));
        EXPECT_EQ(block[1], 0x01);
        EXPECT_EQ(block[2], 0x02);
    });
    EXPECT_EQ(device.registers[0x10], 0x12);
    EXPECT_EQ(device.registers[0x11], 0x34);
    EXPECT_EQ(device.registers[0x12], 0x56);
    const std::vector<std::string> first = {"start w", "w 10", "w 12", "w 34", "stop"};
    EXPECT_EQ(std::vector<std::string>(device.events.begin(), device.events.begin() + 5), first);
    /* A read is a write of the register, a stop, then a read. */
    const std::vector<std::string> read = {"start w", "w 20", "stop", "start r", "r", "stop"};
    // The 16-bit write takes events 0 to 4 and the 8-bit write events 5 to 8, so the first read
    // starts at index 9 and covers six.
    EXPECT_EQ(std::vector<std::string>(device.events.begin() + 9, device.events.begin() + 15), read);
}

// A missing acknowledge fails at once (long before the time-out), and trx
// does not try the read.
TEST(I2c, NoAcknowledgeFailsQuickly) {
    FakeI2cDevice device(0x6B);
    // The device now refuses its own address, so the transfers below fail before a data byte is
    // sent.
    device.acknowledge = false;
    with_i2c([&](VornHalI2cBusHandle* handle) {
        uint64_t start = kernel_host_time_ns();
        uint8_t data[2] = {1, 2};
        EXPECT_FALSE(vorn_hal_i2c_tx(handle, kCharger, data, sizeof(data), 1000));
        uint8_t value;
        EXPECT_FALSE(vorn_hal_i2c_read_reg_8(handle, kCharger, 0x01, &value, 1000));
        EXPECT_FALSE(vorn_hal_i2c_write_reg_8(handle, kCharger, 0x01, 2, 1000));
        EXPECT_FALSE(vorn_hal_i2c_write_reg_16(handle, kCharger, 0x01, 2, 1000));
        EXPECT_FALSE(vorn_hal_i2c_read_mem(handle, kCharger, 0x01, data, 2, 1000));
        /* A zero-length write whose address goes unanswered fails too. */
        EXPECT_FALSE(
            vorn_hal_i2c_tx_ext(handle, kCharger, false, nullptr, 0, VornHalI2cBeginStart, VornHalI2cEndStop, 1000)
        );
        // Six failed calls, which could wait 1000 ms each, must together take under 10 ms. Waiting
        // out even one time-out would fail this.
        EXPECT_LT(kernel_host_time_ns() - start, 10000000u);
        /* The bus stays usable. */
        device.acknowledge = true;
        EXPECT_TRUE(vorn_hal_i2c_write_reg_8(handle, kCharger, 0x01, 2, 1000));
    });
    // The register reads give up once the write of the register number fails. Otherwise they would
    // fetch data from whatever register the pointer was left at.
    for(const std::string& event : device.events) {
        EXPECT_NE(event, "start r");
    }
}

TEST(I2c, RefusedDataByteFailsTheWrite) {
    FakeI2cDevice device(0x6B);
    // The device takes one byte and refuses the second, which is logged as "w 02". The remaining
    // two bytes are not sent, and a stop still frees the bus.
    device.nack_after = 1;
    with_i2c([&](VornHalI2cBusHandle* handle) {
        const uint8_t data[4] = {1, 2, 3, 4};
        EXPECT_FALSE(vorn_hal_i2c_tx(handle, kCharger, data, sizeof(data), 100));
    });
    EXPECT_EQ(device.events, (std::vector<std::string>{"start w", "w 01", "w 02", "stop"}));
}

TEST(I2c, ZeroTimeoutAlwaysFails) {
    FakeI2cDevice device(0x6B);
    with_i2c([&](VornHalI2cBusHandle* handle) {
        uint8_t data[1] = {7};
        // Each way of beginning is tried with a write, a read and an empty write. The extended
        // calls are used because the plain write stops the system on a zero time-out instead of
        // returning false.
        for(VornHalI2cBegin begin : {VornHalI2cBeginStart, VornHalI2cBeginRestart, VornHalI2cBeginResume}) {
            EXPECT_FALSE(vorn_hal_i2c_tx_ext(handle, kCharger, false, data, 1, begin, VornHalI2cEndStop, 0)) << begin;
            EXPECT_FALSE(vorn_hal_i2c_rx_ext(handle, kCharger, false, data, 1, begin, VornHalI2cEndStop, 0)) << begin;
            EXPECT_FALSE(vorn_hal_i2c_tx_ext(handle, kCharger, false, data, 0, begin, VornHalI2cEndStop, 0)) << begin;
        }
        /* Still usable afterwards. */
        EXPECT_TRUE(vorn_hal_i2c_tx(handle, kCharger, data, 1, 10));
    });
}

// Another master keeps the bus: the call fails after its time-out.
TEST(I2c, BusHeldByAnotherMasterTimesOut) {
    FakeI2cDevice device(0x6B);
    with_i2c([&](VornHalI2cBusHandle* handle) {
        // The hold begins after the acquire, so the handle owns the bus in software while the
        // wires are kept busy by someone else.
        i2c_bus_set_held(sim_i2c_get_bus(), true);
        uint64_t start = kernel_host_time_ns();
        uint8_t data[1] = {7};
        EXPECT_FALSE(vorn_hal_i2c_tx(handle, kCharger, data, 1, 5));
        uint64_t elapsed = kernel_host_time_ns() - start;
        EXPECT_GE(elapsed, 5000000u);
        // With a 5 ms time-out the call must return within the following millisecond, so the limit
        // covers the whole call and the wait is not repeated.
        EXPECT_LT(elapsed, 6000000u);
        i2c_bus_set_held(sim_i2c_get_bus(), false);
        EXPECT_TRUE(vorn_hal_i2c_tx(handle, kCharger, data, 1, 5));
    });
    // The events show the second write alone: the one that timed out never reached the device.
    EXPECT_EQ(device.events, (std::vector<std::string>{"start w", "w 07", "stop"}));
}

// A write that awaits a restart, then a read with a repeated start: no stop
// in between. A 10-bit read after the restart sends only the header.
TEST(I2c, RestartAndResume) {
    FakeI2cDevice device(0x6B);
    FakeI2cDevice wide(0x2A5, true);
    device.registers[0x05] = 0x77;
    device.registers[0x06] = 0x78;
    ProgramLog log;
    with_i2c([&](VornHalI2cBusHandle* handle) {
        uint8_t reg = 0x05;
        uint8_t value[2] = {};
        // Ending with "await restart" sends no stop, so the bus stays taken and the next call must
        // begin with a restart.
        EXPECT_TRUE(
            vorn_hal_i2c_tx_ext(handle, kCharger, false, &reg, 1, VornHalI2cBeginStart, VornHalI2cEndAwaitRestart, 10)
        );
        // Ending with a pause leaves the read open. The resume that follows adds a byte without a
        // new start, which is why the events show one "start r" followed by two "r".
        EXPECT_TRUE(
            vorn_hal_i2c_rx_ext(handle, kCharger, false, &value[0], 1, VornHalI2cBeginRestart, VornHalI2cEndPause, 10)
        );
        EXPECT_TRUE(
            vorn_hal_i2c_rx_ext(handle, kCharger, false, &value[1], 1, VornHalI2cBeginResume, VornHalI2cEndStop, 10)
        );
        EXPECT_EQ(value[0], 0x77);
        EXPECT_EQ(value[1], 0x78);

        // Installed only now, so that the log holds the 10-bit transfers and not the 7-bit ones
        // above.
        sim_i2c_set_program_hook(ProgramLog::on_program, &log);
        EXPECT_TRUE(
            vorn_hal_i2c_tx_ext(handle, 0x2A5, true, &reg, 1, VornHalI2cBeginStart, VornHalI2cEndAwaitRestart, 10)
        );
        // The write has already sent the full 10-bit address, so the read after the restart needs
        // just the header; a fresh read start would be logged as "read".
        EXPECT_TRUE(vorn_hal_i2c_rx_ext(handle, 0x2A5, true, value, 1, VornHalI2cBeginRestart, VornHalI2cEndStop, 10));
        sim_i2c_set_program_hook(nullptr, nullptr);
    });
    EXPECT_EQ(device.events, (std::vector<std::string>{"start w", "w 05", "start r", "r", "r", "stop"}));
    EXPECT_EQ(log.chunks, (std::vector<std::string>{"2a5/10 1 await-restart write", "2a5/10 1 stop read-header10"}));
}

TEST(I2c, SecondThreadWaitsForTheHolder) {
    board_run([] {
        vorn_hal_i2c_init_early();
        std::vector<std::string> trace;
        vorn_hal_i2c_acquire(&vorn_hal_i2c_handle_1);
        VornThread* other = vorn_thread_alloc_ex(
            "Other",
            4096,
            [](void* context) -> int32_t {
                // The lambda has no capture, as it must convert to a plain function pointer, so
                // the trace comes in through the context.
                auto* t = static_cast<std::vector<std::string>*>(context);
                vorn_hal_i2c_acquire(&vorn_hal_i2c_handle_1);
                t->push_back("other acquired at " + std::to_string(vorn_get_tick()));
                vorn_hal_i2c_release(&vorn_hal_i2c_handle_1);
                return 0;
            },
            &trace
        );
        vorn_thread_start(other);
        // Lets the other thread run and block on the bus. If the bus were not exclusive, its entry
        // would come first, with a tick below 10.
        vorn_delay_tick(10);
        // Recorded before the release, because the release may let the waiting thread run at once
        // and add its entry first.
        trace.push_back("released at " + std::to_string(vorn_get_tick()));
        vorn_hal_i2c_release(&vorn_hal_i2c_handle_1);
        // Waits for the other thread's entry, since the trace is a local of this thread and must
        // not go away before it is written.
        while(trace.size() < 2) {
            vorn_delay_tick(1);
        }
        // Both entries carry tick 10, so the waiter wakes on the release itself and not at some
        // later tick.
        EXPECT_EQ(trace, (std::vector<std::string>{"released at 10", "other acquired at 10"}));
    });
}

TEST(I2cDeathTest, MisuseStopsTheSystem) {
    /* A release or a transfer by a handle that does not hold the bus. */
    VornHalI2cBusHandle stranger = {&vorn_hal_i2c_bus_1, nullptr};
    // The stranger names the right bus but is not the handle that acquired it. Ownership goes by
    // handle, so its release is refused, and so is its transfer in the next check.
    EXPECT_EXIT(
        board_run([&] {
            vorn_hal_i2c_init_early();
            vorn_hal_i2c_release(&stranger);
        }),
        testing::ExitedWithCode(2),
        ""
    );
    EXPECT_EXIT(
        board_run([&] {
            vorn_hal_i2c_init_early();
            uint8_t data = 0;
            vorn_hal_i2c_tx_ext(&stranger, kCharger, false, &data, 1, VornHalI2cBeginStart, VornHalI2cEndStop, 10);
        }),
        testing::ExitedWithCode(2),
        ""
    );
    // A zero time-out on the plain write counts as misuse and stops the system, while the extended
    // calls simply return false for it.
    EXPECT_EXIT(
        with_i2c([](VornHalI2cBusHandle* handle) {
            uint8_t data = 0;
            vorn_hal_i2c_tx(handle, kCharger, &data, 1, 0);
        }),
        testing::ExitedWithCode(2),
        ""
    );
    // The bus is properly held here, so it is the null handle alone that stops the system.
    EXPECT_EXIT(
        with_i2c([](VornHalI2cBusHandle*) { vorn_hal_i2c_write_reg_8(nullptr, kCharger, 0, 0, 10); }),
        testing::ExitedWithCode(2),
        ""
    );
}

// ---- SPI ----

class FakeSpiDevice {
  public:
    // The device is known to the bus by its chip select pin: port and pin number decide which
    // attached device the transferred bytes go to.
    explicit FakeSpiDevice(const GpioPin* cs) {
        spi_bus_attach(sim_spi_get_bus(), port_of(cs), pin_of(cs), &kDevice, this);
    }
    ~FakeSpiDevice() {
        spi_bus_detach(sim_spi_get_bus(), &kDevice, this);
    }
    // The bus keeps a pointer to this object, and detaching goes by that pointer, so a copy would
    // never have been attached.
    FakeSpiDevice(const FakeSpiDevice&) = delete;
    FakeSpiDevice& operator=(const FakeSpiDevice&) = delete;

    std::vector<std::string> events;
    // Overwritten with every byte, so after a transfer it holds the format the last byte was
    // clocked with.
    SpiBusFormat format = {};

  private:
    static void on_select(void* context, bool selected) {
        static_cast<FakeSpiDevice*>(context)->events.push_back(selected ? "select" : "deselect");
    }
    static uint8_t on_transfer(void* context, const SpiBusFormat* format, uint8_t byte) {
        FakeSpiDevice* device = static_cast<FakeSpiDevice*>(context);
        char text[8];
        snprintf(text, sizeof(text), "%02x", byte);
        device->events.push_back(text);
        device->format = *format;
        // The answer does not matter to these tests, which only transmit.
        return 0;
    }
    static constexpr SpiDevice kDevice = {on_select, on_transfer, nullptr};
};

TEST(Spi, InitEarlySetsUpTheBackDisplaysPins) {
    board_run([] {
        vorn_hal_spi_config_init_early();
        SimGpioPinState cs = sim_gpio_get_state(&gpio_back_display_cs);
        EXPECT_EQ(cs.moder, 1u);
        EXPECT_EQ(cs.pull, GpioPullUp);
        EXPECT_EQ(cs.speed, GpioSpeedMedium);
        // The latch is high, so the display is left deselected until a transfer is wanted.
        EXPECT_TRUE(cs.latch);
        for(const GpioPin* pin : {&gpio_back_display_spi_sdin, &gpio_back_display_spi_sclk}) {
            SimGpioPinState state = sim_gpio_get_state(pin);
            EXPECT_EQ(state.moder, 2u);
            EXPECT_EQ(state.alt_fn, 5u);
            EXPECT_EQ(state.speed, GpioSpeedMedium);
        }
    });
}

TEST(Spi, TransmitReachesTheSelectedDeviceInThePresetsFormat) {
    FakeSpiDevice display(&gpio_back_display_cs);
    FakeSpiDevice other(&gpio_back_display_dc); /* not selected */
    board_run([&] {
        vorn_hal_spi_config_init_early();
        vorn_hal_gpio_init_simple(&gpio_back_display_dc, GpioModeOutputPushPull);
        // Chip selects are active low, so raising this pin deselects the second device. Its events
        // up to here are then cleared, so that whatever it sees later is the fault of the
        // transfer.
        vorn_hal_gpio_write(&gpio_back_display_dc, true);
        other.events.clear();

        VornHalSpiBusHandle* handle = &vorn_hal_spi_bus_handle_back_display;
        vorn_hal_spi_acquire(handle);
        EXPECT_TRUE(sim_bus_is_enabled(VornHalBusSPI1));
        SimSpiState state = sim_spi_get_state();
        EXPECT_TRUE(state.enabled && state.started);
        EXPECT_EQ(state.cfg2 & (1u << 22), 1u << 22); /* master */
        EXPECT_EQ(state.cfg2 & (3u << 17), 1u << 17); /* transmit only */
        EXPECT_EQ(state.cfg2 & (1u << 26), 1u << 26); /* software chip select */
        EXPECT_EQ(state.cr1 & (1u << 12), 1u << 12);  /* internal select level for a master */
        // The low five bits hold the word length less one, so 7 stands for the 8 bits checked
        // again in the format below.
        EXPECT_EQ(state.cfg1 & 0x1Fu, 7u);

        const uint8_t bytes[] = {0xAE, 0x00, 0xFF};
        uint64_t start = kernel_host_time_ns();
        EXPECT_TRUE(vorn_hal_spi_bus_tx(handle, bytes, sizeof(bytes), 0));
        // Compared exactly: simulated time moves by the bits on the wire, 100 ns per byte, and the
        // code around them adds nothing.
        EXPECT_EQ(kernel_host_time_ns() - start, 3u * 100u); /* 8 bits at 80 MHz */
        vorn_hal_spi_release(handle);
        EXPECT_FALSE(sim_spi_get_state().enabled);
        EXPECT_FALSE(sim_bus_is_enabled(VornHalBusSPI1));
        EXPECT_TRUE(vorn_hal_gpio_read(&gpio_back_display_cs));
    });
    // The first "deselect" comes from the chip select going high during set-up, as the device was
    // attached before the board started. Acquire and release produce the select and the last
    // "deselect" around the bytes.
    EXPECT_EQ(display.events, (std::vector<std::string>{"deselect", "select", "ae", "00", "ff", "deselect"}));
    EXPECT_TRUE(display.format.clock_idle_high);
    EXPECT_TRUE(display.format.second_edge);
    EXPECT_FALSE(display.format.lsb_first);
    EXPECT_EQ(display.format.bits, 8);
    EXPECT_TRUE(other.events.empty());
}

TEST(Spi, PresetIsNotWrittenIntoAnEnabledPeripheral) {
    board_run([] {
        vorn_hal_spi_config_init_early();
        vorn_hal_spi_acquire(&vorn_hal_spi_bus_handle_back_display);
        // Works on a copy, so the shared preset that acquire uses keeps its bit order.
        VornHalSpiBusCfg lsb = vorn_hal_spi_preset_back_display;
        lsb.bit_order = VORN_HAL_SPI_LSB_FIRST;
        vorn_hal_spi_bus_set_config(vorn_hal_spi_bus_1.spi, &lsb);
        // Acquire has enabled the peripheral, so the new configuration is skipped. After the
        // release disables it, the same call takes effect.
        EXPECT_EQ(sim_spi_get_state().cfg2 & VORN_HAL_SPI_LSB_FIRST, 0u);
        vorn_hal_spi_release(&vorn_hal_spi_bus_handle_back_display);
        vorn_hal_spi_bus_set_config(vorn_hal_spi_bus_1.spi, &lsb);
        EXPECT_EQ(sim_spi_get_state().cfg2 & VORN_HAL_SPI_LSB_FIRST, VORN_HAL_SPI_LSB_FIRST);
    });
}

TEST(SpiDeathTest, MisuseStopsTheSystem) {
    const uint8_t byte = 0;
    // Runs the body with the bus set up and held, so that in the checks using it the bad argument
    // is the one thing wrong.
    auto holding = [](const std::function<void(VornHalSpiBusHandle*)>& body) {
        board_run([&] {
            vorn_hal_spi_config_init_early();
            vorn_hal_spi_acquire(&vorn_hal_spi_bus_handle_back_display);
            body(&vorn_hal_spi_bus_handle_back_display);
        });
    };
    EXPECT_EXIT(
        holding([&](VornHalSpiBusHandle* h) { vorn_hal_spi_bus_tx(h, nullptr, 1, 0); }), testing::ExitedWithCode(2), ""
    );
    EXPECT_EXIT(
        holding([&](VornHalSpiBusHandle* h) { vorn_hal_spi_bus_tx(h, &byte, 0, 0); }), testing::ExitedWithCode(2), ""
    );
    EXPECT_EXIT(holding([&](VornHalSpiBusHandle*) { vorn_hal_spi_acquire(nullptr); }), testing::ExitedWithCode(2), "");
    // Here the arguments are good, but the handle was never acquired; the transmit is refused, as
    // is the release in the next check.
    EXPECT_EXIT(
        board_run([&] {
            vorn_hal_spi_config_init_early();
            vorn_hal_spi_bus_tx(&vorn_hal_spi_bus_handle_back_display, &byte, 1, 0);
        }),
        testing::ExitedWithCode(2),
        ""
    );
    EXPECT_EXIT(
        board_run([] {
            vorn_hal_spi_config_init_early();
            vorn_hal_spi_release(&vorn_hal_spi_bus_handle_back_display);
        }),
        testing::ExitedWithCode(2),
        ""
    );
    EXPECT_EXIT(board_run([] { vorn_hal_spi_bus_init(nullptr); }), testing::ExitedWithCode(2), "");
}

// ---- The front display's power line ----

struct PowerEdges {
    std::vector<bool> levels;
    static void on_edge(void* context) {
        static_cast<PowerEdges*>(context)->levels.push_back(vorn_hal_display_power_pin_read());
    }
};

TEST(DisplayPower, OpenDrainLineWatchedForEdgesOnBothSides) {
    board_run([] {
        vorn_hal_resources_init_early();
        const GpioPin* pin = &gpio_front_display_power_en;
        PowerEdges edges;
        vorn_hal_display_power_pin_init();
        SimGpioPinState state = sim_gpio_get_state(pin);
        EXPECT_EQ(state.moder, 1u);
        EXPECT_TRUE(state.open_drain);
        EXPECT_EQ(state.pull, GpioPullUp);
        SimExtiLineState line = sim_exti_get_state(pin_of(pin));
        EXPECT_EQ(line.port, port_of(pin));
        EXPECT_TRUE(line.rising && line.falling);
        // The triggers are already chosen, but the line stays masked until a callback is attached.
        EXPECT_FALSE(line.unmasked);
        EXPECT_TRUE(vorn_hal_display_power_pin_read());

        vorn_hal_display_power_pin_attach_callback(PowerEdges::on_edge, &edges);
        vorn_hal_display_power_disable();
        // A tick after each change lets the interrupt be taken before the next one, so that every
        // edge gives its own entry with its own level.
        vorn_delay_tick(1);
        vorn_hal_display_power_enable();
        vorn_delay_tick(1);
        /* The supply side pulls the line low on its own. */
        gpio_wire_set_device(port_of(pin), pin_of(pin), GpioWireDriveLow, GpioWirePullNone);
        vorn_delay_tick(1);
        gpio_wire_set_device(port_of(pin), pin_of(pin), GpioWireDriveNone, GpioWirePullNone);
        vorn_delay_tick(1);
        // Edges made by the board and by the supply side arrive alike: off, on, pulled low,
        // released.
        EXPECT_EQ(edges.levels, (std::vector<bool>{false, true, false, true}));

        /* Edges while the interrupt is off are taken when it is on again. */
        vorn_hal_display_power_pin_interrupt_disable();
        vorn_hal_display_power_disable();
        vorn_delay_tick(1);
        // Only the interrupt is off; the line itself still follows the output and can be read.
        EXPECT_FALSE(vorn_hal_display_power_pin_read());
        vorn_hal_display_power_enable();
        vorn_delay_tick(1);
        EXPECT_EQ(edges.levels.size(), 4u);
        vorn_hal_display_power_pin_interrupt_enable();
        vorn_delay_tick(1);
        // The falling and the rising edge were both kept pending, so enabling gives two more
        // calls. Both read true, because the line is high again by then.
        EXPECT_EQ(edges.levels, (std::vector<bool>{false, true, false, true, true, true}));
    });
}

} // namespace
