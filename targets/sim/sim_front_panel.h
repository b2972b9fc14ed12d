/* The simulated front panel peripherals (vorn_hal_front_panel.cpp) and the
 * LED panel on their lines (sim/led_panel/led_panel_model.h).
 *
 * Registers are state; time is the kernel's simulated time, and only
 * events somebody listens to are scheduled:
 * - OCTOSPI1 sends 8 / lines serial clocks per byte at the system clock /
 *   (prescaler + 1). A frame DMA block of N bytes ends N byte times after
 *   its enable (one event): the bytes go to the panel as one transfer, then
 *   the channel's transfer-complete flag. A one-byte write goes to the panel
 *   at once.
 * - TIM5 counts at the system clock / (PSC + 1); its update (every ARR + 1
 *   counts) is GPDMA1 trigger 46 and CC1 falls at count CCR1 of each line.
 *   Its flags are brought up to date when read; an event is scheduled only
 *   for the next occurrence of a flag whose interrupt is enabled. A read in
 *   thread mode takes SIM_FRONT_PANEL_FLAG_READ_NS, so a spinning driver
 *   sees the flag come.
 * - The scan DMA moves one byte per TIM5 update; its transfer-complete flag
 *   follows every `size` updates since its enable, kept the same way.
 * - The panel sees the scan table as it is in memory while the scan runs
 *   (TIM5 counting, TIM8 configured, SPI2 started, the scan DMA enabled)
 *   and no scan otherwise; it is looked at after each call and event and
 *   by sim_front_panel_inspect. It has power while the supply line
 *   (gpio_front_display_power_en) is high; it loses its state when the line
 *   falls and hears nothing while it is low.
 *
 * Misuse stops the device with a message starting "front panel: ": a step
 * on a peripheral whose bus clock is off or that is not configured, a DMA
 * channel whose request, trigger or burst the panel's wiring does not
 * serve, a transfer started while one is in flight, OCTOSPI1 data on other
 * than two lines. */
#pragma once

#include <stdint.h>

#include <functional>

#include <sim/led_panel/led_panel_model.h>

#include <vorn_hal_front_panel.h>

#define SIM_FRONT_PANEL_FLAG_READ_NS 1000u

typedef struct {
    bool octospi_on;
    VornHalOctospiConfig octospi;
    bool frame_dma_configured;
    uint32_t frame_channel;
    bool frame_busy;          /* a frame DMA block in flight */
    uint32_t frame_transfers; /* frame DMA blocks completed */
    uint32_t bytes_written;   /* one-byte writes */
    bool scan_dma_configured;
    uint32_t scan_channel;
    bool scan_dma_enabled;
    bool tim5_configured;
    VornHalScanTimerConfig tim5;
    bool tim5_counting;
    bool tim8_configured;
    VornHalGsClockConfig tim8;
    bool spi2_configured;
    VornHalScanSpiConfig spi2;
    bool spi2_started;
    uint8_t spi2_first_byte;
    uint32_t events; /* device events scheduled since power-on */
} SimFrontPanelState;

SimFrontPanelState sim_front_panel_get_state(void);

/* Power-on: the peripherals at reset, nothing in flight, the panel powered
 * off. */
void sim_front_panel_power_on(void);

/* Called after each change of the panel's picture, under the back-end's
 * lock, from the context that made it (NULL: nothing); it must not call
 * the back-end. */
typedef void (*SimFrontPanelChangeHook)(void);
void sim_front_panel_set_change_hook(SimFrontPanelChangeHook hook);

/* Runs `look` on the panel as it is now, under the back-end's lock (from
 * any thread; `look` must not call the board). */
void sim_front_panel_inspect(const std::function<void(const LedPanelModel*)>& look);
