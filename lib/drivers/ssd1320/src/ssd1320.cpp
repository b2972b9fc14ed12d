/*
 * Drives a small grey-scale panel over SPI: callers bring it up, push whole frames and adjust
 * contrast, grey levels and sleep. A data/command pin tells the controller how to take the bytes,
 * so pixel transfers raise it and command transfers lower it. Bring-up plays a byte table through
 * a small interpreter that sends one command per step, then blanks the panel memory before the
 * supply comes on. It has to run before the other public calls, since it configures both pins they
 * drive.
 */
#include <drivers/ssd1320/ssd1320.h>

#include <vorn_hal_gpio.h>
#include <vorn_hal_resources.h>
#include <vorn_hal_spi_config.h>

#include <vorn/core/check.h>
#include <vorn/core/kernel.h>

#include "ssd1320_i.h"

/* Passed to every transmit; the bus layer runs each to completion. */
#define SSD1320_SPI_TIMEOUT_MS 100u
// The markers sit where a length byte would; they can't be mistaken for one because lengths stop
// at 15.
#define SSD1320_TABLE_END 0xFFu
#define SSD1320_TABLE_WAIT 0xFEu
#define SSD1320_TABLE_MAX_LENGTH 15u
#define SSD1320_CLEAR_BLOCK 32u

#define SSD1320_CMD_CONTRAST 0x81u
#define SSD1320_CMD_GRAYSCALE_TABLE 0xBEu
#define SSD1320_CMD_DISPLAY_OFF 0xAEu
#define SSD1320_CMD_DISPLAY_ON 0xAFu

static VornHalSpiBusHandle* const ssd1320_spi = &vorn_hal_spi_bus_handle_back_display;

static const uint8_t display_init_table_ssd1320[] = {
    0x00,
    0xAE, /* display off */
    0x01,
    0xD5,
    0x22, /* clock divide ratio / oscillator frequency */
    0x01,
    0xA8,
    0x4F, /* multiplex ratio 80 */
    0x01,
    0xD3,
    0x78, /* display offset 120 */
    0x01,
    0xA2,
    0x00, /* start line 0 */
    0x00,
    0xA1, /* segment remap */
    0x00,
    0xC0, /* COM scan direction normal */
    0x01,
    0xDA,
    0x32, /* SEG pins hardware configuration */
    0x01,
    0x81,
    0x27, /* contrast */
    0x01,
    0xBC,
    0x0C, /* pre-charge voltage */
    0x01,
    0xD9,
    0x62, /* phase length */
    0x01,
    0xDB,
    0x30, /* VCOMH deselect level */
    0x01,
    0xAD,
    0x10, /* IREF select */
    0x03,
    0xD8,
    0xD5,
    0xF0,
    0x21,
    0x0F,
    0xBE,
    0x02,
    0x04,
    0x07,
    0x0A,
    0x0E,
    0x12,
    0x16,
    0x1B,
    0x1F,
    0x24,
    0x29,
    0x2F,
    0x34,
    0x3A,
    0x3F, /* grey levels */
    0x01,
    0x20,
    0x00, /* horizontal addressing */
    0x00,
    0xA4, /* display follows memory */
    0x00,
    0xA6, /* not inverted */
    SSD1320_TABLE_END,
};
static_assert(sizeof(display_init_table_ssd1320) == 66, "the initialisation table is 66 bytes");

/* Columns 0..79 (two pixels each), rows 0..159. */
static const uint8_t ssd1320_window[] = {0x21, 0x00, 0x4F, 0x22, 0x00, 0x9F};

/* While holding the bus: the data/command line, then the bytes. */
static void ssd1320_tx(bool data, const uint8_t* bytes, size_t size) {
    vorn_hal_gpio_write(&gpio_back_display_dc, data);
    vorn_hal_spi_bus_tx(ssd1320_spi, bytes, size, SSD1320_SPI_TIMEOUT_MS);
}

// A command's argument bytes also travel with the line low, so opcode and arguments go out as one
// transfer.
static void ssd1320_send_command(const uint8_t* bytes, size_t size) {
    vorn_hal_gpio_write(&gpio_back_display_dc, false);
    vorn_hal_spi_acquire(ssd1320_spi);
    vorn_hal_spi_bus_tx(ssd1320_spi, bytes, size, SSD1320_SPI_TIMEOUT_MS);
    vorn_hal_spi_release(ssd1320_spi);
}

