#include <vorn_hal_os.h>

#include <vorn/core/log.h>

/* The tick itself comes from the system tick the clock set-up programs. */
void vorn_hal_os_init(void) {
    VORN_LOG_I("VornHalOs", "Init OK");
}
