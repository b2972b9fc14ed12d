#include <power/power_usb_pd.h>

#include <stdlib.h>
#include <string.h>

#include <vorn_hal_bus.h>
#include <vorn_hal_dma.h>
#include <vorn_hal_gpio.h>
#include <vorn_hal_interrupt.h>
#include <vorn_hal_resources.h>
#include <vorn_hal_ucpd.h>

#include <power/power_usb_pd_msg.h>
#include <vorn/core/check.h>
#include <vorn/core/log.h>
#include <vorn/core/mutex.h>
#include <vorn/core/semaphore.h>
#include <vorn/core/timer.h>

#define TAG "UsbPD"

#define PD_QUEUE_DEPTH 16u
#define PD_CC_POLL_PERIOD_MS 500u
#define PD_PPS_KEEP_ALIVE_MS 10000u
#define PD_DEFAULT_VOLTAGE_MV 5000u
#define PD_FIXED_CURRENT_CAP_MA 3000u
#define PD_HARD_RESETS_BEFORE_FALLBACK 3u

/* The interrupts that follow the attached line's messages. */
#define PD_MESSAGE_INTERRUPTS                                                                                          \
    (VORN_HAL_UCPD_RXMSGEND | VORN_HAL_UCPD_RXORDDET | VORN_HAL_UCPD_TXMSGSENT | VORN_HAL_UCPD_TXMSGDISC)

/* The end of a Hard Reset we sent, which holds the transmitter meanwhile. */
#define PD_HARD_RESET_TX_INTERRUPTS (VORN_HAL_UCPD_HRSTSENT | VORN_HAL_UCPD_HRSTDISC)

/* What the sink offers when asked: 5 V and 9 V, 3 A each, USB
 * communications capable. */
static const uint32_t pd_sink_capabilities[] = {0x0401912Cu, 0x0402D12Cu};

static_assert(sizeof(PdMessage) == 40, "the queue element is 40 bytes");

struct PowerUsbPd {
    VornMessageQueue* message_queue;
    VornTimer* cc_poll_timer;
    VornTimer* pps_keep_alive_timer;
    VornSemaphore* tx_idle_sem;
    VornMutex* cap_mutex;
    PowerUsbPdCapability caps;
    uint8_t req_cap_id;
    uint32_t req_voltage;
    uint32_t req_current;
    uint32_t rx_dma_ch;
    uint32_t tx_dma_ch;
    uint8_t cc_line;
    uint8_t cc_line_level;
    volatile uint8_t cc_irq_last;
    PdMessage rx_msg;
    volatile uint8_t rx_irq_ord_set;
    uint8_t tx_buf[POWER_USB_PD_MSG_SIZE];
    uint8_t tx_len;
    uint8_t tx_ord_set;
    uint8_t tx_msg_id;
    volatile uint8_t src_rev_id;
    uint8_t hrst_count;
    bool started;
    bool pps_keep_alive;
    PowerUsbPdUpdateCallback on_update;
    void* on_update_context;
};

static void pd_post(PowerUsbPd* pd, const PdMessage* message) {
    vorn_check(vorn_message_queue_put(pd->message_queue, message, VornWaitForever) == VornStatusOk);
}

static void pd_post_event(PowerUsbPd* pd, PdEventId event) {
    PdMessage message;
    memset(&message, 0, sizeof(message));
    message.event = event;
    pd_post(pd, &message);
}

static void pd_cc_poll_timer_callback(void* context) {
    pd_post_event(static_cast<PowerUsbPd*>(context), PdEventIdCCPoll);
}

static void pd_keep_alive_timer_callback(void* context) {
    pd_post_event(static_cast<PowerUsbPd*>(context), PdEventIdPpsKeepAlive);
}

static uint32_t pd_passive_current(uint8_t level) {
    switch(level) {
    case PdCClineLevel1500ma:
        return PdCClineCurrent1500ma;
    case PdCClineLevel3000ma:
        return PdCClineCurrent3000ma;
    default:
        return PdCClineCurrentUsb500ma;
    }
}

