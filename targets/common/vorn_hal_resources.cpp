/*
 * Ties the board's signal names to port and pin pairs, and prepares the GPIO hardware they rely
 * on. Early init clocks the ports and then opens the external interrupt lines at one shared
 * priority; early deinit takes the port clocks away again. Drivers take the address of a pin
 * constant from here instead of naming a port themselves.
 */
#include <vorn_hal_resources.h>

#include "vorn_hal_bus_i.h"
#include "vorn_hal_gpio_i.h"
#include "vorn_hal_interrupt_i.h"

// Pastes the port letter onto the port object's name and turns the pin number into a one-bit mask:
// PIN(c, 3) becomes { &vorn_hal_gpioc, 0x0008 }. Pin 15 gives 0x8000, the highest bit the 16-bit
// field holds.
#define PIN(port, n)                                                                                                   \
    { &vorn_hal_gpio##port, (uint16_t)(1u << (n)) }

// In C++ a const object at file scope is private to its file unless an earlier declaration says
// extern, so these definitions depend on the header included above.
const GpioPin gpio_log_usart_tx = PIN(c, 3);
const GpioPin gpio_log_usart_rx = PIN(c, 2);
const GpioPin gpio_usart2_tx = PIN(a, 2);
const GpioPin gpio_usart2_rx = PIN(a, 3);
const GpioPin gpio_usart1_tx = PIN(b, 6);
const GpioPin gpio_usart1_rx = PIN(b, 7);
const GpioPin gpio_usart1_rts = PIN(b, 3);
const GpioPin gpio_usart1_cts = PIN(b, 4);
const GpioPin gpio_917_rst = PIN(a, 4);
const GpioPin gpio_917_swo = PIN(c, 7);
const GpioPin gpio_bq25798_irq = PIN(c, 6);
const GpioPin gpio_sd_card_d0 = PIN(c, 8);
const GpioPin gpio_sd_card_d1 = PIN(c, 9);
const GpioPin gpio_sd_card_d2 = PIN(c, 10);
const GpioPin gpio_sd_card_d3 = PIN(c, 11);
const GpioPin gpio_sd_card_ck = PIN(c, 12);
const GpioPin gpio_sd_card_cmd = PIN(d, 2);
const GpioPin gpio_usb_dm = PIN(a, 11);
const GpioPin gpio_usb_dp = PIN(a, 12);
const GpioPin gpio_ucpd_cc1 = PIN(a, 15);
const GpioPin gpio_ucpd_cc2 = PIN(b, 15);
const GpioPin gpio_back_display_spi_sdin = PIN(a, 7);
const GpioPin gpio_back_display_spi_sclk = PIN(a, 5);
const GpioPin gpio_back_display_cs = PIN(a, 6);
const GpioPin gpio_back_display_dc = PIN(c, 4);
const GpioPin gpio_back_display_fr = PIN(c, 5);
const GpioPin gpio_back_display_vcc_en = PIN(c, 0);
const GpioPin gpio_i2c_scl = PIN(b, 8);
const GpioPin gpio_i2c_sda = PIN(b, 9);
const GpioPin gpio_front_display_power_en = PIN(b, 12);
const GpioPin gpio_front_display_scan_sdi = PIN(c, 1);
const GpioPin gpio_front_display_scan_clk = PIN(b, 13);
const GpioPin gpio_front_display_scan_latch = PIN(a, 1);
const GpioPin gpio_front_display_gclk = PIN(b, 2);
const GpioPin gpio_front_display_sdi_ospi_d0 = PIN(b, 1);
const GpioPin gpio_front_display_le_ospi_d1 = PIN(b, 0);
const GpioPin gpio_front_display_dclk_ospi_clk = PIN(b, 10);
const GpioPin gpio_i2s_fs = PIN(a, 9);
const GpioPin gpio_i2s_sck = PIN(a, 8);
const GpioPin gpio_i2s_sd = PIN(a, 10);
const GpioPin gpio_audio_en = PIN(h, 3);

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
