/*
 * Keeps one handler and context per interrupt id, translates ids to chip interrupt numbers, and
 * holds the bodies that the back-end's vectors run. Registration fills a slot before the interrupt
 * is enabled and empties it only after the interrupt is disabled, because vorn_hal_interrupt_call
 * stops the system on an empty slot. The NMI and tamper bodies react to crystal failures, with a
 * reset where the clock is lost. The fault bodies write the decoded status bits to the raw log
 * output and then crash.
 */
#include <vorn_hal_interrupt.h>
#include <vorn_hal_power.h>

#include <stddef.h>

#include "vorn_hal_interrupt_i.h"
#include <vorn/core/check.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>

#define TAG VORN_HAL_INTERRUPT_TAG

/* The hardware level of priority 0 (Normal). */
#define VORN_HAL_INTERRUPT_PRIORITY_BASE 10

// A NULL isr marks the slot as free; the context is handed to the handler unchanged.
typedef struct {
    VornHalInterruptISR isr;
    void* context;
} VornHalInterruptISRPair;

typedef struct {
    // Volatile because task code writes the slots and interrupt handlers read them.
    volatile VornHalInterruptISRPair isr[VornHalInterruptIdMax];
} VornHalInterrupt;

// Static storage starts zeroed, so all slots are free before the first registration.
static VornHalInterrupt vorn_hal_interrupt;

/* The chip's interrupt of each id. */
static const int16_t vorn_hal_interrupt_irqn[VornHalInterruptIdMax] = {
    78,                                 /* SDMMC1 */
    29,  30,  31,  32,  33, 34, 35, 36, /* GPDMA1 channels 0-7 */
    80,  81,  82,  83,  84, 85, 86, 87, /* GPDMA1 channels 8-15 */
    114, 115, 116, 117,                 /* LPDMA1 channels 0-3 */
    118,                                /* DMA2D */
    -1,  -1,                            /* GPU2D, GPU2D error: none on this device */
    61,  62,  63,  126, 64, 65,         /* USART1-3, USART6, UART4, UART5 */
    9,                                  /* RCC */
    66,                                 /* LPUART1 */
    67,  68,  98,  110,                 /* LPTIM1-4 */
    106,                                /* UCPD1 */
    73,                                 /* OTG_HS */
    48,                                 /* TIM5 */
};

/* The core's exceptions by exception number. */
static const char* const vorn_hal_interrupt_core_names[16] = {
    NULL,
    NULL,
    "NMI",
    "HardFault",
    "MemMgmt",
    "BusFault",
    "UsageFault",
    "SecureFault",
    NULL,
    NULL,
    NULL,
    "SVC",
    "DebugMon",
    NULL,
    "PendSV",
    "SysTick",
};

/* The chip's interrupts by interrupt number. */
static const char* const vorn_hal_interrupt_chip_names[VORN_HAL_IRQ_LAST + 1] = {
    "WWDG",
    "PVD_PVM",
    "RTC",
    "RTC_S",
    "TAMP",
    "RAMCFG",
    "FLASH",
    "FLASH_S",
    "GTZC",
    "RCC",
    "RCC_S",
    "EXTI0",
    "EXTI1",
    "EXTI2",
    "EXTI3",
    "EXTI4",
    "EXTI5",
    "EXTI6",
    "EXTI7",
    "EXTI8",
    "EXTI9",
    "EXTI10",
    "EXTI11",
    "EXTI12",
    "EXTI13",
    "EXTI14",
    "EXTI15",
    "IWDG",
    "SAES",
    "GPDMA1_Channel0",
    "GPDMA1_Channel1",
    "GPDMA1_Channel2",
    "GPDMA1_Channel3",
    "GPDMA1_Channel4",
    "GPDMA1_Channel5",
    "GPDMA1_Channel6",
    "GPDMA1_Channel7",
    "ADC1_2",
    "DAC1",
    "FDCAN1_IT0",
    "FDCAN1_IT1",
    "TIM1_BRK",
    "TIM1_UP",
    "TIM1_TRG_COM",
    "TIM1_CC",
    "TIM2",
    "TIM3",
    "TIM4",
    "TIM5",
    "TIM6",
    "TIM7",
    "TIM8_BRK",
    "TIM8_UP",
    "TIM8_TRG_COM",
    "TIM8_CC",
    "I2C1_EV",
    "I2C1_ER",
    "I2C2_EV",
    "I2C2_ER",
    "SPI1",
    "SPI2",
    "USART1",
    "USART2",
    "USART3",
    "UART4",
    "UART5",
    "LPUART1",
    "LPTIM1",
    "LPTIM2",
    "TIM15",
    "TIM16",
    "TIM17",
    "COMP",
    "OTG_HS",
    "CRS",
    "FMC",
    "OCTOSPI1",
    "PWR_S3WU",
    "SDMMC1",
    "SDMMC2",
    "GPDMA1_Channel8",
    "GPDMA1_Channel9",
    "GPDMA1_Channel10",
    "GPDMA1_Channel11",
    "GPDMA1_Channel12",
    "GPDMA1_Channel13",
    "GPDMA1_Channel14",
    "GPDMA1_Channel15",
    "I2C3_EV",
    "I2C3_ER",
    "SAI1",
    "SAI2",
    "TSC",
    "AES",
    "RNG",
    "FPU",
    "HASH",
    "PKA",
    "LPTIM3",
    "SPI3",
    "I2C4_ER",
    "I2C4_EV",
    "MDF1_FLT0",
    "MDF1_FLT1",
    "MDF1_FLT2",
    "MDF1_FLT3",
    "UCPD1",
    "ICACHE",
    "OTFDEC1",
    "OTFDEC2",
    "LPTIM4",
    "DCACHE1",
    "ADF1",
    "ADC4",
    "LPDMA1_Channel0",
    "LPDMA1_Channel1",
    "LPDMA1_Channel2",
    "LPDMA1_Channel3",
    "DMA2D",
    "DCMI_PSSI",
    "OCTOSPI2",
    "MDF1_FLT4",
    "MDF1_FLT5",
    "CORDIC",
    "FMAC",
    "LSECSSD",
    "USART6",
    "I2C5_ER",
    "I2C5_EV",
    "I2C6_ER",
    "I2C6_EV",
    "HSPI1",
};

