/* The panel's line scan: TIM5 paces the lines and marks the frame
 * synchronisation point, TIM8 gives the grey-scale clock, SPI2 fed by a
 * self-linked DMA node shifts one byte of scan_order_table per line into
 * the line-select shift register. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FRONT_DISPLAY_SCAN_LINES 24u
/* No line selected. */
#define FRONT_DISPLAY_SCAN_LINE_OFF 0x20u

void front_display_scan_init(void);
void front_display_scan_deinit(void);
/* Starts the scan timer. */
void front_display_scan_start(void);
/* The scan table that selects the lines, or none. */
void front_display_scan_output_enable(bool enable);
/* Arms the chain to the next frame start: end of the scan cycle, then the
 * next synchronisation compare calls front_display_driver_vsync_trig. */
void front_display_scan_data_sync_enable(void);

/* The scan table as it is now, for tests. */
const uint8_t* front_display_scan_get_order_table(void);

#ifdef __cplusplus
}
#endif
