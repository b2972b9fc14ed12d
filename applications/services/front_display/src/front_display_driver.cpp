/* The LED driver chips behind OCTOSPI1 in dual-line mode: LE on data line 1,
 * SDI on data line 0, DCLK the serial clock. Register writes and the blank
 * frame of the start-up go out directly (started here, polled to their
 * end); frames go out in step with the scan, started from its interrupt. */
#include "front_display_driver.h"

#include <string.h>

#include <vorn_hal_bus.h>
#include <vorn_hal_dma.h>
#include <vorn_hal_front_panel.h>
#include <vorn_hal_gpio.h>
#include <vorn_hal_interrupt.h>
#include <vorn_hal_resources.h>

#include <vorn/core/check.h>
#include <vorn/core/kernel.h>

#include "front_display_scan.h"

#define FRONT_DISPLAY_DRIVER_REFRESH_PERIOD_MS 5u
/* How often a direct transfer's end is looked for. */
#define FRONT_DISPLAY_DRIVER_POLL_US 10u
#define FRONT_DISPLAY_DRIVER_OSPI_REQUEST 40u

static FrontDisplayDriver front_display_driver;

static const GpioPin* const front_display_driver_pins[] = {
    &gpio_front_display_sdi_ospi_d0,
    &gpio_front_display_le_ospi_d1,
    &gpio_front_display_dclk_ospi_clk,
};

/* The chips' configuration, in the order it is written: red, green, blue
 * chips. */
static const struct {
    LedDriverCommand cmd;
    uint16_t data[3];
} front_display_driver_init_writes[] = {
    {LedDriverCmdWriteCfg1, {0x1730, 0x1730, 0x1730}},
    {LedDriverCmdWriteCfg2, {0x7FFF, 0x73FF, 0x5FFF}},
    {LedDriverCmdWriteCfg3, {0x41F7, 0x41F7, 0x41F7}},
    {LedDriverCmdWriteCfg4, {0x4001, 0x4001, 0x4001}},
    {LedDriverCmdEnOp, {0, 0, 0}},
};

static bool front_display_driver_transfer_armed(void) {
    return vorn_hal_dma_gpdma_get_interrupts(front_display_driver.dma_channel) & VORN_HAL_DMA_FLAG_TC;
}

/* Interrupt: a frame transfer prepared by send_frame has completed. */
static void front_display_driver_dma_isr(void* context) {
    (void)context;
    FrontDisplayDriver* driver = &front_display_driver;
    uint32_t channel = driver->dma_channel;
    if(!front_display_driver_transfer_armed() || !(vorn_hal_dma_gpdma_get_flags(channel) & VORN_HAL_DMA_FLAG_TC)) {
        return;
    }
    vorn_hal_dma_gpdma_set_interrupts(channel, VORN_HAL_DMA_FLAG_TC, false);
    if(driver->refresh_count < FRONT_DISPLAY_DRIVER_DARK_REFRESHES) {
        driver->refresh_count++;
        return;
    }
    if(driver->refresh_count == FRONT_DISPLAY_DRIVER_DARK_REFRESHES) {
        /* The chips' memory is filled: light the panel. This transfer is a
         * frame of the service's, so it is reported as every later one. */
        front_display_scan_output_enable(true);
        driver->refresh_count++;
    }
    if(driver->load_done_callback) {
        driver->load_done_callback(driver->callback_context);
    }
}

/* Sends the first `size` bytes of spi_buf at once and waits for their end. */
static void front_display_driver_send_direct(uint32_t size) {
    uint32_t channel = front_display_driver.dma_channel;
    vorn_hal_dma_gpdma_clear_flags(channel, VORN_HAL_DMA_FLAG_TC);
    vorn_hal_front_panel_frame_dma_set_block(channel, front_display_driver.spi_buf, size);
    vorn_hal_front_panel_dma_enable(channel);
    while(!(vorn_hal_dma_gpdma_get_flags(channel) & VORN_HAL_DMA_FLAG_TC)) {
        vorn_delay_us(FRONT_DISPLAY_DRIVER_POLL_US);
    }
    vorn_hal_dma_gpdma_clear_flags(channel, VORN_HAL_DMA_FLAG_TC);
}

static void front_display_driver_write_reg(LedDriverCommand cmd, const uint16_t data[3]) {
    led_driver_encode_reg_write(front_display_driver.spi_buf, cmd, data);
    front_display_driver_send_direct(LED_DRIVER_REG_WRITE_SIZE);
}

static void front_display_driver_send_init(void) {
    for(const auto& write : front_display_driver_init_writes) {
        front_display_driver_write_reg(write.cmd, write.data);
    }
}