int32_t vorn_hal_interrupt_get_irqn(VornHalInterruptId id) {
    vorn_check(id < VornHalInterruptIdMax);
    return vorn_hal_interrupt_irqn[id];
}

// Turns the scale round: a larger priority value gives a smaller hardware level, which pre-empts
// more on this core. Priority 0 gives 10 and priority 2 would give 8. The range is not checked
// here, and a value above 10 would wrap in the 8-bit result, 11 to 255.
uint8_t vorn_hal_interrupt_get_hw_priority(VornHalInterruptPriority priority) {
    return static_cast<uint8_t>(VORN_HAL_INTERRUPT_PRIORITY_BASE - static_cast<int>(priority));
}

// KamiSama is accepted by its own comparison, so it need not lie between Lowest and Highest.
static bool vorn_hal_interrupt_priority_is_valid(VornHalInterruptPriority priority) {
    return (priority >= VornHalInterruptPriorityLowest && priority <= VornHalInterruptPriorityHighest) ||
           priority == VornHalInterruptPriorityKamiSama;
}

void vorn_hal_interrupt_init(void) {
    vorn_hal_interrupt_port_init();
    VORN_LOG_I(TAG, "Init OK");
}

// A non-NULL isr registers a handler and a NULL one removes it. The id and the priority are
// checked in both cases, although removal makes no use of the priority.
void vorn_hal_interrupt_set_isr_ex(
    VornHalInterruptId index, VornHalInterruptPriority priority, VornHalInterruptISR isr, void* context
) {
    vorn_check(index < VornHalInterruptIdMax);
    vorn_check(vorn_hal_interrupt_priority_is_valid(priority));
    int32_t irqn = vorn_hal_interrupt_irqn[index];
    /* Enabling the GPU2D entries would enable whatever interrupt 0 is. */
    vorn_check(irqn >= 0);
    volatile VornHalInterruptISRPair* slot = &vorn_hal_interrupt.isr[index];

    if(isr) {
        // A taken slot is not overwritten: the old handler has to be removed with a NULL isr
        // first.
        vorn_check(slot->isr == NULL);
        // The context goes in before the handler, so a filled isr field already has its matching
        // context. The fence then makes both visible before the interrupt can be enabled.
        slot->context = context;
        slot->isr = isr;
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        // Drops a request latched before registration, which would otherwise run the new handler
        // as soon as the interrupt is enabled. The priority is also set before enabling, so the
        // first interrupt already runs at the right level.
        vorn_hal_interrupt_port_clear_pending(irqn);
        vorn_hal_interrupt_port_set_priority(irqn, vorn_hal_interrupt_get_hw_priority(priority));
        vorn_hal_interrupt_port_enable(irqn);
    } else {
        // Disabled before the slot is emptied; in the other order an interrupt arriving in between
        // would find a NULL handler and stop the system.
        vorn_hal_interrupt_port_disable(irqn);
        vorn_hal_interrupt_port_clear_pending(irqn);
        slot->isr = NULL;
        slot->context = NULL;
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
    }
}

