#include "sim_board.h"

#include "sim_clock.h"
#include "sim_dma.h"
#include "sim_front_panel.h"
#include "sim_gpio.h"
#include "sim_i2c.h"
#include "sim_interrupt.h"
#include "sim_mpu.h"
#include "sim_random.h"
#include "sim_sai.h"
#include "sim_spi.h"
#include "sim_ucpd.h"
#include "sim_usb.h"

void sim_board_power_on(void) {
    sim_interrupt_power_on();
    sim_clock_power_on();
    sim_gpio_power_on();
    sim_dma_power_on();
    sim_i2c_power_on();
    sim_spi_power_on();
    sim_random_power_on();
    sim_sai_power_on();
    sim_usb_power_on();
    sim_ucpd_power_on();
    sim_mpu_power_on();
    sim_front_panel_power_on();
}