// Traced on the table above: length 0x00 at index 0 sends the single byte 0xAE and moves to 2;
// length 0x01 there sends 0xD5 0x22 and moves to 5.
void ssd1320_run_table(const uint8_t* table, size_t size) {
    size_t i = 0;
    for(;;) {
        // A step may finish exactly at size, so this also catches a table that lacks its end
        // marker.
        vorn_check(i < size);
        uint8_t length = table[i];
        if(length == SSD1320_TABLE_END) {
            return;
        }
        if(length == SSD1320_TABLE_WAIT) {
            vorn_check(i + 1 < size);
            vorn_delay_ms(table[i + 1]);
            i += 2;
            continue;
        }
        vorn_check(length <= SSD1320_TABLE_MAX_LENGTH);
        // i + 1 + length is the index of the step's last byte.
        vorn_check(i + 1u + length < size);
        ssd1320_send_command(&table[i + 1], length + 1u);
        i += length + 2u;
    }
}

void ssd1320_draw(const uint8_t* buf) {
    vorn_check(buf);
    // One hold of the bus covers both transfers, so the pixels directly follow the window they
    // belong to.
    vorn_hal_spi_acquire(ssd1320_spi);
    ssd1320_tx(false, ssd1320_window, sizeof(ssd1320_window));
    ssd1320_tx(true, buf, SSD1320_FRAME_BYTES);
    vorn_hal_spi_release(ssd1320_spi);
}

static void ssd1320_clear(void) {
    static const uint8_t zeros[SSD1320_CLEAR_BLOCK] = {0};
    vorn_hal_spi_acquire(ssd1320_spi);
    ssd1320_tx(false, ssd1320_window, sizeof(ssd1320_window));
    // 6400 / 32 = 200 blocks fill the window set once above, without needing a whole frame of
    // zeros.
    for(size_t block = 0; block < SSD1320_FRAME_BYTES / SSD1320_CLEAR_BLOCK; block++) {
        ssd1320_tx(true, zeros, sizeof(zeros));
    }
    vorn_hal_spi_release(ssd1320_spi);
}

void ssd1320_set_contrast(uint8_t contrast) {
    const uint8_t command[] = {SSD1320_CMD_CONTRAST, contrast};
    ssd1320_send_command(command, sizeof(command));
}

void ssd1320_set_grayscale_table(const SSD1320GrayscaleTable* table) {
    vorn_check(table);
    // The opcode and 15 levels make 16 bytes, the same form as the 0x0F step of the initialisation
    // table.
    uint8_t command[1 + sizeof(table->data)] = {SSD1320_CMD_GRAYSCALE_TABLE};
    for(size_t i = 0; i < sizeof(table->data); i++) {
        command[1 + i] = table->data[i];
    }
    ssd1320_send_command(command, sizeof(command));
}

void ssd1320_sleep_mode(bool sleep) {
    vorn_hal_gpio_write(&gpio_back_display_vcc_en, !sleep);
    const uint8_t command = sleep ? SSD1320_CMD_DISPLAY_OFF : SSD1320_CMD_DISPLAY_ON;
    ssd1320_send_command(&command, 1);
}

void ssd1320_init(void) {
    // The level is set before the pin becomes an output, so it starts out with the supply off.
    vorn_hal_gpio_write(&gpio_back_display_vcc_en, false);
    vorn_hal_gpio_init(&gpio_back_display_vcc_en, GpioModeOutputPushPull, GpioPullNo, GpioSpeedLow);
    vorn_hal_gpio_write(&gpio_back_display_dc, true);
    vorn_hal_gpio_init(&gpio_back_display_dc, GpioModeOutputPushPull, GpioPullUp, GpioSpeedLow);
    vorn_delay_ms(1);
    ssd1320_run_table(display_init_table_ssd1320, sizeof(display_init_table_ssd1320));
    // Cleared while the supply is still off, so old memory contents aren't shown.
    ssd1320_clear();
    vorn_hal_gpio_write(&gpio_back_display_vcc_en, true);
    vorn_delay_ms(5);
    ssd1320_sleep_mode(false);
    vorn_delay_ms(10);
}