void vorn_hal_interrupt_set_isr(VornHalInterruptId index, VornHalInterruptISR isr, void* context) {
    // The priority depends on when the call is made: KamiSama before the kernel runs, Normal
    // afterwards. Callers that need a fixed level use vorn_hal_interrupt_set_isr_ex.
    VornHalInterruptPriority priority =
        vorn_kernel_is_running() ? VornHalInterruptPriorityNormal : VornHalInterruptPriorityKamiSama;
    vorn_hal_interrupt_set_isr_ex(index, priority, isr, context);
}

void vorn_hal_interrupt_call(VornHalInterruptId id) {
    vorn_check(id < VornHalInterruptIdMax);
    // Reads the volatile field once, so the pointer that is checked is the same one that is
    // called.
    VornHalInterruptISR isr = vorn_hal_interrupt.isr[id].isr;
    vorn_check(isr != NULL);
    isr(vorn_hal_interrupt.isr[id].context);
}

const char* vorn_hal_interrupt_get_name(int32_t irq) {
    if(irq >= -16 && irq < 0) {
        // Negative numbers are core exceptions, offset by 16: -1 gives index 15, SysTick, and -14
        // gives index 2, NMI. Reserved exceptions have no name, so the result can be NULL.
        return vorn_hal_interrupt_core_names[16 + irq];
    }
    if(irq >= 0 && irq <= VORN_HAL_IRQ_LAST) {
        return vorn_hal_interrupt_chip_names[irq];
    }
    // Numbers above 131 or below -16 are left to the back-end, which may also return NULL.
    return vorn_hal_interrupt_port_get_name(irq);
}

/* Interrupt handlers cannot print formatted log lines: a line of the same
 * form on the log's raw output. */
static void vorn_hal_interrupt_log_error(const char* message) {
    vorn_log_putu32(vorn_get_tick());
    vorn_log_puts(" \033[0;31m[E][" TAG "] \033[0m");
    vorn_log_puts(message);
    vorn_log_puts("\r\n");
}

void vorn_hal_interrupt_nmi(void) {
    // The query also clears the flag. An NMI from another source returns without any action.
    if(vorn_hal_interrupt_port_take_hse_css()) {
        vorn_hal_interrupt_log_error("HSE CSS fired: resetting system");
        vorn_hal_power_reset();
    }
}

void vorn_hal_interrupt_tamper(void) {
    // The tamper interrupt is ignored unless the 32 kHz crystal's clock security has reported a
    // failure.
    if(!vorn_hal_interrupt_port_lse_css_detected()) {
        return;
    }
    // The detector is switched off before the crystal is checked. If the crystal still runs, the
    // detector is switched on again at the end, so that a later failure is caught too.
    vorn_hal_interrupt_port_set_lse_css(false);
    if(!vorn_hal_interrupt_port_lse_ready()) {
        vorn_hal_interrupt_log_error("LSE CSS fired: resetting system");
        vorn_hal_power_reset();
    }
    vorn_hal_interrupt_log_error("LSE CSS fired: but LSE is alive");
    vorn_hal_interrupt_port_set_lse_css(true);
}

void vorn_hal_interrupt_hard_fault(void) {
    vorn_crash("HardFault");
}

void vorn_hal_interrupt_fpu_fault(void) {
    vorn_crash("FpuFault");
}

typedef struct {
    uint32_t bit;
    const char* text;
} VornHalInterruptFaultBit;

// Prints the text of each set bit in table order, since one fault can set several bits at once.
static void vorn_hal_interrupt_put_bits(uint32_t cfsr, const VornHalInterruptFaultBit* bits, size_t count) {
    for(size_t i = 0; i < count; i++) {
        if(cfsr & bits[i].bit) {
            vorn_log_puts(bits[i].text);
        }
    }
}

/* " -- at 0x" and the address in 8 hexadecimal digits. */
static void vorn_hal_interrupt_put_address(uint32_t address) {
    static const char digits[] = "0123456789abcdef";
    char text[9];
    // Fills the text from the right, lowest four bits first, and keeps leading zeros: 0x1a4
    // becomes 000001a4.
    for(int i = 7; i >= 0; i--) {
        text[i] = digits[address & 0xFu];
        address >>= 4;
    }
    text[8] = '\0';
    vorn_log_puts(" -- at 0x");
    vorn_log_puts(text);
    vorn_log_puts("\r\n");
}

// Works on arrays only; given a pointer it would divide the pointer's size instead.
#define VORN_HAL_INTERRUPT_COUNT(bits) (sizeof(bits) / sizeof((bits)[0]))
/* Below this, a faulting data address is a null pointer with an offset. */
#define VORN_HAL_INTERRUPT_NULL_AREA_END 0x100000u

