/* The line scan and its frame-start chain: the scan DMA's end of a full
 * 24-line cycle arms TIM5's channel 1, whose next compare starts the
 * prepared frame transfer (front_display_driver_vsync_trig). */
#include "front_display_scan.h"

#include <string.h>

#include <vorn_hal_bus.h>
#include <vorn_hal_dma.h>
#include <vorn_hal_front_panel.h>
#include <vorn_hal_gpio.h>
#include <vorn_hal_interrupt.h>
#include <vorn_hal_resources.h>

#include <vorn/core/check.h>

#include "front_display_driver.h"

#define FRONT_DISPLAY_SCAN_SPI_REQUEST 9u
/* TIM5's trigger output (its update event) on GPDMA1. */
#define FRONT_DISPLAY_SCAN_TIM5_TRGO 46u
// Has the same value as FRONT_DISPLAY_SCAN_LINE_OFF, so the byte handed to SPI2 before the DMA
// supplies any selects no line.
#define FRONT_DISPLAY_SCAN_FIRST_BYTE 0x20u

// Static because the self-linked DMA keeps reading scan_order_table for as long as the scan runs.
// The CPU rewrites the table in place meanwhile, and both interrupt handlers and the calls below
// share dma_channel.
static struct {
    VornHalGpdmaNode node;
    uint32_t dma_channel;
    uint8_t scan_order_table[FRONT_DISPLAY_SCAN_LINES];
} front_display_scan;

/* The shift-register byte of each scan line that lights it. */
static const uint8_t front_display_scan_lit_table[FRONT_DISPLAY_SCAN_LINES] = {
    0x11, 0x09, 0x19, 0x05, 0x15, 0x0D, 0x1D, 0x02, 0x12, 0x0A, 0x1A, 0x06,
    0x16, 0x0E, 0x1E, 0x40, 0x50, 0x48, 0x58, 0x44, 0x54, 0x4C, 0x5C, 0x01,
};

// Shared by init and deinit, so a pin added here is both claimed and released.
static const struct {
    const GpioPin* pin;
    GpioAltFn alt_fn;
} front_display_scan_pins[] = {
    {&gpio_front_display_scan_latch, GpioAltFn2TIM5},
    {&gpio_front_display_gclk, GpioAltFn3TIM8},
    {&gpio_front_display_scan_clk, GpioAltFn5SPI2},
    {&gpio_front_display_scan_sdi, GpioAltFn3SPI2},
};

/* Interrupt: the frame synchronisation point after a full scan. */
static void front_display_scan_tim5_isr(void* context) {
    (void)context;
    if(!(vorn_hal_front_panel_tim5_get_flags() & VORN_HAL_TIM_FLAG_CC1)) {
        return;
    }
    vorn_hal_front_panel_tim5_clear_flags(VORN_HAL_TIM_FLAG_CC1);
    front_display_driver_vsync_trig();
    // One frame start per request: the compare recurs on every line, so left enabled it would call
    // the driver again 180 counts later. Only the scan DMA's interrupt enables it again.
    vorn_hal_front_panel_tim5_set_interrupts(VORN_HAL_TIM_FLAG_CC1, false);
}

/* Interrupt: the scan DMA has sent all 24 lines once. */
static void front_display_scan_dma_isr(void* context) {
    (void)context;
    uint32_t channel = front_display_scan.dma_channel;
    if(!(vorn_hal_dma_gpdma_get_flags(channel) & VORN_HAL_DMA_FLAG_TC)) {
        return;
    }
    vorn_hal_dma_gpdma_clear_flags(channel, VORN_HAL_DMA_FLAG_TC);
    // The node links to itself, so this flag returns every 24 lines. Switching the interrupt off
    // limits each front_display_scan_data_sync_enable call to one frame start.
    vorn_hal_dma_gpdma_set_interrupts(channel, VORN_HAL_DMA_FLAG_TC, false);
    // Channel 1 matches on every line even while its interrupt is off, so the flag is normally
    // already set here. Without clearing it the handler would run at once, at an arbitrary point
    // of the line, instead of at the next count of 170.
    vorn_hal_front_panel_tim5_clear_flags(VORN_HAL_TIM_FLAG_CC1);
    vorn_hal_front_panel_tim5_set_interrupts(VORN_HAL_TIM_FLAG_CC1, true);
}

// The counter runs from 0 to 179, so a full scan takes 24 * 180 = 4320 counts. The synchronisation
// point at 170 comes 6 counts before the latch at 176 and 10 before the wrap.
static void front_display_scan_timers_init(void) {
    vorn_hal_bus_enable(VornHalBusTIM5);
    /* One scan line is 180 counts; channel 1 marks the frame
     * synchronisation point, channel 2 the shift-register latch. */
    const VornHalScanTimerConfig scan = {
        .prescaler = 15, .auto_reload = 179, .sync_compare = 170, .latch_compare = 176};
    vorn_hal_front_panel_tim5_configure(&scan);
    /* NVIC level 0 is beyond the dispatcher's levels: its most urgent. */
    vorn_hal_interrupt_set_isr_ex(
        VornHalInterruptIdTIM5, VornHalInterruptPriorityKamiSama, front_display_scan_tim5_isr, NULL
    );

    vorn_hal_bus_enable(VornHalBusTIM8);
    /* Each line's trigger gives a burst of 138 grey-scale clock periods. */
    const VornHalGsClockConfig gs_clock = {
        .prescaler = 9, .auto_reload = 1, .compare = 1, .repetition = 137, .trigger = 8};
    vorn_hal_front_panel_tim8_configure(&gs_clock);
}

