/*
 * Drives I2C bus 1 and its handle as two event callbacks on top of the port operations. The bus
 * callback looks after the mutex and the peripheral's clocks, while the handle callback looks
 * after the pins and the master set-up. The bus Init event has to come before the first Lock,
 * because it allocates the mutex that Lock and Unlock use. The bus also has to be activated before
 * its handle, since the handle programs a peripheral that needs its clock.
 */
#include <vorn_hal_bus.h>
#include <vorn_hal_i2c_config.h>
#include <vorn_hal_resources.h>

#include <stddef.h>

#include "vorn_hal_i2c_i.h"
#include <vorn/core/check.h>
#include <vorn/core/critical.h>
#include <vorn/core/log.h>
#include <vorn/core/mutex.h>

#define TAG "VornHalI2c"

/* Fast mode, close to 400 kHz from the 160 MHz kernel clock. */
#define VORN_HAL_I2C_TIMING_FAST 0x10F02A89u

static VornMutex* vorn_hal_i2c_bus_1_mutex;

static void vorn_hal_i2c_bus_1_event(VornHalI2cBus* bus, VornHalI2cBusEvent event) {
    switch(event) {
    case VornHalI2cBusEventInit:
        vorn_hal_i2c_bus_1_mutex = vorn_mutex_alloc(VornMutexTypeNormal);
        bus->current_handle = NULL;
        break;
    case VornHalI2cBusEventDeinit:
        vorn_mutex_free(vorn_hal_i2c_bus_1_mutex);
        vorn_hal_i2c_bus_1_mutex = NULL;
        break;
    case VornHalI2cBusEventLock:
        // Waits without a time limit, so a holder that never unlocks blocks the next caller for
        // good.
        vorn_check(vorn_mutex_acquire(vorn_hal_i2c_bus_1_mutex, VornWaitForever) == VornStatusOk);
        break;
    case VornHalI2cBusEventUnlock:
        vorn_check(vorn_mutex_release(vorn_hal_i2c_bus_1_mutex) == VornStatusOk);
        break;
    case VornHalI2cBusEventActivate: {
        // Keeps the bus clock enable and the kernel clock choice together, so no other task runs
        // between the two steps.
        __VornCriticalInfo critical = __vorn_critical_enter();
        vorn_hal_bus_enable(VornHalBusI2C1);
        vorn_hal_i2c_port_select_kernel_clock(bus->i2c);
        __vorn_critical_exit(critical);
        break;
    }
    case VornHalI2cBusEventDeactivate:
        vorn_hal_bus_disable(VornHalBusI2C1);
        break;
    }
}

static void vorn_hal_i2c_handle_1_event(VornHalI2cBusHandle* handle, VornHalI2cBusHandleEvent event) {
    if(event == VornHalI2cBusHandleEventActivate) {
        vorn_hal_gpio_init_ex(&gpio_i2c_sda, GpioModeAltFunctionOpenDrain, GpioPullNo, GpioSpeedLow, GpioAltFn4I2C1);
        vorn_hal_gpio_init_ex(&gpio_i2c_scl, GpioModeAltFunctionOpenDrain, GpioPullNo, GpioSpeedLow, GpioAltFn4I2C1);
        vorn_hal_i2c_port_init_master(handle->bus->i2c, VORN_HAL_I2C_TIMING_FAST);
    } else {
        // Any event other than Activate ends up here. The peripheral goes off before its pins are
        // taken away from it.
        vorn_hal_i2c_port_disable(handle->bus->i2c);
        /* Released high, then the pins let go. */
        vorn_hal_gpio_write(&gpio_i2c_sda, true);
        vorn_hal_gpio_write(&gpio_i2c_scl, true);
        vorn_hal_gpio_init_simple(&gpio_i2c_sda, GpioModeAnalog);
        vorn_hal_gpio_init_simple(&gpio_i2c_scl, GpioModeAnalog);
    }
}

VornHalI2cBus vorn_hal_i2c_bus_1 = {&vorn_hal_i2c1, NULL, vorn_hal_i2c_bus_1_event};

VornHalI2cBusHandle vorn_hal_i2c_handle_1 = {&vorn_hal_i2c_bus_1, vorn_hal_i2c_handle_1_event};

void vorn_hal_i2c_init_early(void) {
    vorn_hal_i2c_bus_1.callback(&vorn_hal_i2c_bus_1, VornHalI2cBusEventInit);
}

void vorn_hal_i2c_deinit_early(void) {
    vorn_hal_i2c_bus_1.callback(&vorn_hal_i2c_bus_1, VornHalI2cBusEventDeinit);
}

void vorn_hal_i2c_init(void) {
    VORN_LOG_I(TAG, "Init OK");
}
