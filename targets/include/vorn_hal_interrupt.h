/* Interrupt dispatch: drivers register a handler and a context for a logical
 * interrupt id instead of owning vectors; the board's vector handlers call
 * them. Processor faults become reports on the console before the crash
 * handler takes over. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    VornHalInterruptIdSdMmc1 = 0,
    VornHalInterruptIdGPDMA1Channel0 = 1,
    VornHalInterruptIdGPDMA1Channel1 = 2,
    VornHalInterruptIdGPDMA1Channel2 = 3,
    VornHalInterruptIdGPDMA1Channel3 = 4,
    VornHalInterruptIdGPDMA1Channel4 = 5,
    VornHalInterruptIdGPDMA1Channel5 = 6,
    VornHalInterruptIdGPDMA1Channel6 = 7,
    VornHalInterruptIdGPDMA1Channel7 = 8,
    VornHalInterruptIdGPDMA1Channel8 = 9,
    VornHalInterruptIdGPDMA1Channel9 = 10,
    VornHalInterruptIdGPDMA1Channel10 = 11,
    VornHalInterruptIdGPDMA1Channel11 = 12,
    VornHalInterruptIdGPDMA1Channel12 = 13,
    VornHalInterruptIdGPDMA1Channel13 = 14,
    VornHalInterruptIdGPDMA1Channel14 = 15,
    VornHalInterruptIdGPDMA1Channel15 = 16,
    VornHalInterruptIdLPDMA1Channel0 = 17,
    VornHalInterruptIdLPDMA1Channel1 = 18,
    VornHalInterruptIdLPDMA1Channel2 = 19,
    VornHalInterruptIdLPDMA1Channel3 = 20,
    VornHalInterruptIdDMA2D = 21,
    VornHalInterruptIdGPU2D = 22,      /* not on this device */
    VornHalInterruptIdGPU2DError = 23, /* not on this device */
    VornHalInterruptIdUsart1 = 24,
    VornHalInterruptIdUsart2 = 25,
    VornHalInterruptIdUsart3 = 26,
    VornHalInterruptIdUsart6 = 27,
    VornHalInterruptIdUart4 = 28,
    VornHalInterruptIdUart5 = 29,
    VornHalInterruptIdRcc = 30,
    VornHalInterruptIdLPUART1 = 31,
    VornHalInterruptIdLPTIM1 = 32,
    VornHalInterruptIdLPTIM2 = 33,
    VornHalInterruptIdLPTIM3 = 34,
    VornHalInterruptIdLPTIM4 = 35,
    VornHalInterruptIdUCPD1 = 36,
    VornHalInterruptIdUSBHS = 37,
    VornHalInterruptIdTIM5 = 38,
    VornHalInterruptIdMax = 39,
} VornHalInterruptId;

/* The hardware pre-emption level is 10 - the value (0 most urgent). */
typedef enum {
    VornHalInterruptPriorityLowest = -3,
    VornHalInterruptPriorityLower = -2,
    VornHalInterruptPriorityLow = -1,
    VornHalInterruptPriorityNormal = 0,
    VornHalInterruptPriorityHigh = 1,
    VornHalInterruptPriorityHigher = 2,
    VornHalInterruptPriorityHighest = 3,
    VornHalInterruptPriorityKamiSama = 6,
} VornHalInterruptPriority;

typedef void (*VornHalInterruptISR)(void* context);

/* Second init phase: tamper (clock security of the 32 kHz crystal), PendSV
 * and FPU interrupts, and the usage, bus and memory fault handlers. Logs
 * "Init OK". */
void vorn_hal_interrupt_init(void);

/* `index` below VornHalInterruptIdMax and naming an interrupt of this
 * device, `priority` one of the values above (checked). With a handler the
 * id must have none yet (checked): it is stored, a pending request is
 * dropped, and the interrupt is enabled at `priority`. NULL disables the
 * interrupt, drops a pending request and frees the id. */
void vorn_hal_interrupt_set_isr_ex(
    VornHalInterruptId index, VornHalInterruptPriority priority, VornHalInterruptISR isr, void* context
);

/* As set_isr_ex, at Normal once the scheduler runs and KamiSama before. */
void vorn_hal_interrupt_set_isr(VornHalInterruptId index, VornHalInterruptISR isr, void* context);

/* Name of interrupt `irq` (the exception number - 16, so negative for the
 * processor's core exceptions), or NULL for reserved and unknown numbers. */
const char* vorn_hal_interrupt_get_name(int32_t irq);

#ifdef __cplusplus
}
#endif