static void front_display_scan_port_init(void) {
    vorn_hal_bus_enable(VornHalBusSPI2);
    const VornHalScanSpiConfig spi = {
        .baud_prescaler = 8, .data_bits = 8, .mode = 0, .lsb_first = false, .tx_dma = true};
    vorn_hal_front_panel_spi2_configure(&spi);
    vorn_hal_front_panel_spi2_start(FRONT_DISPLAY_SCAN_FIRST_BYTE);

    uint32_t channel = 0;
    vorn_check(vorn_hal_dma_allocate_gpdma_channel(&channel));
    front_display_scan.dma_channel = channel;
    // The trigger lets one byte through per TIM5 update, which ties the table position to the
    // line. Without it the DMA would run as fast as SPI2 asks for data.
    const VornHalFrontPanelDmaConfig dma = {
        .request = FRONT_DISPLAY_SCAN_SPI_REQUEST,
        .block_request = false,
        .source_increment = true,
        .burst = 1,
        .priority = VornHalDmaPriorityHigh,
        .trigger = FRONT_DISPLAY_SCAN_TIM5_TRGO,
        .trigger_mode = VornHalDmaTriggerSingleBurstRising,
    };
    vorn_hal_front_panel_scan_dma_configure(
        channel, &dma, &front_display_scan.node, front_display_scan.scan_order_table, FRONT_DISPLAY_SCAN_LINES
    );
    // Both handlers use the same level, so neither can interrupt the other while they change the
    // TIM5 flags and interrupt enables.
    vorn_hal_interrupt_set_isr_ex(
        vorn_hal_dma_get_gpdma_interrupt_id(channel), VornHalInterruptPriorityKamiSama, front_display_scan_dma_isr, NULL
    );
    vorn_hal_front_panel_dma_enable(channel);
}

void front_display_scan_init(void) {
    // Must come before the DMA can read the table: its initial zeros are not the code for no line
    // selected.
    memset(front_display_scan.scan_order_table, FRONT_DISPLAY_SCAN_LINE_OFF, FRONT_DISPLAY_SCAN_LINES);
    front_display_scan_timers_init();
    for(const auto& entry : front_display_scan_pins) {
        vorn_hal_gpio_init_ex(entry.pin, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedMedium, entry.alt_fn);
    }
    front_display_scan_port_init();
}

void front_display_scan_deinit(void) {
    vorn_hal_dma_free_gpdma_channel(front_display_scan.dma_channel);
    vorn_hal_front_panel_spi2_deinit();
    vorn_hal_bus_disable(VornHalBusSPI2);
    vorn_hal_front_panel_tim8_deinit();
    vorn_hal_bus_disable(VornHalBusTIM8);
    // The handler is taken off before TIM5 is shut down, so no late compare reaches the driver
    // through it.
    vorn_hal_interrupt_set_isr_ex(VornHalInterruptIdTIM5, VornHalInterruptPriorityKamiSama, NULL, NULL);
    vorn_hal_front_panel_tim5_deinit();
    vorn_hal_bus_disable(VornHalBusTIM5);
    for(const auto& entry : front_display_scan_pins) {
        // The pull-downs keep the panel's inputs low rather than floating once the peripherals no
        // longer drive them.
        vorn_hal_gpio_init(entry.pin, GpioModeInput, GpioPullDown, GpioSpeedLow);
    }
}

// Starting TIM5 is enough, as the DMA bytes and the TIM8 bursts follow its line timing. Call
// front_display_scan_init first.
void front_display_scan_start(void) {
    vorn_hal_front_panel_tim5_set_counting(true);
}

// Changes only the table's contents, so the scan and its frame synchronisation run on while the
// panel is dark. The DMA may be halfway through the table, in which case the current cycle mixes
// old and new entries.
void front_display_scan_output_enable(bool enable) {
    if(enable) {
        memcpy(front_display_scan.scan_order_table, front_display_scan_lit_table, FRONT_DISPLAY_SCAN_LINES);
    } else {
        memset(front_display_scan.scan_order_table, FRONT_DISPLAY_SCAN_LINE_OFF, FRONT_DISPLAY_SCAN_LINES);
    }
}

void front_display_scan_data_sync_enable(void) {
    uint32_t channel = front_display_scan.dma_channel;
    vorn_hal_dma_gpdma_clear_flags(channel, VORN_HAL_DMA_FLAG_TC);
    vorn_hal_dma_gpdma_set_interrupts(channel, VORN_HAL_DMA_FLAG_TC, true);
}

const uint8_t* front_display_scan_get_order_table(void) {
    return front_display_scan.scan_order_table;
}