static void pd_notify_power(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma) {
    pd->on_update(pd->on_update_context, voltage_mv, current_ma);
}

/* ---- Transmission ---- */

/* The caller holds the transmitter (tx_idle_sem) and has filled tx_buf. */
static void ucpd_transmit(PowerUsbPd* pd, uint8_t ord_set, uint8_t len) {
    vorn_check(ord_set == VornHalUcpdOrderedSetSop);
    pd->tx_ord_set = ord_set;
    pd->tx_len = len;
    vorn_hal_ucpd_transmit(VORN_HAL_UCPD_TX_ORDSET_SOP, pd->tx_buf, pd->tx_len);
}

static void pd_fill_header(PowerUsbPd* pd, uint8_t msg_type, uint8_t msg_id, uint8_t nb_objects) {
    PdHeaderSop0 header;
    memset(&header, 0, sizeof(header));
    header.msg_type = msg_type;
    header.revision = pd->src_rev_id;
    header.msg_id = msg_id;
    header.nb_objects = nb_objects;
    pd_write_u16(pd->tx_buf, pd_header_sop0_encode(&header));
}

/* Waits for the transmitter, then sends a message with our next id. */
static void pd_send_message(PowerUsbPd* pd, uint8_t msg_type, const uint32_t* objects, uint8_t nb_objects) {
    vorn_check(nb_objects <= PD_OBJECT_COUNT_MAX);
    vorn_check(vorn_semaphore_acquire(pd->tx_idle_sem, VornWaitForever) == VornStatusOk);
    pd_fill_header(pd, msg_type, pd->tx_msg_id, nb_objects);
    for(uint8_t i = 0; i < nb_objects; i++) {
        pd_write_u32(pd->tx_buf + PD_HEADER_SIZE + i * PD_OBJECT_SIZE, objects[i]);
    }
    ucpd_transmit(pd, VornHalUcpdOrderedSetSop, static_cast<uint8_t>(PD_HEADER_SIZE + nb_objects * PD_OBJECT_SIZE));
}

static void pd_send_not_supported(PowerUsbPd* pd) {
    uint8_t type = pd->src_rev_id == PD_REVISION_3_0 ? PdControlMsgNotSupported : PdControlMsgReject;
    pd_send_message(pd, type, NULL, 0);
}

/* Interrupt context: the transmitter is taken without waiting, so an
 * acknowledgement that finds it busy is not sent (the source retries). */
static void pd_send_good_crc(PowerUsbPd* pd, uint8_t msg_id) {
    if(vorn_semaphore_acquire(pd->tx_idle_sem, 0) != VornStatusOk) {
        return;
    }
    pd_fill_header(pd, PdControlMsgGoodCRC, msg_id, 0);
    ucpd_transmit(pd, VornHalUcpdOrderedSetSop, PD_HEADER_SIZE);
}

/* ---- Receive path (interrupt) ---- */

/* Acknowledged: SOP messages from a source acting as DFP, of the control
 * types 2 to 24 or the data types 1 to 12 and 15. Records the sender's
 * revision and hands back its message id. */
static bool pd_is_ack_required(PowerUsbPd* pd, uint8_t ord_set, const uint8_t* data, uint8_t* msg_id) {
    if(ord_set != VornHalUcpdOrderedSetSop) {
        return false;
    }
    PdHeaderSop0 header = pd_header_sop0_decode(pd_read_u16(data));
    if(!header.power_role || !header.data_role) {
        return false;
    }
    bool required;
    if(header.nb_objects == 0) {
        required = header.msg_type >= 2 && header.msg_type <= 24;
    } else {
        required = (header.msg_type >= 1 && header.msg_type <= 12) || header.msg_type == 15;
    }
    if(required) {
        pd->src_rev_id = header.revision;
        *msg_id = header.msg_id;
    }
    return required;
}

