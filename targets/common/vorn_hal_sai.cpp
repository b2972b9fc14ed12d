#include <vorn_hal_bus.h>
#include <vorn_hal_clock.h>
#include <vorn_hal_cpu.h>
#include <vorn_hal_dma.h>
#include <vorn_hal_interrupt.h>
#include <vorn_hal_resources.h>
#include <vorn_hal_sai.h>

#include <stddef.h>

#include "ns4168.h"
#include "vorn_hal_clock_i.h"
#include "vorn_hal_dma_i.h"
#include "vorn_hal_sai_i.h"
#include <vorn/core/check.h>
#include <vorn/core/log.h>

#define TAG VORN_HAL_SAI_TAG

#define VORN_HAL_SAI_SAMPLE_RATE 44100u
#define VORN_HAL_SAI_OVERSAMPLING 256u

typedef struct {
    // May be null; the handler then clears the transfer flags and drops the events.
    VornHalSaiCallback callback;
    void* callback_context;
    uint32_t dma_channel;
    NS4168* ns4168;
} VornHalSai;

static VornHalSai vorn_hal_sai;

uint32_t vorn_hal_sai_get_mckdiv(uint32_t kernel_hz) {
    // The divisor is 11289600. Working in tenths needs 64 bits, as kernel_hz * 10 passes 32 bits
    // above about 429 MHz. A clock of 33700000 Hz gives 29 tenths and so 3, while 28000000 Hz
    // gives 24 and so 2. Below 10160640 Hz the result is 0, which init rejects.
    uint64_t tenths = static_cast<uint64_t>(kernel_hz) * 10u / (VORN_HAL_SAI_SAMPLE_RATE * VORN_HAL_SAI_OVERSAMPLING);
    return static_cast<uint32_t>(tenths / 10u + (tenths % 10u == 9u ? 1u : 0u));
}

static void vorn_hal_sai_init_pins(void) {
    const GpioPin* const pins[] = {&gpio_i2s_sck, &gpio_i2s_fs, &gpio_i2s_sd};
    for(const GpioPin* pin : pins) {
        vorn_hal_gpio_init_ex(pin, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedLow, GpioAltFn13SAI1);
    }
}

/* Clears block A's enable and waits, for a bounded number of polls, until
 * the block has stopped. */
static bool vorn_hal_sai_disable(void) {
    vorn_hal_sai_port_disable_block();
    uint32_t core_hz = vorn_hal_cpu_get_cycles_per_us() * 1000000u;
    // A count of polls, not a time. At 160 cycles per microsecond it is 91428, at least 571
    // microseconds even at one cycle per poll, against about 23 for a frame at 44100 Hz.
    uint32_t polls = (core_hz / 7000u) * 4u;
    for(uint32_t i = 0; i < polls; i++) {
        if(!vorn_hal_sai_port_block_enabled()) {
            return true;
        }
    }
    return false;
}

/* The reserved channel's interrupt. */
static void vorn_hal_sai_isr(void* context) {
    (void)context;
    uint32_t channel = vorn_hal_sai.dma_channel;
    // One snapshot drives the whole handler, and only flags seen in it are cleared, so a flag
    // raised later stays pending for another interrupt.
    uint32_t flags = vorn_hal_dma_port_get_gpdma_flags(channel);
    if(flags & VORN_HAL_DMA_FLAG_TC) {
        // Cleared before the callback runs, so that a new completion during the callback is not
        // wiped out.
        vorn_hal_dma_port_clear_gpdma_flags(channel, VORN_HAL_DMA_FLAG_TC);
        if(vorn_hal_sai.callback) {
            vorn_hal_sai.callback(VornHalSaiEventTransferComplete, vorn_hal_sai.callback_context);
        }
    }
    if(flags & VORN_HAL_DMA_FLAG_HT) {
        vorn_hal_dma_port_clear_gpdma_flags(channel, VORN_HAL_DMA_FLAG_HT);
        if(vorn_hal_sai.callback) {
            vorn_hal_sai.callback(VornHalSaiEventHalfTransfer, vorn_hal_sai.callback_context);
        }
    }
    static const struct {
        uint32_t flag;
        const char* message;
    } errors[] = {
        {VORN_HAL_DMA_FLAG_TO, "SAI DMA trigger overrun"},
        {VORN_HAL_DMA_FLAG_USE, "SAI DMA user setting error Hi"},
        {VORN_HAL_DMA_FLAG_ULE, "SAI DMA user setting error Lo"},
        {VORN_HAL_DMA_FLAG_DTE, "SAI DMA data transfer error"},
    };
    // Any of these errors is fatal. If several are set, the first in table order supplies the
    // crash message.
    for(const auto& error : errors) {
        if(flags & error.flag) {
            vorn_hal_dma_port_clear_gpdma_flags(channel, error.flag);
            vorn_crash(error.message);
        }
    }
}

bool vorn_hal_sai_init(void) {
    vorn_hal_clock_port_select_pll1p(VornHalClockHwSAI1);
    vorn_hal_bus_enable(VornHalBusSAI1);

    vorn_hal_sai_init_pins();
    vorn_hal_sai.ns4168 = ns4168_alloc(&gpio_audio_en);
    ns4168_init(vorn_hal_sai.ns4168);

    // The block's configuration may only be written while it is stopped, so a block that keeps
    // running ends init here.
    if(!vorn_hal_sai_disable()) {
        VORN_LOG_E(TAG, "vorn_hal_sai_disable failed");
        return false;
    }

    uint32_t kernel_hz = vorn_hal_clock_get_freq(VornHalClockHwSAI1);
    uint32_t mckdiv = vorn_hal_sai_get_mckdiv(kernel_hz);
    /* 0 would be a division by zero below (the field then divides by 1). */
    vorn_check(mckdiv >= 1 && mckdiv <= VORN_HAL_SAI_MCKDIV_MAX);
    uint32_t rate = kernel_hz / (mckdiv * VORN_HAL_SAI_OVERSAMPLING);
    VORN_LOG_I(TAG, "mckdiv: %lu, real_freq: %lu", (unsigned long)mckdiv, (unsigned long)rate);
    // The rate is converted before subtracting, because the unsigned difference would wrap for a
    // rate below 44100. A kernel clock of 33700000 Hz with divider 3 gives 43880 Hz, an error of
    // about -0.50 %.
    double error = (static_cast<double>(rate) - VORN_HAL_SAI_SAMPLE_RATE) / VORN_HAL_SAI_SAMPLE_RATE * 100.0;
    VORN_LOG_I(TAG, "error: %.2f%%", error);
    vorn_hal_sai_port_configure(mckdiv);

    // Must precede the interrupt set-up: the handler finds its channel through this field, not
    // through its context argument.
    vorn_check(vorn_hal_dma_allocate_gpdma_channel(&vorn_hal_sai.dma_channel));
    vorn_hal_dma_port_enable_gpdma_interrupts(
        vorn_hal_sai.dma_channel,
        VORN_HAL_DMA_FLAG_TC | VORN_HAL_DMA_FLAG_HT | VORN_HAL_DMA_FLAG_DTE | VORN_HAL_DMA_FLAG_ULE |
            VORN_HAL_DMA_FLAG_USE | VORN_HAL_DMA_FLAG_TO
    );
    vorn_hal_interrupt_set_isr(vorn_hal_dma_get_gpdma_interrupt_id(vorn_hal_sai.dma_channel), vorn_hal_sai_isr, NULL);

    vorn_hal_sai_port_enable_dma_requests();
    VORN_LOG_I(TAG, "vorn_hal_sai_init done");
    return true;
}
