#include <power/power_usb_pd_msg.h>

static uint32_t pd_bits(uint32_t value, unsigned high, unsigned low) {
    return (value >> low) & ((1u << (high - low + 1u)) - 1u);
}

PdHeaderSop0 pd_header_sop0_decode(uint16_t raw) {
    PdHeaderSop0 header;
    header.msg_type = static_cast<uint8_t>(pd_bits(raw, 4, 0));
    header.data_role = static_cast<uint8_t>(pd_bits(raw, 5, 5));
    header.revision = static_cast<uint8_t>(pd_bits(raw, 7, 6));
    header.power_role = static_cast<uint8_t>(pd_bits(raw, 8, 8));
    header.msg_id = static_cast<uint8_t>(pd_bits(raw, 11, 9));
    header.nb_objects = static_cast<uint8_t>(pd_bits(raw, 14, 12));
    header.extended = pd_bits(raw, 15, 15) != 0;
    return header;
}

uint16_t pd_header_sop0_encode(const PdHeaderSop0* header) {
    uint32_t raw = (header->msg_type & 0x1Fu) | ((header->data_role & 1u) << 5) | ((header->revision & 3u) << 6) |
                   ((header->power_role & 1u) << 8) | ((header->msg_id & 7u) << 9) | ((header->nb_objects & 7u) << 12) |
                   ((header->extended ? 1u : 0u) << 15);
    return static_cast<uint16_t>(raw);
}

PdPowerDataObject pd_power_data_object_decode(uint32_t raw) {
    PdPowerDataObject object = {PdPowerDataObjectTypeOther, 0, 0, 0};
    uint32_t supply = pd_bits(raw, 31, 30);
    if(supply == 0) {
        object.type = PdPowerDataObjectTypeFixed;
        object.voltage_min = pd_bits(raw, 19, 10) * 50u;
        object.voltage_max = object.voltage_min;
        object.current_max = pd_bits(raw, 9, 0) * 10u;
    } else if(supply == 3 && pd_bits(raw, 29, 28) == 0) {
        object.type = PdPowerDataObjectTypePps;
        object.voltage_min = pd_bits(raw, 15, 8) * 100u;
        object.voltage_max = pd_bits(raw, 24, 17) * 100u;
        object.current_max = pd_bits(raw, 6, 0) * 50u;
    }
    return object;
}

static const uint32_t pd_request_flags = (1u << 25) | (1u << 24);

uint32_t pd_request_fixed_encode(const PdRequestFixed* request) {
    return ((request->object_position & 0xFu) << 28) | pd_request_flags |
           (((request->operating_current_ma / 10u) & 0x3FFu) << 10) | ((request->max_current_ma / 10u) & 0x3FFu);
}

uint32_t pd_request_pps_encode(const PdRequestPPS* request) {
    return ((request->object_position & 0xFu) << 28) | pd_request_flags |
           (((request->output_voltage_mv / 20u) & 0xFFFu) << 9) | ((request->operating_current_ma / 50u) & 0x7Fu);
}

bool pd_message_is_complete(const uint8_t* data, size_t size) {
    if(size < PD_HEADER_SIZE) {
        return false;
    }
    PdHeaderSop0 header = pd_header_sop0_decode(pd_read_u16(data));
    return size >= PD_HEADER_SIZE + header.nb_objects * PD_OBJECT_SIZE;
}

uint16_t pd_read_u16(const uint8_t* data) {
    return static_cast<uint16_t>(data[0] | (data[1] << 8));
}

uint32_t pd_read_u32(const uint8_t* data) {
    return static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
           (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

void pd_write_u16(uint8_t* data, uint16_t value) {
    data[0] = static_cast<uint8_t>(value);
    data[1] = static_cast<uint8_t>(value >> 8);
}

void pd_write_u32(uint8_t* data, uint32_t value) {
    for(unsigned i = 0; i < 4; i++) {
        data[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}