static void pd_on_rx_message_end(PowerUsbPd* pd, uint32_t status) {
    vorn_hal_ucpd_dma_rx_stop();
    if(status & VORN_HAL_UCPD_RXOVR) {
        vorn_hal_ucpd_clear_status(VORN_HAL_UCPD_RXOVR);
    }
    PdMessage* message = &pd->rx_msg;
    /* A header that announces more objects than arrived would be read with
     * the previous message's bytes: that counts as a receive error. */
    if((status & VORN_HAL_UCPD_RXERR) ||
       !pd_message_is_complete(message->rx_done.data, vorn_hal_ucpd_get_rx_payload_size())) {
        PdMessage error;
        memset(&error, 0, sizeof(error));
        error.event = PdEventIdRxError;
        vorn_message_queue_put(pd->message_queue, &error, 0);
    } else {
        message->event = PdEventIdRxDone;
        message->rx_done.ord_set_type = pd->rx_irq_ord_set;
        uint8_t msg_id = 0;
        if(vorn_message_queue_put(pd->message_queue, message, 0) == VornStatusOk &&
           pd_is_ack_required(pd, message->rx_done.ord_set_type, message->rx_done.data, &msg_id)) {
            pd_send_good_crc(pd, msg_id);
        }
    }
    vorn_hal_ucpd_dma_rx_start(message->rx_done.data, POWER_USB_PD_MSG_SIZE);
}

static void pd_isr(void* context) {
    PowerUsbPd* pd = static_cast<PowerUsbPd*>(context);
    uint32_t status = vorn_hal_ucpd_get_status();
    uint32_t pending = status & vorn_hal_ucpd_get_interrupt_mask();

    uint32_t typec = pending & (VORN_HAL_UCPD_TYPECEVT1 | VORN_HAL_UCPD_TYPECEVT2);
    if(typec) {
        vorn_hal_ucpd_clear_status(typec);
        vorn_hal_ucpd_set_detectors_enabled(false);
        VornHalUcpdCcState cc1;
        VornHalUcpdCcState cc2;
        vorn_hal_ucpd_get_cc_states(&cc1, &cc2);
        uint8_t pair = static_cast<uint8_t>(cc1 * 4 + cc2);
        if(pair != pd->cc_irq_last) {
            PdMessage message;
            memset(&message, 0, sizeof(message));
            message.event = PdEventIdCCState;
            message.cc_state.cc1 = static_cast<uint8_t>(cc1);
            message.cc_state.cc2 = static_cast<uint8_t>(cc2);
            if(vorn_message_queue_put(pd->message_queue, &message, 0) == VornStatusOk) {
                pd->cc_irq_last = pair;
            }
        }
    }
    if(pending & VORN_HAL_UCPD_TXMSGSENT) {
        vorn_hal_ucpd_clear_status(VORN_HAL_UCPD_TXMSGSENT);
        vorn_semaphore_release(pd->tx_idle_sem);
    }
    if(pending & VORN_HAL_UCPD_RXORDDET) {
        vorn_hal_ucpd_clear_status(VORN_HAL_UCPD_RXORDDET);
        pd->rx_irq_ord_set = static_cast<uint8_t>(vorn_hal_ucpd_get_rx_ordered_set());
    }
    if(pending & VORN_HAL_UCPD_RXMSGEND) {
        vorn_hal_ucpd_clear_status(VORN_HAL_UCPD_RXMSGEND);
        pd_on_rx_message_end(pd, status);
    }
    if(pending & VORN_HAL_UCPD_RXHRSTDET) {
        vorn_hal_ucpd_clear_status(VORN_HAL_UCPD_RXHRSTDET);
        PdMessage message;
        memset(&message, 0, sizeof(message));
        message.event = PdEventIdHrst;
        vorn_message_queue_put(pd->message_queue, &message, 0);
    }
    if(pending & PD_HARD_RESET_TX_INTERRUPTS) {
        vorn_hal_ucpd_clear_status(pending & PD_HARD_RESET_TX_INTERRUPTS);
        vorn_semaphore_release(pd->tx_idle_sem);
    }
    if(pending & VORN_HAL_UCPD_TXMSGDISC) {
        /* A discarded message is never sent: the transmitter is free again. */
        vorn_hal_ucpd_clear_status(VORN_HAL_UCPD_TXMSGDISC);
        vorn_semaphore_release(pd->tx_idle_sem);
    }
}

