/* The processor core: debugger state, the system reset and handing the
 * processor to other code. */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where vorn_hal_cortex_jump goes. */
typedef enum {
    VornHalCortexJumpDFU = 0,   /* the chip's system bootloader, 0x0BF90000 */
    VornHalCortexJumpSRAM = 1,  /* an image at the start of SRAM, 0x20000000 */
    VornHalCortexJumpFlash = 2, /* the main firmware, 0x08000000 */
} VornHalCortexJumpType;

/* True while a debugger has debugging enabled (the core's debug-enable bit,
 * C_DEBUGEN of the debug halting control and status register). */
bool vorn_hal_cortex_is_debugger_attached(void);

/* Resets the whole system, as vorn_hal_power_reset. */
[[noreturn]] void vorn_hal_cortex_system_reset(void);

/* Hands the processor to the image of `type`: interrupts off and cleared,
 * vector table and stack of the image, then its reset entry. Never returns;
 * an unknown type stops the system with "Invalid parameter". Call
 * vorn_hal_deinit_early first. */
[[noreturn]] void vorn_hal_cortex_jump(VornHalCortexJumpType type);

#ifdef __cplusplus
}
#endif
