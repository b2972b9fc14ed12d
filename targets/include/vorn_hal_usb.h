/* The high-speed USB controller: powered and reset at start-up, then held
 * off the bus (soft disconnect). No USB function runs in this system. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Second phase. Every wait is bounded by 10 ms; a failing step is logged and
 * ends the power-up early. Logs "Init OK" only when every step succeeded. */
void vorn_hal_usb_init(void);

#ifdef __cplusplus
}
#endif
