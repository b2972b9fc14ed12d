/* The device's boot sequence, for the programs that boot it: the device's
 * reset entry, the simulator and the test programs that boot a device. */
#pragma once

#include <firmware_applications_u5/applications.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Boots with `services` as the service table; never returns. */
int vorn_device_main(const VantrelServiceTable* services);

#ifdef __cplusplus
}
#endif
