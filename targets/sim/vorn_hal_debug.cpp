#include <vorn_hal_debug.h>

/* The simulator has no low-power modes and no debug port to keep awake. */
void vorn_hal_debug_enable(void) {}

void vorn_hal_debug_disable(void) {}