/* The transfer of spi_buf, started by the scan at its next frame start. */
static void front_display_driver_prepare_transfer(void) {
    uint32_t channel = front_display_driver.dma_channel;
    vorn_hal_dma_gpdma_clear_flags(channel, VORN_HAL_DMA_FLAG_TC);
    vorn_hal_dma_gpdma_set_interrupts(channel, VORN_HAL_DMA_FLAG_TC, true);
    vorn_hal_front_panel_frame_dma_set_block(channel, front_display_driver.spi_buf, LED_DRIVER_FRAME_STREAM_SIZE);
    front_display_scan_data_sync_enable();
}

static void front_display_driver_encode_blank(void) {
    led_driver_encode_buffer(
        front_display_driver.spi_buf, NULL, front_display_driver.gamma_lut, front_display_driver.index_lut
    );
}

static void front_display_driver_port_init(void) {
    vorn_hal_bus_enable(VornHalBusOCTOSPI1);
    vorn_hal_bus_enable(VornHalBusOCTOSPIM);
    const VornHalOctospiConfig config = {
        .memory_type = VornHalOctospiMemoryStandard,
        .device_size = 0x1F,
        .clock_prescaler = 7, /* kernel clock / 8 */
        .data_length = 0xFFFFFFFFu,
        .data_lines = 2,
        .dma = true,
    };
    vorn_hal_front_panel_octospi_configure(&config);
    for(const GpioPin* pin : front_display_driver_pins) {
        vorn_hal_gpio_init_ex(pin, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedMedium, GpioAltFn10OCTOSPI1);
    }

    uint32_t channel = 0;
    vorn_check(vorn_hal_dma_allocate_gpdma_channel(&channel));
    front_display_driver.dma_channel = channel;
    const VornHalFrontPanelDmaConfig dma = {
        .request = FRONT_DISPLAY_DRIVER_OSPI_REQUEST,
        .block_request = true,
        .source_increment = true,
        .burst = 64,
        .priority = VornHalDmaPriorityHigh,
        .trigger = 0,
        .trigger_mode = VornHalDmaTriggerNone,
    };
    vorn_hal_front_panel_frame_dma_configure(channel, &dma);
    vorn_hal_interrupt_set_isr_ex(
        vorn_hal_dma_get_gpdma_interrupt_id(channel),
        VornHalInterruptPriorityHighest,
        front_display_driver_dma_isr,
        NULL
    );
}

void front_display_driver_init(uint8_t initial_brightness) {
    memset(&front_display_driver, 0, sizeof(front_display_driver));
    front_display_index_lut_generate(front_display_driver.index_lut);
    front_display_gamma_lut_generate(front_display_driver.gamma_lut, FRONT_DISPLAY_DRIVER_GAMMA, initial_brightness);
    front_display_driver_port_init();
    front_display_driver_send_init();
    /* Directly, as the register writes: the scan's chain does not run yet. */
    front_display_driver_encode_blank();
    front_display_driver_send_direct(LED_DRIVER_FRAME_STREAM_SIZE);
}

void front_display_driver_deinit(void) {
    vorn_hal_dma_free_gpdma_channel(front_display_driver.dma_channel);
    vorn_hal_front_panel_octospi_deinit();
    vorn_hal_bus_disable(VornHalBusOCTOSPIM);
    vorn_hal_bus_disable(VornHalBusOCTOSPI1);
    for(const GpioPin* pin : front_display_driver_pins) {
        vorn_hal_gpio_init(pin, GpioModeInput, GpioPullDown, GpioSpeedLow);
    }
}

void front_display_driver_start(void) {
    front_display_driver_encode_blank();
    while(front_display_driver.refresh_count < FRONT_DISPLAY_DRIVER_DARK_REFRESHES) {
        /* The same blank stream again once the last one has gone out. */
        if(!front_display_driver_transfer_armed()) {
            front_display_driver_prepare_transfer();
        }
        vorn_delay_ms(FRONT_DISPLAY_DRIVER_REFRESH_PERIOD_MS);
    }
}

void front_display_driver_send_frame(const uint8_t* frame_buf) {
    led_driver_encode_buffer(
        front_display_driver.spi_buf, frame_buf, front_display_driver.gamma_lut, front_display_driver.index_lut
    );
    front_display_driver_prepare_transfer();
}

void front_display_driver_set_brightness(uint8_t brightness) {
    front_display_gamma_lut_generate(front_display_driver.gamma_lut, FRONT_DISPLAY_DRIVER_GAMMA, brightness);
}

void front_display_driver_set_update_callback(FrontDisplayCallback callback, void* context) {
    front_display_driver.load_done_callback = callback;
    front_display_driver.callback_context = context;
}

void front_display_driver_vsync_trig(void) {
    if(front_display_driver.vsync_count < FRONT_DISPLAY_DRIVER_DARK_REFRESHES) {
        vorn_hal_front_panel_octospi_write_byte(LED_DRIVER_VSYNC_BYTE);
        front_display_driver.vsync_count++;
    }
    vorn_hal_front_panel_dma_enable(front_display_driver.dma_channel);
}

const FrontDisplayDriver* front_display_driver_get(void) {
    return &front_display_driver;
}
