/* The USB Type-C / Power Delivery port (UCPD1) with its two GPDMA
 * channels, at register level: each call is one step a driver takes on the
 * peripheral. The bit positions of the status and interrupt-mask words and
 * the ordered-set codes are the chip's. Pins, bus clocks and the DMA channel
 * pool are the other units' (vorn_hal_gpio, vorn_hal_bus, vorn_hal_dma).
 *
 * Calls may come from threads and from the UCPD1 interrupt
 * (VornHalInterruptIdUCPD1, installed with vorn_hal_interrupt_set_isr_ex). */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status (SR), interrupt mask (IMR) and clear (ICR) bits. */
#define VORN_HAL_UCPD_TXIS (1u << 0)
#define VORN_HAL_UCPD_TXMSGDISC (1u << 1)
#define VORN_HAL_UCPD_TXMSGSENT (1u << 2)
#define VORN_HAL_UCPD_TXMSGABT (1u << 3)
#define VORN_HAL_UCPD_HRSTDISC (1u << 4)
#define VORN_HAL_UCPD_HRSTSENT (1u << 5)
#define VORN_HAL_UCPD_TXUND (1u << 6)
#define VORN_HAL_UCPD_RXNE (1u << 8)
#define VORN_HAL_UCPD_RXORDDET (1u << 9)
#define VORN_HAL_UCPD_RXHRSTDET (1u << 10)
#define VORN_HAL_UCPD_RXOVR (1u << 11)
#define VORN_HAL_UCPD_RXMSGEND (1u << 12)
#define VORN_HAL_UCPD_RXERR (1u << 13) /* status only: the message ended in error */
#define VORN_HAL_UCPD_TYPECEVT1 (1u << 14)
#define VORN_HAL_UCPD_TYPECEVT2 (1u << 15)
#define VORN_HAL_UCPD_FRSEVT (1u << 20)

/* The voltage state of a CC line as a sink sees it (SR TYPEC_VSTATE_CCx):
 * open, then the source's three current advertisements. */
typedef enum {
    VornHalUcpdCcOpen = 0,
    VornHalUcpdCcDefault = 1, /* default USB power */
    VornHalUcpdCc1500 = 2,    /* 1.5 A */
    VornHalUcpdCc3000 = 3,    /* 3.0 A */
} VornHalUcpdCcState;

/* Received ordered sets (RX_ORDSET) and the acceptance mask bits of
 * VornHalUcpdConfig.rx_ordered_sets (1 << code). */
typedef enum {
    VornHalUcpdOrderedSetSop = 0,
    VornHalUcpdOrderedSetSop1 = 1,
    VornHalUcpdOrderedSetSop2 = 2,
    VornHalUcpdOrderedSetHardReset = 3,
    VornHalUcpdOrderedSetCableReset = 4,
    VornHalUcpdOrderedSetSop1Debug = 5,
    VornHalUcpdOrderedSetSop2Debug = 6,
} VornHalUcpdOrderedSet;

/* The transmit ordered-set register's code for SOP. */
#define VORN_HAL_UCPD_TX_ORDSET_SOP 0x8E318u

/* Configuration register fields, written while the peripheral is off. */
typedef struct {
    uint8_t kernel_clock_prescaler; /* field value: 0 = /1, 1 = /2, 2 = /4 ... */
    uint8_t transition_window;      /* TRANSWIN, in half-bit clock cycles - 1 */
    uint8_t interframe_gap;         /* IFRGAP, in kernel-clock cycles - 1 */
    uint8_t half_bit_clock_divider; /* HBITCLKDIV: divide by this + 1 */
    uint16_t rx_ordered_sets;       /* 1 << VornHalUcpdOrderedSet per accepted set */
    bool rx_dma;                    /* receive by DMA */
    bool tx_dma;                    /* transmit by DMA */
} VornHalUcpdConfig;

/* Peripheral off; the configuration written; fast-role-swap reception off. */
void vorn_hal_ucpd_configure(const VornHalUcpdConfig* config);
void vorn_hal_ucpd_set_enabled(bool enabled);

/* The power controller's dead-battery pull-downs on the CC pins off (the
 * peripheral's own terminations take over). */
void vorn_hal_ucpd_disable_dead_battery(void);

/* Which CC lines the peripheral drives and senses (CCENABLE). */
void vorn_hal_ucpd_set_cc_enabled(bool cc1, bool cc2);
/* Sink termination (Rd) on the enabled lines, with the analog sub-mode. */
void vorn_hal_ucpd_set_sink(uint8_t analog_sub_mode);
/* The Type-C detectors of both lines (CCxTCDIS clear when enabled). An
 * enabled detector flags TYPECEVTx once its line's state has settled after
 * the enable and after every change. */
void vorn_hal_ucpd_set_detectors_enabled(bool enabled);
/* Both lines' present states. */
void vorn_hal_ucpd_get_cc_states(VornHalUcpdCcState* cc1, VornHalUcpdCcState* cc2);

/* The line the PHY talks on: 1 for CC1, 2 for CC2. */
void vorn_hal_ucpd_select_phy_line(uint8_t line);
/* The PHY's receiver (PHYRXEN). */
void vorn_hal_ucpd_set_receiver_enabled(bool enabled);

/* Interrupt mask: the VORN_HAL_UCPD_* bits that raise the interrupt. */
void vorn_hal_ucpd_set_interrupt_mask(uint32_t mask);
uint32_t vorn_hal_ucpd_get_interrupt_mask(void);
/* Status: the VORN_HAL_UCPD_* flags, the CC states not included. */
uint32_t vorn_hal_ucpd_get_status(void);
void vorn_hal_ucpd_clear_status(uint32_t flags);
/* The ordered set of the message being received. */
VornHalUcpdOrderedSet vorn_hal_ucpd_get_rx_ordered_set(void);
/* Bytes of the last message received (RX_PAYSZ). */
size_t vorn_hal_ucpd_get_rx_payload_size(void);

/* The two DMA channels (reserved from vorn_hal_dma's pool): high priority,
 * byte transfers; receive from the receive register with destination
 * increment (request 91), transmit to the transmit register with source
 * increment (request 90). */
void vorn_hal_ucpd_dma_setup(uint32_t rx_channel, uint32_t tx_channel);
/* Arms the receive channel for up to `size` bytes into `buffer`, which
 * stays in use until vorn_hal_ucpd_dma_rx_stop. */
void vorn_hal_ucpd_dma_rx_start(uint8_t* buffer, size_t size);
void vorn_hal_ucpd_dma_rx_stop(void);

/* Sends `size` bytes of `buffer` (kept until TXMSGSENT, TXMSGDISC or
 * TXMSGABT) with the given ordered set: the transmit channel pointed at
 * the buffer, TX_ORDSET, TX_PAYSZ, then TXSEND. */
void vorn_hal_ucpd_transmit(uint32_t ordered_set, const uint8_t* buffer, size_t size);
/* Sends a Hard Reset (TXHRST); HRSTSENT or HRSTDISC follows. */
void vorn_hal_ucpd_send_hard_reset(void);

#ifdef __cplusplus
}
#endif
