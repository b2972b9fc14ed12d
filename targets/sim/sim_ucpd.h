/* The simulated UCPD1 port (vorn_hal_ucpd.cpp) and the USB Type-C / PD
 * source plugged into it (sim/usb_pd_source/usb_pd_source.h).
 *
 * Registers are state. The UCPD1 interrupt is requested whenever a flag
 * whose mask bit is set gets set (and when the mask is widened over a flag
 * already set). Misuse stops the device with a message starting "UCPD: ":
 * a register step while the port is off (or a configuration while it is
 * on), a transmission while one is in flight, transmitting or arming the
 * receive DMA before vorn_hal_ucpd_dma_setup, an unknown ordered-set code,
 * a bad PHY line or length. DMA channels not reserved from the pool stop it
 * through the pool's own check ("GPDMA channel is not allocated"). A
 * receive DMA armed again while armed starts afresh on the new buffer.
 *
 * CC lines: a line shows the source's state only while the port is on, the
 * line enabled (CCENABLE) and the sink termination set; otherwise it reads
 * open. Enabled detectors flag TYPECEVTx SIM_UCPD_SETTLE_NS after being
 * enabled (each enabled line) and after every change of a line's state
 * (the settle time starts again with each change).
 *
 * Messages: a message from the source is received only when, at the end
 * of its start-of-packet ordered set, the port is on, the receiver on, the
 * PHY on the source's line, the ordered set accepted and the receive DMA
 * armed: then RXORDDET; at its end (if all that still holds and the cable
 * is still in) the bytes go to the DMA buffer at its current position and
 * RX_PAYSZ, RXMSGEND follow, with RXERR for a bad CRC and RXOVR when the
 * buffer had no room for all (the rest is lost). The DMA keeps its
 * position until stopped or armed again. Otherwise the message is lost
 * without a flag. A source's Hard Reset sets RXHRSTDET under the same
 * conditions (the DMA aside). A transmission from the sink is read from its
 * buffer at vorn_hal_ucpd_transmit and takes its line time, then
 * TXMSGSENT; started while the source's message is on the selected line
 * it is discarded (TXMSGDISC) at once. A Hard Reset ends with HRSTSENT.
 *
 * Each status read in thread mode takes 1 us of simulated time, so a driver
 * spinning on a flag sees it come. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <sim/usb_pd_source/usb_pd_source.h>

#include <vorn_hal_ucpd.h>

#define SIM_UCPD_SETTLE_NS 1000000u
#define SIM_UCPD_STATUS_READ_NS 1000u

typedef struct {
    bool configured; /* vorn_hal_ucpd_configure since power-on */
    VornHalUcpdConfig config;
    bool enabled;
    bool dead_battery_disabled;
    bool cc1_enabled;
    bool cc2_enabled;
    bool sink; /* Rd on the enabled lines */
    uint8_t analog_sub_mode;
    bool detectors_enabled;
    uint8_t phy_line; /* 0 until selected */
    bool receiver_enabled;
    uint32_t interrupt_mask;
    uint32_t status;
    VornHalUcpdOrderedSet rx_ordered_set;
    size_t rx_payload_size;
    bool dma_set_up;
    uint32_t rx_channel;
    uint32_t tx_channel;
    bool rx_armed;
    size_t rx_size;  /* the armed buffer's size */
    size_t rx_count; /* bytes written into it since armed */
    bool tx_busy;    /* a message or a Hard Reset in flight */
    uint32_t messages_sent;
    uint32_t messages_received; /* RXMSGEND given */
    uint32_t messages_lost;     /* from the source, not received */
    uint32_t hard_resets_sent;
    uint32_t hard_resets_received;
} SimUcpdState;

SimUcpdState sim_ucpd_get_state(void);

/* Power-on: the port at reset, nothing in flight. An attached source stays
 * and starts over (usb_pd_source_restart). */
void sim_ucpd_power_on(void);

/* Plugs a new source into UCPD1 (replacing one attached): it follows its
 * options from now, and the charger's USB input (sim_power_set_vbus)
 * follows its VBUS. Returns it; it stays owned here. Attach while the
 * scheduler is stopped or from the simulated processor. */
UsbPdSource* sim_usb_pd_attach_source(const UsbPdSourceOptions& options);
/* The attached source, or NULL. */
UsbPdSource* sim_usb_pd_get_source(void);
/* Frees the attached source: the lines read open and the charger's VBUS
 * goes off. */
void sim_usb_pd_detach_source(void);
