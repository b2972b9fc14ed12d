// A stand-in device for the SiWx917 model's tests: a paced serial line whose
// device side the test drives, the model on its peer side, and the model's
// reset and strap wires driven from the processor's side of the wires.
#pragma once

#include <gtest/gtest.h>

#include <kernel/kernel_host.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "board_run.h"
#include <sim/gpio_wires.h>
#include <sim/siwx917/siwx917_model.h>
#include <sim/uart_line.h>
#include <vorn/core/kernel.h>

namespace rig {

constexpr Siwx917Pins kPins = {0, 4, 2, 7};
constexpr int32_t kLineIrq = 62;

// The device side of a line: what arrives, with arrival times, and paced
// sending.
class Device {
  public:
    Device() : line_(uart_line_alloc(kLineIrq, true)) {
        uart_line_set_device(line_, &kDevice, this);
    }
    ~Device() {
        uart_line_free(line_);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    UartLine* line() const {
        return line_;
    }
    void open(uint32_t baud) {
        uart_line_device_set_enabled(line_, true);
        uart_line_device_set_baud(line_, baud);
    }
    void set_baud(uint32_t baud) {
        uart_line_device_set_baud(line_, baud);
    }
    // Waits for room in the transmit FIFO byte by byte, as the port does.
    void send(const std::string& bytes) {
        for(char c : bytes) {
            uint64_t now = kernel_host_time_ns();
            uint64_t room = uart_line_device_tx_space_ns(line_);
            if(room > now) {
                kernel_host_busy_wait_ns(room - now);
            }
            uint8_t byte = static_cast<uint8_t>(c);
            uart_line_device_write(line_, &byte, 1);
        }
    }
    // Everything received so far.
    std::string received() {
        std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }
    // The arrival time of byte `index`.
    uint64_t arrival_ns(size_t index) {
        std::lock_guard<std::mutex> guard(lock_);
        return index < times_.size() ? times_[index] : UINT64_MAX;
    }
    // Waits until `text` arrives after what earlier waits consumed, polling
    // every millisecond; consumes up to its end.
    bool wait_for(const std::string& text, uint32_t timeout_ms) {
        for(uint32_t waited = 0;; waited++) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                size_t found = received_.find(text, cursor_);
                if(found != std::string::npos) {
                    cursor_ = found + text.size();
                    return true;
                }
            }
            if(waited >= timeout_ms) {
                return false;
            }
            vorn_delay_ms(1);
        }
    }
    // What arrived after the last consumed text; consumes it.
    std::string take() {
        std::lock_guard<std::mutex> guard(lock_);
        std::string rest = received_.substr(cursor_);
        cursor_ = received_.size();
        return rest;
    }
    size_t cursor() {
        std::lock_guard<std::mutex> guard(lock_);
        return cursor_;
    }

  private:
    static void on_received(void* context) {
        Device* device = static_cast<Device*>(context);
        std::lock_guard<std::mutex> guard(device->lock_);
        while(uart_line_device_rx_available(device->line_)) {
            device->received_ += static_cast<char>(uart_line_device_rx_read(device->line_));
            device->times_.push_back(kernel_host_time_ns());
        }
        uart_line_device_clear_errors(device->line_, 0xFF);
    }
    static constexpr UartLineDevice kDevice = {on_received, nullptr};

    UartLine* line_;
    std::mutex lock_;
    std::string received_;
    std::vector<uint64_t> times_;
    size_t cursor_ = 0;
};

// The wires as a powered board leaves them: strap and reset high, the chip
// running its firmware. Call before the model is attached.
inline void power_on(Siwx917Pins pins = kPins) {
    gpio_wire_set_chip(pins.strap_port, pins.strap_pin, GpioWireDriveHigh, GpioWirePullNone);
    gpio_wire_set_chip(pins.reset_port, pins.reset_pin, GpioWireDriveHigh, GpioWirePullNone);
}

// The board's co-processor reset: the strap set first, reset low for 20 ms,
// and for the bootloader the strap held low 150 ms past the release.
inline void reset_coproc(bool bootloader, Siwx917Pins pins = kPins) {
    gpio_wire_set_chip(pins.strap_port, pins.strap_pin, GpioWireDriveHigh, GpioWirePullNone);
    gpio_wire_set_chip(pins.reset_port, pins.reset_pin, GpioWireDriveHigh, GpioWirePullNone);
    if(bootloader) {
        gpio_wire_set_chip(pins.strap_port, pins.strap_pin, GpioWireDriveLow, GpioWirePullNone);
    }
    gpio_wire_set_chip(pins.reset_port, pins.reset_pin, GpioWireDriveLow, GpioWirePullNone);
    vorn_delay_ms(20);
    gpio_wire_set_chip(pins.reset_port, pins.reset_pin, GpioWireDriveHigh, GpioWirePullNone);
    if(bootloader) {
        vorn_delay_ms(150);
    }
}

// Holds the co-processor in reset (ends a session).
inline void hold_reset(Siwx917Pins pins = kPins) {
    gpio_wire_set_chip(pins.reset_port, pins.reset_pin, GpioWireDriveLow, GpioWirePullNone);
}

// Runs `body` on the simulated board's kernel, on the virtual clock or the
// real one.
inline void run(const std::function<void()>& body, bool real_clock = false) {
    board_run(body, [real_clock] {
        if(real_clock) {
            kernel_host_set_clock(KernelHostClockReal);
        }
    });
    kernel_host_set_clock(KernelHostClockVirtual);
}

// The prompts of the dialogue, as the model prints them.
inline const char* kEnterU = "Enter 'U'";
inline const char* kChangeBaud = "Change UART Baud Rate\r\n";
inline const char* kLastSpeed = "5 115200\r\n";
inline const char* kBaudUpdated = "Baud Rate was updated successfully!";
inline const char* kNextCommand = "Enter Next Command";
inline const char* kNwpSlot = "Enter Wireless Image No(0-f)";
inline const char* kM4Slot = "Enter M4 Image No(1-f)";
inline const char* kNwpSend = "Send NWP firmware(*.rps) ";
inline const char* kM4Send = "Send MCU firmware(*.rps) ";

// The menu keys of the speeds.
inline uint32_t baud_of_key(char key) {
    static const uint32_t bauds[] = {9600, 38400, 230400, 460800, 921600, 115200};
    return bauds[key - '0'];
}

// Boots the bootloader and answers its prompts up to the send prompt:
// speed `speed_key`, image type `type`, slot `slot`. False at the first
// prompt that does not come within a second.
inline bool reach_send_prompt(Device& device, char speed_key, char type, char slot) {
    device.open(115200);
    reset_coproc(true);
    if(!device.wait_for(kEnterU, 1000)) {
        return false;
    }
    device.send("U");
    if(!device.wait_for(kChangeBaud, 1000)) {
        return false;
    }
    device.send("b");
    if(!device.wait_for(kLastSpeed, 1000)) {
        return false;
    }
    device.send(std::string(1, speed_key));
    device.set_baud(baud_of_key(speed_key));
    device.send("U");
    if(!device.wait_for(kBaudUpdated, 1000) || !device.wait_for(kNextCommand, 1000)) {
        return false;
    }
    device.send(std::string(1, type));
    if(!device.wait_for(type == 'B' ? kNwpSlot : kM4Slot, 1000)) {
        return false;
    }
    device.send(std::string(1, slot));
    return device.wait_for(type == 'B' ? kNwpSend : kM4Send, 1000);
}

} // namespace rig