void vorn_hal_interrupt_mem_fault(uint32_t cfsr, uint32_t mmfar) {
    static const VornHalInterruptFaultBit bits[] = {
        {VORN_HAL_CFSR_MLSPERR, " - lazy stacking for exception entry\r\n"},
        {VORN_HAL_CFSR_MSTKERR, " - stacking for exception entry\r\n"},
        {VORN_HAL_CFSR_MUNSTKERR, " - unstacking for exception return\r\n"},
        {VORN_HAL_CFSR_DACCVIOL, " - data access violation\r\n"},
        {VORN_HAL_CFSR_IACCVIOL, " - instruction access violation\r\n"},
    };
    vorn_log_puts("\r\n\033[0;31mMem fault:\r\n");
    vorn_hal_interrupt_put_bits(cfsr, bits, VORN_HAL_INTERRUPT_COUNT(bits));
    // The address register holds the faulting address only while its valid bit is set, so without
    // that bit no address or guess at the cause is printed.
    if(cfsr & VORN_HAL_CFSR_MMARVALID) {
        vorn_hal_interrupt_put_address(mmfar);
        // Accessing a member at offset 0x14 through a null pointer faults at 0x14, not at 0, hence
        // a range. The limit equals the size of the null region set up in vorn_hal_mpu.cpp.
        if(mmfar < VORN_HAL_INTERRUPT_NULL_AREA_END) {
            vorn_log_puts(" -- NULL pointer dereference");
        } else {
            vorn_log_puts(" -- MPU fault, possibly stack overflow");
        }
    }
    // Ends the red colour that the heading switched on.
    vorn_log_puts("\033[0m\r\n");
    vorn_crash("MemManage");
}

void vorn_hal_interrupt_bus_fault(uint32_t cfsr, uint32_t bfar) {
    static const VornHalInterruptFaultBit bits[] = {
        {VORN_HAL_CFSR_LSPERR, " - lazy stacking for exception entry\r\n"},
        {VORN_HAL_CFSR_STKERR, " - stacking for exception entry\r\n"},
        {VORN_HAL_CFSR_UNSTKERR, " - unstacking for exception return\r\n"},
        {VORN_HAL_CFSR_IMPRECISERR, " - imprecise data access\r\n"},
        {VORN_HAL_CFSR_PRECISERR, " - precise data access\r\n"},
        {VORN_HAL_CFSR_IBUSERR, " - instruction\r\n"},
    };
    vorn_log_puts("\r\n\033[0;31mBus fault:\r\n");
    vorn_hal_interrupt_put_bits(cfsr, bits, VORN_HAL_INTERRUPT_COUNT(bits));
    if(cfsr & VORN_HAL_CFSR_BFARVALID) {
        vorn_hal_interrupt_put_address(bfar);
        // Only address 0 itself is reported as a null pointer here, unlike the range used for
        // memory faults.
        if(bfar == 0) {
            vorn_log_puts(" -- NULL pointer dereference");
        }
    }
    vorn_log_puts("\033[0m\r\n");
    vorn_crash("BusFault");
}

// Usage faults have no fault address register, so the report consists of the status bits alone.
void vorn_hal_interrupt_usage_fault(uint32_t cfsr) {
    static const VornHalInterruptFaultBit bits[] = {
        {VORN_HAL_CFSR_DIVBYZERO, " - division by zero\r\n"},
        {VORN_HAL_CFSR_UNALIGNED, " - unaligned access\r\n"},
        {VORN_HAL_CFSR_STKOF, " - stack overflow\r\n"},
        {VORN_HAL_CFSR_NOCP, " - no coprocessor\r\n"},
        {VORN_HAL_CFSR_INVPC, " - invalid PC\r\n"},
        {VORN_HAL_CFSR_INVSTATE, " - invalid state\r\n"},
        {VORN_HAL_CFSR_UNDEFINSTR, " - undefined instruction\r\n"},
    };
    vorn_log_puts("\r\n\033[0;31mUsage fault\r\n");
    vorn_hal_interrupt_put_bits(cfsr, bits, VORN_HAL_INTERRUPT_COUNT(bits));
    vorn_log_puts("\033[0m");
    vorn_crash("UsageFault");
}

// Frees the slots without the checks and port calls of a normal removal, so each id can be
// registered again. An interrupt left enabled would then meet an empty slot and stop the system.
void vorn_hal_interrupt_forget(void) {
    for(volatile VornHalInterruptISRPair& slot : vorn_hal_interrupt.isr) {
        slot.isr = NULL;
        slot.context = NULL;
    }
}