/* ---- Peripheral ---- */

static void ucpd_init(PowerUsbPd* pd) {
    vorn_hal_gpio_init_simple(&gpio_ucpd_cc1, GpioModeAnalog);
    vorn_hal_gpio_init_simple(&gpio_ucpd_cc2, GpioModeAnalog);
    vorn_hal_bus_enable(VornHalBusUCPD1);
    vorn_hal_bus_enable(VornHalBusCRC);

    VornHalUcpdConfig config;
    memset(&config, 0, sizeof(config));
    config.kernel_clock_prescaler = 1;
    config.transition_window = 9;
    config.interframe_gap = 14;
    config.half_bit_clock_divider = 13;
    config.rx_ordered_sets = (1u << VornHalUcpdOrderedSetSop) | (1u << VornHalUcpdOrderedSetHardReset);
    config.rx_dma = true;
    config.tx_dma = true;
    vorn_hal_ucpd_configure(&config);

    vorn_check(vorn_hal_dma_allocate_gpdma_channel(&pd->rx_dma_ch));
    vorn_check(vorn_hal_dma_allocate_gpdma_channel(&pd->tx_dma_ch));
    vorn_hal_ucpd_dma_setup(pd->rx_dma_ch, pd->tx_dma_ch);

    /* The port's other registers take writes only while it is on. */
    vorn_hal_ucpd_disable_dead_battery();
    vorn_hal_ucpd_set_enabled(true);
    vorn_hal_ucpd_set_interrupt_mask(
        VORN_HAL_UCPD_TYPECEVT1 | VORN_HAL_UCPD_TYPECEVT2 | VORN_HAL_UCPD_RXHRSTDET | PD_HARD_RESET_TX_INTERRUPTS
    );
    vorn_hal_ucpd_set_cc_enabled(true, true);
    vorn_hal_ucpd_set_sink(1);

    /* The detectors report both lines once they have settled. */
    vorn_hal_ucpd_set_detectors_enabled(true);
    uint32_t typec = VORN_HAL_UCPD_TYPECEVT1 | VORN_HAL_UCPD_TYPECEVT2;
    while(!(vorn_hal_ucpd_get_status() & typec)) {
    }
    vorn_hal_ucpd_clear_status(typec);
    vorn_hal_interrupt_set_isr_ex(VornHalInterruptIdUCPD1, VornHalInterruptPriorityHighest, pd_isr, pd);
}

static void pd_store_detached_caps(PowerUsbPd* pd, uint32_t passive_current) {
    vorn_check(vorn_mutex_acquire(pd->cap_mutex, VornWaitForever) == VornStatusOk);
    pd->caps.cc_line = pd->cc_line;
    pd->caps.passive_mode_current = passive_current;
    pd->caps.cap_number = 0;
    pd->caps.cap_id_current = 0;
    vorn_check(vorn_mutex_release(pd->cap_mutex) == VornStatusOk);
}

/* Receiver, receive DMA and the message interrupts off. */
static void pd_receiver_stop(void) {
    vorn_hal_ucpd_set_receiver_enabled(false);
    vorn_hal_ucpd_dma_rx_stop();
    vorn_hal_ucpd_set_interrupt_mask(vorn_hal_ucpd_get_interrupt_mask() & ~PD_MESSAGE_INTERRUPTS);
}

static void pd_cc_line_change(PowerUsbPd* pd) {
    uint32_t passive_current;
    if(pd->cc_line) {
        vorn_hal_ucpd_select_phy_line(pd->cc_line);
        pd->tx_msg_id = 0;
        pd->src_rev_id = PD_REVISION_3_0;
        vorn_hal_ucpd_dma_rx_start(pd->rx_msg.rx_done.data, POWER_USB_PD_MSG_SIZE);
        vorn_hal_ucpd_set_interrupt_mask(vorn_hal_ucpd_get_interrupt_mask() | PD_MESSAGE_INTERRUPTS);
        passive_current = pd_passive_current(pd->cc_line_level);
    } else {
        pd_receiver_stop();
        passive_current = PdCClineCurrentUsb500ma;
    }
    pd_store_detached_caps(pd, passive_current);
    pd_notify_power(pd, PD_DEFAULT_VOLTAGE_MV, passive_current);
}

