/* The front LED panel's peripherals at register level: OCTOSPI1 (the
 * drivers' dual-line serial stream), TIM5 (the scan line timer), TIM8 (the
 * grey-scale clock burst), SPI2 (the scan shift register) and the two GPDMA1
 * channels that feed OCTOSPI1 and SPI2. Each call is one step a driver
 * takes on the peripheral; its comment names the registers it writes.
 *
 * Left to the other units: the bus clocks (vorn_hal_bus: OCTOSPI1,
 * OCTOSPIM, TIM5, TIM8, SPI2), the pins and their alternate functions
 * (vorn_hal_gpio), the DMA channels, their flags and interrupt enables
 * (vorn_hal_dma: reserve both channels from the pool first), the interrupt
 * handlers (vorn_hal_interrupt: VornHalInterruptIdTIM5 and each channel's
 * vorn_hal_dma_get_gpdma_interrupt_id).
 *
 * Calls may come from threads and from the interrupts of TIM5 and the two
 * channels. A call that names a channel takes one reserved from the pool
 * (checked). */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_dma.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- OCTOSPI1: indirect write, data phase only ---- */

/* DCR1.MTYP values. */
typedef enum {
    VornHalOctospiMemoryMicron = 0,
    VornHalOctospiMemoryMacronix = 1,
    VornHalOctospiMemoryStandard = 2,
} VornHalOctospiMemoryType;

typedef struct {
    VornHalOctospiMemoryType memory_type; /* DCR1.MTYP */
    uint8_t device_size;                  /* DCR1.DEVSIZE: 2^(n + 1) bytes addressable */
    uint8_t clock_prescaler;              /* DCR2.PRESCALER: the serial clock is the kernel clock / (n + 1) */
    uint32_t data_length;                 /* DLR: bytes - 1; 0xFFFFFFFF = undefined, the port sends while fed */
    uint8_t data_lines;                   /* CCR/WCCR.DMODE: 1, 2, 4 or 8 lines carry the data */
    bool dma;                             /* CR.DMAEN: the FIFO raises DMA requests (request 40) */
} VornHalOctospiConfig;

/* Port off (CR.EN clear), then DCR1, DCR2, DLR; CCR and WCCR with the data
 * phase on `data_lines` and no instruction, address or alternate bytes;
 * TCR and WTCR without dummy cycles; CR in indirect-write mode with DMAEN;
 * port on (CR.EN). Then the I/O manager's port 1 (OCTOSPIM_PCR1: CLKEN,
 * DQSEN) carries it. With two data lines each byte takes four serial clock
 * cycles, bits 7 and 6 first: the odd bit on data line 1, the even bit on
 * data line 0. */
void vorn_hal_front_panel_octospi_configure(const VornHalOctospiConfig* config);

/* Port off (CR.EN clear, DMAEN clear) and OCTOSPIM_PCR1 at reset. A DMA
 * transfer feeding it stops where it is. */
void vorn_hal_front_panel_octospi_deinit(void);

/* Waits for room in the FIFO (SR.FTF), then writes one byte to DR: it goes
 * out after what the FIFO holds. Safe in interrupt context. */
void vorn_hal_front_panel_octospi_write_byte(uint8_t byte);

/* ---- The two GPDMA1 channels ---- */

/* GPDMA1 trigger modes (CTR2.TRIGM with TRIGPOL). */
typedef enum {
    VornHalDmaTriggerNone = 0,              /* TRIGPOL masked: the request alone paces the channel */
    VornHalDmaTriggerSingleBurstRising = 1, /* TRIGM single burst, TRIGPOL rising edge */
} VornHalDmaTrigger;

/* The channel registers both transfers set; data is bytes on both sides
 * (CTR1.SDW_LOG2 = DDW_LOG2 = 0), destination fixed (no DINC). */
typedef struct {
    uint8_t request;             /* CTR2.REQSEL: the peripheral's request line */
    bool block_request;          /* CTR2.BREQ: a request asks for a whole block (else one burst) */
    bool source_increment;       /* CTR1.SINC */
    uint8_t burst;               /* CTR1.SBL_1 and DBL_1 = burst - 1: bytes per burst, 1 to 64 */
    VornHalDmaPriority priority; /* CCR.PRIO */
    uint8_t trigger;             /* CTR2.TRIGSEL, used with trigger_mode */
    VornHalDmaTrigger trigger_mode;
} VornHalFrontPanelDmaConfig;

/* Frame DMA, memory to OCTOSPI1. Channel off (CCR.EN clear); CCR.PRIO;
 * CTR1 and CTR2 from `config` with CTR2.DREQ (the destination requests);
 * CDAR = OCTOSPI1's DR; CLLR = 0 (one block, no list). */
void vorn_hal_front_panel_frame_dma_configure(uint32_t channel, const VornHalFrontPanelDmaConfig* config);

/* CSAR = `source`, CBR1.BNDT = `size` (1 to 65535): the next block. The
 * buffer stays in use until the block's transfer-complete flag. */
void vorn_hal_front_panel_frame_dma_set_block(uint32_t channel, const uint8_t* source, uint32_t size);

/* One linked-list node as the channel reads it from memory (CTR1, CTR2,
 * CBR1, CSAR, CDAR, CLLR); word aligned, caller's memory. */
typedef struct {
    uint32_t word[6];
} VornHalGpdmaNode;

