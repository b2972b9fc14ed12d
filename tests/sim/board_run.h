// Runs test code on the simulated board: the runtime up, the board's core
// units just powered on (sim_board.h), the virtual clock, and the code on a
// runtime thread "Test" with the scheduler going.
#pragma once

#include <gtest/gtest.h>

#include <kernel/kernel.h>
#include <kernel/kernel_host.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "sim_board.h"
#include <sim/gpio_wires.h>
#include <vorn/core/thread.h>
#include <vorn/vorn.h>

// `before_scheduler` runs after the power-on, before the scheduler starts.
inline void board_run(const std::function<void()>& body, const std::function<void()>& before_scheduler = nullptr) {
    struct Run {
        const std::function<void()>* body;
        bool finished;
    } run{&body, false};
    kernel_host_set_clock(KernelHostClockVirtual);
    kernel_host_set_stop_handler(nullptr, nullptr);
    kernel_init();
    vorn_init();
    sim_board_power_on();
    if(before_scheduler) {
        before_scheduler();
    }
    VornThread* thread = vorn_thread_alloc_ex(
        "Test",
        8192,
        [](void* context) -> int32_t {
            Run* r = static_cast<Run*>(context);
            (*r->body)();
            r->finished = true;
            kernel_host_stop();
            return 0;
        },
        &run
    );
    vorn_thread_start(thread);
    kernel_scheduler_start();
    EXPECT_TRUE(run.finished);
}

// Starts a service thread as the service table would: `name`, application
// id `appid`, `stack` bytes, `body` called with `context`.
inline void
board_start_service(const char* name, const char* appid, size_t stack, VornThreadCallback body, void* context) {
    VornThread* thread = vorn_thread_alloc_service(name, stack, body, context);
    vorn_thread_set_appid(thread, appid);
    vorn_thread_start(thread);
}

// board_run with the log on standard error, for death tests that match the
// crash message.
inline void board_run_logged(const std::function<void()>& body) {
    board_run([&] {
        log_to_stderr_visible();
        body();
    });
}

// The level changes of wires, with their times, while it lives.
class WireTrace {
  public:
    struct Change {
        uint8_t port;
        uint8_t pin;
        bool level;
        uint64_t time_ns;
    };

    WireTrace(std::vector<std::pair<uint8_t, uint8_t>> wires) : wires_(std::move(wires)) {
        for(const auto& [port, pin] : wires_) {
            gpio_wire_watch(port, pin, on_change, this);
        }
    }
    ~WireTrace() {
        for(const auto& [port, pin] : wires_) {
            gpio_wire_unwatch(port, pin, on_change, this);
        }
    }
    WireTrace(const WireTrace&) = delete;
    WireTrace& operator=(const WireTrace&) = delete;

    // The changes of one wire.
    std::vector<Change> of(uint8_t port, uint8_t pin) const {
        std::vector<Change> found;
        for(const Change& change : changes) {
            if(change.port == port && change.pin == pin) {
                found.push_back(change);
            }
        }
        return found;
    }

    std::vector<Change> changes;

  private:
    static void on_change(void* context, uint8_t port, uint8_t pin, bool level, uint64_t time_ns) {
        static_cast<WireTrace*>(context)->changes.push_back(Change{port, pin, level, time_ns});
    }
    std::vector<std::pair<uint8_t, uint8_t>> wires_;
};