/* The line with exactly one non-open state, and that state; 0 and open
 * for none or both. */
static uint8_t pd_cc_line_from_states(uint8_t cc1, uint8_t cc2, uint8_t* level) {
    if(cc2 != VornHalUcpdCcOpen && cc1 == VornHalUcpdCcOpen) {
        *level = cc2;
        return 2;
    }
    if(cc1 != VornHalUcpdCcOpen && cc2 == VornHalUcpdCcOpen) {
        *level = cc1;
        return 1;
    }
    *level = PdCClineLevelNC;
    return 0;
}

/* Takes the present attachment and, on an attached line, makes the source
 * start negotiating afresh with a Hard Reset. */
static void pd_reset_source(PowerUsbPd* pd) {
    VornHalUcpdCcState cc1;
    VornHalUcpdCcState cc2;
    vorn_hal_ucpd_get_cc_states(&cc1, &cc2);
    /* The pair taken here counts as reported: a later change back to it
     * (the cable pulled before the first poll) must be reported too. */
    pd->cc_irq_last = static_cast<uint8_t>(cc1 * 4 + cc2);
    pd->cc_line = pd_cc_line_from_states(cc1, cc2, &pd->cc_line_level);
    pd_cc_line_change(pd);
    if(pd->cc_line) {
        vorn_check(vorn_semaphore_acquire(pd->tx_idle_sem, VornWaitForever) == VornStatusOk);
        vorn_hal_ucpd_send_hard_reset();
        vorn_hal_ucpd_set_receiver_enabled(true);
    }
}

/* ---- Requests ---- */

static void pd_keep_alive_stop(PowerUsbPd* pd) {
    vorn_timer_stop(pd->pps_keep_alive_timer);
    pd->pps_keep_alive = false;
}

/* The last fixed entry at exactly `voltage`, else the last programmable one
 * whose range covers it, with at least `current`; -1 for none. */
static int pd_find_capability(const PowerUsbPdCapability* caps, uint32_t voltage, uint32_t current) {
    int chosen = -1;
    for(size_t i = 0; i < caps->cap_number; i++) {
        const PowerUsbPdCapabilityEntry* cap = &caps->cap[i];
        if(cap->is_fixed && cap->voltage_min == voltage && cap->current_max >= current) {
            chosen = static_cast<int>(i);
        }
    }
    if(chosen >= 0) {
        return chosen;
    }
    for(size_t i = 0; i < caps->cap_number; i++) {
        const PowerUsbPdCapabilityEntry* cap = &caps->cap[i];
        if(!cap->is_fixed && cap->voltage_min <= voltage && voltage <= cap->voltage_max &&
           cap->current_max >= current) {
            chosen = static_cast<int>(i);
        }
    }
    return chosen;
}

static void pd_send_request(PowerUsbPd* pd, uint32_t voltage, uint32_t current) {
    vorn_check(vorn_mutex_acquire(pd->cap_mutex, VornWaitForever) == VornStatusOk);
    vorn_check(pd->caps.cap_number <= POWER_USB_PD_CAP_MAX);
    int index = pd_find_capability(&pd->caps, voltage, current);
    if(index >= 0) {
        const PowerUsbPdCapabilityEntry* cap = &pd->caps.cap[index];
        if(current == 0) {
            current = cap->current_max;
        }
        pd->req_voltage = voltage;
        pd->req_current = current;
        pd->req_cap_id = cap->pdo_id;
        uint32_t object;
        if(cap->is_fixed) {
            VORN_LOG_D(TAG, "Request fixed cap %u", cap->pdo_id);
            pd_keep_alive_stop(pd);
            PdRequestFixed request = {cap->pdo_id, current, current};
            object = pd_request_fixed_encode(&request);
            pd_send_message(pd, PdDataMsgRequest, &object, 1);
        } else {
            VORN_LOG_D(TAG, "Request PPS cap %u", cap->pdo_id);
            PdRequestPPS request = {cap->pdo_id, voltage, current};
            object = pd_request_pps_encode(&request);
            pd_send_message(pd, PdDataMsgRequest, &object, 1);
            vorn_check(vorn_timer_start(pd->pps_keep_alive_timer, PD_PPS_KEEP_ALIVE_MS) == VornStatusOk);
        }
    }
    vorn_check(vorn_mutex_release(pd->cap_mutex) == VornStatusOk);
}