/* Scan DMA, memory to SPI2's TXDR, endless. Channel off (CCR.EN clear);
 * `*node` written with CTR1 and CTR2 from `config` (CTR2.DREQ), CBR1.BNDT =
 * `size`, CSAR = `table`, CDAR = SPI2's TXDR, and CLLR linking the node to
 * itself with all its registers reloaded; CLBAR = the node's upper address
 * half; CCR.PRIO with CCR.LSM clear (the list runs on); the channel's CLLR
 * = the node, so the first block loads from it. Each trigger moves one
 * burst; after `size` bytes the block ends (transfer-complete flag) and the
 * node starts it again. Node and table stay in use until the channel is
 * freed; the table is read at each trigger, so a write to it takes effect
 * within one pass. */
void vorn_hal_front_panel_scan_dma_configure(
    uint32_t channel,
    const VornHalFrontPanelDmaConfig* config,
    VornHalGpdmaNode* node,
    const uint8_t* table,
    uint32_t size
);

/* CCR.EN: the channel starts. A frame DMA channel moves its block then
 * stops (CCR.EN clears itself) with the transfer-complete flag; the scan DMA
 * channel runs until freed (vorn_hal_dma_free_gpdma_channel). */
void vorn_hal_front_panel_dma_enable(uint32_t channel);

/* ---- TIM5: the scan line timer ---- */

/* TIM5 status (SR) bits, the same positions as their interrupt enables
 * (DIER). */
#define VORN_HAL_TIM_FLAG_UPDATE (1u << 0)
#define VORN_HAL_TIM_FLAG_CC1 (1u << 1)

typedef struct {
    uint16_t prescaler;     /* PSC: the counter runs at the timer clock / (n + 1) */
    uint32_t auto_reload;   /* ARR: one scan line is n + 1 counts */
    uint32_t sync_compare;  /* CCR1: channel 1 in toggle mode, not on a pin; CC1 flags the frame sync point */
    uint32_t latch_compare; /* CCR2: channel 2 in PWM mode 1, active low, on its pin: the shift-register latch */
} VornHalScanTimerConfig;

/* Counter off; CR1 up-counting with ARR preload (ARPE); PSC, ARR; CR2.MMS
 * = update (the update event is the trigger output, GPDMA1 trigger 46);
 * CCMR1 OC1M toggle and OC2M PWM mode 1 with OC2PE; CCR1, CCR2; CCER CC1E
 * clear, CC2E set with CC2P (active low); DIER clear; EGR.UG loads PSC, SR
 * cleared. The counter starts at 0. */
void vorn_hal_front_panel_tim5_configure(const VornHalScanTimerConfig* config);

/* Counter off (CR1.CEN clear), CCER and DIER clear. */
void vorn_hal_front_panel_tim5_deinit(void);

/* CR1.CEN: the counter runs from where it stands. */
void vorn_hal_front_panel_tim5_set_counting(bool counting);

/* SR: VORN_HAL_TIM_FLAG_* set. */
uint32_t vorn_hal_front_panel_tim5_get_flags(void);
/* SR: the given flags cleared (write zero to them). */
void vorn_hal_front_panel_tim5_clear_flags(uint32_t flags);
/* DIER: the given flags' interrupt enables set or cleared. Enabling one
 * whose flag is already set requests the interrupt at once. */
void vorn_hal_front_panel_tim5_set_interrupts(uint32_t flags, bool enabled);

/* ---- TIM8: the grey-scale clock burst ---- */

typedef struct {
    uint16_t prescaler;   /* PSC: the counter runs at the timer clock / (n + 1) */
    uint16_t auto_reload; /* ARR: one grey-scale clock period is n + 1 counts */
    uint16_t compare;     /* CCR4: channel 4 in PWM mode 1 on its complementary output, active low */
    uint8_t repetition;   /* RCR: each trigger gives n + 1 periods (one-pulse mode) */
    uint8_t trigger;      /* SMCR.TS: the internal trigger input (8 = ITR8) in trigger slave mode */
} VornHalGsClockConfig;

/* Counter off; CR1.OPM; PSC, ARR, RCR; CCMR2 OC4M PWM mode 1 with OC4PE;
 * CCR4; CCER CC4NE with CC4NP; SMCR SMS = trigger mode with TS; BDTR.MOE;
 * EGR.UG. The timer then runs only when triggered. */
void vorn_hal_front_panel_tim8_configure(const VornHalGsClockConfig* config);

/* Counter off, SMCR, CCER and BDTR clear. */
void vorn_hal_front_panel_tim8_deinit(void);

/* ---- SPI2: the scan shift-register port ---- */

typedef struct {
    uint16_t baud_prescaler; /* CFG1.MBR: the kernel clock divided by 2, 4, ... 256 (this number) */
    uint8_t data_bits;       /* CFG1.DSIZE + 1: 4 to 32 bits per frame */
    uint8_t mode;            /* CFG2.CPOL (bit 1) and CPHA (bit 0): 0 = clock idle low, first edge */
    bool lsb_first;          /* CFG2.LSBFRST */
    bool tx_dma;             /* CFG1.TXDMAEN: TXDR room raises DMA request 9 */
} VornHalScanSpiConfig;

/* RCC CCIPR1.SPI2SEL = the system clock; port off (CR1.SPE clear); CFG1
 * (MBR, DSIZE, TXDMAEN); CFG2 simplex transmit (COMM = 01), master, software
 * slave select (SSM, SSI), CPOL, CPHA, LSBFRST. */
void vorn_hal_front_panel_spi2_configure(const VornHalScanSpiConfig* config);

/* CR1.SPE, CR1.CSTART, then `first_byte` to TXDR: the port shifts it out
 * and then whatever the DMA writes. */
void vorn_hal_front_panel_spi2_start(uint8_t first_byte);

/* CR1.CSUSP, then port off (CR1.SPE clear), CFG1.TXDMAEN clear. */
void vorn_hal_front_panel_spi2_deinit(void);

#ifdef __cplusplus
}
#endif
