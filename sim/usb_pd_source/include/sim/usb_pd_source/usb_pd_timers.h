/* Timed steps of a device model on the kernel host port's simulated time:
 * each step is a device event that runs a function in interrupt context.
 * A step can be cancelled until it runs, and every step of a set goes with
 * the set, so a freed model never hears from an event that had already
 * fallen due. */
#pragma once

#include <stdint.h>

#include <functional>

class UsbPdTimers {
  public:
    explicit UsbPdTimers(int32_t irq) : irq_(irq) {}
    ~UsbPdTimers();
    UsbPdTimers(const UsbPdTimers&) = delete;
    UsbPdTimers& operator=(const UsbPdTimers&) = delete;

    /* Runs `step` at `due_ns` (at once if that has passed). Returns a
     * handle, never 0. */
    uint64_t at(uint64_t due_ns, std::function<void()> step);
    /* Whether it had not run yet; 0 is ignored. Clears `*handle`. */
    bool cancel(uint64_t* handle);
    void cancel_all();

  private:
    int32_t irq_;
};