/* ---- Received messages ---- */

static bool pd_parse_source_capabilities(PowerUsbPd* pd, const uint8_t* data, uint8_t nb_objects) {
    if(nb_objects == 0) {
        return false;
    }
    if(nb_objects > POWER_USB_PD_CAP_MAX) {
        nb_objects = POWER_USB_PD_CAP_MAX;
    }
    vorn_check(vorn_mutex_acquire(pd->cap_mutex, VornWaitForever) == VornStatusOk);
    size_t kept = 0;
    for(uint8_t position = 1; position <= nb_objects; position++) {
        uint32_t raw = pd_read_u32(data + PD_HEADER_SIZE + (position - 1) * PD_OBJECT_SIZE);
        PdPowerDataObject object = pd_power_data_object_decode(raw);
        if(object.type == PdPowerDataObjectTypeOther) {
            continue;
        }
        PowerUsbPdCapabilityEntry* cap = &pd->caps.cap[kept++];
        cap->voltage_min = object.voltage_min;
        cap->voltage_max = object.voltage_max;
        cap->current_max = object.current_max < PD_FIXED_CURRENT_CAP_MA ? object.current_max : PD_FIXED_CURRENT_CAP_MA;
        cap->pdo_id = position;
        cap->is_fixed = object.type == PdPowerDataObjectTypeFixed;
    }
    pd->caps.cap_number = kept;
    vorn_check(vorn_mutex_release(pd->cap_mutex) == VornStatusOk);
    return true;
}

/* Posts a request to ourselves. This runs on the thread that serves the
 * queue, so a full queue cannot drain while we wait: then the request is
 * sent at once instead. */
static void pd_request_from_handler(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma) {
    PdMessage message;
    memset(&message, 0, sizeof(message));
    message.event = PdEventIdRequest;
    message.request_power.voltage_mv = voltage_mv;
    message.request_power.current_ma = current_ma;
    if(vorn_message_queue_put(pd->message_queue, &message, 0) != VornStatusOk) {
        pd_send_request(pd, voltage_mv, current_ma);
    }
}

static void pd_handle_data_message(PowerUsbPd* pd, const PdHeaderSop0* header, const uint8_t* data) {
    if(header->msg_type == PdDataMsgSourceCapabilities) {
        if(pd_parse_source_capabilities(pd, data, header->nb_objects)) {
            pd_request_from_handler(pd, PD_DEFAULT_VOLTAGE_MV, 0);
        }
        return;
    }
    pd_send_not_supported(pd);
    VORN_LOG_W(TAG, "Unsupported data msg %u", header->msg_type);
}

static void pd_handle_control_message(PowerUsbPd* pd, const PdHeaderSop0* header) {
    switch(header->msg_type) {
    case PdControlMsgGoodCRC:
        pd->tx_msg_id = (pd->tx_msg_id + 1) % 8;
        break;
    case PdControlMsgAccept:
        vorn_check(vorn_mutex_acquire(pd->cap_mutex, VornWaitForever) == VornStatusOk);
        pd->caps.cap_id_current = pd->req_cap_id;
        vorn_check(vorn_mutex_release(pd->cap_mutex) == VornStatusOk);
        break;
    case PdControlMsgPsRdy:
        if(pd->pps_keep_alive) {
            pd->pps_keep_alive = false;
        } else {
            pd_notify_power(pd, pd->req_voltage, pd->req_current);
        }
        break;
    case PdControlMsgGetSinkCap:
        pd_send_message(
            pd,
            PdDataMsgSinkCapabilities,
            pd_sink_capabilities,
            sizeof(pd_sink_capabilities) / sizeof(pd_sink_capabilities[0])
        );
        break;
    default:
        pd_send_not_supported(pd);
        VORN_LOG_W(TAG, "Unsupported control msg %u", header->msg_type);
        break;
    }
}

