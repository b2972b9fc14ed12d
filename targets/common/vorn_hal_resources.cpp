#include <vorn_hal_resources.h>

#include "vorn_hal_bus_i.h"
#include "vorn_hal_gpio_i.h"
#include "vorn_hal_interrupt_i.h"

#define PIN(port, n)                                                                                                   \
    { VornHalGpioPort##port, (uint16_t)(1u << (n)) }

const GpioPin gpio_log_usart_tx = PIN(C, 3);
const GpioPin gpio_log_usart_rx = PIN(C, 2);
const GpioPin gpio_usart2_tx = PIN(A, 2);
const GpioPin gpio_usart2_rx = PIN(A, 3);
const GpioPin gpio_usart1_tx = PIN(B, 6);
const GpioPin gpio_usart1_rx = PIN(B, 7);
const GpioPin gpio_usart1_rts = PIN(B, 3);
const GpioPin gpio_usart1_cts = PIN(B, 4);
const GpioPin gpio_917_rst = PIN(A, 4);
const GpioPin gpio_917_swo = PIN(C, 7);
const GpioPin gpio_bq25798_irq = PIN(C, 6);
const GpioPin gpio_sd_card_d0 = PIN(C, 8);
const GpioPin gpio_sd_card_d1 = PIN(C, 9);
const GpioPin gpio_sd_card_d2 = PIN(C, 10);
const GpioPin gpio_sd_card_d3 = PIN(C, 11);
const GpioPin gpio_sd_card_ck = PIN(C, 12);
const GpioPin gpio_sd_card_cmd = PIN(D, 2);
const GpioPin gpio_usb_dm = PIN(A, 11);
const GpioPin gpio_usb_dp = PIN(A, 12);
const GpioPin gpio_ucpd_cc1 = PIN(A, 15);
const GpioPin gpio_ucpd_cc2 = PIN(B, 15);
const GpioPin gpio_back_display_spi_sdin = PIN(A, 7);
const GpioPin gpio_back_display_spi_sclk = PIN(A, 5);
const GpioPin gpio_back_display_cs = PIN(A, 6);
const GpioPin gpio_back_display_dc = PIN(C, 4);
const GpioPin gpio_back_display_fr = PIN(C, 5);
const GpioPin gpio_back_display_vcc_en = PIN(C, 0);
const GpioPin gpio_i2c_scl = PIN(B, 8);
const GpioPin gpio_i2c_sda = PIN(B, 9);
const GpioPin gpio_front_display_power_en = PIN(B, 12);
const GpioPin gpio_front_display_scan_sdi = PIN(C, 1);
const GpioPin gpio_front_display_scan_clk = PIN(B, 13);
const GpioPin gpio_front_display_scan_latch = PIN(A, 1);
const GpioPin gpio_front_display_gclk = PIN(B, 2);
const GpioPin gpio_front_display_sdi_ospi_d0 = PIN(B, 1);
const GpioPin gpio_front_display_le_ospi_d1 = PIN(B, 0);
const GpioPin gpio_front_display_dclk_ospi_clk = PIN(B, 10);
const GpioPin gpio_i2s_fs = PIN(A, 9);
const GpioPin gpio_i2s_sck = PIN(A, 8);
const GpioPin gpio_i2s_sd = PIN(A, 10);
const GpioPin gpio_audio_en = PIN(H, 3);

#undef PIN

void vorn_hal_resources_init_early(void) {
    // Steps through the ports by adding to VornHalBusGPIOA, so the enumerators of the GPIO ports
    // must stay consecutive and in port order.
    for(uint32_t port = 0; port < VORN_HAL_GPIO_PORT_COUNT; port++) {
        vorn_hal_bus_set_clock(static_cast<VornHalBus>(VornHalBusGPIOA + port), true);
    }
    uint8_t level = vorn_hal_interrupt_get_hw_priority(VornHalInterruptPriorityNormal);
    // The interrupt numbers of the lines must likewise follow VORN_HAL_IRQ_EXTI0 without gaps.
    // Each line gets its priority before it is enabled, so it cannot fire at another level.
    for(int32_t line = 0; line < static_cast<int32_t>(VORN_HAL_GPIO_LINE_COUNT); line++) {
        vorn_hal_interrupt_port_set_priority(VORN_HAL_IRQ_EXTI0 + line, level);
        vorn_hal_interrupt_port_enable(VORN_HAL_IRQ_EXTI0 + line);
    }
}

void vorn_hal_resources_deinit_early(void) {
    for(uint32_t port = 0; port < VORN_HAL_GPIO_PORT_COUNT; port++) {
        vorn_hal_bus_set_clock(static_cast<VornHalBus>(VornHalBusGPIOA + port), false);
    }
}