static void pd_handle_rx_done(PowerUsbPd* pd, const PdMessage* message) {
    if(!pd->cc_line) {
        return;
    }
    if(message->rx_done.ord_set_type != VornHalUcpdOrderedSetSop) {
        VORN_LOG_W(TAG, "Unknown Ordered Set type %u", message->rx_done.ord_set_type);
        return;
    }
    const uint8_t* data = message->rx_done.data;
    PdHeaderSop0 header = pd_header_sop0_decode(pd_read_u16(data));
    if(!header.power_role || !header.data_role) {
        return;
    }
    if(header.extended) {
        pd_send_not_supported(pd);
        VORN_LOG_W(TAG, "Unsupported ext msg %u", header.msg_type);
    } else if(header.nb_objects > 0) {
        pd_handle_data_message(pd, &header, data);
    } else {
        pd_handle_control_message(pd, &header);
    }
}

/* ---- Events ---- */

static void pd_handle_start(PowerUsbPd* pd) {
    vorn_check(!pd->started);
    ucpd_init(pd);
    pd_reset_source(pd);
    vorn_hal_ucpd_set_detectors_enabled(false);
    vorn_check(vorn_timer_start(pd->cc_poll_timer, PD_CC_POLL_PERIOD_MS) == VornStatusOk);
    pd->req_voltage = PD_DEFAULT_VOLTAGE_MV;
    pd->req_current = 0;
    pd->started = true;
}

static void pd_handle_cc_state(PowerUsbPd* pd, uint8_t cc1, uint8_t cc2) {
    uint8_t level;
    uint8_t line = pd_cc_line_from_states(cc1, cc2, &level);
    if(line == pd->cc_line) {
        return;
    }
    pd->cc_line = line;
    pd->cc_line_level = level;
    VORN_LOG_D(TAG, "CC change line:%u level:%u", line, level);
    pd->pps_keep_alive = false;
    pd->hrst_count = 0;
    pd->req_voltage = PD_DEFAULT_VOLTAGE_MV;
    pd->req_current = 0;
    pd_cc_line_change(pd);
    if(pd->cc_line) {
        vorn_hal_ucpd_set_receiver_enabled(true);
    }
}

static void pd_handle_hard_reset(PowerUsbPd* pd) {
    pd->req_voltage = PD_DEFAULT_VOLTAGE_MV;
    pd->req_current = 0;
    pd_keep_alive_stop(pd);
    vorn_check(vorn_mutex_acquire(pd->cap_mutex, VornWaitForever) == VornStatusOk);
    pd->caps.cap_id_current = 0;
    vorn_check(vorn_mutex_release(pd->cap_mutex) == VornStatusOk);
    VORN_LOG_W(TAG, "HRST");
    pd->hrst_count++;
    if(pd->hrst_count >= PD_HARD_RESETS_BEFORE_FALLBACK) {
        pd->hrst_count = 0;
        pd_receiver_stop();
        uint32_t passive_current = pd_passive_current(pd->cc_line_level);
        pd_store_detached_caps(pd, passive_current);
        pd_notify_power(pd, PD_DEFAULT_VOLTAGE_MV, passive_current);
        VORN_LOG_W(TAG, "Fallback to passive mode");
    }
}

void power_usb_pd_msg_handler(VornEventLoopObject* object, void* context) {
    PowerUsbPd* pd = static_cast<PowerUsbPd*>(context);
    vorn_check(pd);
    PdMessage message;
    vorn_check(vorn_message_queue_get(static_cast<VornMessageQueue*>(object), &message, 0) == VornStatusOk);
    switch(message.event) {
    case PdEventIdCCState:
        pd_handle_cc_state(pd, message.cc_state.cc1, message.cc_state.cc2);
        break;
    case PdEventIdRxDone:
        pd_handle_rx_done(pd, &message);
        break;
    case PdEventIdRxError:
        VORN_LOG_W(TAG, "Rx error");
        break;
    case PdEventIdHrst:
        pd_handle_hard_reset(pd);
        break;
    case PdEventIdCCPoll:
        vorn_hal_ucpd_set_detectors_enabled(true);
        break;
    case PdEventIdStart:
        pd_handle_start(pd);
        break;
    case PdEventIdRequest:
        pd_send_request(pd, message.request_power.voltage_mv, message.request_power.current_ma);
        break;
    case PdEventIdPpsKeepAlive:
        pd->pps_keep_alive = true;
        pd_send_request(pd, pd->req_voltage, pd->req_current);
        break;
    default:
        vorn_crash("Unknown USB PD event");
    }
}

/* ---- Interface ---- */

PowerUsbPd* power_usb_pd_alloc(VornMessageQueue** pd_queue, PowerUsbPdUpdateCallback on_update, void* context) {
    vorn_check(pd_queue && on_update);
    PowerUsbPd* pd = static_cast<PowerUsbPd*>(calloc(1, sizeof(PowerUsbPd)));
    pd->message_queue = vorn_message_queue_alloc(PD_QUEUE_DEPTH, sizeof(PdMessage));
    pd->cc_poll_timer = vorn_timer_alloc(pd_cc_poll_timer_callback, VornTimerTypePeriodic, pd);
    pd->pps_keep_alive_timer = vorn_timer_alloc(pd_keep_alive_timer_callback, VornTimerTypeOnce, pd);
    pd->tx_idle_sem = vorn_semaphore_alloc(1, 1);
    pd->cap_mutex = vorn_mutex_alloc(VornMutexTypeNormal);
    pd->req_voltage = PD_DEFAULT_VOLTAGE_MV;
    pd->caps.passive_mode_current = PdCClineCurrentUsb500ma;
    pd->src_rev_id = PD_REVISION_3_0;
    pd->started = false;
    pd->on_update = on_update;
    pd->on_update_context = context;
    *pd_queue = pd->message_queue;
    return pd;
}

void power_usb_pd_free(PowerUsbPd* pd) {
    vorn_check(pd);
    vorn_timer_free(pd->cc_poll_timer);
    vorn_timer_free(pd->pps_keep_alive_timer);
    if(pd->started) {
        vorn_hal_interrupt_set_isr_ex(VornHalInterruptIdUCPD1, VornHalInterruptPriorityHighest, NULL, NULL);
        vorn_hal_ucpd_set_interrupt_mask(0);
        vorn_hal_ucpd_set_receiver_enabled(false);
        vorn_hal_ucpd_dma_rx_stop();
        vorn_hal_ucpd_set_enabled(false);
        vorn_hal_dma_free_gpdma_channel(pd->rx_dma_ch);
        vorn_hal_dma_free_gpdma_channel(pd->tx_dma_ch);
        vorn_hal_bus_disable(VornHalBusUCPD1);
    }
    vorn_mutex_free(pd->cap_mutex);
    vorn_semaphore_free(pd->tx_idle_sem);
    vorn_message_queue_free(pd->message_queue);
    free(pd);
}

void power_usb_pd_start(PowerUsbPd* pd) {
    vorn_check(pd);
    pd_post_event(pd, PdEventIdStart);
}

void power_usb_pd_request_power(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma) {
    vorn_check(pd);
    PdMessage message;
    memset(&message, 0, sizeof(message));
    message.event = PdEventIdRequest;
    message.request_power.voltage_mv = voltage_mv;
    message.request_power.current_ma = current_ma;
    pd_post(pd, &message);
}

void power_usb_pd_get_capabilities(PowerUsbPd* pd, PowerUsbPdCapability* caps) {
    vorn_check(pd);
    vorn_check(caps);
    vorn_check(vorn_mutex_acquire(pd->cap_mutex, VornWaitForever) == VornStatusOk);
    *caps = pd->caps;
    vorn_check(vorn_mutex_release(pd->cap_mutex) == VornStatusOk);
}
